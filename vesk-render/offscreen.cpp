/*
 * Renders a picture without a window and saves it. The caller gets a device, has its own callback
 * draw into a fresh texture, receives tightly packed pixels copied back through a buffer, and can
 * hand them on to be written as a PNG. Failures come back as error values.
 */
#include "vesk-render/offscreen.hpp"

#include "vesk-core/atomic_file.hpp"
#include "vesk-core/try.hpp"

#include <fmt/format.h>
#include "vesk-core/png.hpp"

#include <cstring>

namespace kelvo::render {

std::expected<gpu::DeviceAndQueue, gpu::GpuError> headless_gpu(const gpu::InstanceDesc& instance) {
  constexpr const char* NO_ADAPTER = "no suitable GPU adapter";
  gpu::InstanceDesc desc = instance;
  // Overrides whatever the caller asked for, on a copy of the description.
  desc.window_surfaces = false;
  auto inst = gpu::Instance::create(desc);
  // Without an instance there is no adapter either.
  if (!inst) return std::unexpected(gpu::GpuError{NO_ADAPTER, inst.error().text()});
  KELVO_TRY(adapter, inst->request_adapter());
  return adapter.request_device();
}

std::expected<std::vector<std::uint8_t>, gpu::GpuError> render_offscreen(
    const gpu::Device& device, const gpu::Queue& queue, std::uint32_t width, std::uint32_t height,
    const std::function<void(const gpu::TextureView& target)>& draw, gpu::TextureFormat format) {
  const gpu::Limits limits = device.limits();
  // Checked before anything is created, so a zero or oversized image ends as an error value.
  if (width == 0 || height == 0 || width > limits.max_texture_dimension_2d ||
      height > limits.max_texture_dimension_2d)
    return std::unexpected(gpu::GpuError{"cannot render off screen",
                                         fmt::format("image size {}x{} is out of range", width, height)});
  // CopySrc is for the readback below; CopyDst lets the map renderer copy its kept picture in,
  // which it does only for targets with that usage.
  gpu::Texture target = device.create_texture(
      {"screenshot", width, height, 1, 1, format,
       gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst});
  // The callback gets only a view, so it must submit its own commands before returning: the copy
  // below is submitted after them.
  draw(device.create_view(target));

  // Rows padded to 256 bytes, the copy alignment other GPU APIs require.
  const std::uint32_t row = width * 4;
  // A width of 100 has 400-byte rows padded to 512; a width of 64 has 256 and stays so.
  const std::uint32_t padded = (row + 255) / 256 * 256;
  gpu::Buffer readback = device.create_buffer(
      {"readback", std::uint64_t{padded} * height, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
  gpu::CommandEncoder enc = device.create_command_encoder();
  enc.copy_texture_to_buffer({target}, readback, {0, padded, height}, {width, height, 1});
  queue.submit(enc.finish());

  KELVO_TRY(map, device.map_read(readback));
  std::span<const std::byte> bytes = map.bytes();
  std::vector<std::uint8_t> out(std::size_t{row} * height);
  // Drops the padding by copying only the first `row` bytes of each padded row.
  for (std::uint32_t y = 0; y < height; ++y)
    std::memcpy(out.data() + std::size_t{y} * row, bytes.data() + std::size_t{y} * padded, row);
  return out;
}

std::expected<void, PngError> save_png(const std::filesystem::path& path, std::uint32_t width,
                                       std::uint32_t height, std::span<const std::uint8_t> pixels) {
  if (width == 0 || height == 0 || pixels.size() != std::size_t{width} * height * 4)
    return std::unexpected(PngError{fmt::format("cannot write {}: {} bytes are no {}x{} RGBA image",
                                                path.string(), pixels.size(), width, height)});
  // Encoded fully in memory first, so a failed encoding never touches the file at `path`.
  auto encoded = core::encode_png_rgba(width, height, pixels);
  if (!encoded)
    return std::unexpected(PngError{fmt::format("cannot encode {}: {}", path.string(), encoded.error())});
  if (auto w = core::write_file_atomic(path, *encoded); !w)
    return std::unexpected(PngError{w.error().text()});
  return {};
}

}  // namespace kelvo::render
