/*
 * Draws one frame from the application's state. draw_state takes the waiting pictures, scene and
 * snapshot out of App, so each is used once, feeds them to the renderers held in the context, and
 * draws the map before the interface into the same target. The window and the off-screen path both
 * go through it.
 */
#include "vesk-game/app/gfx.hpp"

#include "vesk-render/offscreen.hpp"
#include "vesk-ui/style.hpp"

namespace kelvo::game {

namespace {

// Keeps the low four bits, so the water frame runs from 0 to 15 and starts again: anim 17 gives
// frame 1.
constexpr std::uint32_t WATER_FRAMES_MASK = 15;

void clear_pass(DrawContext& ctx, const gpu::TextureView& target, gpu::Color colour) {
  gpu::CommandEncoder enc = ctx.device.create_command_encoder("interface");
  gpu::RenderPassDesc desc;
  desc.label = "interface";
  desc.color_attachments = {
      {target, gpu::LoadOp::Clear, gpu::StoreOp::Store, gpu::target_colour(colour, ctx.format)}};
  // The pass draws nothing; its load operation alone does the clearing.
  enc.begin_render_pass(desc).end();
  ctx.queue.submit(enc.finish());
}

// The interface over the frame; without an interface renderer only the
// clear of a frame without a map remains.
void interface_pass(DrawContext& ctx, App& app, const gpu::TextureView& target, const ui::FrameLoad& load) {
  if (ctx.ui)
    ctx.ui->draw(ctx.device, ctx.queue, target, ctx.width, ctx.height, app.ui, load);
  else if (load.clear)
    clear_pass(ctx, target, *load.clear);
}

void hand_over_scene(DrawContext& ctx, std::shared_ptr<const render::Scene> scene) {
  // No new scene: an existing renderer keeps the one it has.
  if (!scene) return;
  if (ctx.renderer)
    ctx.renderer->set_scene(ctx.device, std::move(scene));
  else
    ctx.renderer =
        render::Renderer::create(ctx.device, ctx.queue, ctx.format, ctx.width, ctx.height, std::move(scene));
}

void map_pass(DrawContext& ctx, App& app, const render::Camera& camera, const gpu::TextureView& target,
              std::uint32_t anim) {
  render::Renderer& r = *ctx.renderer;
  if (app.live_snapshot) {
    if (app.snapshot_reset)
      r.reset_live(*app.live_snapshot);
    else
      r.push_live(std::move(*app.live_snapshot));
    // The optional still holds a value after the move, so it is emptied here, or the next frame
    // would push it again. Frames between steps change only the blend.
    app.live_snapshot.reset();
  }
  r.set_blend(app.blend);
  r.water_frame = anim & WATER_FRAMES_MASK;
  r.anim = anim;
  r.render(ctx.device, ctx.queue, target, camera);
}

}  // namespace

void draw_state(DrawContext& ctx, App& app, const gpu::TextureView& target, std::uint32_t anim) {
  // Emptied even without an interface renderer, so updates do not pile up.
  auto pictures = std::exchange(app.picture_updates, {});
  if (ctx.ui) {
    ctx.ui->font_set = ui::font_set_for(app.lang.tag);
    for (const auto& [id, pixels] : pictures)
      if (pixels) ctx.ui->update_picture(ctx.queue, id, *pixels);
  }
  hand_over_scene(ctx, app.take_scene());
  const GameSession* g = app.game();
  // The renderer outlives a game, so its presence alone does not mean there is a map to draw.
  if (g != nullptr && ctx.renderer) {
    map_pass(ctx, app, g->camera, target, anim);
    interface_pass(ctx, app, target, ui::FrameLoad::keep());
  } else {
    interface_pass(ctx, app, target, ui::FrameLoad::clear_to(ui::NO_GAME_VIEW_CLEAR));
  }
}

void present_frame(DrawContext& ctx, gpu::SurfaceTexture& texture, App& app, std::uint32_t anim) {
  draw_state(ctx, app, ctx.device.create_view(texture.texture()), anim);
  texture.present();
}

std::expected<std::vector<std::uint8_t>, gpu::GpuError> render_offscreen(DrawContext& ctx, App& app,
                                                                         std::uint32_t width,
                                                                         std::uint32_t height) {
  // A zero size leaves the context and the renderer as they were.
  if (width != 0 && height != 0) {
    ctx.width = width;
    ctx.height = height;
    if (ctx.renderer) ctx.renderer->resize(ctx.device, width, height);
  }
  return render::render_offscreen(
      ctx.device, ctx.queue, width, height,
      [&](const gpu::TextureView& target) { draw_state(ctx, app, target, 0); }, ctx.format);
}

}  // namespace kelvo::game
