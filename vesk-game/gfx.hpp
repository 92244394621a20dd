#pragma once
// Where the interface and the map meet the GPU once a frame: the drawing
// state shared by the window and the off-screen mode, and the frame that
// draws the map pass and then the interface into one colour target.

#include "vesk-gpu/gpu.hpp"
#include "vesk-render/camera.hpp"
#include "vesk-render/live.hpp"
#include "vesk-render/renderer.hpp"
#include "vesk-render/scene.hpp"
#include "vesk-ui/ui_renderer.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvo::game {

struct DrawContext {
  std::optional<ui::UiRenderer> ui;          // none until the application connects its interface
  std::optional<render::Renderer> renderer;  // created by the first frame with a scene
  gpu::Device device;
  gpu::Queue queue;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  gpu::TextureFormat format = gpu::TextureFormat::Rgba8UnormSrgb;
};

struct PictureUpdate {
  std::uint32_t id = 0;
  std::vector<std::uint8_t> rgba;
};

struct PendingLive {
  render::LiveSnapshot snapshot;
  bool reset = false;  // show it at once instead of moving towards it
};

// What a frame reads of the application, gathered in one place.
struct FrameInputs {
  std::string language;                        // the interface's language tag
  std::vector<PictureUpdate> pictures;         // taken every frame
  std::shared_ptr<const render::Scene> scene;  // a new scene, taken by the next frame
  bool game_on_screen = false;                 // the game or the map editor is shown
  render::Camera camera;                       // that game's view
  std::optional<PendingLive> live;             // taken by the next frame with a game on screen
  float step_fraction = 0;                     // of the next simulation step, elapsed in real time
};

// The scene a game or map opening left for the renderer, if any.
std::shared_ptr<const render::Scene> take_scene(FrameInputs& inputs);

// Draws one frame into `target` (of the context's format and size).
// `anim` counts 125-millisecond periods; the water moves with it.
void draw_state(DrawContext& ctx, FrameInputs& inputs, const gpu::TextureView& target, std::uint32_t anim);

// Draws a frame into an acquired window texture and presents it.
void present_frame(DrawContext& ctx, gpu::SurfaceTexture& texture, FrameInputs& inputs, std::uint32_t anim);

// Draws a frame of the given size off screen (the context takes that size)
// and returns its RGBA pixels, rows top to bottom.
std::expected<std::vector<std::uint8_t>, gpu::GpuError> render_offscreen(DrawContext& ctx,
                                                                         FrameInputs& inputs,
                                                                         std::uint32_t width,
                                                                         std::uint32_t height);

}  // namespace kelvo::game
