#pragma once
// The map view on the GPU: the terrain and sprite pipelines, the terrain's
// texture arrays and mesh buffers, the static sprites per view direction,
// and the moving objects of the last two simulation steps, drawn into one
// colour target per frame.

#include "vesk-gpu/gpu.hpp"
#include "vesk-render/camera.hpp"
#include "vesk-render/far.hpp"
#include "vesk-render/live.hpp"
#include "vesk-render/scene.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelvo::render {

// The uniform block both map shaders read (std140, 112 bytes).
struct Uniforms {
  Mat4 view_proj{};
  std::array<float, 4> light{};
  std::array<float, 2> viewport{};
  float sprite_scale = 0;
  std::uint32_t water_frame = 0;
  std::uint32_t anim = 0;
  // 1 when the target is not sRGB: the shaders then write sRGB-encoded
  // colour themselves. 0 keeps the block as it is for an sRGB target.
  std::uint32_t plain_target = 0;
  // Tiles per row of the terrain mesh: the terrain's vertex shader places
  // its corners from it.
  std::uint32_t map_width = 0;
  std::uint32_t padding = 0;
  bool operator==(const Uniforms&) const = default;
};
static_assert(sizeof(Uniforms) == 112);
static_assert(offsetof(Uniforms, light) == 64 && offsetof(Uniforms, viewport) == 80 &&
              offsetof(Uniforms, sprite_scale) == 88 && offsetof(Uniforms, water_frame) == 92 &&
              offsetof(Uniforms, anim) == 96 && offsetof(Uniforms, plain_target) == 100 &&
              offsetof(Uniforms, map_width) == 104);

inline constexpr std::array<float, 4> LIGHT{-0.2996257F, 0.6991267F, -0.6491890F, 0.0F};
inline constexpr gpu::Color MAP_CLEAR{0.02, 0.03, 0.05, 1.0};
inline constexpr std::uint64_t INITIAL_LIVE_CAPACITY = 1024;
// Below this sprite scale only the terrain is drawn.
inline constexpr float MIN_SPRITE_SCALE = 0.1F;
// A car that moved farther than this (squared tiles) in one step jumps.
inline constexpr float MAX_INTERPOLATED_STEP_SQ = 4.0F;
// Smoke is drawn just in front of a vehicle at the same point.
inline constexpr float SMOKE_KEY_OFFSET = 0.3F;
inline constexpr std::uint32_t SMOKE_FRAMES = 16;

// Buffers of one kind of data split at whole records, each within the
// device's buffer size limit; `first[k]` is the first record of buffer k.
struct SplitBuffers {
  std::vector<gpu::Buffer> buffers;
  std::vector<std::uint64_t> first;
  std::uint64_t count = 0;
};

// The static sprites of one view direction on the GPU, with the lists kept
// on the processor to pick out the part a view shows.
struct SpriteBatch {
  std::vector<float> keys;                           // per static instance, descending
  std::vector<SpriteKey> sprite_keys;                // what the frame table holds
  std::vector<std::vector<AtlasEntry>> frame_table;  // per sprite key, per frame
  gpu::BindGroup atlas;
  gpu::Texture atlas_texture;     // a layer per page, and an empty one to add pictures to
  AtlasSpace atlas_space;         // where pictures of new sprite keys go
  std::uint32_t atlas_grown = 0;  // times the texture was made larger, its pages copied over
  SplitBuffers instances;
  SplitBuffers shadows;
  std::uint32_t instance_count = 0;
  std::uint32_t shadow_count = 0;
  std::vector<Inst> sorted;       // the instances in drawing order
  std::vector<Inst> shadow_list;  // the shadows as uploaded
  // Where the instances came from: per sorted instance its place among the
  // scene's instances, and the scene's runs of instances with where each
  // begins there and where its shadows begin in the shadow list. A run the
  // next scene still shares keeps its instances where they are.
  std::vector<std::uint32_t> order;
  std::vector<Runs<SpriteInstance>::Run> runs;
  std::vector<std::uint64_t> run_starts;
  std::vector<std::uint64_t> shadow_starts;
  // The lists before the last placing, for comparing with; emptied once
  // looked at, their room kept for the next placing.
  std::vector<Inst> sorted_before;
  std::vector<Inst> shadows_before;
  // Per sorted instance and per shadow, where it was in the lists before
  // the last placing (NOT_CARRIED: placed afresh), and the serial of the
  // batch they were: what was picked for a view of that batch stays picked.
  std::vector<std::uint32_t> came_from;
  std::vector<std::uint32_t> shadow_came_from;
  std::uint64_t placed_from = 0;
  std::uint64_t serial = 0;  // tells apart the batches of one renderer
  AtlasEntry shadow;         // the tree shadow's picture
  bool replace = false;      // the scene changed: place the instances again (adding new keys' pictures)
};

inline constexpr std::uint32_t NOT_CARRIED = 0xFFFFFFFF;

// The static sprites a frame draws: a whole batch, or the part of it that
// meets the view, in the same order.
struct SpriteSet {
  const std::vector<float>* keys = nullptr;
  const SplitBuffers* instances = nullptr;
  const SplitBuffers* shadows = nullptr;
  std::uint64_t instance_count = 0;
  std::uint64_t shadow_count = 0;
};

struct LiveSprite {
  float key = 0;
  Inst inst{};
};

// The side of a terrain chunk, in tiles: what the view test keeps or leaves out.
inline constexpr std::uint64_t CHUNK_SIDE = 32;

// The terrain of the current scene: vertex and index buffers of whole tiles,
// the indices grouped by chunk of CHUNK_SIDE x CHUNK_SIDE tiles.
struct TerrainChunk {
  gpu::Buffer vertices;
  gpu::Buffer indices;
  std::uint32_t index_count = 0;
  std::int32_t base_vertex = 0;  // minus the chunk's first vertex: indices stay the mesh's own
  // The chunk's first tile, drawn as the first instance: the vertex shader
  // counts the tiles from it, as its vertex index starts again at 0.
  std::uint32_t first_tile = 0;
};

// What a frame drew, for checks and benchmarks.
struct FrameStats {
  bool sprites = false;
  std::uint32_t terrain_draws = 0;
  std::uint64_t terrain_tiles = 0;  // drawn: the rows the view can show
  std::uint64_t far_blocks = 0;     // drawn instead of tiles from far
  std::uint32_t sprite_draws = 0;
  std::uint32_t live_instances = 0;
  std::uint64_t static_sprites = 0;  // static instances and shadows submitted
  // Static instances and shadows tested against the view: after a rebuild
  // only those placed afresh, the pick of the others carried over.
  std::uint64_t sprites_tested = 0;
  // The picture came from the kept one, drawn again only in these rectangles
  // (all of it when the view or the scene changed).
  bool kept = false;
  std::uint32_t redrawn_rects = 0;
  std::uint64_t redrawn_pixels = 0;
  // Pixels of animated tiles copied from a picture of the same animation
  // frames made earlier in the same view, instead of drawn again.
  std::uint64_t restored_pixels = 0;
  // The view moved by whole pixels: the kept picture was moved with it and
  // drawn again only where it uncovered the map (and where it changed).
  bool scrolled = false;
  // The sprite atlas of the view was packed (all its pictures placed
  // afresh), and the pictures of new sprite keys added to it.
  bool atlas_packed = false;
  std::uint32_t atlas_added = 0;
};

// Bounds of vertices: min x, y, z, max x, y, z.
using Bounds = std::array<float, 6>;

// The side of a cell of the screen grid that records where a kept picture
// must be drawn again, in pixels.
inline constexpr std::uint32_t DAMAGE_CELL = 32;
// More rectangles than this, or more than this share of the cells, and the
// whole picture is drawn again: each rectangle draws everything that meets it.
inline constexpr std::size_t MAX_DAMAGE_RECTS = 64;
inline constexpr std::size_t DAMAGE_SHARE_PERCENT = 60;
// The memory the pictures of the animated cells at past animation frames
// may take, shared evenly by the kinds of animated cells a view shows.
inline constexpr std::uint64_t MAX_PHASE_BYTES = std::uint64_t{64} << 20;
// A view moved by whole pixels, give or take this much, keeps its picture:
// moved with the view, the same as a fresh one to within the rounding of
// the vertex positions (below the rasterisers' sub-pixel precision).
inline constexpr double SCROLL_SLACK = 1.0 / 512;
// The static sprites are picked for the view widened by this many pixels on
// each side, so that a view moved by less keeps the pick.
inline constexpr float CULL_MARGIN = 128.0F;

// Cells of a width x height screen, row by row; a cell holds bits of what
// lies on it.
struct DamageGrid {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t across = 0;
  std::uint32_t down = 0;
  std::vector<std::uint8_t> cells;

  static DamageGrid of_size(std::uint32_t width, std::uint32_t height);
  // Sets `bits` on the cells a box of pixels meets (x right, y up from the
  // bottom, as the shaders place things), widened by `slack`; a box that is
  // not finite marks every cell.
  void mark(float x0, float x1, float y0, float y1, float slack, std::uint8_t bits);
  // The same for the cells a triangle of such points meets.
  void mark_triangle(const std::array<std::array<float, 2>, 3>& p, float slack, std::uint8_t bits);
  // The cells holding any of `bits` as few rectangles of whole cells (rows
  // from the top), clipped to the screen.
  std::vector<gpu::PixelRect> rects(std::uint8_t bits) const;
  // The pixels of one cell, clipped to the screen.
  gpu::PixelRect cell_rect(std::size_t cell) const;

 private:
  std::optional<std::array<std::uint32_t, 4>> cells_of(float x0, float x1, float y0, float y1) const;
  std::optional<std::array<std::uint32_t, 4>> cells_or_all(float x0, float x1, float y0, float y1,
                                                           float slack, std::uint8_t bits);
};

class Renderer {
 public:
  // `limits` replaces the device's buffer and array limits (to test the
  // splitting with small ones).
  static Renderer create(const gpu::Device& device, const gpu::Queue& queue, gpu::TextureFormat target,
                         std::uint32_t width, std::uint32_t height, std::shared_ptr<const Scene> scene,
                         std::optional<gpu::Limits> limits = std::nullopt);

  void render(const gpu::Device& device, const gpu::Queue& queue, const gpu::TextureView& target,
              const Camera& camera);
  void set_scene(const gpu::Device& device, std::shared_ptr<const Scene> scene);
  void push_live(LiveSnapshot snapshot);
  void reset_live(const LiveSnapshot& snapshot);
  void set_blend(float fraction);
  void resize(const gpu::Device& device, std::uint32_t width, std::uint32_t height);

  // Set by the frame's caller before render().
  std::uint32_t water_frame = 0;
  std::uint32_t anim = 0;

  float blend() const { return blend_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::uint64_t live_capacity() const { return live_capacity_; }
  const gpu::Texture& depth_texture() const { return depth_texture_; }
  // The last scene handed over, held or drawn.
  const std::shared_ptr<const Scene>& scene() const { return held_ ? held_ : scene_; }
  // A scene handed over is held while the picture it would change is out
  // of the view: drawn from once the view moves or a change shows.
  bool holds_scene() const { return held_ != nullptr; }
  const std::optional<SpriteBatch>& batch(std::uint32_t rotation) const { return batches_[rotation & 3]; }
  const std::vector<TerrainChunk>& terrain() const { return terrain_; }
  const std::vector<Inst>& live_instances() const { return live_instances_; }
  const std::vector<std::uint32_t>& live_positions() const { return live_positions_; }
  const FrameStats& last_frame() const { return stats_; }
  // The memory the pictures of the animated cells at past frames take.
  std::uint64_t phase_bytes() const;
  const LiveSnapshot& previous_live() const { return previous_; }
  const LiveSnapshot& current_live() const { return current_; }

 private:
  Renderer() = default;
  void adopt_scene(const gpu::Device& device, std::shared_ptr<const Scene> scene, bool follows,
                   const std::optional<TileBox>& tiles);
  bool changes_off_view(const Scene& next, const std::optional<TileBox>& tiles) const;
  void take_held(const gpu::Device& device);
  void build_pipelines(const gpu::Device& device);
  void build_textures(const gpu::Device& device, const gpu::Queue& queue);
  void upload_terrain(const gpu::Device& device);
  void update_terrain(const gpu::Queue& queue);
  void chunk_bounds_of(std::uint64_t chunk);
  void draw_tiles(gpu::RenderPass& pass, std::size_t buffer, std::uint64_t first_index, std::uint64_t count);
  SpriteBatch build_batch(const gpu::Device& device, const gpu::Queue& queue, std::uint32_t rotation) const;
  void place_batch(const gpu::Device& device, const gpu::Queue& queue, SpriteBatch& batch,
                   std::uint32_t rotation, std::span<const std::uint32_t> key_map) const;
  std::optional<std::uint32_t> replace_batch(const gpu::Device& device, const gpu::Queue& queue,
                                             SpriteBatch& batch, std::uint32_t rotation) const;
  std::optional<std::uint32_t> rekey_batch(const gpu::Device& device, const gpu::Queue& queue,
                                           SpriteBatch& batch, std::uint32_t rotation) const;
  void take_batch(const gpu::Device& device, const gpu::Queue& queue, std::uint32_t rotation);
  SpriteSet select_sprites(const gpu::Device& device, const gpu::Queue& queue, const SpriteBatch& batch,
                           const Uniforms& u);
  bool carry_pick(const SpriteBatch& batch);
  void pick_visible(const gpu::Device& device, const gpu::Queue& queue, const SpriteBatch& batch);
  void gather_live(const SpriteBatch& batch, const SpriteSet& set, std::uint32_t rotation);
  void upload_live(const gpu::Device& device, const gpu::Queue& queue);
  void draw_sprites(gpu::RenderPass& pass, const SpriteBatch& batch, const SpriteSet& set);
  void draw_range(gpu::RenderPass& pass, const SplitBuffers& from, std::uint64_t first, std::uint64_t end);
  void draw_terrain(gpu::RenderPass& pass, const Mat4& view_proj);
  void prepare_far(const gpu::Device& device, const gpu::Queue& queue);
  void draw_far(gpu::RenderPass& pass);
  void draw_map(gpu::CommandEncoder& enc, const gpu::TextureView& target,
                std::span<const gpu::PixelRect> rects, const Uniforms& u, bool far, std::uint32_t rotation,
                const SpriteSet& set);
  void draw_kept(const gpu::Device& device, gpu::CommandEncoder& enc, const Uniforms& u, bool far,
                 std::uint32_t rotation, const SpriteSet& set);
  void find_animated(const Uniforms& u);
  struct FrameKey;
  std::optional<std::array<std::int32_t, 2>> kept_shift(const FrameKey& key) const;
  std::vector<gpu::PixelRect> scroll_rects(std::array<std::int32_t, 2> shift,
                                           const std::vector<gpu::PixelRect>& damage) const;
  void scroll_kept(const gpu::Device& device, gpu::CommandEncoder& enc, std::array<std::int32_t, 2> shift);
  DamageGrid live_cells(const std::vector<Inst>& live, const Uniforms& u) const;
  void see_chunks(const Mat4& view_proj);
  std::optional<Bounds> box_bounds(const TileBox& box) const;
  bool mark_changed_sprites(DamageGrid& cells, const Uniforms& u, const TileBox& box,
                            const std::vector<Inst>& before, const std::vector<Inst>& after) const;
  struct PhaseCopy;
  void phases_reset();
  std::uint64_t phase_restore(DamageGrid& damage, const FarFrames& frames, std::vector<PhaseCopy>& copies);
  void phase_capture(const gpu::Device& device, gpu::CommandEncoder& enc, const FarFrames& frames);
  std::vector<gpu::TexelRegion> phase_regions(std::uint8_t look, const std::vector<std::uint8_t>& take) const;
  template <class F>
  void for_chunk_tiles(std::uint64_t chunk, F&& visit) const;

  LiveSnapshot previous_;
  LiveSnapshot current_;
  std::vector<LiveSprite> live_sprites_;
  std::vector<Inst> live_instances_;
  std::vector<std::uint32_t> live_positions_;
  std::array<std::optional<SpriteBatch>, 4> batches_;
  gpu::Texture depth_texture_;
  gpu::TextureView depth_view_;
  std::shared_ptr<const Scene> scene_;
  // A rebuilt scene whose changes from `scene_` all lie out of the kept
  // picture's view, with the tiles they changed: the picture and the sprite
  // batches stay those of `scene_` until the view moves or a change shows.
  std::shared_ptr<const Scene> held_;
  std::optional<TileBox> held_tiles_;
  gpu::RenderPipeline terrain_pipeline_;
  gpu::RenderPipeline sprite_pipeline_;
  gpu::BindGroupLayout atlas_layout_;
  gpu::BindGroupLayout terrain_layout_;
  gpu::Sampler sprite_sampler_;
  gpu::Buffer uniforms_;
  gpu::BindGroup uniforms_group_;
  gpu::BindGroup textures_group_;
  std::vector<TerrainChunk> terrain_;
  // The far view: its mesh, made again after a change of scene, and its
  // colours, made again when the scene or the animation frames change.
  gpu::RenderPipeline far_pipeline_;
  gpu::BindGroupLayout far_layout_;
  gpu::Sampler far_sampler_;
  gpu::Buffer far_vertices_;
  gpu::Buffer far_indices_;
  std::uint32_t far_index_count_ = 0;
  std::uint64_t far_blocks_ = 0;
  bool far_mesh_ready_ = false;
  gpu::Texture far_texture_;
  gpu::BindGroup far_group_;
  std::optional<FarFrames> far_frames_;
  FarColours far_colours_;
  // The part of a chunk's tiles in one vertex buffer: a range of its indices.
  struct ChunkPart {
    std::uint64_t chunk = 0;
    std::uint32_t buffer = 0;
    std::uint32_t first_index = 0;
    std::uint32_t index_count = 0;
  };
  std::vector<ChunkPart> chunk_parts_;  // by buffer, then by chunk
  std::vector<Bounds> chunk_bounds_;    // chunks row by row
  std::vector<std::uint8_t> chunk_seen_;
  std::uint64_t tiles_per_buffer_ = 1;
  // Tiles the scene changed since their upload.
  std::optional<TileBox> pending_tiles_;

  // The view the visible sprites were picked for.
  struct CullView {
    Mat4 view_proj{};
    float sprite_scale = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t batch = 0;
    bool operator==(const CullView&) const = default;
  };
  std::optional<CullView> cull_view_;
  bool cull_whole_ = true;
  // Per instance and per shadow of the batch picked from: it meets the view.
  std::vector<std::uint8_t> cull_flags_;
  std::vector<std::uint8_t> cull_shadow_flags_;
  std::vector<float> visible_keys_;
  std::vector<Inst> visible_instances_;
  std::vector<Inst> visible_shadows_;
  SplitBuffers visible_instance_buffer_;
  SplitBuffers visible_shadow_buffer_;
  std::uint64_t batch_serial_ = 0;
  gpu::Buffer live_buffer_;
  gpu::Limits limits_{};
  gpu::TextureFormat format_ = gpu::TextureFormat::Rgba8UnormSrgb;
  std::uint32_t width_ = 1;
  std::uint32_t height_ = 1;
  std::uint64_t live_capacity_ = 0;
  float blend_ = 1.0F;
  FrameStats stats_{};
  std::optional<Uniforms> written_uniforms_;

  // The last picture, kept while its view and scene stay: a frame copies it
  // out after drawing it again only where live sprites were or are and where
  // animated tiles change.
  struct FrameKey {
    CullView view{};  // its batch 0 without sprites
    std::uint32_t rotation = 0;
    bool sprites = false;
    std::optional<FarFrames> far;  // the far view's colours are part of its picture
    bool operator==(const FrameKey&) const = default;
  };
  gpu::Texture kept_;
  gpu::TextureView kept_view_;
  gpu::Texture spare_;  // the kept picture is moved into it, then the two change places
  gpu::TextureView spare_view_;
  std::optional<FrameKey> kept_key_;  // none: the kept picture shows nothing usable
  // The projection the kept picture was last drawn whole with, and how far
  // it was moved since, in pixels right and down: a view is compared with
  // the whole draw, so that rounding never adds up over many moves.
  Mat4 kept_origin_{};
  std::array<std::int32_t, 2> kept_scroll_{};
  // The tiles scenes rebuilt since the kept picture changed, with the bounds
  // of their vertices before: the picture is kept and drawn again only where
  // they and their sprites were and are. This frame's cells of them.
  std::optional<TileBox> scene_damage_;
  std::optional<Bounds> scene_damage_before_;
  std::optional<DamageGrid> scene_cells_;
  FarFrames kept_frames_{};
  DamageGrid kept_live_;  // cells the live sprites in the kept picture meet
  DamageGrid animated_;   // cells animated tiles of the kept view meet, by ANIMATED_* bit
  DamageGrid live_;       // this frame's
  // The live sprites in the kept picture, with their places among the static ones.
  std::vector<Inst> kept_live_instances_;
  std::vector<std::uint32_t> kept_live_positions_;
  std::vector<Inst> uploaded_live_;  // what the live buffer holds

  // While the kept picture's view stays, a cell without live sprites looks
  // the same whenever the animation frames of the tiles on it come round
  // again: its pictures at the frames seen so far are kept, per kind of
  // animated cell (its ANIMATED_* bits, its "look"), packed cell by cell.
  struct PhaseLook {
    std::vector<std::uint32_t> cells;  // screen cells of this look, row by row
    std::uint32_t columns = 0;         // of cells in a phase picture
    std::uint64_t bytes = 0;           // its phase pictures take
    std::uint64_t budget = 0;          // they may take; 0: none are kept
  };
  struct PhasePicture {
    std::uint8_t look = 0;
    FarFrames frames{};  // the look's frames; the others are zero
    gpu::Texture texture;
    std::vector<std::uint8_t> held;  // per cell of the look: its pixels are in
  };
  struct PhaseCopy {
    std::size_t phase = 0;
    std::vector<gpu::TexelRegion> regions;  // from the phase picture into the kept one
  };
  std::array<PhaseLook, 8> looks_;
  std::vector<PhasePicture> phases_;
};

// A texture array of 64 x 64 layers with seven levels from `layers`, at
// most `max_layers` of them (at least one, all zero when the list is
// empty); a level of the wrong size keeps its zeros.
gpu::TextureView texture_array_upload(const gpu::Device& device, const gpu::Queue& queue,
                                      const std::string& label, std::span<const TextureLayer> layers,
                                      std::uint32_t max_layers);

struct DepthTarget {
  gpu::Texture texture;
  gpu::TextureView view;
};
DepthTarget depth_target_create(const gpu::Device& device, std::uint32_t width, std::uint32_t height);

// The ground height (world y) under a map position of a scene, clamped to
// the map.
float terrain_height_at(const Scene& scene, float x, float y);

// Whether a sprite quad misses a target of `viewport` pixels, as the sprites
// shader places it, with slack for its anchor's rounding, widened by
// `margin` pixels each way. Only for the map camera's parallel projection; a
// NaN never misses.
bool sprite_outside_view(const Mat4& view_proj, std::array<float, 2> viewport, float sprite_scale,
                         const Inst& inst, float margin = 0);
// The pixels a sprite quad may cover, as the shaders place it: x0, x1, y0,
// y1 with y up from the bottom, before the anchor's rounding. None for a
// projection other than the map camera's parallel one.
std::optional<std::array<float, 4>> sprite_pixel_box(const Mat4& view_proj, std::array<float, 2> viewport,
                                                     float sprite_scale, const Inst& inst);

// The depth key of a world point in a view direction: larger is farther.
float depth_key(std::uint32_t rotation, float x, float z);
// The same for many points, the direction's sine and cosine worked out once.
class DepthAxis {
 public:
  explicit DepthAxis(std::uint32_t rotation);
  float key(float x, float z) const { return x * sin_ - z * cos_; }

 private:
  float sin_ = 0;
  float cos_ = 0;
};

// The cars drawn this frame: between the previous and the current step.
std::vector<VehicleItem> interpolate_vehicles(const LiveSnapshot& previous, const LiveSnapshot& current,
                                              float blend);

// The frame of a vehicle's picture list of `count` entries.
std::uint32_t vehicle_frame(std::uint8_t direction, std::uint32_t rotation, std::size_t count);

// The number of descending keys strictly greater than `key`.
std::uint32_t insertion_position(std::span<const float> keys, float key);

// Records of `record_size` bytes split into buffers within `max_bytes`.
SplitBuffers split_upload(const gpu::Device& device, const std::string& label, std::uint32_t usage,
                          std::span<const std::byte> bytes, std::uint64_t record_size,
                          std::uint64_t max_bytes);

}  // namespace kelvo::render
