/*
 * Turns a laid-out widget tree into one GPU render pass. A frame starts in draw, which lays the
 * tree out, collects quads and text items into one layer per root, shapes and caches the texts,
 * uploads all quads into one vertex buffer and records the layers in root order. The frame counter
 * ties the steps together: it must advance before the texts are shaped, because cache entries not
 * used in the current frame are dropped. A renderer made without a skin needs set_skin before it
 * draws quads, since the atlas texture and its bind group are made there.
 */
#include "vesk-ui/ui_renderer.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-core/fatal.hpp"
#include "vesk-ui/fonts.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "shaders/ui_frag.h"
#include "shaders/ui_vert.h"

namespace kelvo::ui {
namespace {

constexpr std::string_view ELLIPSIS = "\u2026";
// A text that ends in this is taken for a field being edited, which changes the end it is
// shortened from.
constexpr std::string_view CARET = "_";
// Index into the skin's colours, read anew for each frame's text.
constexpr std::uint8_t SHADOW_COLOUR = 11;

// One row per font set, one column per family number. The factor multiplies the font size only,
// not the line height. A family name has the same factor wherever it recurs; the text cache
// compares names alone and relies on that.
constexpr std::array<std::array<FontChoice, 4>, 3> FONT_SETS{{
    {{{"Cinzel", 1.0f}, {"Libre Franklin", 1.0f}, {"Anton", 1.0f}, {"Dancing Script", 1.0f}}},
    {{{"Cormorant SC", 1.3f}, {"Libre Franklin", 1.0f}, {"Oswald", 0.95f}, {"Marck Script", 1.0f}}},
    {{{"Noto Sans SC", 1.12f}, {"Noto Sans SC", 1.12f}, {"Noto Sans SC", 1.12f}, {"Noto Sans SC", 1.12f}}},
}};

gpu::RenderPipeline create_pipeline(const gpu::Device& device, gpu::TextureFormat target,
                                    const gpu::BindGroupLayout& layout) {
  gpu::RenderPipelineDesc p;
  p.label = "ui pipeline";
  p.layout = device.create_pipeline_layout({"ui pipeline layout", {layout}});
  p.vertex_module = p.fragment_module =
      device.create_shader_module(gpu::shader_module_desc("ui shader", ui_vert, ui_frag));
  // The offsets must follow the layout of VertexIn: two floats at 0, two at 8, four at 16. The
  // last number of each entry is the location the vertex shader reads.
  p.buffers = {{sizeof(VertexIn),
                gpu::VertexStepMode::Vertex,
                {{gpu::VertexFormat::Float32x2, 0, 0},
                 {gpu::VertexFormat::Float32x2, 8, 1},
                 {gpu::VertexFormat::Float32x4, 16, 2}}}};
  const gpu::BlendComponent colour{gpu::BlendFactor::SrcAlpha, gpu::BlendFactor::OneMinusSrcAlpha,
                                   gpu::BlendOperation::Add};
  // Alpha is accumulated with factor One rather than SrcAlpha, so that coverage adds up: 0.5 drawn
  // over 0.5 gives 0.5 + 0.5 * 0.5 = 0.75, where SrcAlpha would give 0.5.
  const gpu::BlendComponent alpha{gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha,
                                  gpu::BlendOperation::Add};
  p.targets = {{target, gpu::BlendState{colour, alpha}, 0xF}};
  return device.create_render_pipeline(p);
}

// The atlas follows the target: an sRGB texture is decoded to linear when sampled, which matches a
// target that encodes again on writing.
gpu::TextureFormat atlas_format(bool srgb) {
  return srgb ? gpu::TextureFormat::Rgba8UnormSrgb : gpu::TextureFormat::Rgba8Unorm;
}

gpu::Sampler atlas_sampler(const gpu::Device& device) {
  return device.create_sampler({.label = {},
                                .mag_filter = gpu::FilterMode::Linear,
                                .min_filter = gpu::FilterMode::Linear,
                                .mipmap_filter = gpu::FilterMode::Nearest});
}

// Byte offsets of each character of a UTF-8 text, then its length.
std::vector<std::size_t> char_offsets(std::string_view text) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character, so the others mark a start. A one-byte
    // letter followed by a two-byte one gives 0, 1, 3; the closing length lets at[i + 1] end the
    // last character too.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) out.push_back(i);
  }
  out.push_back(text.size());
  return out;
}

// Compares what shaping depends on. Position, colour, clip and shadow are left out because they
// are applied when the text areas are built, so a moved or recoloured text keeps its entry. A new
// field of TextItem that alters shaping must be added here.
bool same_shape(const ShapedText& e, const TextItem& item, std::string_view family) {
  return e.size == item.style.size && e.weight == item.style.weight && e.box_w == item.box_w &&
         e.box_h == item.box_h && e.wrap == item.wrap && e.source == item.text && e.family == family &&
         e.align == item.align;
}

// The shortened length after dropping one character or the last word's tail
// with the spaces before it.
std::size_t shorter(std::string_view text, const std::vector<std::size_t>& at, std::size_t n) {
  // Here n is the number of characters kept so far and must be at least 2, since ch(n - 2) is
  // read.
  auto ch = [&](std::size_t i) { return text.substr(at[i], at[i + 1] - at[i]); };
  if (ch(n - 2) != " ") return n - 1;
  // The character before the last kept one is a space, so a lone letter would remain of the word.
  // With "ab cd", 5 becomes 4, and then 4 becomes 2, leaving "ab" without its space. If only
  // spaces come before, the result is 0 and the ellipsis stands alone.
  for (std::size_t i = n - 1; i-- > 0;) {
    if (ch(i) != " ") return i + 1;
  }
  return 0;
}

}  // namespace

// Counts the rows down to the last one holding a nonzero byte by scanning upwards from the bottom.
// Blank rows between used ones still count; an atlas that is all zero gives 0.
std::uint32_t atlas_rows_in_use(const Skin& skin) {
  const std::size_t row_bytes = std::size_t{skin.atlas_w} * 4;
  if (row_bytes == 0) return 0;
  std::uint32_t rows = skin.atlas_h;
  while (rows > 0) {
    const std::uint8_t* row = skin.atlas_pixels.data() + (rows - 1) * row_bytes;
    // The first byte zero and every byte equal to the next: a zero row.
    if (row[0] != 0 || std::memcmp(row, row + 1, row_bytes - 1) != 0) break;
    --rows;
  }
  return rows;
}

// Values out of range are clamped, not refused: an unknown set takes the last row, a family above
// 3 the last column.
FontChoice font_choice(FontSet set, std::uint8_t family) {
  const auto s = std::min<std::size_t>(static_cast<std::size_t>(set), FONT_SETS.size() - 1);
  return FONT_SETS[s][std::min<std::size_t>(family, 3)];
}

ClipBounds clip_bounds(const Rect& c) {
  // Clamped while still 64 bits wide, so that a huge coordinate stops at the 32-bit limit and does
  // not wrap.
  auto i32 = [](double v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        trunc_sat(v), std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
  };
  // Rounds outwards so that partly covered pixels stay inside: x 10.4 with width 5.2 gives 10 to
  // 16. The far edge is summed in double to spare it the rounding of a float addition.
  return {i32(std::floor(c.x)), i32(std::floor(c.y)), i32(std::ceil(double{c.x} + c.w)),
          i32(std::ceil(double{c.y} + c.h))};
}

// Multiplies two alphas as fractions of 255 without a division, since 0x10102 / 2^24 is just above
// 1 / 255. 255 and 255 give 255, 128 and 128 give 64. The largest product, 65025 * 0x10102, still
// fits 32 bits.
std::uint8_t shadow_alpha(std::uint8_t shadow_a, std::uint8_t text_a) {
  return static_cast<std::uint8_t>((std::uint32_t{shadow_a} * text_a * 0x10102u) >> 24);
}

UiRenderer UiRenderer::create(const gpu::Device& device, const gpu::Queue& queue, gpu::TextureFormat target,
                              Skin skin) {
  UiRenderer r = create_without_skin(device, target);
  r.set_skin(device, queue, std::move(skin));
  return r;
}

UiRenderer UiRenderer::create_without_skin(const gpu::Device& device, gpu::TextureFormat target) {
  UiRenderer r;
  // Set first, because the glyph atlas below and the skin's atlas later both choose by it.
  r.srgb_ = gpu::is_srgb(target);
  r.globals_ = device.create_buffer(
      {"ui globals", sizeof(Globals), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  r.bind_layout_ =
      device.create_bind_group_layout({"ui bind layout",
                                       {{0, gpu::ShaderStage::Vertex, gpu::BindingType::UniformBuffer},
                                        {1, gpu::ShaderStage::Fragment, gpu::BindingType::SampledTexture},
                                        {2, gpu::ShaderStage::Fragment, gpu::BindingType::Sampler}}});
  r.pipeline_ = create_pipeline(device, target, r.bind_layout_);
  r.vertices_ = device.create_buffer(
      {"ui vertices", INITIAL_VERTEX_CAPACITY, gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
  r.font_system_ = std::make_unique<FontDatabase>();
  r.font_system_->load_system_fonts();
  for (const EmbeddedFont& f : embedded_fonts()) r.font_system_->add_memory_font(f.bytes);
  r.glyph_atlas_ = std::make_unique<GlyphAtlas>(device, target, r.srgb_);
  r.raster_cache_ = std::make_unique<RasterCache>();
  r.viewport_ = std::make_unique<Viewport>(device);
  return r;
}

// Replaces the skin and everything made from it. The bind group refers to a view of the atlas
// texture, so a new texture needs a new group; pipeline, uniforms and glyph atlas stay.
void UiRenderer::set_skin(const gpu::Device& device, const gpu::Queue& queue, Skin skin) {
  skin_ = std::move(skin);
  // The upload below reads the pixels by these dimensions: an atlas of 512 x 256 must hold 524288
  // bytes.
  check_invariant(skin_.atlas_pixels.size() == std::size_t{skin_.atlas_w} * skin_.atlas_h * 4,
                  "the skin's atlas holds width x height texels");
  atlas_ = device.create_texture({.label = "ui atlas",
                                  .width = skin_.atlas_w,
                                  .height = skin_.atlas_h,
                                  .format = atlas_format(srgb_),
                                  .usage = gpu::TextureUsage::Sampled | gpu::TextureUsage::CopyDst});
  // Each step is sent at once: the device zeroes the new texture while its
  // pixels are staged, and copies them while the first frame is built.
  queue.submit(std::span<const gpu::CommandBuffer>());
  // Only the rows in use are sent; those below are zero in the skin and in the fresh texture
  // alike.
  queue.write_texture({atlas_}, std::as_bytes(std::span(skin_.atlas_pixels)), {0, skin_.atlas_w * 4, 0},
                      {skin_.atlas_w, atlas_rows_in_use(skin_), 1});
  queue.submit(std::span<const gpu::CommandBuffer>());
  bind_group_ =
      device.create_bind_group({"ui bind group",
                                bind_layout_,
                                {gpu::bind_buffer(0, globals_), gpu::bind_view(1, device.create_view(atlas_)),
                                 gpu::bind_sampler(2, atlas_sampler(device))}});
}

// Draws one small quad with the picture pipeline and one with the glyph pipeline into a scratch
// texture, so that both have been used before a real frame needs them. The resources are local;
// the renderer's buffers, text cache and frame counter are not touched.
void UiRenderer::warm_up(const gpu::Device& device, const gpu::Queue& queue, gpu::TextureFormat target) {
  constexpr float SIDE = 8;
  const Globals globals{{SIDE, SIDE}, {0, 0}};
  const std::array<float, 4> white{1, 1, 1, 1};
  const VertexIn tl{{0, 0}, {0, 0}, white}, tr{{SIDE, 0}, {1, 0}, white};
  const VertexIn bl{{0, SIDE}, {0, 1}, white}, br{{SIDE, SIDE}, {1, 1}, white};
  // Two triangles that share the diagonal from top right to bottom left.
  const std::array<VertexIn, 6> quad{tl, tr, bl, tr, br, bl};
  const gpu::Buffer uniforms =
      device.create_buffer_init({"ui warm-up globals", sizeof(Globals), gpu::BufferUsage::Uniform},
                                std::as_bytes(std::span(&globals, 1)));
  const gpu::Buffer vertices = device.create_buffer_init(
      {"ui warm-up quad", sizeof(quad), gpu::BufferUsage::Vertex}, std::as_bytes(std::span(quad)));
  const gpu::Texture texels = device.create_texture({.label = "ui warm-up texels",
                                                     .width = static_cast<std::uint32_t>(SIDE),
                                                     .height = static_cast<std::uint32_t>(SIDE),
                                                     .format = atlas_format(srgb_),
                                                     .usage = gpu::TextureUsage::Sampled});
  // Has the format of the real target, because a pipeline can only be used in a pass whose
  // attachment has the format it was created for.
  const gpu::Texture scratch = device.create_texture({.label = "ui warm-up target",
                                                      .width = static_cast<std::uint32_t>(SIDE),
                                                      .height = static_cast<std::uint32_t>(SIDE),
                                                      .format = target,
                                                      .usage = gpu::TextureUsage::RenderAttachment});
  const gpu::BindGroup pictures =
      device.create_bind_group({"ui warm-up bind group",
                                bind_layout_,
                                {gpu::bind_buffer(0, uniforms), gpu::bind_view(1, device.create_view(texels)),
                                 gpu::bind_sampler(2, atlas_sampler(device))}});
  const gpu::BindGroup glyphs =
      device.create_bind_group({"glyph warm-up bind group",
                                glyph_atlas_->bind_layout(),
                                {gpu::bind_buffer(0, uniforms), gpu::bind_view(1, glyph_atlas_->view()),
                                 gpu::bind_sampler(2, glyph_atlas_->sampler())}});
  gpu::CommandEncoder encoder = device.create_command_encoder("ui warm-up");
  {
    gpu::RenderPassDesc desc;
    desc.label = "ui warm-up";
    desc.color_attachments = {{device.create_view(scratch), gpu::LoadOp::Clear, gpu::StoreOp::Store,
                               gpu::target_colour(gpu::Color{}, target)}};
    gpu::RenderPass pass = encoder.begin_render_pass(desc);
    pass.set_vertex_buffer(0, vertices);
    pass.set_pipeline(pipeline_);
    pass.set_bind_group(0, pictures);
    pass.draw(quad.size());
    pass.set_pipeline(glyph_atlas_->pipeline());
    pass.set_bind_group(0, glyphs);
    pass.draw(quad.size());
    pass.end();
  }
  queue.submit(encoder.finish());
}

// Overwrites one picture's place in the atlas texture. An unknown or unplaced index, or pixels of
// the wrong size, leave it unchanged without a report. The copy in skin_.atlas_pixels keeps the
// old picture.
void UiRenderer::update_picture(const gpu::Queue& queue, std::uint32_t index,
                                std::span<const std::uint8_t> pixels) {
  if (index >= skin_.slots.size() || !skin_.slots[index].placed) return;
  const PictureSlot& s = skin_.slots[index];
  const float aw = static_cast<float>(skin_.atlas_w), ah = static_cast<float>(skin_.atlas_h);
  // Slots hold fractions of the atlas, so a product may fall just beside a whole texel; rounding
  // restores it, where truncating could lose one. In an atlas 512 wide, u from 0.25 to 0.375 gives
  // x 128 and width 64.
  auto texels = [](float v) {
    return static_cast<std::uint32_t>(std::max<std::int64_t>(trunc_sat(std::round(v)), 0));
  };
  const std::uint32_t w = texels((s.u_max - s.u_min) * aw), h = texels((s.v_max - s.v_min) * ah);
  // The data must be tightly packed RGBA, w * 4 bytes a row, as the row pitch of the write below
  // assumes.
  if (pixels.size() != std::uint64_t{w} * 4 * h || w == 0 || h == 0) return;
  queue.write_texture({atlas_, 0, texels(s.u_min * aw), texels(s.v_min * ah)}, std::as_bytes(pixels),
                      {0, w * 4, h}, {w, h, 1});
}

std::vector<DrawLayer> UiRenderer::build_layers(Ui& ui, std::uint32_t width, std::uint32_t height) const {
  std::vector<DrawLayer> layers;
  build_layers_into(ui, width, height, layers);
  return layers;
}

// Fills the caller's vector in place, so that the layers keep their storage from frame to frame;
// draw passes layers_ for this.
void UiRenderer::build_layers_into(Ui& ui, std::uint32_t width, std::uint32_t height,
                                   std::vector<DrawLayer>& layers) const {
  // Must come first: the rectangles and shown flags read below are its output.
  ui.layout(width, height);
  const DrawContext ctx = draw_context(ui, skin_, srgb_);
  layers.resize(ui.roots.size());
  for (DrawLayer& l : layers) {
    l.quads.clear();
    l.texts.clear();
  }
  VisitList walk;
  // The root's ordinal is also the layer's index. Pre-order puts a parent before its children, so
  // children are drawn over it.
  for (std::size_t r = 0; r < ui.roots.size(); ++r) ui.visit(ui.roots[r], r, walk);
  for (auto [layer, node] : walk) {
    check_invariant(node < ui.shown.size() && node < ui.rects.size(), "a walked node has a layout entry");
    if (!ui.shown[node]) continue;
    const Rect& l = ui.rects[node];
    // Layout works in logical pixels; ctx.s scales the rectangle to the physical pixels of the
    // target.
    draw_node(layers[layer], ctx, ui, node, {l.x * ctx.s, l.y * ctx.s, l.w * ctx.s, l.h * ctx.s});
  }
}

// Lays out a text at k times its normal size, k being the shrink that shaped chooses. The family's
// factor enters the font size but not the line height, so families of one nominal size keep the
// same line spacing: size 16 with factor 1.3 gives a font of 20.8 on a line of 20.
TextBuffer UiRenderer::shape(std::string_view text, std::string_view family, const TextItem& item, float k) {
  ++shapings_;
  const FontChoice choice = font_choice(font_set, item.style.family);
  const float line = std::max(round_half_away(k * item.style.size * 1.25f), 1.0f);
  return layout_text(*font_system_, {.text = text,
                                     .family = family,
                                     .weight = item.style.weight,
                                     .font_size = item.style.size * choice.factor * k,
                                     .line_height = line,
                                     .wrap = item.wrap,
                                     .box_w = std::max(item.box_w, 0.0f),
                                     .align = item.align});
}

// Returns the cached layout for the item's node and row, or makes it anew when something that
// affects shaping has changed. A single line too wide for its box is first shrunk, then cut with
// an ellipsis; wrapped text and items without a box width are left as they are.
const ShapedText* UiRenderer::shaped(const TextItem& item) {
  // The text stack refuses a line height of 0, and a size that is not a number draws nothing.
  if (!std::isfinite(item.style.size) || round_half_away(item.style.size * 1.25f) <= 0) return nullptr;
  const FontChoice choice = font_choice(font_set, item.style.family);
  // Node and row must name one item per frame; a second, different one would replace the entry of
  // the first.
  const TextKey key{item.node, item.row};
  if (auto it = text_cache_.find(key);
      it != text_cache_.end() && same_shape(it->second, item, choice.family)) {
    // Marks the entry as needed in this frame, which keeps prepare_text from dropping it.
    it->second.last_used = frame_;
    return &it->second;
  }
  TextBuffer buffer = shape(item.text, choice.family, item, 1.0f);
  float w = widest_line(buffer);
  if (!item.wrap && item.box_w > 0 && w > item.box_w) {
    // The 0.98 leaves a little slack, as shaped widths need not scale exactly. A width of 120 in a
    // box of 100 gives k of about 0.82. A width of 300 would need about 0.33, is held at 0.55 and
    // still overflows, so the loop below cuts it.
    const float k = std::min(1.0f, std::max(0.55f, item.box_w / w * 0.98f));
    buffer = shape(item.text, choice.family, item, k);
    w = widest_line(buffer);
    // Each cut is taken from the full text by these offsets, never from an already shortened
    // string, so only one ellipsis appears and no character is split.
    const std::vector<std::size_t> at = char_offsets(item.text);
    const std::size_t count = at.size() - 1;
    // A text field's caret is its last character: the field keeps the end of
    // what was typed, caret included, and gives up its start instead.
    const bool caret = item.text.ends_with(CARET);
    std::size_t n = count;
    // Every pass shapes the text again, because the width of a cut is known only after shaping. It
    // ends at one character or fewer even if that is still too wide.
    while (w > item.box_w && n > 1) {
      n = caret ? n - 1 : shorter(item.text, at, n);
      // The caret form keeps the last n characters: "abcd_" has 5, so n = 4 starts at at[1] and
      // gives the ellipsis followed by "bcd_".
      const std::string cut = caret ? std::string(ELLIPSIS) + item.text.substr(at[count - n])
                                    : item.text.substr(0, at[n]) + std::string(ELLIPSIS);
      buffer = shape(cut, choice.family, item, k);
      w = widest_line(buffer);
    }
  }
  // An empty text counts as one line, so it still has a height.
  const float lines = static_cast<float>(std::max<std::size_t>(buffer.lines.size(), 1));
  // Records the item as it was asked for, with the full text and unshrunk size, not the fitted
  // result. Otherwise the next frame's comparison would fail and a shortened text would be shaped
  // every time.
  ShapedText entry{.buffer = std::move(buffer),
                   .source = item.text,
                   .family = std::string(choice.family),
                   .size = item.style.size,
                   .box_w = item.box_w,
                   .box_h = item.box_h,
                   .weight = item.style.weight,
                   .wrap = item.wrap,
                   .align = item.align,
                   .last_used = frame_,
                   .height = 0};
  // Uses the final buffer's line height, which includes the shrink, so that shrunk text is centred
  // by its real height.
  entry.height = entry.buffer.line_height * lines;
  return &(text_cache_[key] = std::move(entry));
}

// Works in two passes. All items are shaped first; only then are areas built, because they hold
// pointers into the cache, which must not change until the renderers have been prepared.
void UiRenderer::prepare_text(const gpu::Device& device, const gpu::Queue& queue,
                              const std::vector<DrawLayer>& layers, std::uint32_t width, std::uint32_t height,
                              float line_width) {
  while (text_renderers_.size() < layers.size()) text_renderers_.emplace_back();
  viewport_->update(queue, width, height);
  for (const DrawLayer& layer : layers) {
    for (const TextItem& item : layer.texts) shaped(item);
  }
  // Drops the entries of nodes that are gone. It also removes the old entry of an item that shaped
  // has now refused, so the lookup below cannot find outdated text.
  std::erase_if(text_cache_, [this](const auto& e) { return e.second.last_used != frame_; });
  const Rgba8 shadow = skin_.colours[SHADOW_COLOUR];
  std::vector<TextArea> areas;
  for (std::size_t l = 0; l < layers.size(); ++l) {
    areas.clear();
    for (const TextItem& item : layers[l].texts) {
      auto it = text_cache_.find({item.node, item.row});
      if (it == text_cache_.end()) continue;
      const ShapedText& st = it->second;
      // Single lines are centred in their box, wrapped text starts at its top: top 10, box height
      // 30 and text height 20 give 15. Both coordinates are rounded to whole pixels.
      const float top = round_half_away(item.wrap ? item.top : item.top + (item.box_h - st.height) * 0.5f);
      const float left = round_half_away(item.left);
      const ClipBounds bounds = clip_bounds(item.clip);
      // Added before the text itself so that it lies beneath, one line width to the right and
      // down. Its alpha is scaled by the text's, so that faded text has a faded shadow.
      if (item.shadow) {
        const Rgba8 c{shadow.r, shadow.g, shadow.b, shadow_alpha(shadow.a, item.colour.a)};
        areas.push_back({&st.buffer, left + line_width, top + line_width, 1.0f, bounds, c});
      }
      areas.push_back({&st.buffer, left, top, 1.0f, bounds, item.colour});
    }
    // Called for a layer without text too, since draw renders every layer's text renderer.
    text_renderers_[l].prepare(device, queue, *font_system_, *glyph_atlas_, *viewport_, areas,
                               *raster_cache_);
  }
}

// Joins the quads of all layers into one buffer and returns each layer's first and end vertex:
// layers of 12 and 6 vertices give (0, 12) and (12, 18). A layer without quads gets an empty
// range, so the ranges stay parallel to the layers.
std::vector<std::pair<std::uint32_t, std::uint32_t>> UiRenderer::upload(const gpu::Device& device,
                                                                        const gpu::Queue& queue,
                                                                        const std::vector<DrawLayer>& layers,
                                                                        std::uint32_t width,
                                                                        std::uint32_t height) {
  std::vector<VertexIn>& all = all_vertices_;
  all.clear();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
  for (const DrawLayer& layer : layers) {
    const auto first = static_cast<std::uint32_t>(all.size());
    all.insert(all.end(), layer.quads.begin(), layer.quads.end());
    ranges.emplace_back(first, static_cast<std::uint32_t>(all.size()));
  }
  const std::uint64_t bytes = all.size() * sizeof(VertexIn);
  if (bytes > vertex_capacity_) {
    // Grows to the next power of two, 5000 bytes to 8192, so that slow growth does not make a new
    // buffer each frame. The old contents need no copy, as the whole buffer is written every
    // frame.
    vertex_capacity_ = std::bit_ceil(bytes);
    vertices_ = device.create_buffer(
        {"ui vertices", vertex_capacity_, gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
  }
  if (!all.empty()) queue.write_buffer(vertices_, 0, std::as_bytes(std::span(all)));
  const Globals g{{static_cast<float>(width), static_cast<float>(height)}, {0, 0}};
  queue.write_buffer(globals_, 0, std::as_bytes(std::span(&g, 1)));
  return ranges;
}

void UiRenderer::draw(const gpu::Device& device, const gpu::Queue& queue, const gpu::TextureView& target,
                      std::uint32_t width, std::uint32_t height, Ui& ui, const FrameLoad& load) {
  // Must precede the shaping: the cache tells this frame's entries from older ones by this number.
  ++frame_;
  build_layers_into(ui, width, height, layers_);
  const std::vector<DrawLayer>& layers = layers_;
  prepare_text(device, queue, layers, width, height, draw_context(ui, skin_, srgb_).lw);
  // Done before the pass is recorded, since it may replace vertices_, which the pass binds.
  const auto ranges = upload(device, queue, layers, width, height);
  gpu::CommandEncoder encoder = device.create_command_encoder("ui");
  {
    gpu::RenderPassDesc desc;
    desc.label = "ui";
    // Without a clear colour the target's contents are loaded, and the interface is drawn over
    // them.
    desc.color_attachments = {
        {target, load.clear ? gpu::LoadOp::Clear : gpu::LoadOp::Load, gpu::StoreOp::Store,
         gpu::target_colour(load.clear.value_or(gpu::Color{}), target.texture().format())}};
    gpu::RenderPass pass = encoder.begin_render_pass(desc);
    // Each layer draws its quads and then its text, so the panels of a later root cover the text
    // of an earlier one.
    for (std::size_t l = 0; l < layers.size(); ++l) {
      const auto [first, end] = ranges[l];
      if (end > first) {
        // Bound again for each layer, because the text renderer of the layer before uses the same
        // pass and may leave its own state behind.
        pass.set_pipeline(pipeline_);
        pass.set_bind_group(0, bind_group_);
        pass.set_vertex_buffer(0, vertices_);
        pass.draw(end - first, 1, first);
      }
      text_renderers_[l].render(pass);
    }
    pass.end();
  }
  queue.submit(encoder.finish());
  // Comes after the submit, when the frame that uses the glyphs has been handed over.
  glyph_atlas_->trim();
}

}  // namespace kelvo::ui
