/*
 * Turns laid-out text into textured quads: FreeType draws each glyph once into a coverage image,
 * the atlas packs the images on shelves in a CPU mirror, and the mirror is uploaded as one
 * single-channel texture. The text renderer looks up each glyph, cuts its quad to the clip bounds
 * and writes six vertices for it. In a frame, the viewport update and prepare come before render,
 * and trim comes after the last prepare, because it judges glyphs by the current frame stamp.
 * Trimming can move glyphs, so vertices built before it must be prepared again before they are
 * drawn with the new texels.
 */
#include "vesk-ui/glyphs.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "shaders/glyph_frag.h"
#include "shaders/ui_vert.h"

namespace kelvo::ui {
namespace {

// Larger glyph images are not drawn: they could never share the atlas.
constexpr std::uint32_t MAX_GLYPH_TEXELS = 1024;
// Upper limit for the doubling of the atlas side; a smaller device limit stops the growth earlier.
constexpr std::uint32_t GLYPH_ATLAS_MAX = 8192;
// Empty texels kept to the right of and below each image so that neighbours never touch.
constexpr std::uint32_t GLYPH_GAP = 1;
constexpr std::uint64_t MIN_VERTEX_BYTES = 4096;

// Lets a vector convert to a span at the call, which the std template cannot deduce by itself.
std::span<const std::byte> as_bytes(std::span<const VertexIn> v) {
  return std::as_bytes(v);
}

}  // namespace

namespace detail {
std::array<float, 256> make_srgb_table() {
  std::array<float, 256> t{};
  for (std::size_t i = 0; i < t.size(); ++i) {
    const float c = static_cast<float>(i) / 255.0f;
    t[i] = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
  }
  return t;
}
}  // namespace detail

// ---------------------------------------------------------------- raster cache

const GlyphImage& RasterCache::get(FontDatabase& fonts, const GlyphKey& key) {
  // The empty image is inserted before drawing starts, so each early return below leaves it cached
  // and a glyph that failed is not tried again. References into the map survive rehashing, which
  // lets atlas entries keep pointers to these images.
  auto [it, fresh] = images_.try_emplace(key);
  if (!fresh) return it->second;
  auto* ft = static_cast<FT_Face>(fonts.ft_face(key.face));
  // At 72 dpi a point is one pixel, so the 26.6 size is a pixel size. It is set on each miss
  // because one face serves many sizes.
  if (!ft || FT_Set_Char_Size(ft, 0, static_cast<FT_F26Dot6>(key.size_64), 72, 72) != 0) return it->second;
  if (FT_Load_Glyph(ft, key.glyph, FT_LOAD_DEFAULT) != 0) return it->second;
  if (FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_NORMAL) != 0) return it->second;
  const FT_Bitmap& bm = ft->glyph->bitmap;
  // Glyphs without ink, such as a space, end here with an empty image.
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || bm.width == 0 || bm.rows == 0) return it->second;
  if (bm.width > MAX_GLYPH_TEXELS || bm.rows > MAX_GLYPH_TEXELS) return it->second;
  GlyphImage& img = it->second;
  img.width = bm.width;
  img.height = bm.rows;
  img.left = ft->glyph->bitmap_left;
  img.top = ft->glyph->bitmap_top;
  img.coverage.resize(std::size_t{img.width} * img.height);
  for (std::uint32_t r = 0; r < img.height; ++r) {
    // The pitch is signed and may differ from the width, so rows are copied one by one into the
    // tightly packed image.
    const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(r) * bm.pitch;
    std::memcpy(img.coverage.data() + std::size_t{r} * img.width, src, img.width);
  }
  return img;
}

// ---------------------------------------------------------------- atlas

GlyphAtlas::GlyphAtlas(const gpu::Device& device, gpu::TextureFormat target, bool srgb)
    : device_(device), srgb_(srgb) {
  size_ = std::min(size_, device.limits().max_texture_dimension_2d);
  mirror_.assign(std::size_t{size_} * size_, 0);
  sampler_ = device.create_sampler({.label = "glyph sampler"});
  layout_ =
      device.create_bind_group_layout({"glyph bind layout",
                                       {{0, gpu::ShaderStage::Vertex, gpu::BindingType::UniformBuffer},
                                        {1, gpu::ShaderStage::Fragment, gpu::BindingType::SampledTexture},
                                        {2, gpu::ShaderStage::Fragment, gpu::BindingType::Sampler}}});
  gpu::ShaderModule module =
      device.create_shader_module(gpu::shader_module_desc("glyph shader", ui_vert, glyph_frag));
  gpu::RenderPipelineDesc p;
  p.label = "glyph pipeline";
  p.layout = device.create_pipeline_layout({"glyph pipeline layout", {layout_}});
  p.vertex_module = p.fragment_module = module;
  // The offsets 0, 8 and 16 follow the field order of VertexIn and must change with it.
  p.buffers = {{sizeof(VertexIn),
                gpu::VertexStepMode::Vertex,
                {{gpu::VertexFormat::Float32x2, 0, 0},
                 {gpu::VertexFormat::Float32x2, 8, 1},
                 {gpu::VertexFormat::Float32x4, 16, 2}}}};
  const gpu::BlendComponent over{gpu::BlendFactor::SrcAlpha, gpu::BlendFactor::OneMinusSrcAlpha,
                                 gpu::BlendOperation::Add};
  // Alpha uses factor One, so coverage accumulates: 0.5 drawn over 0.5 gives 0.75, where SrcAlpha
  // would give 0.5.
  const gpu::BlendComponent alpha{gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha,
                                  gpu::BlendOperation::Add};
  p.targets = {{target, gpu::BlendState{over, alpha}, 0xF}};
  pipeline_ = device.create_render_pipeline(p);
  create_texture();
}

// A new texture lacks the old texels, so the whole mirror is marked for upload, and the new
// generation makes renderers rebuild bind groups that hold the old view.
void GlyphAtlas::create_texture() {
  texture_ = device_.create_texture({.label = "glyph atlas",
                                     .width = size_,
                                     .height = size_,
                                     .format = gpu::TextureFormat::R8Unorm,
                                     .usage = gpu::TextureUsage::Sampled | gpu::TextureUsage::CopyDst});
  view_ = device_.create_view(texture_);
  ++generation_;
  dirty_ = true;
}

// Shelf packing: images go left to right, and a full shelf is closed at the height of its tallest
// image. The shelf is closed before the fit test, so a call that returns false may still have
// moved the cursor.
bool GlyphAtlas::allocate(const GlyphImage& image, Place& out) {
  const std::uint32_t w = image.width + GLYPH_GAP, h = image.height + GLYPH_GAP;
  if (shelf_x_ + w > size_) {
    shelf_y_ += shelf_h_;
    shelf_x_ = 0;
    shelf_h_ = 0;
  }
  if (w > size_ || shelf_y_ + h > size_) return false;
  out = {shelf_x_, shelf_y_};
  shelf_x_ += w;
  shelf_h_ = std::max(shelf_h_, h);
  return true;
}

// The row stride is the current atlas side, so the place must come from an allocation made at this
// size.
void GlyphAtlas::blit(const GlyphImage& image, Place at) {
  for (std::uint32_t r = 0; r < image.height; ++r) {
    std::memcpy(mirror_.data() + (std::size_t{at.y} + r) * size_ + at.x,
                image.coverage.data() + std::size_t{r} * image.width, image.width);
  }
  dirty_ = true;
}

// Doubles the atlas until the image fits or the limit is reached. An image 600 wide and 20 high in
// an empty 512 atlas needs 601 columns, so the side becomes 1024 and the image lands at (0, 512).
bool GlyphAtlas::place_new(const GlyphImage& image, Place& at) {
  while (!allocate(image, at)) {
    const std::uint32_t grown = size_ * 2;
    if (grown > std::min(GLYPH_ATLAS_MAX, device_.limits().max_texture_dimension_2d)) return false;
    // Growing keeps every place: the old rows are copied into the larger mirror.
    std::vector<std::uint8_t> bigger(std::size_t{grown} * grown, 0);
    // The stride changes with the side, so one block copy would shear the image.
    for (std::uint32_t r = 0; r < size_; ++r) {
      std::memcpy(bigger.data() + std::size_t{r} * grown, mirror_.data() + std::size_t{r} * size_, size_);
    }
    // The shelves of the old square continue below it at full width.
    shelf_y_ = size_;
    shelf_x_ = 0;
    shelf_h_ = 0;
    size_ = grown;
    mirror_ = std::move(bigger);
    // Must follow the new size, which it reads for the texture dimensions.
    create_texture();
  }
  blit(image, at);
  return true;
}

// The entry points into the raster cache, which therefore has to outlive it. A glyph that found no
// room stays unplaced on later calls until a repack tries it again or drops it.
const GlyphAtlas::Entry& GlyphAtlas::get(const GlyphKey& key, RasterCache& raster, FontDatabase& fonts) {
  auto [it, fresh] = entries_.try_emplace(key);
  Entry& e = it->second;
  e.used = stamp_;
  if (!fresh) return e;
  e.image = &raster.get(fonts, key);
  e.placed = e.image->width > 0 && place_new(*e.image, e.place);
  return e;
}

void GlyphAtlas::upload(const gpu::Queue& queue) {
  if (!dirty_) return;
  queue.write_texture({texture_}, std::as_bytes(std::span(mirror_)), {0, size_, size_}, {size_, size_, 1});
  dirty_ = false;
}

// Clears the mirror first so no old texels remain in the gaps, then places the surviving entries
// again within the current side, without growing.
void GlyphAtlas::repack() {
  std::fill(mirror_.begin(), mirror_.end(), 0);
  shelf_x_ = shelf_y_ = shelf_h_ = 0;
  std::erase_if(entries_, [this](const auto& kv) { return kv.second.used != stamp_; });
  for (auto& [key, e] : entries_) {
    e.placed = e.image->width > 0 && allocate(*e.image, e.place);
    if (e.placed) blit(*e.image, e.place);
  }
  dirty_ = true;
}

// Fullness is the height reached by the shelves: at side 512, a height of 257 is over half.
// Without unused entries a repack would free nothing, so it is skipped. The stamp advances last,
// since both the count and the repack compare against the ending frame.
void GlyphAtlas::trim() {
  std::size_t used = 0;
  for (const auto& [key, e] : entries_) used += e.used == stamp_ ? 1 : 0;
  if (std::uint64_t{shelf_y_ + shelf_h_} * 2 > size_ && used < entries_.size()) repack();
  ++stamp_;
}

// ---------------------------------------------------------------- viewport

Viewport::Viewport(const gpu::Device& device)
    : buffer(device.create_buffer(
          {"text viewport", sizeof(Globals), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst})) {}

void Viewport::update(const gpu::Queue& queue, std::uint32_t w, std::uint32_t h) {
  width = w;
  height = h;
  const Globals g{{static_cast<float>(w), static_cast<float>(h)}, {0, 0}};
  queue.write_buffer(buffer, 0, std::as_bytes(std::span(&g, 1)));
}

// ---------------------------------------------------------------- text renderer

void push_glyph_quad(std::vector<VertexIn>& out, GlyphAtlas::Place at, const GlyphImage& image, float pen_x,
                     float baseline, const ClipBounds& bounds, const std::array<float, 4>& colour) {
  const float x0 = pen_x + static_cast<float>(image.left);
  // The image's top is measured upwards from the baseline while target y runs down, hence the
  // subtraction.
  const float y0 = baseline - static_cast<float>(image.top);
  const float x1 = x0 + static_cast<float>(image.width), y1 = y0 + static_cast<float>(image.height);
  const float cx0 = std::max(x0, static_cast<float>(bounds.left));
  const float cy0 = std::max(y0, static_cast<float>(bounds.top));
  const float cx1 = std::min(x1, static_cast<float>(bounds.right));
  const float cy1 = std::min(y1, static_cast<float>(bounds.bottom));
  // The negated comparisons reject empty overlaps and also NaN positions.
  if (!(cx0 < cx1) || !(cy0 < cy1)) return;
  // Texels are cut by the same amount as pixels. With x0 at 95, a left bound of 100 and a width of
  // 10, u runs from at.x + 5 to at.x + 10.
  const float u0 = static_cast<float>(at.x) + (cx0 - x0), v0 = static_cast<float>(at.y) + (cy0 - y0);
  const float u1 = u0 + (cx1 - cx0), v1 = v0 + (cy1 - cy0);
  const VertexIn tl{{cx0, cy0}, {u0, v0}, colour}, tr{{cx1, cy0}, {u1, v0}, colour};
  const VertexIn bl{{cx0, cy1}, {u0, v1}, colour}, br{{cx1, cy1}, {u1, v1}, colour};
  out.insert(out.end(), {tl, tr, bl, tr, br, bl});
}

void TextRenderer::prepare(const gpu::Device& device, const gpu::Queue& queue, FontDatabase& fonts,
                           GlyphAtlas& atlas, const Viewport& viewport, std::span<const TextArea> areas,
                           RasterCache& raster) {
  vertices_.clear();
  for (const TextArea& area : areas) {
    if (!area.buffer) continue;
    const auto colour = colour_floats(area.colour, atlas.srgb());
    const float size = area.buffer->font_size * area.scale * 64.0f;
    // Keeps the rounding below in range: sizes under 1/64 pixel or above 15625 pixels are skipped.
    if (!std::isfinite(size) || size < 1.0f || size > 1e6f) continue;
    const auto size_64 = static_cast<std::uint32_t>(std::lround(size));
    for (const TextLine& line : area.buffer->lines) {
      for (const PlacedGlyph& g : line.glyphs) {
        // This may grow the atlas midway; quads already built stay right because growth keeps
        // places and their coordinates are in texels.
        const GlyphAtlas::Entry& e = atlas.get({g.face, g.glyph, size_64}, raster, fonts);
        if (!e.placed) continue;
        // Whole-pixel positions make each texel fall on exactly one target pixel.
        push_glyph_quad(vertices_, e.place, *e.image, std::round(area.left + g.x * area.scale),
                        std::round(area.top + g.y * area.scale), area.bounds, colour);
      }
    }
  }
  atlas.upload(queue);
  pipeline_ = atlas.pipeline();
  // The generation changes when the texture is replaced; the viewport is recognised by the address
  // of its buffer.
  if (bound_generation_ != atlas.generation() || bound_viewport_ != &viewport.buffer || !bind_group_) {
    bind_group_ =
        device.create_bind_group({"glyph bind group",
                                  atlas.bind_layout(),
                                  {gpu::bind_buffer(0, viewport.buffer), gpu::bind_view(1, atlas.view()),
                                   gpu::bind_sampler(2, atlas.sampler())}});
    bound_generation_ = atlas.generation();
    bound_viewport_ = &viewport.buffer;
  }
  const std::uint64_t bytes = vertices_.size() * sizeof(VertexIn);
  if (bytes == 0) return;
  if (!buffer_ || buffer_.size() < bytes) {
    // Rounding up to a power of two avoids a new buffer for each small increase. A quad takes 192
    // bytes, so 21 quads fit the minimum of 4096 and 22 need 8192.
    buffer_ = device.create_buffer({"glyph vertices", std::bit_ceil(std::max(bytes, MIN_VERTEX_BYTES)),
                                    gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
  }
  queue.write_buffer(buffer_, 0, as_bytes(vertices_));
}

// Draws what the last prepare left behind, with the pipeline kept from that atlas.
void TextRenderer::render(gpu::RenderPass& pass) const {
  if (vertices_.empty()) return;
  pass.set_pipeline(pipeline_);
  pass.set_bind_group(0, bind_group_);
  pass.set_vertex_buffer(0, buffer_);
  pass.draw(static_cast<std::uint32_t>(vertices_.size()));
}

}  // namespace kelvo::ui
