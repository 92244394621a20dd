/*
 * Draws one frame from the inputs the application gathered, on the window or off screen, through
 * the same draw_state. Pictures, the scene and live data are handed over once and emptied from the
 * inputs as they are used, while the camera, language and flags are read each time. The scene goes
 * first because it may create the renderer that the map pass needs. The interface pass follows the
 * map on the same target.
 */
#include "vesk-game/gfx.hpp"

#include "vesk-render/offscreen.hpp"
#include "vesk-ui/style.hpp"

namespace kelvo::game {

namespace {

// Masking works as a remainder because 16 is a power of two: anim 17 gives water frame 1, and the
// cycle repeats every 16 periods.
constexpr std::uint32_t WATER_FRAMES_MASK = 15;

// The interface pass over the frame. Until the application hands its
// interface over, it only clears a frame without a map.
void interface_pass(DrawContext& ctx, const gpu::TextureView& target, const ui::FrameLoad& load) {
  if (!load.clear) return;
  gpu::CommandEncoder enc = ctx.device.create_command_encoder("interface");
  gpu::RenderPassDesc desc;
  desc.label = "interface";
  desc.color_attachments = {
      {target, gpu::LoadOp::Clear, gpu::StoreOp::Store, gpu::target_colour(*load.clear, ctx.format)}};
  enc.begin_render_pass(desc).end();
  ctx.queue.submit(enc.finish());
}

// No scene means the present one stays. The renderer is created with the context's current size,
// so that must be set beforehand.
void hand_over_scene(DrawContext& ctx, std::shared_ptr<const render::Scene> scene) {
  if (!scene) return;
  if (ctx.renderer)
    ctx.renderer->set_scene(ctx.device, std::move(scene));
  else
    ctx.renderer =
        render::Renderer::create(ctx.device, ctx.queue, ctx.format, ctx.width, ctx.height, std::move(scene));
}

void map_pass(DrawContext& ctx, FrameInputs& inputs, const gpu::TextureView& target, std::uint32_t anim) {
  render::Renderer& r = *ctx.renderer;
  const render::Camera camera = inputs.camera;
  if (inputs.live) {
    if (inputs.live->reset)
      r.reset_live(inputs.live->snapshot);
    else
      r.push_live(std::move(inputs.live->snapshot));
    // Emptied after use so that the next frame does not apply the same snapshot again.
    inputs.live.reset();
  }
  r.set_blend(inputs.step_fraction);
  r.water_frame = anim & WATER_FRAMES_MASK;
  r.anim = anim;
  r.render(ctx.device, ctx.queue, target, camera);
}

}  // namespace

std::shared_ptr<const render::Scene> take_scene(FrameInputs& inputs) {
  return std::exchange(inputs.scene, nullptr);
}

void draw_state(DrawContext& ctx, FrameInputs& inputs, const gpu::TextureView& target, std::uint32_t anim) {
  // Taken even when there is no interface yet; updates arriving then are dropped.
  std::vector<PictureUpdate> pictures = std::exchange(inputs.pictures, {});
  if (ctx.ui) {
    ctx.ui->font_set = ui::font_set_for(inputs.language);
    for (const PictureUpdate& p : pictures) ctx.ui->update_picture(ctx.queue, p.id, p.rgba);
  }
  hand_over_scene(ctx, take_scene(inputs));
  // With no game on screen or no renderer, the live data is left in the inputs for a later frame.
  if (inputs.game_on_screen && ctx.renderer) {
    map_pass(ctx, inputs, target, anim);
    interface_pass(ctx, target, ui::FrameLoad::keep());
  } else {
    interface_pass(ctx, target, ui::FrameLoad::clear_to(ui::NO_GAME_VIEW_CLEAR));
  }
}

void present_frame(DrawContext& ctx, gpu::SurfaceTexture& texture, FrameInputs& inputs, std::uint32_t anim) {
  draw_state(ctx, inputs, ctx.device.create_view(texture.texture()), anim);
  texture.present();
}

std::expected<std::vector<std::uint8_t>, gpu::GpuError> render_offscreen(DrawContext& ctx,
                                                                         FrameInputs& inputs,
                                                                         std::uint32_t width,
                                                                         std::uint32_t height) {
  // A zero dimension leaves the context and renderer at their former size. Otherwise both are
  // resized before drawing, to match the target.
  if (width != 0 && height != 0) {
    ctx.width = width;
    ctx.height = height;
    if (ctx.renderer) ctx.renderer->resize(ctx.device, width, height);
  }
  return render::render_offscreen(
      ctx.device, ctx.queue, width, height,
      [&](const gpu::TextureView& target) { draw_state(ctx, inputs, target, 0); }, ctx.format);
}

}  // namespace kelvo::game
