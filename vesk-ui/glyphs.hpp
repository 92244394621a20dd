#pragma once
// Glyphs on the GPU: rasterised once into an R8 glyph atlas, marked when a
// frame uses them and trimmed after it; one text renderer per UI layer turns
// laid-out texts into glyph quads cut to their clip bounds.

#include "vesk-gpu/gpu.hpp"
#include "vesk-ui/style.hpp"
#include "vesk-ui/text.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <unordered_map>
#include <vector>

namespace kelvo::ui {

// One vertex of the UI pipeline and of the glyph pipeline: 32 bytes.
struct VertexIn {
  std::array<float, 2> pos{};    // target pixels, origin top left, y down
  std::array<float, 2> uv{};     // atlas coordinate (glyphs: texels)
  std::array<float, 4> color{};  // multiplier of the sampled texel
};
static_assert(sizeof(VertexIn) == 32);

// The uniform of both pipelines: the target size, padded to 16 bytes.
struct Globals {
  std::array<float, 2> size{};
  std::array<float, 2> padding{};
};
static_assert(sizeof(Globals) == 16);

namespace detail {
std::array<float, 256> make_srgb_table();
// Pictures turn every pixel run into a quad, so the curve is looked up, not computed.
inline const std::array<float, 256> SRGB_TABLE = make_srgb_table();
}  // namespace detail

// An sRGB byte as a linear value.
inline float srgb_to_linear(std::uint8_t byte) {
  return detail::SRGB_TABLE[byte];
}

// A colour as vertex floats: R, G, B linearised when `srgb`, alpha as is.
inline std::array<float, 4> colour_floats(Rgba8 c, bool srgb) {
  auto unit = [](std::uint8_t v) { return static_cast<float>(v) / 255.0f; };
  if (!srgb) return {unit(c.r), unit(c.g), unit(c.b), unit(c.a)};
  return {srgb_to_linear(c.r), srgb_to_linear(c.g), srgb_to_linear(c.b), unit(c.a)};
}

struct GlyphKey {
  FaceId face = 0;
  std::uint32_t glyph = 0;
  std::uint32_t size_64 = 0;  // font size in 1/64 pixel
  bool operator==(const GlyphKey&) const = default;
};

struct GlyphKeyHash {
  std::size_t operator()(const GlyphKey& k) const {
    return std::hash<std::uint64_t>{}((std::uint64_t{k.face} << 40) ^ (std::uint64_t{k.glyph} << 20) ^
                                      k.size_64);
  }
};

// A rasterised glyph: coverage bytes and its offset from the pen position.
struct GlyphImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t left = 0;  // pen x to the image's left column
  std::int32_t top = 0;   // baseline up to the image's top row
  std::vector<std::uint8_t> coverage{};
};

// Rasterised glyph images, kept across frames.
class RasterCache {
 public:
  // The image of a glyph; an empty image when the face cannot draw it.
  const GlyphImage& get(FontDatabase& fonts, const GlyphKey& key);
  std::size_t size() const { return images_.size(); }

 private:
  std::unordered_map<GlyphKey, GlyphImage, GlyphKeyHash> images_{};
};

class GlyphAtlas {
 public:
  GlyphAtlas(const gpu::Device& device, gpu::TextureFormat target, bool srgb);

  struct Place {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
  };
  struct Entry {
    Place place{};
    const GlyphImage* image = nullptr;  // held by the raster cache
    bool placed = false;                // false: nothing to draw, or no room
    std::uint64_t used = 0;             // the frame stamp of its last use
  };
  // The glyph's entry, rasterised and placed when new, marked used this
  // frame; unplaced when it has no texels or the atlas at its largest has no room.
  const Entry& get(const GlyphKey& key, RasterCache& raster, FontDatabase& fonts);
  // Writes the texels added since the last upload.
  void upload(const gpu::Queue& queue);
  // End of a frame: the glyphs it did not use may be dropped; when the atlas
  // is over half full it is packed again with the used ones only.
  void trim();

  bool srgb() const { return srgb_; }
  std::uint32_t size() const { return size_; }
  std::size_t glyph_count() const { return entries_.size(); }
  const gpu::RenderPipeline& pipeline() const { return pipeline_; }
  const gpu::BindGroupLayout& bind_layout() const { return layout_; }
  const gpu::TextureView& view() const { return view_; }
  const gpu::Sampler& sampler() const { return sampler_; }
  // Changes whenever the texture is created again.
  std::uint64_t generation() const { return generation_; }

 private:
  bool allocate(const GlyphImage& image, Place& out);
  bool place_new(const GlyphImage& image, Place& out);
  void blit(const GlyphImage& image, Place at);
  void create_texture();
  void repack();

  gpu::Device device_;
  bool srgb_ = false;
  std::uint32_t size_ = 512;
  std::vector<std::uint8_t> mirror_{};
  bool dirty_ = false;
  std::uint32_t shelf_x_ = 0, shelf_y_ = 0, shelf_h_ = 0;
  std::unordered_map<GlyphKey, Entry, GlyphKeyHash> entries_{};
  std::uint64_t stamp_ = 1;
  std::uint64_t generation_ = 0;
  gpu::Texture texture_;
  gpu::TextureView view_;
  gpu::Sampler sampler_;
  gpu::BindGroupLayout layout_;
  gpu::RenderPipeline pipeline_;
};

// The target size for text, as a uniform.
struct Viewport {
  gpu::Buffer buffer;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  explicit Viewport(const gpu::Device& device);
  void update(const gpu::Queue& queue, std::uint32_t w, std::uint32_t h);
};

// Integer clip bounds: left, top inclusive; right, bottom exclusive.
struct ClipBounds {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

struct TextArea {
  const TextBuffer* buffer = nullptr;
  float left = 0;
  float top = 0;
  float scale = 1;
  ClipBounds bounds{};
  Rgba8 colour{};
};

// Appends the glyph quad of one image at a pen position, cut to the bounds;
// nothing when nothing of it is inside.
void push_glyph_quad(std::vector<VertexIn>& out, GlyphAtlas::Place at, const GlyphImage& image, float pen_x,
                     float baseline, const ClipBounds& bounds, const std::array<float, 4>& colour);

class TextRenderer {
 public:
  // Builds the glyph quads of the areas and uploads them.
  void prepare(const gpu::Device& device, const gpu::Queue& queue, FontDatabase& fonts, GlyphAtlas& atlas,
               const Viewport& viewport, std::span<const TextArea> areas, RasterCache& raster);
  // Draws them into the pass (nothing when there are none).
  void render(gpu::RenderPass& pass) const;
  std::size_t vertex_count() const { return vertices_.size(); }

 private:
  std::vector<VertexIn> vertices_{};
  gpu::Buffer buffer_;
  gpu::BindGroup bind_group_;
  gpu::RenderPipeline pipeline_;
  std::uint64_t bound_generation_ = ~std::uint64_t{0};
  const gpu::Buffer* bound_viewport_ = nullptr;
};

}  // namespace kelvo::ui
