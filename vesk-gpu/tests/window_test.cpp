// A real window on a private X server: configure its surface, present
// frames, and keep presenting after a resize.

#include "gpu_fixture.hpp"
#include "x_server.hpp"

#include <SDL2/SDL.h>

namespace kelvo::gpu::testing {
namespace {

class Window : public GpuTest {
 protected:
  // Device creation is left to the test, which calls make_device after SDL has started and can
  // still skip when there is no display.
  void SetUp() override {}  // the instance needs the window system first
  // The order matters: the surface goes before the GPU objects, those before the window it was
  // made from, and SDL last. The flags let this run after a skip or a failed start.
  void TearDown() override {
    surface = {};
    GpuTest::TearDown();
    if (window) SDL_DestroyWindow(window);
    if (started) SDL_Quit();
  }

  // Acquires, clears and presents one frame; reconfigures when the surface
  // asks for it. Returns the width of the presented texture, or 0.
  std::uint32_t frame(std::uint32_t w, std::uint32_t h) {
    auto got = surface.get_current_texture();
    EXPECT_TRUE(got) << got.error().text();
    if (!got) return 0;
    // Nothing was acquired that could be shown, so the new configuration only takes effect in the
    // caller's next try.
    if (got->status == AcquireStatus::Outdated || got->status == AcquireStatus::Lost) {
      configure(w, h);
      return 0;
    }
    if (got->status != AcquireStatus::Success && got->status != AcquireStatus::Suboptimal) return 0;
    Texture tex = got->texture.texture();
    CommandEncoder enc = device.create_command_encoder();
    RenderPassDesc pass;
    pass.color_attachments = {{device.create_view(tex), LoadOp::Clear, StoreOp::Store, {0.1, 0.4, 0.2, 1}}};
    enc.begin_render_pass(pass).end();
    queue.submit(enc.finish());
    got->texture.present();
    // A suboptimal frame is still presented and counted. Reconfiguring waits until after present,
    // when the acquired texture is no longer needed.
    if (got->status == AcquireStatus::Suboptimal) configure(w, h);
    return tex.width();
  }

  void configure(std::uint32_t w, std::uint32_t h) {
    SurfaceConfig c;
    c.format = format;
    c.width = w;
    c.height = h;
    auto r = surface.configure(device, c);
    ASSERT_TRUE(r) << r.error().text();
  }

  PrivateXServer x;  // outlives the window and the GPU objects
  SDL_Window* window = nullptr;
  Surface surface;
  TextureFormat format{};
  bool started = false;
};

TEST_F(Window, PresentsFramesAndSurvivesAResize) {
  if (x.display().empty()) GTEST_SKIP() << "no X server could be started";
  ::setenv("DISPLAY", x.display().c_str(), 1);
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  started = true;
  window = SDL_CreateWindow("kelvo test", 0, 0, 64, 48, SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE);
  ASSERT_NE(window, nullptr) << SDL_GetError();

  make_device(true);
  auto s = instance.create_surface(window);
  ASSERT_TRUE(s) << s.error().text();
  surface = *s;
  // The device is opened for this surface, which is why window, instance and surface must exist by
  // now.
  open_device(&surface);
  auto adapter = instance.request_adapter(&surface);
  ASSERT_TRUE(adapter);
  SurfaceCapabilities caps = surface.capabilities(*adapter);
  ASSERT_FALSE(caps.formats.empty());
  ASSERT_FALSE(caps.present_modes.empty());
  EXPECT_EQ(caps.present_modes.front(), PresentMode::Fifo);
  format = caps.formats.front();
  // Takes the first sRGB format in the surface's order. If there is none, the front one stays and
  // the check below fails.
  for (TextureFormat f : caps.formats) {
    if (is_srgb(f)) {
      format = f;
      break;
    }
  }
  EXPECT_TRUE(is_srgb(format));
  configure(64, 48);

  int presented = 0;
  // A frame that returns 0 adds nothing, so up to 20 tries may produce the three presented frames.
  for (int i = 0; i < 20 && presented < 3; ++i) presented += frame(64, 48) == 64;
  EXPECT_EQ(presented, 3);

  SDL_SetWindowSize(window, 96, 64);
  int w = 0, h = 0;
  // The resize arrives through window events, so they are pumped for up to 200 rounds of 5 ms,
  // about a second.
  for (int i = 0; i < 200 && w != 96; ++i) {
    SDL_PumpEvents();
    SDL_GetWindowSize(window, &w, &h);
    SDL_Delay(5);
  }
  ASSERT_EQ(w, 96);
  configure(96, 64);
  presented = 0;
  for (int i = 0; i < 20 && presented < 3; ++i) presented += frame(96, 64) == 96;
  EXPECT_EQ(presented, 3);
  ASSERT_TRUE(device.poll(true));
}

}  // namespace
}  // namespace kelvo::gpu::testing
