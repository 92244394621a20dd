#pragma once
// Where the interface and the map meet the GPU once a frame: the drawing
// state shared by the window and the off-screen mode, and the frame that
// draws the map pass and then the interface into one colour target.

#include "vesk-game/app/app.hpp"
#include "vesk-gpu/gpu.hpp"
#include "vesk-render/renderer.hpp"
#include "vesk-ui/ui_renderer.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

namespace kelvo::game {

struct DrawContext {
  // The interface's renderer; without one (drawing the map alone) the
  // interface pass only clears a frame that shows no map.
  std::optional<ui::UiRenderer> ui;
  std::optional<render::Renderer> renderer;  // created by the first frame with a scene
  gpu::Device device;
  gpu::Queue queue;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  gpu::TextureFormat format = gpu::TextureFormat::Rgba8UnormSrgb;
};

// Draws one frame of the application into `target` (of the context's
// format and size): its picture updates, a new scene, its moving objects,
// the map of the game on screen, then its interface. `anim` counts
// 125-millisecond periods; the water moves with it.
void draw_state(DrawContext& ctx, App& app, const gpu::TextureView& target, std::uint32_t anim);

// Draws a frame into an acquired window texture and presents it.
void present_frame(DrawContext& ctx, gpu::SurfaceTexture& texture, App& app, std::uint32_t anim);

// Draws a frame of the given size off screen (the context takes that size)
// and returns its RGBA pixels, rows top to bottom.
std::expected<std::vector<std::uint8_t>, gpu::GpuError> render_offscreen(DrawContext& ctx, App& app,
                                                                         std::uint32_t width,
                                                                         std::uint32_t height);

}  // namespace kelvo::game
