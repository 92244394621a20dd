#pragma once
// The GPU side of the widget toolkit: one atlas texture for every interface
// picture, one pipeline for coloured and textured triangles, and the text
// stage with its font database, glyph atlas and cache of shaped texts.

#include "vesk-gpu/gpu.hpp"
#include "vesk-ui/draw.hpp"
#include "vesk-ui/glyphs.hpp"
#include "vesk-ui/skin.hpp"
#include "vesk-ui/text.hpp"
#include "vesk-ui/ui.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvo::ui {

// The family and font-size factor asked for by a style's family in a font set.
struct FontChoice {
  std::string_view family;
  float factor = 1;
};
FontChoice font_choice(FontSet set, std::uint8_t family);

inline constexpr std::uint64_t INITIAL_VERTEX_CAPACITY = 131072;

// A text as laid out for one (node, row) and the inputs it was shaped from.
struct ShapedText {
  TextBuffer buffer{};
  std::string source{};
  std::string family{};
  float size = 0;
  float box_w = 0;
  float box_h = 0;
  std::uint16_t weight = 0;
  bool wrap = false;
  std::uint8_t align = 0;
  std::uint64_t last_used = 0;
  float height = 0;
};

using TextKey = std::pair<std::uint64_t, std::uint32_t>;

// Either keep the target's pixels or clear them to a colour.
struct FrameLoad {
  std::optional<gpu::Color> clear{};
  static FrameLoad keep() { return {}; }
  static FrameLoad clear_to(gpu::Color c) { return {c}; }
};

// The clear colour of a frame without a game view.
inline constexpr gpu::Color NO_GAME_VIEW_CLEAR{0.008, 0.01, 0.008, 1.0};

class UiRenderer {
 public:
  // Creates every GPU object and fills the atlas from the skin.
  static UiRenderer create(const gpu::Device& device, const gpu::Queue& queue, gpu::TextureFormat target,
                           Skin skin);
  // The part of `create` that needs no skin (pipeline, fonts, glyph atlas),
  // so it can be made while the artwork is still loading; nothing is drawn
  // before `set_skin`.
  static UiRenderer create_without_skin(const gpu::Device& device, gpu::TextureFormat target);
  // Takes the skin over and fills the atlas from it.
  void set_skin(const gpu::Device& device, const gpu::Queue& queue, Skin skin);
  // Draws with each pipeline once, into a throwaway target of the format
  // the pipelines were made for, so a driver that compiles its shaders at
  // their first draw does so now rather than in the first frame.
  void warm_up(const gpu::Device& device, const gpu::Queue& queue, gpu::TextureFormat target);

  // Writes a changed picture into its atlas cell; an unknown or unplaced
  // picture, or pixels of the wrong length, write nothing.
  void update_picture(const gpu::Queue& queue, std::uint32_t index, std::span<const std::uint8_t> pixels);

  // Lays the tree out for the target and draws it in one render pass.
  void draw(const gpu::Device& device, const gpu::Queue& queue, const gpu::TextureView& target,
            std::uint32_t width, std::uint32_t height, Ui& ui, const FrameLoad& load);

  // The processor part of a frame: the layers of the tree, drawn without the GPU.
  std::vector<DrawLayer> build_layers(Ui& ui, std::uint32_t width, std::uint32_t height) const;
  // The same into `layers`, whose vectors keep their storage from frame to frame.
  void build_layers_into(Ui& ui, std::uint32_t width, std::uint32_t height,
                         std::vector<DrawLayer>& layers) const;

  FontSet font_set = FontSet::Latin;

  const Skin& skin() const { return skin_; }
  bool srgb() const { return srgb_; }
  std::uint64_t frame() const { return frame_; }
  std::uint64_t vertex_capacity() const { return vertex_capacity_; }
  const gpu::Texture& atlas() const { return atlas_; }
  const std::map<TextKey, ShapedText>& text_cache() const { return text_cache_; }
  // How many texts were shaped (each fitting step counts) since creation.
  std::uint64_t shapings() const { return shapings_; }
  std::size_t text_renderer_count() const { return text_renderers_.size(); }

 private:
  UiRenderer() = default;
  void prepare_text(const gpu::Device& device, const gpu::Queue& queue, const std::vector<DrawLayer>& layers,
                    std::uint32_t width, std::uint32_t height, float line_width);
  const ShapedText* shaped(const TextItem& item);
  TextBuffer shape(std::string_view text, std::string_view family, const TextItem& item, float k);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> upload(const gpu::Device& device,
                                                              const gpu::Queue& queue,
                                                              const std::vector<DrawLayer>& layers,
                                                              std::uint32_t width, std::uint32_t height);

  std::unique_ptr<FontDatabase> font_system_{};
  Skin skin_{};
  std::unique_ptr<RasterCache> raster_cache_{};
  std::unique_ptr<GlyphAtlas> glyph_atlas_{};
  std::vector<TextRenderer> text_renderers_{};
  gpu::Texture atlas_;
  gpu::RenderPipeline pipeline_;
  gpu::Buffer globals_;
  gpu::BindGroupLayout bind_layout_;
  gpu::BindGroup bind_group_;
  gpu::Buffer vertices_;
  std::unique_ptr<Viewport> viewport_{};
  std::uint64_t vertex_capacity_ = INITIAL_VERTEX_CAPACITY;
  std::map<TextKey, ShapedText> text_cache_{};
  std::uint64_t frame_ = 0;
  bool srgb_ = false;
  std::uint64_t shapings_ = 0;
  // Storage reused by every frame: a frame's quads can run to megabytes.
  std::vector<DrawLayer> layers_{};
  std::vector<VertexIn> all_vertices_{};
};

// The skin atlas's rows up to the last one holding a non-zero texel. The
// atlas texture starts all zero, so only these are uploaded.
std::uint32_t atlas_rows_in_use(const Skin& skin);

// Integer clip bounds of a rect: floor of the left and top, ceiling of the
// right and bottom, saturated to i32.
ClipBounds clip_bounds(const Rect& clip);

// The shadow's alpha: (A11 x A x 0x10102) >> 24 in 32-bit arithmetic.
std::uint8_t shadow_alpha(std::uint8_t shadow_a, std::uint8_t text_a);

}  // namespace kelvo::ui
