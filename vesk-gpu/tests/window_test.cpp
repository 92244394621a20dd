// A real window on a private X server: configure its surface, present
// frames, and keep presenting after a resize.

#include "gpu_fixture.hpp"

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace kelvo::gpu::testing {
namespace {

// An Xvfb of our own on a display it picks itself; empty when none starts.
class PrivateXServer {
 public:
  PrivateXServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) posix_spawn_file_actions_adddup2(&actions, devnull, STDERR_FILENO);
    std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",       "-displayfd", fd.c_str(), "-screen", "0",
                          "320x240x24", "-nolisten",  "tcp",      nullptr};
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (devnull >= 0) close(devnull);
    close(fds[1]);
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (pid_ > 0 && poll(&p, 1, 10000) > 0) {
      char c;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~PrivateXServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

class Window : public GpuTest {
 protected:
  void SetUp() override {}  // the instance needs the window system first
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
  open_device(&surface);
  auto adapter = instance.request_adapter(&surface);
  ASSERT_TRUE(adapter);
  SurfaceCapabilities caps = surface.capabilities(*adapter);
  ASSERT_FALSE(caps.formats.empty());
  ASSERT_FALSE(caps.present_modes.empty());
  EXPECT_EQ(caps.present_modes.front(), PresentMode::Fifo);
  format = caps.formats.front();
  for (TextureFormat f : caps.formats) {
    if (is_srgb(f)) {
      format = f;
      break;
    }
  }
  EXPECT_TRUE(is_srgb(format));
  configure(64, 48);

  int presented = 0;
  for (int i = 0; i < 20 && presented < 3; ++i) presented += frame(64, 48) == 64;
  EXPECT_EQ(presented, 3);

  SDL_SetWindowSize(window, 96, 64);
  int w = 0, h = 0;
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
