#pragma once
// The GPU side of the off-screen mode: a device without a window, drawing
// into a texture of its own and reading the pixels back, and the PNG file
// they end up in.

#include "vesk-gpu/gpu.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace kelvo::render {

// The format of the off-screen colour target.
inline constexpr gpu::TextureFormat OFFSCREEN_FORMAT = gpu::TextureFormat::Rgba8UnormSrgb;

// A device and queue on any adapter, without a surface. Fails with
// "no suitable GPU adapter" or "cannot create the GPU device" and the GPU
// layer's reason.
std::expected<gpu::DeviceAndQueue, gpu::GpuError> headless_gpu(const gpu::InstanceDesc& instance = {});

// Draws one frame into a new width x height target of `format` (a
// four-byte RGBA format) through `draw` and returns its RGBA pixels, rows
// top to bottom, without padding (width x height x 4 bytes).
std::expected<std::vector<std::uint8_t>, gpu::GpuError> render_offscreen(
    const gpu::Device& device, const gpu::Queue& queue, std::uint32_t width, std::uint32_t height,
    const std::function<void(const gpu::TextureView& target)>& draw,
    gpu::TextureFormat format = OFFSCREEN_FORMAT);

struct PngError {
  std::string message;
  std::string text() const { return message; }
};

// Writes an 8-bit RGBA PNG (rows top to bottom); the file is replaced whole
// or not at all.
std::expected<void, PngError> save_png(const std::filesystem::path& path, std::uint32_t width,
                                       std::uint32_t height, std::span<const std::uint8_t> pixels);

}  // namespace kelvo::render
