#include "vesk-render/renderer.hpp"

#include "vesk-core/fatal.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <cstring>
#include <limits>
#include <numeric>

#include "shaders/far_frag.h"
#include "shaders/far_vert.h"
#include "shaders/sprites_frag.h"
#include "shaders/sprites_vert.h"
#include "shaders/terrain_frag.h"
#include "shaders/terrain_vert.h"

namespace kelvo::render {

namespace {

constexpr std::uint64_t INST_SIZE = sizeof(Inst);
constexpr std::uint64_t VERTEX_SIZE = sizeof(VsIn);
constexpr std::uint64_t VERTICES_PER_TILE = 4;
constexpr std::uint64_t INDICES_PER_TILE = 6;
constexpr std::uint32_t QUAD_VERTICES = 4;
constexpr std::uint16_t TERRAIN_ANISOTROPY = 16;
constexpr float SPRITE_SLACK = 2.0F;  // pixels: a sprite's anchor rounds to a whole one

// Greater first, under the IEEE total order, so that no key compares
// unordered with another.
bool farther(float a, float b) {
  return std::is_gt(std::strong_order(a, b));
}

template <class T>
std::span<const std::byte> bytes_of(std::span<const T> v) {
  return std::as_bytes(v);
}

gpu::BindGroupLayoutEntry texture_entry(std::uint32_t binding, gpu::ViewDimension dim) {
  return {binding, gpu::ShaderStage::Fragment, gpu::BindingType::SampledTexture, dim};
}
gpu::BindGroupLayoutEntry sampler_entry(std::uint32_t binding) {
  return {binding, gpu::ShaderStage::Fragment, gpu::BindingType::Sampler, gpu::ViewDimension::D2};
}

gpu::RenderPipeline make_pipeline(const gpu::Device& device, const std::string& label,
                                  const gpu::ShaderModuleDesc& shaders,
                                  std::vector<gpu::BindGroupLayout> groups, gpu::VertexBufferLayout vertices,
                                  gpu::PrimitiveTopology topology, gpu::TextureFormat target, bool terrain) {
  gpu::RenderPipelineDesc p;
  p.label = label;
  p.layout = device.create_pipeline_layout({label, std::move(groups)});
  p.vertex_module = p.fragment_module = device.create_shader_module(shaders);
  p.buffers = {std::move(vertices)};
  p.topology = topology;
  p.depth_stencil =
      gpu::DepthStencilState{gpu::TextureFormat::Depth32Float, terrain,
                             terrain ? gpu::CompareFunction::Less : gpu::CompareFunction::LessEqual};
  p.targets.resize(1);
  p.targets[0].format = target;
  if (!terrain) p.targets[0].blend = gpu::PREMULTIPLIED_ALPHA_BLEND;
  return device.create_render_pipeline(p);
}

gpu::VertexBufferLayout terrain_vertex_layout() {
  using F = gpu::VertexFormat;
  return {VERTEX_SIZE,
          gpu::VertexStepMode::Vertex,
          {{F::Float32, offsetof(VsIn, height), 0},
           {F::Float32x3, offsetof(VsIn, normal), 1},
           {F::Uint32x2, offsetof(VsIn, layers), 2},
           {F::Uint32x2, offsetof(VsIn, overlays), 3}}};
}

gpu::VertexBufferLayout far_vertex_layout() {
  using F = gpu::VertexFormat;
  return {sizeof(FarVertex), gpu::VertexStepMode::Vertex, {{F::Float32x3, 0, 0}, {F::Float32x2, 12, 1}}};
}

gpu::VertexBufferLayout sprite_instance_layout() {
  using F = gpu::VertexFormat;
  return {INST_SIZE,
          gpu::VertexStepMode::Instance,
          {{F::Float32x3, 0, 0}, {F::Float32, 12, 1}, {F::Float32x4, 16, 2}, {F::Float32x4, 32, 3}}};
}

// Whether a box's picture on the screen misses the view, found by
// separating axes: the screen square's two and the normals of the box's
// three projected edges. Only for the map camera's parallel projection
// (depth aside: the GPU clips that itself); a NaN never separates.
bool box_outside_view(const Mat4& m, const std::array<float, 6>& b) {
  if (m[3] != 0 || m[7] != 0 || m[11] != 0 || m[15] != 1) return false;
  std::array<float, 2> centre{m[12], m[13]};
  std::array<std::array<float, 2>, 3> half{};
  for (std::size_t k = 0; k < 3; ++k) {
    const float c = (b[k] + b[3 + k]) / 2, h = (b[3 + k] - b[k]) / 2;
    for (std::size_t a = 0; a < 2; ++a) {
      centre[a] += m[4 * k + a] * c;
      half[k][a] = m[4 * k + a] * h;
    }
  }
  std::array<std::array<float, 2>, 5> axes{{{1, 0}, {0, 1}}};
  for (std::size_t k = 0; k < 3; ++k) axes[2 + k] = {-half[k][1], half[k][0]};
  for (const auto& n : axes) {
    float reach = std::fabs(n[0]) + std::fabs(n[1]);
    for (const auto& g : half) reach += std::fabs(n[0] * g[0] + n[1] * g[1]);
    if (std::fabs(n[0] * centre[0] + n[1] * centre[1]) > reach) return true;
  }
  return false;
}

// The projection that maps the part of a width x height screen in `area`
// onto the whole clip square, widened by a pixel each way, so that the view
// test keeps exactly what meets the area.
Mat4 area_view_proj(const Mat4& m, const gpu::PixelRect& area, std::uint32_t width, std::uint32_t height) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const float x0 = 2 * static_cast<float>(area.x) / w - 1,
              x1 = 2 * static_cast<float>(area.x + area.width) / w - 1;
  const float y0 = 1 - 2 * static_cast<float>(area.y + area.height) / h,
              y1 = 1 - 2 * static_cast<float>(area.y) / h;
  const std::array<float, 2> centre{(x0 + x1) / 2, (y0 + y1) / 2};
  const std::array<float, 2> half{(x1 - x0) / 2 + 2 / w, (y1 - y0) / 2 + 2 / h};
  Mat4 out = m;
  for (std::size_t k = 0; k < 4; ++k)
    for (std::size_t a = 0; a < 2; ++a) out[4 * k + a] = (m[4 * k + a] - centre[a] * m[4 * k + 3]) / half[a];
  return out;
}

// Byte for byte: the same bytes draw the same.
bool same_insts(std::span<const Inst> a, std::span<const Inst> b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size_bytes()) == 0);
}

// Whether two parallel projections differ at most in where they put the
// map: in their translation.
bool same_but_translation(const Mat4& a, const Mat4& b) {
  for (std::size_t k = 0; k < 12; ++k)
    if (a[k] != b[k]) return false;
  return a[15] == b[15] && a[3] == 0 && a[7] == 0 && a[11] == 0 && a[15] == 1;
}

// The pixels, right and down, by which the picture of the map under `b`
// lies from that under `a`, for projections that differ only in translation.
std::array<double, 2> pixel_offset(const Mat4& a, const Mat4& b, std::uint32_t width, std::uint32_t height) {
  return {(double{b[12]} - double{a[12]}) * width / 2, (double{a[13]} - double{b[13]}) * height / 2};
}

// The parts of `r` outside rows [y0, y1) and columns [x0, x1), appended.
void cut_away(const gpu::PixelRect& r, std::uint32_t y0, std::uint32_t y1, std::uint32_t x0, std::uint32_t x1,
              std::vector<gpu::PixelRect>& out) {
  const std::uint32_t top = r.y, bottom = r.y + r.height, left = r.x, right = r.x + r.width;
  auto columns = [&](std::uint32_t a, std::uint32_t b) {
    auto add = [&](std::uint32_t c, std::uint32_t d) {
      if (c < d) out.push_back({c, a, d - c, b - a});
    };
    if (x0 >= x1) return add(left, right);
    add(left, std::min(right, x0));
    add(std::max(left, x1), right);
  };
  auto rows = [&](std::uint32_t a, std::uint32_t b) {
    if (a < b) columns(a, b);
  };
  if (y0 >= y1) return rows(top, bottom);
  rows(top, std::min(bottom, y0));
  rows(std::max(top, y1), bottom);
}

std::uint64_t records_within(std::uint64_t max_bytes, std::uint64_t record_size) {
  return std::max<std::uint64_t>(1, max_bytes / record_size);
}

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr Bounds NO_BOUNDS{INF, INF, INF, -INF, -INF, -INF};

// Written so that a NaN spreads to the bounds: such a box is always drawn.
void take_in(Bounds& b, const std::array<float, 3>& p) {
  for (std::size_t k = 0; k < 3; ++k) {
    b[k] = p[k] < b[k] || std::isnan(p[k]) ? p[k] : b[k];
    b[3 + k] = p[k] > b[3 + k] || std::isnan(p[k]) ? p[k] : b[3 + k];
  }
}

// A buffer that holds at least `count` instances, grown in powers of two
// within the device's limit; false when the count is past the limit.
bool fit_instances(const gpu::Device& device, SplitBuffers& buffer, std::uint64_t count,
                   std::uint64_t max_bytes) {
  const std::uint64_t cap = buffer.buffers.empty() ? 0 : buffer.buffers[0].size() / INST_SIZE;
  if (count <= cap) return true;
  const std::uint64_t limit = records_within(max_bytes, INST_SIZE);
  if (count > limit) return false;
  const std::uint64_t n = std::min(std::bit_ceil(count), limit);
  buffer.buffers = {device.create_buffer(
      {"visible instances", n * INST_SIZE, gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst})};
  buffer.first = {0};
  return true;
}

// Static instances into the buffer that held `before`, from the first that
// differs on, while they fit it; else into a new buffer with room to grow,
// or several when one cannot hold them.
SplitBuffers rewrite_instances(const gpu::Device& device, const gpu::Queue& queue, SplitBuffers was,
                               const std::string& label, std::span<const Inst> before,
                               std::span<const Inst> after, std::uint64_t max_bytes) {
  const std::uint64_t limit = records_within(max_bytes, INST_SIZE);
  if (was.buffers.size() == 1 && !after.empty() && after.size() <= was.buffers[0].size() / INST_SIZE) {
    std::size_t d = 0;
    const std::size_t n = std::min(before.size(), after.size());
    while (d < n && std::memcmp(&before[d], &after[d], INST_SIZE) == 0) ++d;
    if (d < after.size()) queue.write_buffer(was.buffers[0], d * INST_SIZE, bytes_of(after.subspan(d)));
    was.count = after.size();
    return was;
  }
  if (after.empty() || after.size() > limit)
    return split_upload(device, label, gpu::BufferUsage::Vertex, bytes_of(after), INST_SIZE, max_bytes);
  const std::uint64_t room = std::min<std::uint64_t>(limit, after.size() + after.size() / 16 + 64);
  SplitBuffers out;
  out.buffers = {
      device.create_buffer({label, room * INST_SIZE, gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst})};
  out.first = {0};
  out.count = after.size();
  queue.write_buffer(out.buffers[0], 0, bytes_of(after));
  return out;
}

// The layers of an atlas texture with `pages` in use: one more, empty, so
// that the next page pictures go to needs no copy of the pages before it
// (the first pictures added while the game runs open a page).
std::uint32_t atlas_layers(std::uint32_t pages) {
  return std::min(pages + 1, MAX_ATLAS_PAGES);
}

// A sprite atlas texture of `pages` layers; pages are copied from one to a
// larger one as pictures are added past its last layer.
gpu::Texture atlas_texture(const gpu::Device& device, std::uint64_t width, std::uint64_t height,
                           std::uint32_t pages) {
  return device.create_texture(
      {"sprite atlas", static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), pages,
       static_cast<std::uint32_t>(ATLAS_LEVELS), gpu::TextureFormat::Rgba8Unorm,
       gpu::TextureUsage::CopyDst | gpu::TextureUsage::CopySrc | gpu::TextureUsage::Sampled});
}

gpu::BindGroup atlas_group(const gpu::Device& device, const gpu::BindGroupLayout& layout,
                           const gpu::Sampler& sampler, const gpu::Texture& atlas) {
  const gpu::TextureView view = device.create_view(atlas, {gpu::ViewDimension::D2Array});
  return device.create_bind_group(
      {"sprite atlas", layout, {gpu::bind_view(0, view), gpu::bind_sampler(1, sampler)}});
}

}  // namespace

// ---------------------------------------------------------------- free helpers

gpu::TextureView texture_array_upload(const gpu::Device& device, const gpu::Queue& queue,
                                      const std::string& label, std::span<const TextureLayer> layers,
                                      std::uint32_t max_layers) {
  // A damaged sheet can hold more images than an array can take; the
  // shaders clamp to the last layer uploaded.
  const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(layers.size(), max_layers));
  gpu::Texture tex =
      device.create_texture({label, LAYER_SIZE, LAYER_SIZE, std::max<std::uint32_t>(count, 1),
                             static_cast<std::uint32_t>(MIP_LEVELS), gpu::TextureFormat::Rgba8Unorm,
                             gpu::TextureUsage::CopyDst | gpu::TextureUsage::Sampled});
  for (std::uint32_t i = 0; i < count; ++i)
    for (std::uint32_t n = 0; n < MIP_LEVELS; ++n) {
      const std::uint32_t s = std::max<std::uint32_t>(LAYER_SIZE >> n, 1);
      const ByteVec& level = layers[i].levels[n];
      if (level.size() != std::size_t{s} * s * 4) continue;
      queue.write_texture({tex, n, 0, 0, i}, std::as_bytes(std::span(level)), {0, s * 4, s}, {s, s, 1});
    }
  return device.create_view(tex, {.dimension = gpu::ViewDimension::D2Array});
}

DepthTarget depth_target_create(const gpu::Device& device, std::uint32_t width, std::uint32_t height) {
  gpu::Texture t = device.create_texture(
      {"depth", width, height, 1, 1, gpu::TextureFormat::Depth32Float, gpu::TextureUsage::RenderAttachment});
  return {t, device.create_view(t)};
}

float terrain_height_at(const Scene& scene, float x, float y) {
  core::check_invariant(scene.width >= 1 && scene.height >= 1 &&
                            scene.elevations.size() == (scene.width + 1) * (scene.height + 1),
                        "a scene's elevations cover a map of at least one tile");
  const float xmax = static_cast<float>(scene.width) - 0.001F;
  const float ymax = static_cast<float>(scene.height) - 0.001F;
  x = std::fmin(std::fmax(x, 0.0F), xmax);
  y = std::fmin(std::fmax(y, 0.0F), ymax);
  const auto i = std::min(static_cast<std::uint64_t>(x), scene.width - 1);
  const auto j = std::min(static_cast<std::uint64_t>(y), scene.height - 1);
  const float fx = x - static_cast<float>(i);
  const float fy = y - static_cast<float>(j);
  const std::uint64_t stride = scene.width + 1;
  auto e = [&](std::uint64_t col, std::uint64_t row) { return float(scene.elevations[row * stride + col]); };
  const float top = e(i, j) * (1 - fx) + e(i + 1, j) * fx;
  const float bottom = e(i, j + 1) * (1 - fx) + e(i + 1, j + 1) * fx;
  return ((1 - fy) * top + fy * bottom) * scene.height_scale;
}

DepthAxis::DepthAxis(std::uint32_t rotation) {
  const float theta = static_cast<float>(rotation & 3) * 1.5707964F - 0.7853982F;
  sin_ = std::sin(theta);
  cos_ = std::cos(theta);
}

float depth_key(std::uint32_t rotation, float x, float z) {
  return DepthAxis(rotation).key(x, z);
}

std::vector<VehicleItem> interpolate_vehicles(const LiveSnapshot& previous, const LiveSnapshot& current,
                                              float blend) {
  std::vector<VehicleItem> out;
  out.reserve(current.vehicles.size());
  for (const VehicleItem& v : current.vehicles) {
    VehicleItem drawn = v;
    auto it = std::lower_bound(previous.vehicles.begin(), previous.vehicles.end(), v.id,
                               [](const VehicleItem& p, std::uint32_t id) { return p.id < id; });
    if (it != previous.vehicles.end() && it->id == v.id && it->sprite == v.sprite) {
      const float dx = v.x - it->x, dy = v.y - it->y;
      if (dx * dx + dy * dy <= MAX_INTERPOLATED_STEP_SQ) {
        drawn.x = it->x + dx * blend;
        drawn.y = it->y + dy * blend;
      }
    }
    out.push_back(drawn);
  }
  return out;
}

std::uint32_t vehicle_frame(std::uint8_t direction, std::uint32_t rotation, std::size_t count) {
  const std::uint32_t mask = count >= 8 ? 7 : 3;
  return (std::uint32_t{direction} + 6 * rotation + 1) & mask;
}

std::uint32_t insertion_position(std::span<const float> keys, float key) {
  auto it = std::partition_point(keys.begin(), keys.end(), [key](float k) { return farther(k, key); });
  return static_cast<std::uint32_t>(it - keys.begin());
}

namespace {

// Where a point of the scene lands on the screen, in pixels from the
// bottom left, under an affine view.
std::array<float, 2> to_pixels(const Mat4& m, std::array<float, 2> viewport, const std::array<float, 3>& p) {
  const float cx = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
  const float cy = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
  return {(cx * 0.5F + 0.5F) * viewport[0], (cy * 0.5F + 0.5F) * viewport[1]};
}

// The bounds of the vertices of a box of tiles of a scene; none when its
// mesh does not hold it.
std::optional<Bounds> bounds_of_tiles(const Scene& scene, const TileBox& box) {
  const TerrainMesh& mesh = scene.mesh;
  const std::uint64_t w = scene.width;
  if (box.col0 > box.col1 || box.row0 > box.row1 || box.col1 >= w ||
      (box.row1 + 1) * w * VERTICES_PER_TILE > mesh.vertices.size())
    return std::nullopt;
  Bounds b = NO_BOUNDS;
  for (std::uint64_t row = box.row0; row <= box.row1; ++row)
    for (std::uint64_t t = row * w + box.col0; t <= row * w + box.col1; ++t)
      for (std::uint64_t v = t * VERTICES_PER_TILE; v < (t + 1) * VERTICES_PER_TILE; ++v)
        take_in(b, vertex_position(mesh, v));
  return b;
}

}  // namespace

std::optional<std::array<float, 4>> sprite_pixel_box(const Mat4& m, std::array<float, 2> viewport,
                                                     float scale, const Inst& i) {
  if (m[3] != 0 || m[7] != 0 || m[11] != 0 || m[15] != 1) return std::nullopt;
  const auto [ax, ay] = to_pixels(m, viewport, i.pos);
  const float x0 = ax + i.rect[0] * scale, x1 = ax + (i.rect[0] + i.rect[2]) * scale;
  const float y0 = ay - (i.rect[1] + i.rect[3]) * scale, y1 = ay - i.rect[1] * scale;
  return std::array<float, 4>{std::fmin(x0, x1), std::fmax(x0, x1), std::fmin(y0, y1), std::fmax(y0, y1)};
}

bool sprite_outside_view(const Mat4& m, std::array<float, 2> viewport, float scale, const Inst& i,
                         float margin) {
  const std::optional<std::array<float, 4>> b = sprite_pixel_box(m, viewport, scale, i);
  if (!b) return false;
  const auto [x0, x1, y0, y1] = *b;
  const float slack = SPRITE_SLACK + margin;
  return x1 < -slack || x0 > viewport[0] + slack || y1 < -slack || y0 > viewport[1] + slack;
}

SplitBuffers split_upload(const gpu::Device& device, const std::string& label, std::uint32_t usage,
                          std::span<const std::byte> bytes, std::uint64_t record_size,
                          std::uint64_t max_bytes) {
  SplitBuffers out;
  out.count = bytes.size() / record_size;
  const std::uint64_t per = records_within(max_bytes, record_size);
  for (std::uint64_t first = 0; first < out.count; first += per) {
    const std::uint64_t n = std::min(per, out.count - first);
    out.buffers.push_back(
        device.create_buffer_init({label, 0, usage}, bytes.subspan(first * record_size, n * record_size)));
    out.first.push_back(first);
  }
  return out;
}

// ---------------------------------------------------------------- creation

Renderer Renderer::create(const gpu::Device& device, const gpu::Queue& queue, gpu::TextureFormat target,
                          std::uint32_t width, std::uint32_t height, std::shared_ptr<const Scene> scene,
                          std::optional<gpu::Limits> limits) {
  core::check_invariant(scene != nullptr, "the map renderer starts with a scene");
  Renderer r;
  r.limits_ = limits.value_or(device.limits());
  r.format_ = target;
  r.width_ = std::max<std::uint32_t>(width, 1);
  r.height_ = std::max<std::uint32_t>(height, 1);
  r.scene_ = std::move(scene);
  r.build_pipelines(device);
  r.build_textures(device, queue);
  r.sprite_sampler_ =
      device.create_sampler({"sprite sampler", gpu::AddressMode::ClampToEdge, gpu::AddressMode::ClampToEdge,
                             gpu::AddressMode::ClampToEdge, gpu::FilterMode::Linear, gpu::FilterMode::Linear,
                             gpu::FilterMode::Linear, 0.0F, 32.0F, 1});
  r.upload_terrain(device);
  DepthTarget depth = depth_target_create(device, r.width_, r.height_);
  r.depth_texture_ = depth.texture;
  r.depth_view_ = depth.view;
  r.live_capacity_ = std::min(INITIAL_LIVE_CAPACITY, records_within(r.limits_.max_buffer_size, INST_SIZE));
  r.live_buffer_ = device.create_buffer(
      {"live instances", r.live_capacity_ * INST_SIZE, gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
  return r;
}

void Renderer::build_pipelines(const gpu::Device& device) {
  using gpu::ViewDimension;
  gpu::BindGroupLayout uniforms_layout = device.create_bind_group_layout(
      {"uniforms",
       {{0, gpu::ShaderStage::Vertex | gpu::ShaderStage::Fragment, gpu::BindingType::UniformBuffer}}});
  gpu::BindGroupLayout textures_layout = device.create_bind_group_layout(
      {"terrain textures",
       {texture_entry(0, ViewDimension::D2Array), texture_entry(1, ViewDimension::D2Array),
        texture_entry(2, ViewDimension::D2Array), sampler_entry(3), texture_entry(4, ViewDimension::D2Array),
        texture_entry(5, ViewDimension::D2Array)}});
  atlas_layout_ = device.create_bind_group_layout(
      {"sprite atlas", {texture_entry(0, ViewDimension::D2Array), sampler_entry(1)}});
  terrain_pipeline_ =
      make_pipeline(device, "terrain", gpu::shader_module_desc("terrain", terrain_vert, terrain_frag),
                    {uniforms_layout, textures_layout}, terrain_vertex_layout(),
                    gpu::PrimitiveTopology::TriangleList, format_, true);
  sprite_pipeline_ =
      make_pipeline(device, "sprites", gpu::shader_module_desc("sprites", sprites_vert, sprites_frag),
                    {uniforms_layout, atlas_layout_}, sprite_instance_layout(),
                    gpu::PrimitiveTopology::TriangleStrip, format_, false);
  far_layout_ = device.create_bind_group_layout(
      {"far colours", {texture_entry(0, ViewDimension::D2), sampler_entry(1)}});
  far_pipeline_ = make_pipeline(device, "far terrain", gpu::shader_module_desc("far", far_vert, far_frag),
                                {uniforms_layout, far_layout_}, far_vertex_layout(),
                                gpu::PrimitiveTopology::TriangleList, format_, true);
  far_sampler_ = device.create_sampler({"far colours"});
  uniforms_ = device.create_buffer(
      {"uniforms", sizeof(Uniforms), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  uniforms_group_ = device.create_bind_group({"uniforms", uniforms_layout, {gpu::bind_buffer(0, uniforms_)}});
  terrain_layout_ = textures_layout;
}

void Renderer::build_textures(const gpu::Device& device, const gpu::Queue& queue) {
  gpu::Sampler samp =
      device.create_sampler({"terrain sampler", gpu::AddressMode::Repeat, gpu::AddressMode::Repeat,
                             gpu::AddressMode::ClampToEdge, gpu::FilterMode::Linear, gpu::FilterMode::Linear,
                             gpu::FilterMode::Linear, 0.0F, 32.0F, TERRAIN_ANISOTROPY});
  static const TextureArrays NONE{};
  const TextureArrays& t = scene_->textures ? *scene_->textures : NONE;
  const std::uint32_t max = limits_.max_texture_array_layers;
  auto upload = [&](const char* label, const std::vector<TextureLayer>& layers) {
    return texture_array_upload(device, queue, label, layers, max);
  };
  textures_group_ = device.create_bind_group(
      {"terrain textures",
       terrain_layout_,
       {gpu::bind_view(0, upload("ground", t.ground)), gpu::bind_view(1, upload("ocean", t.ocean)),
        gpu::bind_view(2, upload("track", t.track)), gpu::bind_sampler(3, samp),
        gpu::bind_view(4, upload("river and road", t.river_road)),
        gpu::bind_view(5, upload("beach", t.beach))}});
}

// Whole tiles per buffer, as the mesh orders them: a large map's mesh is
// more than one buffer can hold. In each buffer the indices go chunk by
// chunk, so that a view draws the chunks it meets as few ranges.
void Renderer::upload_terrain(const gpu::Device& device) {
  terrain_.clear();
  chunk_parts_.clear();
  pending_tiles_.reset();
  const TerrainMesh& mesh = scene_->mesh;
  static const std::vector<std::uint32_t> NO_INDICES;
  const std::vector<std::uint32_t>& indices = mesh.indices ? *mesh.indices : NO_INDICES;
  const std::uint64_t tiles =
      std::min(mesh.vertices.size() / VERTICES_PER_TILE, indices.size() / INDICES_PER_TILE);
  const std::uint64_t w = std::max<std::uint64_t>(scene_->width, 1), rows = (tiles + w - 1) / w;
  const std::uint64_t across = (w + CHUNK_SIDE - 1) / CHUNK_SIDE, down = (rows + CHUNK_SIDE - 1) / CHUNK_SIDE;
  chunk_bounds_.assign(across * down, NO_BOUNDS);
  for (std::uint64_t c = 0; c < chunk_bounds_.size(); ++c) chunk_bounds_of(c);
  tiles_per_buffer_ = records_within(limits_.max_buffer_size, VERTICES_PER_TILE * VERTEX_SIZE);
  std::vector<std::uint32_t> order;
  for (std::uint64_t first = 0; first < tiles; first += tiles_per_buffer_) {
    const std::uint64_t end = std::min(first + tiles_per_buffer_, tiles);
    const auto buffer = static_cast<std::uint32_t>(terrain_.size());
    order.clear();
    for (std::uint64_t cy = first / w / CHUNK_SIDE; cy <= (end - 1) / w / CHUNK_SIDE; ++cy)
      for (std::uint64_t cx = 0; cx < across; ++cx) {
        const auto at = static_cast<std::uint32_t>(order.size());
        for (std::uint64_t row = cy * CHUNK_SIDE; row < std::min((cy + 1) * CHUNK_SIDE, rows); ++row) {
          const std::uint64_t lo = std::max(row * w + cx * CHUNK_SIDE, first);
          const std::uint64_t hi = std::min(row * w + std::min((cx + 1) * CHUNK_SIDE, w), end);
          for (std::uint64_t t = lo; t < hi; ++t)
            order.insert(order.end(), indices.begin() + static_cast<std::ptrdiff_t>(t * INDICES_PER_TILE),
                         indices.begin() + static_cast<std::ptrdiff_t>((t + 1) * INDICES_PER_TILE));
        }
        if (order.size() > at)
          chunk_parts_.push_back(
              {cy * across + cx, buffer, at, static_cast<std::uint32_t>(order.size() - at)});
      }
    std::vector<VsIn> v;
    v.reserve((end - first) * VERTICES_PER_TILE);
    mesh.vertices.for_spans(first * VERTICES_PER_TILE, (end - first) * VERTICES_PER_TILE,
                            [&](std::span<const VsIn> part) { v.insert(v.end(), part.begin(), part.end()); });
    terrain_.push_back({device.create_buffer_init(
                            {"terrain vertices", 0, gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst},
                            bytes_of(std::span<const VsIn>(v))),
                        device.create_buffer_init({"terrain indices", 0, gpu::BufferUsage::Index},
                                                  bytes_of(std::span<const std::uint32_t>(order))),
                        static_cast<std::uint32_t>(order.size()),
                        -static_cast<std::int32_t>(first * VERTICES_PER_TILE),
                        static_cast<std::uint32_t>(first)});
  }
}

// Calls `visit` with the first vertex of each tile of a chunk the mesh holds.
template <class F>
void Renderer::for_chunk_tiles(std::uint64_t chunk, F&& visit) const {
  const TerrainMesh& mesh = scene_->mesh;
  const std::uint64_t tiles = std::min(mesh.vertices.size() / VERTICES_PER_TILE,
                                       (mesh.indices ? mesh.indices->size() : 0) / INDICES_PER_TILE);
  const std::uint64_t w = std::max<std::uint64_t>(scene_->width, 1);
  const std::uint64_t across = (w + CHUNK_SIDE - 1) / CHUNK_SIDE;
  const std::uint64_t col0 = chunk % across * CHUNK_SIDE, row0 = chunk / across * CHUNK_SIDE;
  for (std::uint64_t row = row0; row < row0 + CHUNK_SIDE; ++row)
    for (std::uint64_t t = row * w + col0; t < std::min(row * w + std::min(col0 + CHUNK_SIDE, w), tiles); ++t)
      visit(t * VERTICES_PER_TILE);
}

// The bounds of one chunk's vertices.
void Renderer::chunk_bounds_of(std::uint64_t chunk) {
  const TerrainMesh& mesh = scene_->mesh;
  Bounds& b = chunk_bounds_[chunk];
  b = NO_BOUNDS;
  for_chunk_tiles(chunk, [&](std::uint64_t first) {
    for (std::uint64_t v = first; v < first + VERTICES_PER_TILE; ++v) take_in(b, vertex_position(mesh, v));
  });
}

// Writes the vertices of the tiles a rebuild changed over their old ones.
void Renderer::update_terrain(const gpu::Queue& queue) {
  if (!pending_tiles_) return;
  const TileBox box = *std::exchange(pending_tiles_, std::nullopt);
  const TerrainMesh& mesh = scene_->mesh;
  const std::uint64_t w = scene_->width;
  for (std::uint64_t row = box.row0; row <= box.row1; ++row)
    for (std::uint64_t t = row * w + box.col0, end = row * w + box.col1 + 1; t < end;) {
      const std::uint64_t k = t / tiles_per_buffer_, stop = std::min(end, (k + 1) * tiles_per_buffer_);
      std::uint64_t at = (t - k * tiles_per_buffer_) * VERTICES_PER_TILE * VERTEX_SIZE;
      mesh.vertices.for_spans(t * VERTICES_PER_TILE, (stop - t) * VERTICES_PER_TILE,
                              [&](std::span<const VsIn> v) {
                                queue.write_buffer(terrain_[k].vertices, at, bytes_of(v));
                                at += v.size() * VERTEX_SIZE;
                              });
      t = stop;
    }
  const std::uint64_t across = (w + CHUNK_SIDE - 1) / CHUNK_SIDE;
  for (std::uint64_t cy = box.row0 / CHUNK_SIDE; cy <= box.row1 / CHUNK_SIDE; ++cy)
    for (std::uint64_t cx = box.col0 / CHUNK_SIDE; cx <= box.col1 / CHUNK_SIDE; ++cx)
      chunk_bounds_of(cy * across + cx);
}

// ---------------------------------------------------------------- state

// A scene rebuilt from the last one handed over, of the same size, only has
// its changed tiles written at the next frame; one whose changes the kept
// picture's view cannot show is held instead.
void Renderer::set_scene(const gpu::Device& device, std::shared_ptr<const Scene> scene) {
  core::check_invariant(scene != nullptr, "a scene handed to the map renderer");
  const Scene& last = held_ ? *held_ : *scene_;
  const bool follows =
      scene->rebuilt_from != nullptr && scene->rebuilt_from == &last && !terrain_.empty() &&
      scene->width == last.width && scene->height == last.height &&
      scene->mesh.vertices.size() == last.mesh.vertices.size() &&
      (scene->mesh.indices == last.mesh.indices ||
       (scene->mesh.indices && last.mesh.indices && *scene->mesh.indices == *last.mesh.indices));
  std::optional<TileBox> tiles = follows ? held_tiles_ : std::nullopt;
  if (follows && scene->rebuilt_tiles) tile_box_take_in(tiles, *scene->rebuilt_tiles);
  if (follows && changes_off_view(*scene, tiles)) {
    held_ = std::move(scene);
    held_tiles_ = tiles;
    return;
  }
  held_.reset();
  held_tiles_.reset();
  adopt_scene(device, std::move(scene), follows, tiles);
}

// The held scene, with the tiles of all the changes held, drawn from now.
void Renderer::take_held(const gpu::Device& device) {
  std::shared_ptr<const Scene> scene = std::exchange(held_, nullptr);
  const std::optional<TileBox> tiles = std::exchange(held_tiles_, std::nullopt);
  adopt_scene(device, std::move(scene), true, tiles);
}

// `follows`: the scene was rebuilt from the drawn one (through held ones),
// `tiles` being those whose vertices differ.
void Renderer::adopt_scene(const gpu::Device& device, std::shared_ptr<const Scene> scene, bool follows,
                           const std::optional<TileBox>& tiles) {
  // The sprite pictures come from the keys alone: a rebuild keeps the
  // atlases, adds the pictures of keys it brought, and places the instances
  // again.
  const bool same_art =
      follows && scene->assets == scene_->assets && scene->height_scale == scene_->height_scale;
  // A few changed tiles of a close view keep the picture: it is drawn again
  // where they were and are.
  const bool keep = same_art && tiles && kept_key_ && !kept_key_->far;
  const std::optional<Bounds> before = keep ? box_bounds(*tiles) : std::nullopt;
  if (before) {
    tile_box_take_in(scene_damage_, *tiles);
    if (!scene_damage_before_) scene_damage_before_ = NO_BOUNDS;
    take_in(*scene_damage_before_, {(*before)[0], (*before)[1], (*before)[2]});
    take_in(*scene_damage_before_, {(*before)[3], (*before)[4], (*before)[5]});
  } else {
    kept_key_.reset();
    scene_damage_.reset();
    scene_damage_before_.reset();
  }
  scene_ = std::move(scene);
  far_mesh_ready_ = false;
  far_frames_.reset();
  if (!follows)
    upload_terrain(device);
  else if (tiles)
    tile_box_take_in(pending_tiles_, *tiles);
  for (auto& b : batches_) {
    if (same_art && b)
      b->replace = true;
    else
      b.reset();
  }
}

// Whether nothing the kept picture shows differs in `next`, which follows the
// held scenes: the changed tiles' ground, before and after, and every static
// sprite and shadow of the runs of instances that differ lie outside its
// view. Only a close view with sprites whose batch is placed, and a scene of
// the same keys and art, are looked at.
bool Renderer::changes_off_view(const Scene& next, const std::optional<TileBox>& tiles) const {
  if (!kept_key_ || kept_key_->far || !kept_key_->sprites || next.assets != scene_->assets ||
      next.height_scale != scene_->height_scale)
    return false;
  const std::uint32_t rotation = kept_key_->rotation & 3;
  const std::optional<SpriteBatch>& batch = batches_[rotation];
  const std::vector<SpriteKey>& had = batch ? batch->sprite_keys : next.sprites.keys;
  const std::vector<SpriteKey>& keys = next.sprites.keys;
  if (!batch || batch->replace || !next.assets || keys.size() < had.size() ||
      !std::equal(had.begin(), had.end(), keys.begin()) ||
      next.sprites.instances.run_count() != scene_->sprites.instances.run_count())
    return false;
  // Keys the scene added (a kind of building first seen) are placed by
  // their pictures' offsets and sizes, as the atlas would place them.
  std::vector<std::vector<AtlasEntry>> added;
  for (std::size_t k = had.size(); k < keys.size(); ++k) {
    added.emplace_back();
    for (const std::optional<Sprite>& pic : key_frames(keys[k], *next.assets, rotation))
      added.back().push_back(pic ? AtlasEntry{1,
                                              {},
                                              {float(pic->x_offset), float(pic->y_offset), float(pic->width),
                                               float(pic->height)}}
                                 : AtlasEntry{});
  }
  std::vector<std::vector<AtlasEntry>> grown;
  if (!added.empty()) {
    grown = batch->frame_table;
    grown.insert(grown.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
  }
  const std::vector<std::vector<AtlasEntry>>& table = added.empty() ? batch->frame_table : grown;
  const CullView& v = kept_key_->view;
  const std::array<float, 2> viewport{static_cast<float>(v.width), static_cast<float>(v.height)};
  if (tiles) {
    // The corners of the tiles' bounds, before and after, on the screen.
    for (const std::optional<Bounds>& b : {bounds_of_tiles(*scene_, *tiles), bounds_of_tiles(next, *tiles)}) {
      if (!b) return false;
      float x0 = INF, x1 = -INF, y0 = INF, y1 = -INF;
      for (std::size_t k = 0; k < 8; ++k) {
        const auto [px, py] =
            to_pixels(v.view_proj, viewport, {(*b)[k & 1 ? 3 : 0], (*b)[k & 2 ? 4 : 1], (*b)[k & 4 ? 5 : 2]});
        x0 = std::fmin(x0, px);
        x1 = std::fmax(x1, px);
        y0 = std::fmin(y0, py);
        y1 = std::fmax(y1, py);
      }
      const float slack = 2;
      // Written so that a NaN counts as in view.
      if (!(x1 < -slack || x0 > viewport[0] + slack || y1 < -slack || y0 > viewport[1] + slack)) return false;
    }
  }
  auto off_view = [&](const Scene& scene, const std::vector<SpriteInstance>& run) {
    for (const SpriteInstance& i : run) {
      if (i.key >= table.size()) return false;
      const std::optional<PlacedSprite> p =
          place_instance(scene.sprites, table, batch->shadow, i, scene.height_scale);
      if (!p) continue;
      if (!sprite_outside_view(v.view_proj, viewport, v.sprite_scale, p->sprite)) return false;
      if (p->shadow && !sprite_outside_view(v.view_proj, viewport, v.sprite_scale, *p->shadow)) return false;
    }
    return true;
  };
  for (std::size_t k = 0; k < next.sprites.instances.run_count(); ++k) {
    const auto& was = scene_->sprites.instances.run(k);
    const auto& now = next.sprites.instances.run(k);
    if (was == now || *was == *now) continue;
    if (!off_view(*scene_, *was) || !off_view(next, *now)) return false;
  }
  return true;
}

void Renderer::push_live(LiveSnapshot snapshot) {
  previous_ = std::move(current_);
  current_ = std::move(snapshot);
  blend_ = 0.0F;
}

void Renderer::reset_live(const LiveSnapshot& snapshot) {
  previous_ = snapshot;
  current_ = snapshot;
  blend_ = 1.0F;
}

void Renderer::set_blend(float fraction) {
  blend_ = std::min(std::max(fraction, 0.0F), 1.0F);
}

void Renderer::resize(const gpu::Device& device, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || (width == width_ && height == height_)) return;
  width_ = width;
  height_ = height;
  kept_key_.reset();
  DepthTarget depth = depth_target_create(device, width, height);
  depth_texture_ = depth.texture;
  depth_view_ = depth.view;
}

// ---------------------------------------------------------------- sprites

namespace {

// A static sprite on its way into a batch: its depth key and its place among
// the scene's instances, which orders sprites of one depth.
constexpr std::uint32_t NO_KEY = 0xFFFFFFFF;

struct Placing {
  float key = 0;
  std::uint32_t index = 0;
  Inst inst{};
};

// Whether a run of instances draws as one the batch placed before, its keys
// numbered by `key_map`.
bool same_run(const std::vector<SpriteInstance>& was, const std::vector<SpriteInstance>& run,
              std::span<const std::uint32_t> key_map) {
  if (was.size() != run.size()) return false;
  for (std::size_t j = 0; j < run.size(); ++j) {
    const SpriteInstance& a = was[j];
    const SpriteInstance& b = run[j];
    if (a.key >= key_map.size() || key_map[a.key] != b.key || a.variant != b.variant ||
        std::bit_cast<std::uint32_t>(a.x) != std::bit_cast<std::uint32_t>(b.x) ||
        std::bit_cast<std::uint32_t>(a.height) != std::bit_cast<std::uint32_t>(b.height) ||
        std::bit_cast<std::uint32_t>(a.y) != std::bit_cast<std::uint32_t>(b.y))
      return false;
  }
  return true;
}

bool drawn_before(const Placing& a, const Placing& b) {
  return farther(a.key, b.key) || (!farther(b.key, a.key) && a.index < b.index);
}

}  // namespace

// The scene's static sprites in drawing order, with their depth keys, and
// their buffers. The runs of instances the batch was placed from and the
// scene still shares keep their order: only the other runs' sprites are
// made, sorted and merged in, and the result is the order of a whole sort.
void Renderer::place_batch(const gpu::Device& device, const gpu::Queue& queue, SpriteBatch& batch,
                           std::uint32_t rotation, std::span<const std::uint32_t> key_map) const {
  const Runs<SpriteInstance>& runs = scene_->sprites.instances;
  const std::size_t count = runs.run_count();
  const bool follows = !key_map.empty() && batch.runs.size() == count &&
                       batch.run_starts.size() == count + 1 && batch.shadow_starts.size() == count + 1 &&
                       batch.order.size() == batch.sorted.size();
  bool same_keys = true;
  for (std::size_t k = 0; k < key_map.size(); ++k) same_keys = same_keys && key_map[k] == k;
  std::vector<std::uint64_t> starts(count + 1, 0);
  std::vector<std::uint8_t> kept(count, 0);
  for (std::size_t k = 0; k < count; ++k) {
    starts[k + 1] = starts[k] + runs.run(k)->size();
    if (follows)
      kept[k] = (same_keys && runs.run(k) == batch.runs[k]) || same_run(*batch.runs[k], *runs.run(k), key_map)
                    ? 1
                    : 0;
  }
  const DepthAxis axis(rotation);
  std::vector<Placing> fresh;
  // The lists are made in the room of those before the last placing.
  std::vector<Inst> shadows = std::move(batch.shadows_before);
  shadows.clear();
  shadows.reserve(batch.shadow_list.size());
  std::vector<std::uint32_t> shadow_came_from = std::move(batch.shadow_came_from);
  shadow_came_from.clear();
  std::vector<std::uint64_t> shadow_starts(count + 1, 0);
  for (std::size_t k = 0; k < count; ++k) {
    if (kept[k] != 0) {
      shadows.insert(shadows.end(),
                     batch.shadow_list.begin() + static_cast<std::ptrdiff_t>(batch.shadow_starts[k]),
                     batch.shadow_list.begin() + static_cast<std::ptrdiff_t>(batch.shadow_starts[k + 1]));
      for (std::uint64_t j = batch.shadow_starts[k]; j < batch.shadow_starts[k + 1]; ++j)
        shadow_came_from.push_back(static_cast<std::uint32_t>(j));
    } else {
      const std::vector<SpriteInstance>& run = *runs.run(k);
      for (std::size_t j = 0; j < run.size(); ++j) {
        const std::optional<PlacedSprite> p =
            place_instance(scene_->sprites, batch.frame_table, batch.shadow, run[j], scene_->height_scale);
        if (!p) continue;
        fresh.push_back({axis.key(p->sprite.pos[0], p->sprite.pos[2]),
                         static_cast<std::uint32_t>(starts[k] + j), p->sprite});
        if (!p->shadow) continue;
        shadows.push_back(*p->shadow);
        shadow_came_from.push_back(NOT_CARRIED);
      }
    }
    shadow_starts[k + 1] = shadows.size();
  }
  // Made in scene order, so a stable sort by depth orders ties by place.
  std::stable_sort(fresh.begin(), fresh.end(),
                   [](const Placing& a, const Placing& b) { return farther(a.key, b.key); });

  std::vector<Inst> sorted = std::move(batch.sorted_before);
  sorted.clear();
  std::vector<float> keys;
  std::vector<std::uint32_t> order;
  std::vector<std::uint32_t> came_from = std::move(batch.came_from);
  came_from.clear();
  const std::size_t most = fresh.size() + (follows ? batch.sorted.size() : 0);
  sorted.reserve(most);
  keys.reserve(most);
  order.reserve(most);
  came_from.reserve(most);
  auto take = [&](float key, std::uint32_t index, const Inst& inst, std::uint32_t from) {
    sorted.push_back(inst);
    keys.push_back(key);
    order.push_back(index);
    came_from.push_back(from);
  };
  std::size_t f = 0;
  if (follows) {
    // Per place among the instances before, its place now, for the runs kept.
    std::vector<std::uint32_t> moved(batch.run_starts[count], NOT_CARRIED);
    for (std::size_t k = 0; k < count; ++k)
      for (std::uint64_t j = batch.run_starts[k]; kept[k] != 0 && j < batch.run_starts[k + 1]; ++j)
        moved[j] = static_cast<std::uint32_t>(j - batch.run_starts[k] + starts[k]);
    for (std::size_t i = 0; i < batch.sorted.size(); ++i) {
      const std::uint32_t was = batch.order[i];
      if (was >= moved.size() || moved[was] == NOT_CARRIED) continue;
      const Placing old{batch.keys[i], moved[was], batch.sorted[i]};
      for (; f < fresh.size() && drawn_before(fresh[f], old); ++f)
        take(fresh[f].key, fresh[f].index, fresh[f].inst, NOT_CARRIED);
      take(old.key, old.index, old.inst, static_cast<std::uint32_t>(i));
    }
  }
  for (; f < fresh.size(); ++f) take(fresh[f].key, fresh[f].index, fresh[f].inst, NOT_CARRIED);

  const std::uint64_t max = limits_.max_buffer_size;
  batch.instances = rewrite_instances(device, queue, std::move(batch.instances), "sprite instances",
                                      batch.sorted, sorted, max);
  batch.shadows = rewrite_instances(device, queue, std::move(batch.shadows), "shadow instances",
                                    batch.shadow_list, shadows, max);
  batch.instance_count = static_cast<std::uint32_t>(sorted.size());
  batch.shadow_count = static_cast<std::uint32_t>(shadows.size());
  batch.sorted_before = std::exchange(batch.sorted, std::move(sorted));
  batch.shadows_before = std::exchange(batch.shadow_list, std::move(shadows));
  batch.keys = std::move(keys);
  batch.order = std::move(order);
  batch.came_from = std::move(came_from);
  batch.shadow_came_from = std::move(shadow_came_from);
  batch.runs.assign(runs.run_count(), nullptr);
  for (std::size_t k = 0; k < count; ++k) batch.runs[k] = runs.run(k);
  batch.run_starts = std::move(starts);
  batch.shadow_starts = std::move(shadow_starts);
}

SpriteBatch Renderer::build_batch(const gpu::Device& device, const gpu::Queue& queue,
                                  std::uint32_t rotation) const {
  SpriteView view = SpriteView::build(scene_->sprites, *scene_->assets, rotation, scene_->height_scale);
  SpriteBatch batch;
  const SpriteAtlas& a = view.atlas;
  batch.atlas_texture = atlas_texture(device, a.width, a.height, atlas_layers(1));
  for (std::uint32_t l = 0; l < ATLAS_LEVELS; ++l) {
    const auto w = static_cast<std::uint32_t>(a.level_width(l));
    const auto h = static_cast<std::uint32_t>(a.level_height(l));
    if (a.levels[l].size() != std::size_t{w} * h * 4) continue;
    queue.write_texture({batch.atlas_texture, l}, std::as_bytes(std::span(a.levels[l])), {0, w * 4, h},
                        {w, h, 1});
  }
  batch.atlas = atlas_group(device, atlas_layout_, sprite_sampler_, batch.atlas_texture);
  batch.atlas_space = AtlasSpace::after(a);
  batch.sprite_keys = scene_->sprites.keys;
  batch.frame_table = std::move(view.frame_table);
  batch.shadow = view.shadow;
  place_batch(device, queue, batch, rotation, {});
  return batch;
}

// After a change of the map a batch keeps its atlas: the pictures of new
// sprite keys are added to it, and the instances placed again. Gives the
// pictures added; none when the atlas has no room for them.
std::optional<std::uint32_t> Renderer::replace_batch(const gpu::Device& device, const gpu::Queue& queue,
                                                     SpriteBatch& batch, std::uint32_t rotation) const {
  // Where each key the batch had is among the scene's keys: instances of
  // the same keys in runs the scene did not change keep their pictures.
  const std::vector<SpriteKey>& keys = scene_->sprites.keys;
  std::vector<std::uint32_t> key_map(batch.sprite_keys.size(), NO_KEY);
  for (std::size_t k = 0; k < key_map.size(); ++k)
    if (const auto at = std::ranges::find(keys, batch.sprite_keys[k]); at != keys.end())
      key_map[k] = static_cast<std::uint32_t>(at - keys.begin());
  const std::optional<std::uint32_t> added = rekey_batch(device, queue, batch, rotation);
  if (!added) return std::nullopt;
  place_batch(device, queue, batch, rotation, key_map);
  batch.replace = false;
  return added;
}

// The frame table of the scene's keys: a key the batch had keeps its
// pictures where they are in the atlas; a new key's pictures are decoded and
// added to its free space, on pages the texture gains as needed.
std::optional<std::uint32_t> Renderer::rekey_batch(const gpu::Device& device, const gpu::Queue& queue,
                                                   SpriteBatch& batch, std::uint32_t rotation) const {
  const std::vector<SpriteKey>& keys = scene_->sprites.keys;
  if (batch.sprite_keys == keys) return 0;
  std::vector<std::vector<AtlasEntry>> table(keys.size());
  AtlasSpace space = batch.atlas_space;
  std::vector<AddedPicture> added;
  std::uint32_t pictures = 0;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const auto was = std::ranges::find(batch.sprite_keys, keys[k]);
    if (was != batch.sprite_keys.end()) {
      table[k] = batch.frame_table[static_cast<std::size_t>(was - batch.sprite_keys.begin())];
      continue;
    }
    for (const std::optional<Sprite>& pic : key_frames(keys[k], *scene_->assets, rotation)) {
      if (!pic) {
        table[k].emplace_back();
        continue;
      }
      std::optional<AddedPicture> a = add_picture(space, *pic);
      if (!a) return std::nullopt;
      table[k].push_back(a->entry);
      ++pictures;
      if (a->width > 0) added.push_back(std::move(*a));
    }
  }
  const std::uint32_t had = batch.atlas_texture.layers();
  if (space.pages > had) {
    // A texture with more layers, the pages so far copied over on the GPU
    // before the new pictures are written.
    gpu::Texture grown = atlas_texture(device, space.width, space.height, atlas_layers(space.pages));
    gpu::CommandEncoder enc = device.create_command_encoder("sprite atlas pages");
    for (std::uint32_t l = 0; l < ATLAS_LEVELS; ++l)
      enc.copy_texture_to_texture({batch.atlas_texture, l}, {grown, l},
                                  {std::max<std::uint32_t>(1, grown.width() >> l),
                                   std::max<std::uint32_t>(1, grown.height() >> l), had});
    queue.submit(enc.finish());
    batch.atlas_texture = grown;
    batch.atlas = atlas_group(device, atlas_layout_, sprite_sampler_, grown);
    ++batch.atlas_grown;
  }
  for (const AddedPicture& a : added)
    for (std::uint32_t l = 0; l < ATLAS_LEVELS; ++l) {
      const auto w = static_cast<std::uint32_t>(a.width >> l), h = static_cast<std::uint32_t>(a.height >> l);
      queue.write_texture({batch.atlas_texture, l, static_cast<std::uint32_t>(a.x >> l),
                           static_cast<std::uint32_t>(a.y >> l), a.page},
                          std::as_bytes(std::span(a.levels[l])), {0, w * 4, h}, {w, h, 1});
    }
  batch.atlas_space = space;
  batch.sprite_keys = keys;
  batch.frame_table = std::move(table);
  return pictures;
}

// The batch of a view direction ready to draw: made when missing, placed
// again after a change of the scene, and made afresh when its atlas is full.
void Renderer::take_batch(const gpu::Device& device, const gpu::Queue& queue, std::uint32_t rotation) {
  std::optional<SpriteBatch>& b = batches_[rotation];
  if (b && b->replace) {
    const std::optional<std::uint32_t> added = replace_batch(device, queue, *b, rotation);
    if (added) {
      b->placed_from = b->serial;
      b->serial = ++batch_serial_;
      stats_.atlas_added += *added;
      return;
    }
    b.reset();
  }
  if (b) return;
  b = build_batch(device, queue, rotation);
  b->serial = ++batch_serial_;
  stats_.atlas_packed = true;
}

// The static sprites that meet the view, picked again only when the view or
// the batch changed and uploaded only then; the whole batch when most of it
// shows, or when the part is more than a buffer holds.
SpriteSet Renderer::select_sprites(const gpu::Device& device, const gpu::Queue& queue,
                                   const SpriteBatch& batch, const Uniforms& u) {
  const CullView view{u.view_proj, u.sprite_scale, width_, height_, batch.serial};
  // A pick made for a view nearby, moved by less than its margin, still
  // holds every sprite this one shows.
  bool covered = false;
  if (cull_view_ && cull_view_->sprite_scale == view.sprite_scale && cull_view_->width == view.width &&
      cull_view_->height == view.height && same_but_translation(cull_view_->view_proj, view.view_proj)) {
    const auto [dx, dy] = pixel_offset(cull_view_->view_proj, view.view_proj, width_, height_);
    covered = std::fabs(dx) <= CULL_MARGIN && std::fabs(dy) <= CULL_MARGIN;
  }
  if (covered && cull_view_->batch != view.batch) {
    covered = carry_pick(batch);
    if (covered) pick_visible(device, queue, batch);
  }
  if (!covered) {
    cull_view_ = view;
    stats_.sprites_tested = batch.sorted.size() + batch.shadow_list.size();
    const float m = CULL_MARGIN;
    cull_flags_.resize(batch.sorted.size());
    for (std::size_t n = 0; n < batch.sorted.size(); ++n)
      cull_flags_[n] =
          sprite_outside_view(u.view_proj, u.viewport, u.sprite_scale, batch.sorted[n], m) ? 0 : 1;
    cull_shadow_flags_.resize(batch.shadow_list.size());
    for (std::size_t n = 0; n < batch.shadow_list.size(); ++n)
      cull_shadow_flags_[n] =
          sprite_outside_view(u.view_proj, u.viewport, u.sprite_scale, batch.shadow_list[n], m) ? 0 : 1;
    pick_visible(device, queue, batch);
  }
  if (cull_whole_)
    return {&batch.keys, &batch.instances, &batch.shadows, batch.instance_count, batch.shadow_count};
  return {&visible_keys_, &visible_instance_buffer_, &visible_shadow_buffer_, visible_instances_.size(),
          visible_shadows_.size()};
}

// A batch placed again from the one the pick (there is one) was made for
// keeps the pick of the sprites it carried over: only those placed afresh
// are tested. The pick stays one for its view.
bool Renderer::carry_pick(const SpriteBatch& batch) {
  if (cull_view_->batch != batch.placed_from || batch.placed_from == 0 ||
      batch.came_from.size() != batch.sorted.size() ||
      batch.shadow_came_from.size() != batch.shadow_list.size())
    return false;
  const CullView& v = *cull_view_;
  const std::array<float, 2> viewport{static_cast<float>(v.width), static_cast<float>(v.height)};
  auto carried = [&](const std::vector<std::uint8_t>& was, std::span<const std::uint32_t> from,
                     std::span<const Inst> now) {
    std::vector<std::uint8_t> flags(now.size());
    for (std::size_t n = 0; n < now.size(); ++n) {
      stats_.sprites_tested += from[n] < was.size() ? 0 : 1;
      flags[n] =
          from[n] < was.size()
              ? was[from[n]]
              : (sprite_outside_view(v.view_proj, viewport, v.sprite_scale, now[n], CULL_MARGIN) ? 0 : 1);
    }
    return flags;
  };
  cull_flags_ = carried(cull_flags_, batch.came_from, batch.sorted);
  cull_shadow_flags_ = carried(cull_shadow_flags_, batch.shadow_came_from, batch.shadow_list);
  cull_view_->batch = batch.serial;
  return true;
}

// The instances and shadows the pick holds, in drawing order, uploaded;
// or the whole batch, when most of it shows or the part is more than a
// buffer holds.
void Renderer::pick_visible(const gpu::Device& device, const gpu::Queue& queue, const SpriteBatch& batch) {
  visible_keys_.clear();
  visible_instances_.clear();
  visible_shadows_.clear();
  for (std::size_t n = 0; n < batch.sorted.size(); ++n) {
    if (cull_flags_[n] == 0) continue;
    visible_instances_.push_back(batch.sorted[n]);
    visible_keys_.push_back(batch.keys[n]);
  }
  for (std::size_t n = 0; n < batch.shadow_list.size(); ++n)
    if (cull_shadow_flags_[n] != 0) visible_shadows_.push_back(batch.shadow_list[n]);
  const std::uint64_t max = limits_.max_buffer_size;
  cull_whole_ = 2 * (visible_instances_.size() + visible_shadows_.size()) >
                    batch.sorted.size() + batch.shadow_list.size() ||
                !fit_instances(device, visible_instance_buffer_, visible_instances_.size(), max) ||
                !fit_instances(device, visible_shadow_buffer_, visible_shadows_.size(), max);
  if (cull_whole_) return;
  visible_instance_buffer_.count = visible_instances_.size();
  visible_shadow_buffer_.count = visible_shadows_.size();
  // An empty list may have no buffer yet.
  if (!visible_instances_.empty())
    queue.write_buffer(visible_instance_buffer_.buffers[0], 0,
                       bytes_of(std::span<const Inst>(visible_instances_)));
  if (!visible_shadows_.empty())
    queue.write_buffer(visible_shadow_buffer_.buffers[0], 0,
                       bytes_of(std::span<const Inst>(visible_shadows_)));
}

void Renderer::gather_live(const SpriteBatch& batch, const SpriteSet& set, std::uint32_t rotation) {
  live_sprites_.clear();
  live_instances_.clear();
  live_positions_.clear();
  const Scene& s = *scene_;
  auto frames_of = [&](std::uint32_t key) -> const std::vector<AtlasEntry>& {
    core::check_invariant(key < batch.frame_table.size(), "a scene's sprite key lies in its frame table");
    return batch.frame_table[key];
  };
  for (const VehicleItem& v : interpolate_vehicles(previous_, current_, blend_)) {
    if (v.sprite >= s.sprites.vehicle_map.size() || !s.sprites.vehicle_map[v.sprite]) continue;
    const std::vector<AtlasEntry>& list = frames_of(*s.sprites.vehicle_map[v.sprite]);
    if (list.empty()) continue;
    const std::uint32_t f = vehicle_frame(v.direction, rotation, list.size());
    if (f >= list.size() || list[f].present != 1) continue;
    const float h = terrain_height_at(s, v.x, v.y);
    live_sprites_.push_back({depth_key(rotation, v.x, v.y), {{v.x, h, v.y}, 1.0F, list[f].rect, list[f].uv}});
  }
  if (s.sprites.smoke_key) {
    const std::vector<AtlasEntry>& list = frames_of(*s.sprites.smoke_key);
    for (const SmokeItem& m : current_.smoke) {
      const std::size_t index = std::size_t{m.image} * SMOKE_FRAMES + m.frame;
      if (index >= list.size() || list[index].present != 1) continue;
      const float h = terrain_height_at(s, m.x, m.y);
      std::array<float, 4> rect = list[index].rect;
      rect[1] -= m.rise;
      live_sprites_.push_back(
          {depth_key(rotation, m.x, m.y) - SMOKE_KEY_OFFSET, {{m.x, h, m.y}, -1.0F, rect, list[index].uv}});
    }
  }
  std::stable_sort(live_sprites_.begin(), live_sprites_.end(),
                   [](const LiveSprite& a, const LiveSprite& b) { return farther(a.key, b.key); });
  // The live buffer never outgrows the device's limit; the nearest are left out.
  const std::uint64_t max = records_within(limits_.max_buffer_size, INST_SIZE);
  if (live_sprites_.size() > max) live_sprites_.resize(max);
  for (const LiveSprite& l : live_sprites_) {
    live_positions_.push_back(insertion_position(*set.keys, l.key));
    live_instances_.push_back(l.inst);
  }
}

void Renderer::upload_live(const gpu::Device& device, const gpu::Queue& queue) {
  if (live_instances_.size() > live_capacity_) {
    uploaded_live_.clear();
    live_capacity_ = std::min(std::bit_ceil(static_cast<std::uint64_t>(live_instances_.size())),
                              records_within(limits_.max_buffer_size, INST_SIZE));
    live_buffer_ = device.create_buffer(
        {"live instances", live_capacity_ * INST_SIZE, gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
  }
  if (!same_insts(live_instances_, uploaded_live_) && !live_instances_.empty()) {
    queue.write_buffer(live_buffer_, 0, bytes_of(std::span<const Inst>(live_instances_)));
    uploaded_live_ = live_instances_;
  }
}

void Renderer::draw_range(gpu::RenderPass& pass, const SplitBuffers& from, std::uint64_t first,
                          std::uint64_t end) {
  for (std::size_t k = 0; k < from.buffers.size(); ++k) {
    const std::uint64_t lo = std::max(first, from.first[k]);
    const std::uint64_t hi = std::min(end, k + 1 < from.first.size() ? from.first[k + 1] : from.count);
    if (lo >= hi) continue;
    pass.set_vertex_buffer(0, from.buffers[k]);
    pass.draw(QUAD_VERTICES, static_cast<std::uint32_t>(hi - lo), 0,
              static_cast<std::uint32_t>(lo - from.first[k]));
    ++stats_.sprite_draws;
  }
}

void Renderer::draw_sprites(gpu::RenderPass& pass, const SpriteBatch& batch, const SpriteSet& set) {
  pass.set_pipeline(sprite_pipeline_);
  pass.set_bind_group(0, uniforms_group_);
  pass.set_bind_group(1, batch.atlas);
  draw_range(pass, *set.shadows, 0, set.shadow_count);
  std::uint64_t w = 0;
  const std::size_t n = live_instances_.size();
  for (std::size_t i = 0; i < n;) {
    const std::uint32_t p = live_positions_[i];
    if (p > w) {
      draw_range(pass, *set.instances, w, p);
      w = p;
    }
    std::size_t j = i + 1;
    while (j < n && live_positions_[j] == p) ++j;
    pass.set_vertex_buffer(0, live_buffer_);
    pass.draw(QUAD_VERTICES, static_cast<std::uint32_t>(j - i), 0, static_cast<std::uint32_t>(i));
    ++stats_.sprite_draws;
    i = j;
  }
  if (w < set.instance_count) draw_range(pass, *set.instances, w, set.instance_count);
}

// ---------------------------------------------------------------- frame

// Only the chunks whose bounds meet the view: a close view leaves most of a
// large map's tiles out. Neighbouring parts of one buffer draw as one.
void Renderer::draw_terrain(gpu::RenderPass& pass, const Mat4& view_proj) {
  chunk_seen_.resize(chunk_bounds_.size());
  for (std::size_t c = 0; c < chunk_bounds_.size(); ++c)
    chunk_seen_[c] = box_outside_view(view_proj, chunk_bounds_[c]) ? 0 : 1;
  std::optional<ChunkPart> run;
  for (const ChunkPart& p : chunk_parts_) {
    if (chunk_seen_[p.chunk] == 0) continue;
    if (run && run->buffer == p.buffer && run->first_index + run->index_count == p.first_index) {
      run->index_count += p.index_count;
      continue;
    }
    if (run) draw_tiles(pass, run->buffer, run->first_index, run->index_count);
    run = p;
  }
  if (run) draw_tiles(pass, run->buffer, run->first_index, run->index_count);
}

void Renderer::draw_tiles(gpu::RenderPass& pass, std::size_t buffer, std::uint64_t first_index,
                          std::uint64_t count) {
  const TerrainChunk& c = terrain_[buffer];
  pass.set_vertex_buffer(0, c.vertices);
  pass.set_index_buffer(c.indices, gpu::IndexFormat::Uint32);
  pass.draw_indexed(static_cast<std::uint32_t>(count), 1, static_cast<std::uint32_t>(first_index),
                    c.base_vertex, c.first_tile);
  ++stats_.terrain_draws;
  stats_.terrain_tiles += count / INDICES_PER_TILE;
}

// The far mesh and colours, made when first needed after a change.
void Renderer::prepare_far(const gpu::Device& device, const gpu::Queue& queue) {
  const Scene& s = *scene_;
  if (!far_mesh_ready_) {
    far_mesh_ready_ = true;
    const FarMesh mesh = far_mesh_build(s);
    far_index_count_ = static_cast<std::uint32_t>(mesh.indices.size());
    far_blocks_ = mesh.blocks;
    if (far_index_count_ == 0) return;
    far_vertices_ = device.create_buffer_init({"far vertices", 0, gpu::BufferUsage::Vertex},
                                              bytes_of(std::span<const FarVertex>(mesh.vertices)));
    far_indices_ = device.create_buffer_init({"far indices", 0, gpu::BufferUsage::Index},
                                             bytes_of(std::span<const std::uint32_t>(mesh.indices)));
    const auto w = static_cast<std::uint32_t>(s.width), h = static_cast<std::uint32_t>(s.height);
    if (!far_texture_ || far_texture_.width() != w || far_texture_.height() != h) {
      far_texture_ = device.create_texture({"far colours", w, h, 1, 1, gpu::TextureFormat::Rgba8Unorm,
                                            gpu::TextureUsage::CopyDst | gpu::TextureUsage::Sampled});
      far_group_ = device.create_bind_group(
          {"far colours",
           far_layout_,
           {gpu::bind_view(0, device.create_view(far_texture_)), gpu::bind_sampler(1, far_sampler_)}});
    }
  }
  if (far_index_count_ == 0) return;
  const FarFrames frames = far_frames(water_frame, anim);
  if (far_frames_ == frames) return;
  // A step of the animation changes only the water's, rivers' and shores' tiles.
  if (far_frames_ && far_colours_.rgba.size() == s.width * s.height * 4 && s.textures)
    far_colours_animate(*s.textures, frames, limits_.max_texture_array_layers, far_colours_);
  else
    far_colours_ = far_colours(s, frames, limits_.max_texture_array_layers, LIGHT);
  far_frames_ = frames;
  const auto w = static_cast<std::uint32_t>(s.width), h = static_cast<std::uint32_t>(s.height);
  queue.write_texture({far_texture_, 0}, std::as_bytes(std::span(far_colours_.rgba)), {0, w * 4, h},
                      {w, h, 1});
}

void Renderer::draw_far(gpu::RenderPass& pass) {
  if (far_index_count_ == 0) return;
  pass.set_pipeline(far_pipeline_);
  pass.set_bind_group(0, uniforms_group_);
  pass.set_bind_group(1, far_group_);
  pass.set_vertex_buffer(0, far_vertices_);
  pass.set_index_buffer(far_indices_, gpu::IndexFormat::Uint32);
  pass.draw_indexed(far_index_count_, 1, 0, 0);
  ++stats_.terrain_draws;
  stats_.far_blocks = far_blocks_;
}

void Renderer::render(const gpu::Device& device, const gpu::Queue& queue, const gpu::TextureView& target,
                      const Camera& camera) {
  stats_ = {};
  // From far a tile covers a few pixels: the far view draws it in one colour.
  const bool far = camera.zoom < FAR_ZOOM;
  const float sprite_scale = camera.zoom / SPRITE_ZOOM;
  const std::uint32_t r = camera.rotation & 3;
  const Mat4 view_proj = camera.view_proj(width_, height_);
  // The held changes were out of the kept picture's view: another view may show them.
  if (held_ && !(kept_key_ && !far && kept_key_->rotation == r && kept_key_->view.view_proj == view_proj &&
                 kept_key_->view.sprite_scale == sprite_scale && kept_key_->view.width == width_ &&
                 kept_key_->view.height == height_))
    take_held(device);
  update_terrain(queue);
  if (far) prepare_far(device, queue);
  Uniforms u;
  u.view_proj = view_proj;
  u.light = LIGHT;
  u.viewport = {static_cast<float>(width_), static_cast<float>(height_)};
  u.sprite_scale = sprite_scale;
  u.water_frame = water_frame;
  u.anim = anim;
  u.plain_target = gpu::is_srgb(format_) ? 0 : 1;
  u.map_width = static_cast<std::uint32_t>(scene_->mesh.width);
  if (written_uniforms_ != u) {
    queue.write_buffer(uniforms_, 0, std::as_bytes(std::span(&u, 1)));
    written_uniforms_ = u;
  }

  stats_.sprites =
      sprite_scale >= MIN_SPRITE_SCALE && scene_->assets &&
      !(scene_->sprites.instances.empty() && current_.vehicles.empty() && current_.smoke.empty());
  // The cells a rebuilt scene changed: its tiles, before and after, and the
  // static sprites that differ; none when the kept picture cannot be kept.
  scene_cells_.reset();
  if (const std::optional<TileBox> changed = std::exchange(scene_damage_, std::nullopt);
      changed && kept_key_ && !far && kept_key_->rotation == r) {
    const std::optional<Bounds> after = box_bounds(*changed);
    scene_cells_ = DamageGrid::of_size(width_, height_);
    for (const std::optional<Bounds>& b : {scene_damage_before_, after}) {
      if (!b) continue;
      float x0 = INF, x1 = -INF, y0 = INF, y1 = -INF;
      for (std::size_t k = 0; k < 8; ++k) {
        const auto [px, py] = to_pixels(u.view_proj, u.viewport,
                                        {(*b)[k & 1 ? 3 : 0], (*b)[k & 2 ? 4 : 1], (*b)[k & 4 ? 5 : 2]});
        x0 = std::fmin(x0, px);
        x1 = std::fmax(x1, px);
        y0 = std::fmin(y0, py);
        y1 = std::fmax(y1, py);
      }
      // A box of no tiles (its bounds never set) or of NaN marks every cell.
      scene_cells_->mark(x0, x1, y0, y1, 2, 1);
    }
    if (stats_.sprites && batches_[r] && batches_[r]->replace) {
      take_batch(device, queue, r);
      SpriteBatch& b = *batches_[r];
      // An atlas packed afresh moves every picture: the whole view is drawn.
      if (stats_.atlas_packed ||
          !mark_changed_sprites(*scene_cells_, u, *changed, b.sorted_before, b.sorted) ||
          !mark_changed_sprites(*scene_cells_, u, *changed, b.shadows_before, b.shadow_list))
        scene_cells_.reset();
    } else if (stats_.sprites != kept_key_->sprites) {
      scene_cells_.reset();
    }
    if (!scene_cells_) kept_key_.reset();
  }
  scene_damage_before_.reset();
  SpriteSet set;
  if (stats_.sprites) {
    take_batch(device, queue, r);
    batches_[r]->sorted_before.clear();
    batches_[r]->shadows_before.clear();
    set = select_sprites(device, queue, *batches_[r], u);
    gather_live(*batches_[r], set, r);
    upload_live(device, queue);
    stats_.live_instances = static_cast<std::uint32_t>(live_instances_.size());
  }

  gpu::CommandEncoder enc = device.create_command_encoder("map");
  // The kept picture is copied out whole: only into a target of its format
  // and size that takes copies.
  const gpu::Texture out = target.texture();
  if ((out.usage() & gpu::TextureUsage::CopyDst) != 0 && out.format() == format_ && out.width() == width_ &&
      out.height() == height_) {
    draw_kept(device, enc, u, far, r, set);
    enc.copy_texture_to_texture({kept_}, {out}, {width_, height_, 1});
  } else {
    draw_map(enc, target, {}, u, far, r, set);
    // The kept picture missed this frame's change of the scene.
    if (scene_cells_) kept_key_.reset();
  }
  queue.submit(enc.finish());
}

// One pass of the whole map into `target`, or, with `rects`, of the parts
// of it in them: each is cleared, and everything that meets it is drawn as
// the whole picture draws it, clipped to it. One pass for all parts lets
// the rasteriser work on them at once.
void Renderer::draw_map(gpu::CommandEncoder& enc, const gpu::TextureView& target,
                        std::span<const gpu::PixelRect> rects, const Uniforms& u, bool far,
                        std::uint32_t rotation, const SpriteSet& set) {
  const bool whole = rects.empty();
  const gpu::LoadOp load = whole ? gpu::LoadOp::Clear : gpu::LoadOp::Load;
  const gpu::Color clear = gpu::target_colour(MAP_CLEAR, format_);
  gpu::RenderPassDesc desc;
  desc.label = "map";
  desc.color_attachments = {{target, load, gpu::StoreOp::Store, clear}};
  desc.depth_attachment = gpu::DepthAttachment{depth_view_, load, gpu::StoreOp::Discard, 1.0F};
  gpu::RenderPass pass = enc.begin_render_pass(desc);
  if (!whole) pass.clear_rects(rects, clear, 1.0F);
  for (std::size_t k = 0; k < std::max<std::size_t>(rects.size(), 1); ++k) {
    std::optional<gpu::PixelRect> area;
    if (!whole) {
      area = rects[k];
      pass.set_scissor_rect(area->x, area->y, area->width, area->height);
    }
    if (far) {
      draw_far(pass);
    } else {
      pass.set_pipeline(terrain_pipeline_);
      pass.set_bind_group(0, uniforms_group_);
      pass.set_bind_group(1, textures_group_);
      draw_terrain(pass, area ? area_view_proj(u.view_proj, *area, width_, height_) : u.view_proj);
    }
    if (stats_.sprites) {
      draw_sprites(pass, *batches_[rotation], set);
      stats_.static_sprites += set.instance_count + set.shadow_count;
    }
  }
  pass.end();
}

// Into the kept picture: all of it after a change of view or scene, else
// only the cells the live sprites left or entered and, after a step of the
// animation, those of the animated tiles whose frame changed; of these, the
// ones without live sprites whose picture at the new frames is kept are
// copied back instead. A view moved by whole pixels moves the kept picture
// and draws the strips it uncovered besides.
void Renderer::draw_kept(const gpu::Device& device, gpu::CommandEncoder& enc, const Uniforms& u, bool far,
                         std::uint32_t rotation, const SpriteSet& set) {
  if (!kept_ || kept_.width() != width_ || kept_.height() != height_) {
    kept_ = device.create_texture(
        {"kept map", width_, height_, 1, 1, format_,
         gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst});
    kept_view_ = device.create_view(kept_);
    kept_key_.reset();
  }
  const FarFrames frames = far_frames(water_frame, anim);
  const FrameKey key{
      CullView{u.view_proj, u.sprite_scale, width_, height_, stats_.sprites ? batches_[rotation]->serial : 0},
      rotation, stats_.sprites, far ? std::optional(frames) : std::nullopt};
  // Live sprites are gathered only while sprites are drawn.
  live_ = stats_.sprites ? live_cells(live_instances_, u) : DamageGrid::of_size(width_, height_);
  // Sprites placed again for a rebuilt scene are a new batch, not a new view.
  FrameKey same = key;
  if (scene_cells_ && kept_key_) same.view.batch = kept_key_->view.batch;
  const bool new_view = kept_key_ != same;
  // The pictures of animated cells show the scene before.
  if (scene_cells_ && !new_view) phases_reset();
  const std::optional<std::array<std::int32_t, 2>> shift =
      new_view ? kept_shift(key) : std::optional<std::array<std::int32_t, 2>>{};
  if (shift) {
    // The cells of the moved picture: its animated tiles and the live
    // sprites it holds, where they now lie.
    see_chunks(u.view_proj);
    if (far)
      animated_ = DamageGrid::of_size(width_, height_);
    else
      find_animated(u);
    phases_reset();
    kept_live_ = live_cells(kept_live_instances_, u);
  }
  std::vector<gpu::PixelRect> rects;
  std::vector<PhaseCopy> restores;
  std::uint64_t restored = 0;
  bool whole = new_view && !shift;
  if (!whole) {
    std::uint8_t changed = 0;
    if (frames.water != kept_frames_.water) changed |= ANIMATED_OCEAN;
    if (frames.river != kept_frames_.river) changed |= ANIMATED_RIVER;
    if (frames.shore != kept_frames_.shore) changed |= ANIMATED_SHORE;
    // Live sprites drawn as before leave their cells alone.
    const std::uint8_t live =
        same_insts(live_instances_, kept_live_instances_) && live_positions_ == kept_live_positions_ ? 0 : 1;
    DamageGrid damage = live_;
    for (std::size_t c = 0; c < damage.cells.size(); ++c)
      damage.cells[c] = ((damage.cells[c] | kept_live_.cells[c]) & live) != 0 ||
                                (animated_.cells[c] & changed) != 0 ||
                                (scene_cells_ && scene_cells_->cells[c] != 0)
                            ? 1
                            : 0;
    restored = phase_restore(damage, frames, restores);
    const auto cells = static_cast<std::size_t>(std::ranges::count(damage.cells, 1));
    rects = damage.rects(1);
    if (shift) {
      rects = scroll_rects(*shift, rects);
      std::uint64_t pixels = 0;
      for (const gpu::PixelRect& a : rects) pixels += std::uint64_t{a.width} * a.height;
      whole = rects.size() > MAX_DAMAGE_RECTS ||
              100 * pixels > DAMAGE_SHARE_PERCENT * std::uint64_t{width_} * height_;
    } else {
      whole = rects.size() > MAX_DAMAGE_RECTS || 100 * cells > DAMAGE_SHARE_PERCENT * damage.cells.size();
    }
  }
  stats_.kept = !whole;
  stats_.scrolled = shift && !whole;
  if (whole) {
    draw_map(enc, kept_view_, {}, u, far, rotation, set);
    stats_.redrawn_rects = 1;
    stats_.redrawn_pixels = std::uint64_t{width_} * height_;
    kept_origin_ = u.view_proj;
    kept_scroll_ = {0, 0};
  } else {
    if (shift) scroll_kept(device, enc, *shift);
    for (const PhaseCopy& p : restores) enc.copy_texture_regions(phases_[p.phase].texture, kept_, p.regions);
    stats_.restored_pixels = restored;
    if (!rects.empty()) draw_map(enc, kept_view_, rects, u, far, rotation, set);
    for (const gpu::PixelRect& a : rects) stats_.redrawn_pixels += std::uint64_t{a.width} * a.height;
    stats_.redrawn_rects = static_cast<std::uint32_t>(rects.size());
  }
  if ((new_view && !shift) || (scene_cells_ && !whole)) {
    // After a part drawn for a rebuilt scene the tiles of the view are not
    // all marked seen: they are looked at again.
    if (!whole) see_chunks(u.view_proj);
    if (far)
      animated_ = DamageGrid::of_size(width_, height_);
    else
      find_animated(u);
    phases_reset();
  }
  // A moving view keeps no pictures of its animated cells: they are taken
  // once it stays.
  if (!stats_.scrolled) phase_capture(device, enc, frames);
  kept_key_ = key;
  kept_frames_ = frames;
  kept_live_instances_ = live_instances_;
  kept_live_positions_ = live_positions_;
  kept_live_ = std::move(live_);
}

// Which chunks of the terrain meet the view.
void Renderer::see_chunks(const Mat4& view_proj) {
  chunk_seen_.resize(chunk_bounds_.size());
  for (std::size_t c = 0; c < chunk_bounds_.size(); ++c)
    chunk_seen_[c] = box_outside_view(view_proj, chunk_bounds_[c]) ? 0 : 1;
}

std::optional<Bounds> Renderer::box_bounds(const TileBox& box) const {
  return bounds_of_tiles(*scene_, box);
}

// Marks the static sprites of two lists in drawing order that differ, both
// where they were and where they are: the instances on and next to the
// changed tiles. False when the lists differ anywhere else as well.
bool Renderer::mark_changed_sprites(DamageGrid& cells, const Uniforms& u, const TileBox& box,
                                    const std::vector<Inst>& before, const std::vector<Inst>& after) const {
  auto near = [&](const Inst& i) {
    const float x = i.pos[0], z = i.pos[2];
    return x >= float(box.col0) - 1 && x < float(box.col1) + 2 && z >= float(box.row0) - 1 &&
           z < float(box.row1) + 2;
  };
  auto mark = [&](const Inst& i) {
    const auto b = sprite_pixel_box(u.view_proj, u.viewport, u.sprite_scale, i);
    if (b)
      cells.mark((*b)[0], (*b)[1], (*b)[2], (*b)[3], SPRITE_SLACK + 1, 1);
    else
      cells.mark(NAN, NAN, NAN, NAN, 0, 1);
  };
  // The two lists walked side by side, the sprites near the tiles marked and
  // the others compared in turn.
  std::size_t a = 0, b = 0;
  for (;;) {
    for (; a < before.size() && near(before[a]); ++a) mark(before[a]);
    for (; b < after.size() && near(after[b]); ++b) mark(after[b]);
    if (a == before.size() || b == after.size()) break;
    if (!same_insts(std::span(&before[a], 1), std::span(&after[b], 1))) return false;
    ++a;
    ++b;
  }
  return a == before.size() && b == after.size();
}

DamageGrid Renderer::live_cells(const std::vector<Inst>& live, const Uniforms& u) const {
  DamageGrid g = DamageGrid::of_size(width_, height_);
  for (const Inst& i : live) {
    const bool finite = std::ranges::all_of(i.pos, [](float v) { return std::isfinite(v); }) &&
                        std::ranges::all_of(i.rect, [](float v) { return std::isfinite(v); });
    const auto b = sprite_pixel_box(u.view_proj, u.viewport, u.sprite_scale, i);
    if (!b || !finite)
      g.mark(NAN, NAN, NAN, NAN, 0, 1);
    else
      g.mark((*b)[0], (*b)[1], (*b)[2], (*b)[3], SPRITE_SLACK + 1, 1);
  }
  return g;
}

// How far, right and down, the kept picture moves to show a view that
// differs from its own only in where it puts the map, by whole pixels;
// none for any other change, or a move that leaves nothing of it on screen.
std::optional<std::array<std::int32_t, 2>> Renderer::kept_shift(const FrameKey& key) const {
  if (!kept_key_) return std::nullopt;
  FrameKey moved = key;
  for (std::size_t k = 12; k < 15; ++k) moved.view.view_proj[k] = kept_key_->view.view_proj[k];
  if (moved != *kept_key_ || !same_but_translation(kept_origin_, key.view.view_proj)) return std::nullopt;
  const auto [x, y] = pixel_offset(kept_origin_, key.view.view_proj, width_, height_);
  const double rx = std::round(x), ry = std::round(y);
  if (!(std::fabs(x - rx) <= SCROLL_SLACK && std::fabs(y - ry) <= SCROLL_SLACK)) return std::nullopt;
  const double sx = rx - kept_scroll_[0], sy = ry - kept_scroll_[1];
  if (!(std::fabs(sx) < width_ && std::fabs(sy) < height_)) return std::nullopt;
  return std::array<std::int32_t, 2>{static_cast<std::int32_t>(sx), static_cast<std::int32_t>(sy)};
}

// What a moved picture draws again: the band of rows and the band of
// columns it uncovered, and the damaged rectangles outside them, none of
// them overlapping (a sprite drawn twice over itself would blend twice).
std::vector<gpu::PixelRect> Renderer::scroll_rects(std::array<std::int32_t, 2> shift,
                                                   const std::vector<gpu::PixelRect>& damage) const {
  const auto [sx, sy] = shift;
  const auto ax = static_cast<std::uint32_t>(std::abs(sx)), ay = static_cast<std::uint32_t>(std::abs(sy));
  const std::uint32_t x0 = sx > 0 ? 0 : width_ - ax, x1 = sx > 0 ? ax : width_;
  const std::uint32_t y0 = sy > 0 ? 0 : height_ - ay, y1 = sy > 0 ? ay : height_;
  std::vector<gpu::PixelRect> out;
  if (ay > 0) out.push_back({0, y0, width_, ay});
  if (ax > 0) cut_away({x0, 0, ax, height_}, y0, y1, 0, 0, out);
  for (const gpu::PixelRect& r : damage) cut_away(r, y0, y1, x0, x1, out);
  return out;
}

// Moves the kept picture by `shift` pixels: into the spare texture, which
// then becomes the kept one. What it uncovers holds nothing usable.
void Renderer::scroll_kept(const gpu::Device& device, gpu::CommandEncoder& enc,
                           std::array<std::int32_t, 2> shift) {
  if (!spare_ || spare_.width() != width_ || spare_.height() != height_) {
    spare_ = device.create_texture(
        {"kept map", width_, height_, 1, 1, format_,
         gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst});
    spare_view_ = device.create_view(spare_);
  }
  const auto [sx, sy] = shift;
  if (sx == 0 && sy == 0) return;
  const gpu::TexelRegion r{
      static_cast<std::uint32_t>(std::max(-sx, 0)),      static_cast<std::uint32_t>(std::max(-sy, 0)),
      static_cast<std::uint32_t>(std::max(sx, 0)),       static_cast<std::uint32_t>(std::max(sy, 0)),
      width_ - static_cast<std::uint32_t>(std::abs(sx)), height_ - static_cast<std::uint32_t>(std::abs(sy))};
  enc.copy_texture_regions(kept_, spare_, std::span(&r, 1));
  std::swap(kept_, spare_);
  std::swap(kept_view_, spare_view_);
  kept_scroll_[0] += sx;
  kept_scroll_[1] += sy;
}

// ---------------------------------------------------------------- animation phases

namespace {

// The frames that change how cells of a look appear.
FarFrames frames_of_look(const FarFrames& f, std::uint8_t look) {
  return {(look & ANIMATED_OCEAN) != 0 ? f.water : 0, (look & ANIMATED_RIVER) != 0 ? f.river : 0,
          (look & ANIMATED_SHORE) != 0 ? f.shore : 0};
}

}  // namespace

// After a whole picture of a new view: no phase pictures, the animated cells
// sorted by look, each look with its share of the memory.
void Renderer::phases_reset() {
  phases_.clear();
  for (PhaseLook& l : looks_) l = {};
  for (std::uint32_t c = 0; c < animated_.cells.size(); ++c)
    if (animated_.cells[c] != 0) looks_[animated_.cells[c] & 7].cells.push_back(c);
  const auto shown = static_cast<std::uint64_t>(
      std::ranges::count_if(looks_, [](const PhaseLook& l) { return !l.cells.empty(); }));
  const std::uint32_t most = limits_.max_texture_dimension_2d / DAMAGE_CELL;
  for (PhaseLook& l : looks_) {
    if (l.cells.empty() || most == 0) continue;
    l.columns = static_cast<std::uint32_t>(std::min<std::size_t>(l.cells.size(), most));
    const std::size_t rows = (l.cells.size() + l.columns - 1) / l.columns;
    l.budget = rows <= most ? MAX_PHASE_BYTES / shown : 0;
  }
}

// The copies of the cells of a look marked in `take` from the kept picture
// to their places in a phase picture, neighbours joined.
std::vector<gpu::TexelRegion> Renderer::phase_regions(std::uint8_t look,
                                                      const std::vector<std::uint8_t>& take) const {
  const PhaseLook& l = looks_[look];
  std::vector<gpu::TexelRegion> out;
  for (std::size_t k = 0; k < l.cells.size(); ++k) {
    if (take[k] == 0) continue;
    const gpu::PixelRect r = animated_.cell_rect(l.cells[k]);
    const auto px = static_cast<std::uint32_t>(k % l.columns) * DAMAGE_CELL;
    const auto py = static_cast<std::uint32_t>(k / l.columns) * DAMAGE_CELL;
    if (!out.empty()) {
      gpu::TexelRegion& b = out.back();
      if (b.src_y == r.y && b.height == r.height && b.src_x + b.width == r.x && b.dst_y == py &&
          b.dst_x + b.width == px) {
        b.width += r.width;
        continue;
      }
    }
    out.push_back({r.x, r.y, px, py, r.width, r.height});
  }
  return out;
}

// Takes out of `damage` the cells without live sprites whose picture at
// these frames is kept, and lists their copies; gives the pixels restored.
std::uint64_t Renderer::phase_restore(DamageGrid& damage, const FarFrames& frames,
                                      std::vector<PhaseCopy>& copies) {
  std::uint64_t pixels = 0;
  for (std::size_t n = 0; n < phases_.size(); ++n) {
    const PhasePicture& p = phases_[n];
    if (p.frames != frames_of_look(frames, p.look)) continue;
    const std::vector<std::uint32_t>& cells = looks_[p.look].cells;
    std::vector<std::uint8_t> take(cells.size(), 0);
    bool any = false;
    for (std::size_t k = 0; k < cells.size(); ++k) {
      const std::uint32_t c = cells[k];
      if (damage.cells[c] == 0 || live_.cells[c] != 0 || p.held[k] == 0) continue;
      take[k] = 1;
      any = true;
      damage.cells[c] = 0;
      const gpu::PixelRect r = damage.cell_rect(c);
      pixels += std::uint64_t{r.width} * r.height;
    }
    if (!any) continue;
    std::vector<gpu::TexelRegion> regions = phase_regions(p.look, take);
    for (gpu::TexelRegion& r : regions) {
      std::swap(r.src_x, r.dst_x);
      std::swap(r.src_y, r.dst_y);
    }
    copies.push_back({n, std::move(regions)});
  }
  return pixels;
}

// Keeps the cells without live sprites of the picture just made, for its
// frames, where they are not kept yet and the look's memory allows.
void Renderer::phase_capture(const gpu::Device& device, gpu::CommandEncoder& enc, const FarFrames& frames) {
  for (std::uint8_t look = 1; look < looks_.size(); ++look) {
    PhaseLook& l = looks_[look];
    if (l.budget == 0) continue;
    const FarFrames f = frames_of_look(frames, look);
    auto it =
        std::ranges::find_if(phases_, [&](const PhasePicture& p) { return p.look == look && p.frames == f; });
    if (it == phases_.end()) {
      const std::uint32_t rows = static_cast<std::uint32_t>((l.cells.size() + l.columns - 1) / l.columns);
      const std::uint64_t bytes =
          std::uint64_t{l.columns} * rows * DAMAGE_CELL * DAMAGE_CELL * gpu::bytes_per_texel(format_);
      if (l.bytes + bytes > l.budget) continue;
      l.bytes += bytes;
      phases_.push_back(
          {look, f,
           device.create_texture({"animation phase", l.columns * DAMAGE_CELL, rows * DAMAGE_CELL, 1, 1,
                                  format_, gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst}),
           std::vector<std::uint8_t>(l.cells.size(), 0)});
      it = phases_.end() - 1;
    }
    std::vector<std::uint8_t> take(l.cells.size(), 0);
    bool any = false;
    for (std::size_t k = 0; k < l.cells.size(); ++k) {
      if (it->held[k] != 0 || live_.cells[l.cells[k]] != 0) continue;
      take[k] = it->held[k] = 1;
      any = true;
    }
    if (any) enc.copy_texture_regions(kept_, it->texture, phase_regions(look, take));
  }
}

std::uint64_t Renderer::phase_bytes() const {
  std::uint64_t n = 0;
  for (const PhaseLook& l : looks_) n += l.bytes;
  return n;
}

// The cells each animated tile of the view meets, after a whole picture
// was drawn (its chunks seen).
void Renderer::find_animated(const Uniforms& u) {
  animated_ = DamageGrid::of_size(width_, height_);
  const TerrainMesh& mesh = scene_->mesh;
  const Mat4& m = u.view_proj;
  for (std::uint64_t c = 0; c < chunk_seen_.size(); ++c) {
    if (chunk_seen_[c] == 0) continue;
    for_chunk_tiles(c, [&](std::uint64_t first) {
      std::uint8_t bits = 0;
      std::array<std::array<float, 2>, VERTICES_PER_TILE> corners{};
      for (std::uint64_t v = first; v < first + VERTICES_PER_TILE; ++v) {
        bits |= animated_looks(mesh.vertices[v]);
        corners[v - first] = to_pixels(m, u.viewport, vertex_position(mesh, v));
      }
      if (bits == 0) return;
      // However the tile's two triangles split it, they lie within the
      // four triangles of three of its corners.
      for (std::size_t skip = 0; skip < VERTICES_PER_TILE; ++skip) {
        std::array<std::array<float, 2>, 3> t{};
        for (std::size_t k = 0, n = 0; k < VERTICES_PER_TILE; ++k)
          if (k != skip) t[n++] = corners[k];
        animated_.mark_triangle(t, 1, bits);
      }
    });
  }
}

// ---------------------------------------------------------------- damage grid

DamageGrid DamageGrid::of_size(std::uint32_t width, std::uint32_t height) {
  DamageGrid g;
  g.width = width;
  g.height = height;
  g.across = (width + DAMAGE_CELL - 1) / DAMAGE_CELL;
  g.down = (height + DAMAGE_CELL - 1) / DAMAGE_CELL;
  g.cells.assign(std::size_t{g.across} * g.down, 0);
  return g;
}

// The first and last column and row of the cells a box of pixels (y up)
// meets, none when it misses the screen.
std::optional<std::array<std::uint32_t, 4>> DamageGrid::cells_of(float x0, float x1, float y0,
                                                                 float y1) const {
  // Rows from the top: the screen's y runs up.
  const float top = static_cast<float>(height) - y1, bottom = static_cast<float>(height) - y0;
  if (across == 0 || down == 0 || x1 < 0 || bottom < 0 || x0 >= static_cast<float>(width) ||
      top >= static_cast<float>(height))
    return std::nullopt;
  auto cell = [](float v, std::uint32_t count) {
    return static_cast<std::uint32_t>(std::clamp(v / float(DAMAGE_CELL), 0.0F, float(count - 1)));
  };
  return std::array<std::uint32_t, 4>{cell(x0, across), cell(x1, across), cell(top, down),
                                      cell(bottom, down)};
}

// The cells of a box widened by `slack`; a box that is not finite marks
// every cell with `bits` and gives none.
std::optional<std::array<std::uint32_t, 4>> DamageGrid::cells_or_all(float x0, float x1, float y0, float y1,
                                                                     float slack, std::uint8_t bits) {
  if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) {
    for (std::uint8_t& c : cells) c |= bits;
    return std::nullopt;
  }
  return cells_of(x0 - slack, x1 + slack, y0 - slack, y1 + slack);
}

void DamageGrid::mark(float x0, float x1, float y0, float y1, float slack, std::uint8_t bits) {
  const auto range = cells_or_all(x0, x1, y0, y1, slack, bits);
  if (!range) return;
  const auto [c0, c1, r0, r1] = *range;
  for (std::uint32_t r = r0; r <= r1; ++r)
    for (std::uint32_t c = c0; c <= c1; ++c) cells[std::size_t{r} * across + c] |= bits;
}

// Only the cells of the triangle's box that no edge of the triangle
// separates from it.
void DamageGrid::mark_triangle(const std::array<std::array<float, 2>, 3>& p, float slack, std::uint8_t bits) {
  const float x0 = std::min({p[0][0], p[1][0], p[2][0]}), x1 = std::max({p[0][0], p[1][0], p[2][0]});
  const float y0 = std::min({p[0][1], p[1][1], p[2][1]}), y1 = std::max({p[0][1], p[1][1], p[2][1]});
  const auto range = cells_or_all(x0, x1, y0, y1, slack, bits);
  if (!range) return;
  const auto [c0, c1, r0, r1] = *range;
  for (std::uint32_t r = r0; r <= r1; ++r)
    for (std::uint32_t c = c0; c <= c1; ++c) {
      const float left = float(c * DAMAGE_CELL) - slack, right = float((c + 1) * DAMAGE_CELL) + slack;
      const float low = float(height) - float((r + 1) * DAMAGE_CELL) - slack;
      const float high = float(height) - float(r * DAMAGE_CELL) + slack;
      bool apart = false;
      for (std::size_t e = 0; e < 3 && !apart; ++e) {
        const auto& a = p[e];
        const auto& b = p[(e + 1) % 3];
        const auto& o = p[(e + 2) % 3];
        const float nx = a[1] - b[1], ny = b[0] - a[0];
        const float edge = nx * a[0] + ny * a[1], other = nx * o[0] + ny * o[1];
        // The cell's corner farthest towards the triangle's side of the edge.
        const float reach_hi = std::max(nx * left, nx * right) + std::max(ny * low, ny * high);
        const float reach_lo = std::min(nx * left, nx * right) + std::min(ny * low, ny * high);
        apart = other >= edge ? reach_hi < edge : reach_lo > edge;
      }
      if (!apart) cells[std::size_t{r} * across + c] |= bits;
    }
}

gpu::PixelRect DamageGrid::cell_rect(std::size_t cell) const {
  const auto x = static_cast<std::uint32_t>(cell % across) * DAMAGE_CELL;
  const auto y = static_cast<std::uint32_t>(cell / across) * DAMAGE_CELL;
  return {x, y, std::min(DAMAGE_CELL, width - x), std::min(DAMAGE_CELL, height - y)};
}

// Runs of marked cells along each row, joined with the same run of the rows
// below.
std::vector<gpu::PixelRect> DamageGrid::rects(std::uint8_t bits) const {
  struct Run {
    std::uint32_t c0, c1, r0, r1;
  };
  std::vector<Run> done, open, next;
  for (std::uint32_t r = 0; r < down; ++r) {
    next.clear();
    for (std::uint32_t c = 0; c < across;) {
      if ((cells[std::size_t{r} * across + c] & bits) == 0) {
        ++c;
        continue;
      }
      std::uint32_t e = c;
      while (e + 1 < across && (cells[std::size_t{r} * across + e + 1] & bits) != 0) ++e;
      auto same = std::ranges::find_if(open, [&](const Run& o) { return o.c0 == c && o.c1 == e; });
      if (same != open.end()) {
        next.push_back({c, e, same->r0, r});
        open.erase(same);
      } else {
        next.push_back({c, e, r, r});
      }
      c = e + 1;
    }
    done.insert(done.end(), open.begin(), open.end());
    open.swap(next);
  }
  done.insert(done.end(), open.begin(), open.end());
  std::vector<gpu::PixelRect> out;
  for (const Run& k : done) {
    const std::uint32_t x = k.c0 * DAMAGE_CELL, y = k.r0 * DAMAGE_CELL;
    out.push_back({x, y, std::min((k.c1 + 1) * DAMAGE_CELL, width) - x,
                   std::min((k.r1 + 1) * DAMAGE_CELL, height) - y});
  }
  return out;
}

}  // namespace kelvo::render
