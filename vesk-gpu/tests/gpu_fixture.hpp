#pragma once
// A device on the first usable adapter, with the validation layer on when it
// is installed; any message it reports fails the test.

#include "vesk-gpu/gpu.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvo::gpu::testing {

class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override { make_device(false); }
  void make_device(bool window_surfaces) {
    InstanceDesc desc;
    desc.validation = true;
    desc.window_surfaces = window_surfaces;
    desc.on_message = [this](std::string_view m) { messages.emplace_back(m); };
    auto inst = Instance::create(desc);
    ASSERT_TRUE(inst) << inst.error().text();
    instance = *inst;
  }
  void open_device(const Surface* surface = nullptr) {
    auto adapter = instance.request_adapter(surface);
    ASSERT_TRUE(adapter) << adapter.error().text();
    auto dq = adapter->request_device();
    ASSERT_TRUE(dq) << dq.error().text();
    device = dq->device;
    queue = dq->queue;
  }
  void TearDown() override {
    device = {};
    queue = {};
    instance = {};
    for (const auto& m : messages) ADD_FAILURE() << "validation: " << m;
  }

  // Reads mip level 0 of a 4-byte-texel texture back, rows top to bottom.
  std::vector<std::uint8_t> read_back(const Texture& t) {
    std::uint32_t w = t.width(), h = t.height();
    Buffer buf = device.create_buffer(
        {"read back", std::uint64_t{w} * h * 4, BufferUsage::MapRead | BufferUsage::CopyDst});
    CommandEncoder enc = device.create_command_encoder();
    enc.copy_texture_to_buffer({t}, buf, {0, w * 4, h}, {w, h, 1});
    queue.submit(enc.finish());
    auto map = device.map_read(buf);
    EXPECT_TRUE(map) << map.error().text();
    if (!map) return {};
    auto b = map->bytes();
    return {reinterpret_cast<const std::uint8_t*>(b.data()),
            reinterpret_cast<const std::uint8_t*>(b.data()) + b.size()};
  }

  std::vector<std::string> messages;  // outlives the instance that reports into it
  Instance instance;
  Device device;
  Queue queue;
};

inline std::uint8_t srgb_byte(double linear) {
  double c = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return static_cast<std::uint8_t>(std::lround(std::clamp(c, 0.0, 1.0) * 255));
}

template <class T>
std::span<const std::byte> bytes_of(const std::vector<T>& v) {
  return std::as_bytes(std::span(v));
}

}  // namespace kelvo::gpu::testing
