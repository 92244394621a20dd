#pragma once
// A small GPU API in the WebGPU model: instance, adapter, device and queue;
// buffers, textures, samplers, bind groups and render pipelines; command
// encoders with render passes and copies; a window surface. Everything above
// this folder draws through it and never sees the graphics driver's API.
//
// Conventions callers can rely on: clip space has y pointing up and depth
// from 0 to 1; the first texel row of a texture is its top row; every buffer
// and texture starts out all zero; writes through the queue apply before the
// commands of the next submission. Handles are reference counted: an object
// lives while a handle or a submitted command that uses it still needs it.
// Misuse of the API (a bad descriptor, a size out of range) is a programming
// error and stops the program; failures the caller can meet at run time
// (no adapter, a lost device, a surface that went away) are error values.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct SDL_Window;

namespace kelvo::gpu {

struct GpuError {
  std::string message;       // what failed, e.g. "cannot create the GPU device"
  std::string cause;         // the reason the layer or driver gave; may be empty
  std::string text() const;  // message, then ": " and the cause when there is one
};

template <class T>
using Result = std::expected<T, GpuError>;

// ---------------------------------------------------------------- enums

enum class TextureFormat : std::uint8_t {
  R8Unorm,
  Rgba8Unorm,
  Rgba8UnormSrgb,
  Bgra8Unorm,
  Bgra8UnormSrgb,
  Depth32Float,
};
bool is_srgb(TextureFormat f);
TextureFormat without_srgb(TextureFormat f);
std::uint32_t bytes_per_texel(TextureFormat f);

namespace BufferUsage {
enum : std::uint32_t {
  Vertex = 1u << 0,
  Index = 1u << 1,
  Uniform = 1u << 2,
  CopySrc = 1u << 3,
  CopyDst = 1u << 4,
  MapRead = 1u << 5,
};
}

namespace TextureUsage {
enum : std::uint32_t {
  CopySrc = 1u << 0,
  CopyDst = 1u << 1,
  Sampled = 1u << 2,
  RenderAttachment = 1u << 3,
};
}

namespace ShaderStage {
enum : std::uint32_t {
  Vertex = 1u << 0,
  Fragment = 1u << 1,
};
}

enum class ViewDimension : std::uint8_t { Default, D2, D2Array };
enum class AddressMode : std::uint8_t { ClampToEdge, Repeat, MirrorRepeat };
enum class FilterMode : std::uint8_t { Nearest, Linear };
enum class CompareFunction : std::uint8_t {
  Never,
  Less,
  Equal,
  LessEqual,
  Greater,
  NotEqual,
  GreaterEqual,
  Always
};
enum class PrimitiveTopology : std::uint8_t { TriangleList, TriangleStrip };
enum class FrontFace : std::uint8_t { Ccw, Cw };
enum class CullMode : std::uint8_t { None, Front, Back };
enum class VertexStepMode : std::uint8_t { Vertex, Instance };
enum class VertexFormat : std::uint8_t {
  Float32,
  Float32x2,
  Float32x3,
  Float32x4,
  Uint32,
  Uint32x2,
  Uint32x3,
  Uint32x4,
  Unorm8x4,
};
enum class IndexFormat : std::uint8_t { Uint16, Uint32 };
enum class BlendFactor : std::uint8_t {
  Zero,
  One,
  Src,
  OneMinusSrc,
  SrcAlpha,
  OneMinusSrcAlpha,
  Dst,
  OneMinusDst,
  DstAlpha,
  OneMinusDstAlpha,
};
enum class BlendOperation : std::uint8_t { Add, Subtract, ReverseSubtract, Min, Max };
enum class LoadOp : std::uint8_t { Clear, Load };
enum class StoreOp : std::uint8_t { Store, Discard };
enum class PresentMode : std::uint8_t { Fifo, FifoRelaxed, Immediate, Mailbox, AutoVsync, AutoNoVsync };

// ---------------------------------------------------------------- handles
// Each handle is a shared reference to the layer's object; a default
// constructed handle is empty.

namespace detail {
struct InstanceImpl;
struct AdapterImpl;
struct DeviceImpl;
struct DeviceRoot;
struct BufferImpl;
struct TextureImpl;
struct TextureViewImpl;
struct SamplerImpl;
struct BindGroupLayoutImpl;
struct BindGroupImpl;
struct PipelineLayoutImpl;
struct ShaderModuleImpl;
struct RenderPipelineImpl;
struct EncoderImpl;
struct SurfaceImpl;
struct SurfaceTextureImpl;
}  // namespace detail

template <class Impl>
struct Handle {
  std::shared_ptr<Impl> impl;
  explicit operator bool() const { return impl != nullptr; }
  bool operator==(const Handle&) const = default;
};

struct Buffer : Handle<detail::BufferImpl> {
  std::uint64_t size() const;
  std::uint32_t usage() const;
};

// The bytes of a buffer mapped for reading; the buffer is unmapped when the
// mapping is dropped.
class ReadMapping {
 public:
  ReadMapping() = default;
  ReadMapping(Buffer buffer, std::span<const std::byte> bytes);
  ReadMapping(ReadMapping&&) noexcept;
  ReadMapping& operator=(ReadMapping&&) noexcept;
  ~ReadMapping();
  std::span<const std::byte> bytes() const { return bytes_; }

 private:
  Buffer buffer_;
  std::span<const std::byte> bytes_;
};

struct Texture : Handle<detail::TextureImpl> {
  std::uint32_t width() const;
  std::uint32_t height() const;
  std::uint32_t layers() const;
  std::uint32_t mip_levels() const;
  TextureFormat format() const;
  std::uint32_t usage() const;  // TextureUsage bits
};
struct TextureView : Handle<detail::TextureViewImpl> {
  Texture texture() const;
};
struct Sampler : Handle<detail::SamplerImpl> {};
struct BindGroupLayout : Handle<detail::BindGroupLayoutImpl> {};
struct BindGroup : Handle<detail::BindGroupImpl> {};
struct PipelineLayout : Handle<detail::PipelineLayoutImpl> {};
struct ShaderModule : Handle<detail::ShaderModuleImpl> {};
struct RenderPipeline : Handle<detail::RenderPipelineImpl> {};
struct CommandBuffer : Handle<detail::EncoderImpl> {};

// ---------------------------------------------------------------- descriptors

struct BufferDesc {
  std::string label;
  std::uint64_t size = 0;
  std::uint32_t usage = 0;  // BufferUsage bits
};

struct TextureDesc {
  std::string label;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t layers = 1;
  std::uint32_t mip_levels = 1;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::uint32_t usage = 0;  // TextureUsage bits
};

struct TextureViewDesc {
  ViewDimension dimension = ViewDimension::Default;  // Default: 2-D for one layer, else 2-D array
  std::uint32_t base_mip = 0;
  std::uint32_t mip_count = 0;  // 0: all remaining levels
  std::uint32_t base_layer = 0;
  std::uint32_t layer_count = 0;  // 0: all remaining layers
};

struct SamplerDesc {
  std::string label;
  AddressMode address_u = AddressMode::ClampToEdge;
  AddressMode address_v = AddressMode::ClampToEdge;
  AddressMode address_w = AddressMode::ClampToEdge;
  FilterMode mag_filter = FilterMode::Nearest;
  FilterMode min_filter = FilterMode::Nearest;
  FilterMode mipmap_filter = FilterMode::Nearest;
  float lod_min = 0.0f;
  float lod_max = 32.0f;
  std::uint16_t max_anisotropy = 1;
};

enum class BindingType : std::uint8_t { UniformBuffer, SampledTexture, Sampler };

struct BindGroupLayoutEntry {
  std::uint32_t binding = 0;
  std::uint32_t visibility = 0;  // ShaderStage bits
  BindingType type = BindingType::UniformBuffer;
  ViewDimension view_dimension = ViewDimension::D2;  // for textures
};

struct BindGroupLayoutDesc {
  std::string label;
  std::vector<BindGroupLayoutEntry> entries;
};

struct BindGroupEntry {
  std::uint32_t binding = 0;
  Buffer buffer;  // uniform buffer ...
  std::uint64_t offset = 0;
  std::uint64_t size = 0;  // ... 0: to the end of the buffer
  TextureView view;        // or a texture view
  Sampler sampler;         // or a sampler
};

inline BindGroupEntry bind_buffer(std::uint32_t binding, Buffer buffer, std::uint64_t offset = 0,
                                  std::uint64_t size = 0) {
  BindGroupEntry e;
  e.binding = binding;
  e.buffer = std::move(buffer);
  e.offset = offset;
  e.size = size;
  return e;
}
inline BindGroupEntry bind_view(std::uint32_t binding, TextureView view) {
  BindGroupEntry e;
  e.binding = binding;
  e.view = std::move(view);
  return e;
}
inline BindGroupEntry bind_sampler(std::uint32_t binding, Sampler sampler) {
  BindGroupEntry e;
  e.binding = binding;
  e.sampler = std::move(sampler);
  return e;
}

struct BindGroupDesc {
  std::string label;
  BindGroupLayout layout;
  std::vector<BindGroupEntry> entries;
};

struct PipelineLayoutDesc {
  std::string label;
  std::vector<BindGroupLayout> bind_group_layouts;
};

// One stage of a shader module: SPIR-V words whose entry point carries the
// name the pipeline asks for (`vs_main`, `fs_main`).
struct ShaderStageCode {
  std::uint32_t stage = 0;  // ShaderStage bit
  std::string entry_point;
  std::span<const std::uint32_t> spirv;
};

struct ShaderModuleDesc {
  std::string label;
  std::vector<ShaderStageCode> stages;
};

// A module of one vertex stage (entry vs_main) and one fragment stage
// (entry fs_main), as the build's shader compiler emits them.
inline ShaderModuleDesc shader_module_desc(std::string label, std::span<const std::uint32_t> vertex,
                                           std::span<const std::uint32_t> fragment) {
  return {std::move(label),
          {{ShaderStage::Vertex, "vs_main", vertex}, {ShaderStage::Fragment, "fs_main", fragment}}};
}

struct VertexAttribute {
  VertexFormat format = VertexFormat::Float32;
  std::uint64_t offset = 0;
  std::uint32_t location = 0;
};

struct VertexBufferLayout {
  std::uint64_t stride = 0;
  VertexStepMode step_mode = VertexStepMode::Vertex;
  std::vector<VertexAttribute> attributes;
};

struct BlendComponent {
  BlendFactor src = BlendFactor::One;
  BlendFactor dst = BlendFactor::Zero;
  BlendOperation op = BlendOperation::Add;
};

struct BlendState {
  BlendComponent color;
  BlendComponent alpha;
};
// src x 1 + dst x (1 - src alpha), for colour and alpha alike.
inline constexpr BlendState PREMULTIPLIED_ALPHA_BLEND{
    {BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add},
    {BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add}};

struct ColorTargetState {
  TextureFormat format = TextureFormat::Rgba8UnormSrgb;
  std::optional<BlendState> blend;
  std::uint32_t write_mask = 0xF;  // r, g, b, a bits
};

struct DepthStencilState {
  TextureFormat format = TextureFormat::Depth32Float;
  bool depth_write = false;
  CompareFunction depth_compare = CompareFunction::Always;
};

struct RenderPipelineDesc {
  std::string label;
  PipelineLayout layout;
  ShaderModule vertex_module;
  std::string vertex_entry = "vs_main";
  std::vector<VertexBufferLayout> buffers;
  PrimitiveTopology topology = PrimitiveTopology::TriangleList;
  FrontFace front_face = FrontFace::Ccw;
  CullMode cull_mode = CullMode::None;
  std::optional<DepthStencilState> depth_stencil;
  ShaderModule fragment_module;
  std::string fragment_entry = "fs_main";
  std::vector<ColorTargetState> targets;
};

struct Color {
  double r = 0, g = 0, b = 0, a = 0;
};

// A colour given in linear terms as the target must receive it: as is for
// an sRGB target, which encodes on store; sRGB-encoded for any other.
Color target_colour(Color linear, TextureFormat target);

struct ColorAttachment {
  TextureView view;
  LoadOp load = LoadOp::Clear;
  StoreOp store = StoreOp::Store;
  Color clear_value;
};

struct DepthAttachment {
  TextureView view;
  LoadOp load = LoadOp::Clear;
  StoreOp store = StoreOp::Discard;
  float clear_value = 1.0f;
};

// A rectangle of pixels, rows counted from the top.
struct PixelRect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelRect&) const = default;
};

struct RenderPassDesc {
  std::string label;
  std::vector<ColorAttachment> color_attachments;
  std::optional<DepthAttachment> depth_attachment;
  // The pixels the pass may change: clears touch only these, and drawing
  // is clipped to them. None: the whole attachment.
  std::optional<PixelRect> area;
};

struct TexelCopyTexture {
  Texture texture;
  std::uint32_t mip_level = 0;
  std::uint32_t x = 0, y = 0;
  std::uint32_t layer = 0;  // first array layer
};

struct TexelCopyLayout {
  std::uint64_t offset = 0;
  std::uint32_t bytes_per_row = 0;   // 0: tightly packed
  std::uint32_t rows_per_image = 0;  // 0: tightly packed
};

struct Extent {
  std::uint32_t width = 1, height = 1, layers = 1;
};

// A rectangle of texels of a texture's first level and layer, and where it
// goes in another.
struct TexelRegion {
  std::uint32_t src_x = 0, src_y = 0, dst_x = 0, dst_y = 0, width = 0, height = 0;
};

// ---------------------------------------------------------------- commands

class RenderPass {
 public:
  RenderPass(RenderPass&&) noexcept;
  RenderPass& operator=(RenderPass&&) = delete;
  ~RenderPass();  // ends the pass when end() was not called

  void set_pipeline(const RenderPipeline& pipeline);
  void set_bind_group(std::uint32_t index, const BindGroup& group);
  void set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset = 0);
  void set_index_buffer(const Buffer& buffer, IndexFormat format, std::uint64_t offset = 0);
  void set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
  // Sets the pixels in `rects` of the first colour attachment to `colour`
  // and of the depth attachment to `depth`, whichever are given.
  void clear_rects(std::span<const PixelRect> rects, std::optional<Color> colour, std::optional<float> depth);
  void draw(std::uint32_t vertex_count, std::uint32_t instance_count = 1, std::uint32_t first_vertex = 0,
            std::uint32_t first_instance = 0);
  void draw_indexed(std::uint32_t index_count, std::uint32_t instance_count = 1,
                    std::uint32_t first_index = 0, std::int32_t base_vertex = 0,
                    std::uint32_t first_instance = 0);
  void end();

 private:
  friend class CommandEncoder;
  explicit RenderPass(std::shared_ptr<detail::EncoderImpl> enc);
  std::shared_ptr<detail::EncoderImpl> enc_;
};

class CommandEncoder {
 public:
  CommandEncoder(CommandEncoder&&) noexcept = default;
  ~CommandEncoder();

  RenderPass begin_render_pass(const RenderPassDesc& desc);
  void copy_texture_to_buffer(const TexelCopyTexture& src, const Buffer& dst, const TexelCopyLayout& layout,
                              Extent extent);
  void copy_buffer_to_buffer(const Buffer& src, std::uint64_t src_offset, const Buffer& dst,
                             std::uint64_t dst_offset, std::uint64_t size);
  // Texels as they are, between two textures of one format.
  void copy_texture_to_texture(const TexelCopyTexture& src, const TexelCopyTexture& dst, Extent extent);
  // Many rectangles between two textures of one format in one copy: they
  // wait for earlier work once, not once each.
  void copy_texture_regions(const Texture& src, const Texture& dst, std::span<const TexelRegion> regions);
  CommandBuffer finish();

 private:
  friend struct Device;
  explicit CommandEncoder(std::shared_ptr<detail::EncoderImpl> enc) : enc_(std::move(enc)) {}
  std::shared_ptr<detail::EncoderImpl> enc_;
};

// ---------------------------------------------------------------- device

// Limits the device guarantees to its users: the web standard's defaults.
struct Limits {
  std::uint32_t max_texture_dimension_2d = 8192;
  std::uint32_t max_texture_array_layers = 256;
  std::uint32_t max_bind_groups = 4;
  std::uint32_t max_vertex_buffers = 8;
  std::uint32_t max_vertex_attributes = 16;
  std::uint32_t max_vertex_buffer_array_stride = 2048;
  std::uint64_t max_buffer_size = 268435456;
  std::uint32_t max_uniform_buffer_binding_size = 65536;
  std::uint32_t max_color_attachments = 8;
};

struct Queue;

struct Device : Handle<detail::DeviceRoot> {
  Limits limits() const;

  Buffer create_buffer(const BufferDesc& desc) const;
  // A buffer holding `contents`, padded with zeros to desc.size (which may
  // be 0 for exactly the contents' size).
  Buffer create_buffer_init(const BufferDesc& desc, std::span<const std::byte> contents) const;
  Texture create_texture(const TextureDesc& desc) const;
  TextureView create_view(const Texture& texture, const TextureViewDesc& desc = {}) const;
  Sampler create_sampler(const SamplerDesc& desc) const;
  BindGroupLayout create_bind_group_layout(const BindGroupLayoutDesc& desc) const;
  BindGroup create_bind_group(const BindGroupDesc& desc) const;
  PipelineLayout create_pipeline_layout(const PipelineLayoutDesc& desc) const;
  ShaderModule create_shader_module(const ShaderModuleDesc& desc) const;
  RenderPipeline create_render_pipeline(const RenderPipelineDesc& desc) const;
  CommandEncoder create_command_encoder(std::string_view label = {}) const;

  // Releases the objects of finished submissions; with `wait`, first blocks
  // (without a time-out) until all submitted work is done.
  Result<void> poll(bool wait) const;

  // Maps a buffer with BufferUsage::MapRead for reading, after all work
  // submitted so far is done.
  Result<ReadMapping> map_read(const Buffer& buffer) const;

  // The file of the shared library the device's calls go to, as it was
  // loaded (a layer's when a layer is on); empty when it cannot be told.
  std::string driver_library() const;
};

struct Queue : Handle<detail::DeviceRoot> {
  void write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::byte> bytes) const;
  void write_texture(const TexelCopyTexture& dst, std::span<const std::byte> bytes,
                     const TexelCopyLayout& layout, Extent extent) const;
  void submit(std::span<const CommandBuffer> buffers) const;
  void submit(const CommandBuffer& buffer) const { submit(std::span(&buffer, 1)); }
};

struct DeviceAndQueue {
  Device device;
  Queue queue;
};

struct AdapterInfo {
  std::string name;
  bool software = false;
};

struct Adapter : Handle<detail::AdapterImpl> {
  AdapterInfo info() const;
  // A device with no optional features and the default limits; fails with
  // "cannot create the GPU device" and the driver's reason.
  Result<DeviceAndQueue> request_device() const;
};

struct Surface;

struct InstanceDesc {
  // Check every call with the driver's validation layer when it is
  // installed; each message goes to on_message (or to the error stream).
  bool validation = false;
  std::function<void(std::string_view)> on_message;
  // Make the instance able to create window surfaces.
  bool window_surfaces = false;
  // When not empty, the loader reads this driver manifest alone (as with
  // VK_DRIVER_FILES) while the instance is created, instead of every
  // installed driver. The caller checks the path: it names a library to load.
  std::string driver_manifest{};
};

struct Instance : Handle<detail::InstanceImpl> {
  static Result<Instance> create(const InstanceDesc& desc = {});
  // An adapter, preferring a hardware device; with a surface, one that can
  // present to it. Fails with "no suitable GPU adapter" and the reason.
  Result<Adapter> request_adapter(const Surface* compatible_surface = nullptr) const;
  Result<Surface> create_surface(SDL_Window* window) const;
  bool validation_enabled() const;
};

// ---------------------------------------------------------------- surface

struct SurfaceCapabilities {
  std::vector<TextureFormat> formats;
  std::vector<PresentMode> present_modes;
};

struct SurfaceConfig {
  TextureFormat format = TextureFormat::Bgra8UnormSrgb;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PresentMode present_mode = PresentMode::Fifo;
  std::uint32_t max_frame_latency = 2;
};

enum class AcquireStatus : std::uint8_t { Success, Suboptimal, Timeout, Outdated, Lost, Occluded };

class SurfaceTexture {
 public:
  SurfaceTexture() = default;
  explicit SurfaceTexture(std::shared_ptr<detail::SurfaceTextureImpl> impl) : impl_(std::move(impl)) {}
  Texture texture() const;
  // Hands the texture to the window; the frame's drawing must be submitted.
  void present();

 private:
  std::shared_ptr<detail::SurfaceTextureImpl> impl_;
};

struct AcquiredTexture {
  AcquireStatus status = AcquireStatus::Timeout;
  SurfaceTexture texture;  // present for Success and Suboptimal
};

struct Surface : Handle<detail::SurfaceImpl> {
  SurfaceCapabilities capabilities(const Adapter& adapter) const;
  // (Re)creates the swap chain; the device must be the one drawing to it.
  Result<void> configure(const Device& device, const SurfaceConfig& config) const;
  Result<AcquiredTexture> get_current_texture() const;
};

}  // namespace kelvo::gpu
