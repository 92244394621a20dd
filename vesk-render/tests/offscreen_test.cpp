/*
 * Checks drawing without a window, writing the pixels as PNG, and the error given when no GPU
 * driver is found. The GPU tests draw a known picture through a callback and compare the bytes
 * read back; validation messages gathered along the way fail the test at its end. The PNG tests
 * need no GPU: each writes into its own temporary folder, which is removed afterwards.
 */
#include "vesk-render/offscreen.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "shaders/top_half_frag.h"
#include "shaders/top_half_vert.h"

namespace kelvo::render {
namespace {

namespace fs = std::filesystem;

class Offscreen : public ::testing::Test {
 protected:
  void SetUp() override {
    gpu::InstanceDesc desc{.validation = true,
                           .on_message = [this](std::string_view m) { messages.emplace_back(m); }};
    auto dq = headless_gpu(desc);
    ASSERT_TRUE(dq) << dq.error().text();
    gpu = *dq;
  }
  void TearDown() override {
    // Let go before the messages are read, so that those sent while the device is released count
    // too.
    gpu = {};
    for (const auto& m : messages) ADD_FAILURE() << "validation: " << m;
  }

  // Clears the target to black and fills its upper half with yellow.
  void draw_top_half(const gpu::TextureView& target) {
    const gpu::Device& d = gpu.device;
    if (!pipeline) {
      gpu::RenderPipelineDesc p;
      p.label = "top half";
      p.layout = d.create_pipeline_layout({"empty", {}});
      p.vertex_module = p.fragment_module =
          d.create_shader_module(gpu::shader_module_desc("top half", top_half_vert, top_half_frag));
      p.topology = gpu::PrimitiveTopology::TriangleStrip;
      p.targets.resize(1);
      p.targets[0].format = OFFSCREEN_FORMAT;
      pipeline = d.create_render_pipeline(p);
    }
    gpu::CommandEncoder enc = d.create_command_encoder();
    {
      // The pass lives only in this block, so it has ended before the encoder is finished.
      gpu::RenderPassDesc frame;
      frame.color_attachments = {{target, gpu::LoadOp::Clear, gpu::StoreOp::Store, {0, 0, 0, 1}}};
      gpu::RenderPass pass = enc.begin_render_pass(frame);
      pass.set_pipeline(pipeline);
      pass.draw(4);
    }
    gpu.queue.submit(enc.finish());
  }

  // Declared first and so destroyed last, since the device's message callback appends to it
  // through this.
  std::vector<std::string> messages;
  gpu::DeviceAndQueue gpu;
  gpu::RenderPipeline pipeline;
};

TEST_F(Offscreen, ReadBackIsPackedRowsTopToBottom) {
  // Rows of 400, 256 and 4 bytes: a texture copy pads rows to multiples of 256, so only width 64
  // needs no padding removed. Rows 24 and 25 lie on either side of the colour edge, which would
  // show a flipped or shifted picture.
  for (std::uint32_t width : {100u, 64u, 1u}) {
    const std::uint32_t height = 50;
    auto px = render_offscreen(gpu.device, gpu.queue, width, height,
                               [&](const gpu::TextureView& t) { draw_top_half(t); });
    ASSERT_TRUE(px) << px.error().text();
    ASSERT_EQ(px->size(), std::size_t{width} * height * 4) << width;
    for (std::uint32_t y : {0u, 24u, 25u, 49u}) {
      for (std::uint32_t x : {0u, width - 1}) {
        const std::uint8_t* p = &(*px)[(std::size_t{y} * width + x) * 4];
        std::uint8_t want = y < 25 ? 255 : 0;
        EXPECT_EQ(p[0], want) << width << " at " << x << "," << y;
        EXPECT_EQ(p[1], want) << width << " at " << x << "," << y;
        EXPECT_EQ(p[2], 0);
        EXPECT_EQ(p[3], 255);
      }
    }
  }
  EXPECT_EQ(render_offscreen(gpu.device, gpu.queue, 100, 50, [](const gpu::TextureView&) {})->size(), 20000u);
}

TEST_F(Offscreen, EmptySizeIsAnError) {
  // The size has to be refused before the callback runs, as the callback itself fails the test.
  auto px = render_offscreen(gpu.device, gpu.queue, 0, 50, [](const gpu::TextureView&) { FAIL(); });
  ASSERT_FALSE(px);
  EXPECT_NE(px.error().text().find("0x50"), std::string::npos);
}

class Png : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run at the same time out of each other's folders.
    dir = fs::temp_directory_path() / ("kelvo-png-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(Png, DecodesToTheSamePixels) {
  const std::uint32_t w = 5, h = 3;
  std::vector<std::uint8_t> px(w * h * 4);
  // 37 is odd, so the 60 bytes all differ modulo 256 and any swapped channel, pixel or row shows.
  // Alpha varies as well.
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 37 + 11);
  fs::path file = dir / "shot.png";
  ASSERT_TRUE(save_png(file, w, h, px));

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str())) << image.message;
  EXPECT_EQ(image.width, w);
  EXPECT_EQ(image.height, h);
  // Set between the two libpng calls: it chooses the layout that is decoded to, and PNG_IMAGE_SIZE
  // depends on it, here 5 * 3 * 4 = 60 bytes.
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> back(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr)) << image.message;
  EXPECT_EQ(back, px);
}

TEST_F(Png, FailuresLeaveNoFile) {
  std::vector<std::uint8_t> px(4 * 4 * 4, 7);
  fs::path missing = dir / "no-such-folder" / "shot.png";
  auto r = save_png(missing, 4, 4, px);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("cannot write"), std::string::npos) << r.error().text();
  EXPECT_FALSE(fs::exists(missing));

  fs::path file = dir / "short.png";
  EXPECT_FALSE(save_png(file, 4, 5, px));  // 4 x 5 needs 80 bytes
  // The byte count agrees with the size here, so it is the zero width that must be refused.
  EXPECT_FALSE(save_png(file, 0, 4, {}));
  // Catches a partly written or temporary file under any name, and a missing folder being created.
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST(HeadlessGpu, NoDriverMeansNoAdapter) {
  // Point the Vulkan loader at a driver list that does not exist.
  ::setenv("VK_DRIVER_FILES", "/nonexistent/kelvo-no-driver.json", 1);
  ::setenv("VK_ICD_FILENAMES", "/nonexistent/kelvo-no-driver.json", 1);
  // The loader reads the variables during this call. They are unset before the first ASSERT, whose
  // early return would otherwise leave later tests in this process without a driver.
  auto dq = headless_gpu();
  ::unsetenv("VK_DRIVER_FILES");
  ::unsetenv("VK_ICD_FILENAMES");
  ASSERT_FALSE(dq);
  EXPECT_EQ(dq.error().message, "no suitable GPU adapter");
  EXPECT_TRUE(dq.error().text().starts_with("no suitable GPU adapter: ")) << dq.error().text();
}

}  // namespace
}  // namespace kelvo::render
