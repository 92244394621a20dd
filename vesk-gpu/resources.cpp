// Buffers, textures, views, samplers, bind groups, shader modules and
// pipelines, and the queue's writes into buffers and textures.

#include "vesk-gpu/internal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace kelvo::gpu {

using namespace detail;

namespace detail {

// Moves the whole image, with its mips and layers together, because a texture has one resting
// layout and not one per subresource. Equal layouts record nothing, so the call then orders no
// memory accesses either.
void transition(VkCommandBuffer cb, const TextureImpl& tex, VkImageLayout from, VkImageLayout to) {
  if (from == to) return;
  auto b = vk_struct<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
  b.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  b.oldLayout = from;
  b.newLayout = to;
  b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = tex.image;
  b.subresourceRange = {tex.aspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
  // Callers pass only layouts, not the stages that used the image before or will use it next, so
  // the barrier waits for all earlier commands and holds back all later ones.
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                       nullptr, 0, nullptr, 1, &b);
}

VkImageLayout current_layout(const TextureImpl& tex) {
  // UNDEFINED as the old layout lets the driver drop the previous contents, so it is reported only
  // while the flag says there is nothing to keep. After that the image is expected in its resting
  // layout between uses.
  return tex.undefined_contents ? VK_IMAGE_LAYOUT_UNDEFINED : tex.resting;
}

VkImageLayout attachment_layout(const TextureImpl& tex) {
  return tex.desc.format == TextureFormat::Depth32Float ? VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL
                                                        : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
}

// Clearing the flag here makes later current_layout calls report the resting layout. Without it
// the next transition would start from UNDEFINED and could discard what was just written.
void to_rest(VkCommandBuffer cb, TextureImpl& tex, VkImageLayout from) {
  transition(cb, tex, from, tex.resting);
  tex.undefined_contents = false;
}

// Checks a copy between a buffer and a texture and builds the driver's region for it. `*end`
// receives the buffer offset just past the last texel, and is left untouched for an empty copy.
// The last row counts without its padding: 10x4 texels of 4 bytes in 2 layers, with 256-byte rows,
// 4 rows per image and offset 0, end at 256*4*1 + 256*3 + 40 = 1832.
std::optional<VkBufferImageCopy> texel_copy_region(const TexelCopyTexture& at, const TexelCopyLayout& layout,
                                                   Extent extent, std::uint64_t* end) {
  const TextureImpl& t = *at.texture.impl;
  const TextureDesc& d = t.desc;
  check(d.format != TextureFormat::Depth32Float, "depth texture \"{}\" cannot be copied", d.label);
  check(at.mip_level < d.mip_levels, "copy at a missing mip level of texture \"{}\"", d.label);
  // Each level halves the size and rounds down, but no side goes below one texel: a width of 20 is
  // 2 at level 3, and at level 5 the shift gives 0, so 1 is used.
  std::uint32_t mw = std::max(d.width >> at.mip_level, 1u), mh = std::max(d.height >> at.mip_level, 1u);
  // The sums are done in 64 bits because a 32-bit one could wrap: x = 0xFFFFFFFF with width 1
  // would come out as 0 and pass.
  check(std::uint64_t{at.x} + extent.width <= mw && std::uint64_t{at.y} + extent.height <= mh &&
            std::uint64_t{at.layer} + extent.layers <= d.layers,
        "copy outside texture \"{}\"", d.label);
  // Comes after the range checks, so an empty copy still has to lie inside the texture. The early
  // return also keeps the `- 1` terms of the end computation from wrapping.
  if (extent.width == 0 || extent.height == 0 || extent.layers == 0) return std::nullopt;
  std::uint32_t bpt = bytes_per_texel(d.format);
  // Zero in the layout means tightly packed: 10 texels of 4 bytes give rows of 40 bytes, and an
  // image has as many rows as the copy is high.
  std::uint32_t row = layout.bytes_per_row ? layout.bytes_per_row : extent.width * bpt;
  std::uint32_t rows = layout.rows_per_image ? layout.rows_per_image : extent.height;
  // The driver takes the row length in texels, not bytes, so a row has to be a whole number of
  // them: 256 bytes at 4 per texel become 64. A shorter row or image than the extent would make
  // rows or layers overlap in the buffer.
  check(row >= extent.width * bpt && row % bpt == 0 && rows >= extent.height, "bad texel copy layout");
  *end = layout.offset + std::uint64_t{row} * rows * (extent.layers - 1) +
         std::uint64_t{row} * (extent.height - 1) + std::uint64_t{extent.width} * bpt;
  VkBufferImageCopy region{};
  region.bufferOffset = layout.offset;
  region.bufferRowLength = row / bpt;
  region.bufferImageHeight = rows;
  // Array layers are counted here, while the depth of the image extent stays 1 because these are
  // 2-D images.
  region.imageSubresource = {t.aspect, at.mip_level, at.layer, extent.layers};
  region.imageOffset = {static_cast<std::int32_t>(at.x), static_cast<std::int32_t>(at.y), 0};
  region.imageExtent = {extent.width, extent.height, 1};
  return region;
}

// The buffer goes before its memory, so the range cannot be handed to another resource while this
// buffer is still bound to it. Either may be missing when creation stopped halfway: the handle is
// tested here, and the allocator ignores an empty allocation.
BufferImpl::~BufferImpl() {
  if (buffer) vkDestroyBuffer(dev->device, buffer, nullptr);
  dev->memory->free(mem);
}

TextureImpl::~TextureImpl() {
  // A swapchain owns its images and destroys them itself, so only images made by create_texture
  // are destroyed here.
  if (image && !swapchain_image) vkDestroyImage(dev->device, image, nullptr);
  dev->memory->free(mem);
}

// The texture is a member and is released after this body has run, so the view is gone before its
// image can be.
TextureViewImpl::~TextureViewImpl() {
  vkDestroyImageView(texture->dev->device, view, nullptr);
}
SamplerImpl::~SamplerImpl() {
  vkDestroySampler(dev->device, sampler, nullptr);
}
BindGroupLayoutImpl::~BindGroupLayoutImpl() {
  vkDestroyDescriptorSetLayout(dev->device, layout, nullptr);
}
// Destroying the pool also frees the one descriptor set allocated from it, so the set needs no
// call of its own.
BindGroupImpl::~BindGroupImpl() {
  vkDestroyDescriptorPool(dev->device, pool, nullptr);
}
PipelineLayoutImpl::~PipelineLayoutImpl() {
  vkDestroyPipelineLayout(dev->device, layout, nullptr);
}
ShaderModuleImpl::~ShaderModuleImpl() {
  for (auto& s : stages) vkDestroyShaderModule(dev->device, s.module, nullptr);
}
RenderPipelineImpl::~RenderPipelineImpl() {
  vkDestroyPipeline(dev->device, pipeline, nullptr);
}

namespace {

// Adding 3 and clearing the two low bits rounds up to a multiple of four: 5 becomes 8, while 0 and
// 8 stay as they are.
std::uint64_t align4(std::uint64_t v) {
  return (v + 3) & ~std::uint64_t{3};
}

// Creates a buffer, gives it memory and binds the two. `usage` holds this API's flags and is
// stored for later checks, while `vk_usage` goes to the driver and may hold more, such as the
// transfer bit needed for zeroing. The handles are stored in the object as soon as they exist, so
// its destructor can release whatever was made.
std::shared_ptr<BufferImpl> make_buffer(const std::shared_ptr<DeviceImpl>& dev, std::string label,
                                        std::uint64_t size, std::uint32_t usage, VkBufferUsageFlags vk_usage,
                                        MemoryUse use) {
  auto b = std::make_shared<BufferImpl>();
  b->dev = dev;
  b->size = size;
  b->usage = usage;
  b->label = std::move(label);
  auto info = vk_struct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
  // Vulkan does not accept a buffer of size zero, and fills work in 4-byte words, so 0 becomes 4
  // and 6 becomes 8. The size stored in the object stays the requested one.
  info.size = std::max<std::uint64_t>(align4(size), 4);
  info.usage = vk_usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  check_vk(vkCreateBuffer(dev->device, &info, nullptr, &b->buffer), "buffer \"{}\"", b->label);
  VkMemoryRequirements req;
  vkGetBufferMemoryRequirements(dev->device, b->buffer, &req);
  b->mem = dev->memory->allocate(req, use, true);
  check(bool(b->mem), "no GPU memory for buffer \"{}\" of {} bytes", b->label, size);
  check_vk(vkBindBufferMemory(dev->device, b->buffer, b->mem.memory, b->mem.offset), "bind buffer memory");
  return b;
}

// The smallest staging block, 1 MiB, so that many small writes can share one buffer. A larger
// write gets a block of exactly its own size.
constexpr std::uint64_t STAGING_BLOCK = 1 << 20;

// Copies `bytes` into the host-visible block the pending uploads copy from
// and returns their offset in it; a write that does not fit starts a new block.
std::uint64_t stage(const std::shared_ptr<DeviceImpl>& dev, std::span<const std::byte> bytes) {
  std::uint64_t at = (dev->staging_used + 15) & ~std::uint64_t{15};  // a multiple of every texel size
  // `at` is the write position rounded up to 16, so with 20 bytes used the next write starts at
  // 32. When the block is missing or too short it is replaced, not grown, because copies already
  // recorded still name the old buffer.
  if (!dev->staging || at + bytes.size() > dev->staging->size) {
    dev->staging = make_buffer(dev, "staging", std::max(std::uint64_t{bytes.size()}, STAGING_BLOCK), 0,
                               VK_BUFFER_USAGE_TRANSFER_SRC_BIT, MemoryUse::Upload);
    check(dev->staging->mem.mapped != nullptr, "staging memory is host-visible");
    // This reference keeps the block alive for the recorded copies after a later call has replaced
    // dev->staging.
    dev->upload_keep.push_back(dev->staging);
    at = 0;
  }
  std::memcpy(dev->staging->mem.mapped + at, bytes.data(), bytes.size());
  dev->staging_used = at + bytes.size();
  return at;
}

// Copies `bytes` to `offset` in `dst` at the start of the next submission.
void upload_to_buffer(const std::shared_ptr<DeviceImpl>& dev, const std::shared_ptr<BufferImpl>& dst,
                      std::uint64_t offset, std::span<const std::byte> bytes) {
  // stage() has to run before dev->staging is read below, since it may swap in a new block. The
  // offset it returns is valid only in the block that is current right after the call.
  VkBufferCopy region{stage(dev, bytes), offset, bytes.size()};
  VkCommandBuffer cb = dev->upload_commands();
  vkCmdCopyBuffer(cb, dev->staging->buffer, dst->buffer, 1, &region);
  full_barrier(cb);
  // The recorded copy holds just the raw handle, so this reference keeps the destination alive
  // even if the caller drops its Buffer before the submission.
  dev->upload_keep.push_back(dst);
}

VkSamplerAddressMode vk_address(AddressMode m) {
  switch (m) {
    case AddressMode::ClampToEdge:
      return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    case AddressMode::Repeat:
      return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    case AddressMode::MirrorRepeat:
      return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
  }
  // Covers a value that has no case above, so the function returns a usable mode on every path.
  return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
}

VkFilter vk_filter(FilterMode f) {
  return f == FilterMode::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
}

// Translates a mask bit by bit, so one binding can be visible to both stages. Bits other than
// these two are dropped, and a mask of 0 makes the binding visible to no stage.
VkShaderStageFlags vk_stages(std::uint32_t s) {
  VkShaderStageFlags f = 0;
  if (s & ShaderStage::Vertex) f |= VK_SHADER_STAGE_VERTEX_BIT;
  if (s & ShaderStage::Fragment) f |= VK_SHADER_STAGE_FRAGMENT_BIT;
  return f;
}

// The set layout, the descriptor pool and the descriptor writes all take their type from here.
// Vulkan needs the three to agree, so a new binding type belongs in this one switch.
VkDescriptorType vk_descriptor(BindingType t) {
  switch (t) {
    case BindingType::UniformBuffer:
      return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    case BindingType::SampledTexture:
      return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    case BindingType::Sampler:
      return VK_DESCRIPTOR_TYPE_SAMPLER;
  }
  return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
}

VkCompareOp vk_compare(CompareFunction c) {
  switch (c) {
    case CompareFunction::Never:
      return VK_COMPARE_OP_NEVER;
    case CompareFunction::Less:
      return VK_COMPARE_OP_LESS;
    case CompareFunction::Equal:
      return VK_COMPARE_OP_EQUAL;
    case CompareFunction::LessEqual:
      return VK_COMPARE_OP_LESS_OR_EQUAL;
    case CompareFunction::Greater:
      return VK_COMPARE_OP_GREATER;
    case CompareFunction::NotEqual:
      return VK_COMPARE_OP_NOT_EQUAL;
    case CompareFunction::GreaterEqual:
      return VK_COMPARE_OP_GREATER_OR_EQUAL;
    case CompareFunction::Always:
      return VK_COMPARE_OP_ALWAYS;
  }
  return VK_COMPARE_OP_ALWAYS;
}

// Sets how many components are fetched and how they are read. Unorm8x4 takes four bytes and hands
// the shader floats from 0 to 1, so a byte of 255 arrives as 1.0, while the Uint32 formats arrive
// as integers.
VkFormat vk_vertex_format(VertexFormat f) {
  switch (f) {
    case VertexFormat::Float32:
      return VK_FORMAT_R32_SFLOAT;
    case VertexFormat::Float32x2:
      return VK_FORMAT_R32G32_SFLOAT;
    case VertexFormat::Float32x3:
      return VK_FORMAT_R32G32B32_SFLOAT;
    case VertexFormat::Float32x4:
      return VK_FORMAT_R32G32B32A32_SFLOAT;
    case VertexFormat::Uint32:
      return VK_FORMAT_R32_UINT;
    case VertexFormat::Uint32x2:
      return VK_FORMAT_R32G32_UINT;
    case VertexFormat::Uint32x3:
      return VK_FORMAT_R32G32B32_UINT;
    case VertexFormat::Uint32x4:
      return VK_FORMAT_R32G32B32A32_UINT;
    case VertexFormat::Unorm8x4:
      return VK_FORMAT_R8G8B8A8_UNORM;
  }
  return VK_FORMAT_UNDEFINED;
}

// Src and Dst map to the COLOR factors, which act per component. Used in the alpha equation, the
// same factors take the alpha component, so one table serves both equations.
VkBlendFactor vk_blend(BlendFactor f) {
  switch (f) {
    case BlendFactor::Zero:
      return VK_BLEND_FACTOR_ZERO;
    case BlendFactor::One:
      return VK_BLEND_FACTOR_ONE;
    case BlendFactor::Src:
      return VK_BLEND_FACTOR_SRC_COLOR;
    case BlendFactor::OneMinusSrc:
      return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha:
      return VK_BLEND_FACTOR_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha:
      return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::Dst:
      return VK_BLEND_FACTOR_DST_COLOR;
    case BlendFactor::OneMinusDst:
      return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case BlendFactor::DstAlpha:
      return VK_BLEND_FACTOR_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha:
      return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
  }
  return VK_BLEND_FACTOR_ONE;
}

// Subtract is source minus destination and ReverseSubtract the other way round, each after the
// factors are applied. Min and Max compare the raw values and ignore the factors.
VkBlendOp vk_blend_op(BlendOperation o) {
  switch (o) {
    case BlendOperation::Add:
      return VK_BLEND_OP_ADD;
    case BlendOperation::Subtract:
      return VK_BLEND_OP_SUBTRACT;
    case BlendOperation::ReverseSubtract:
      return VK_BLEND_OP_REVERSE_SUBTRACT;
    case BlendOperation::Min:
      return VK_BLEND_OP_MIN;
    case BlendOperation::Max:
      return VK_BLEND_OP_MAX;
  }
  return VK_BLEND_OP_ADD;
}

}  // namespace
}  // namespace detail

// ---------------------------------------------------------------- buffers

std::uint64_t Buffer::size() const {
  // The size the buffer was created with, not the rounded size the driver was given.
  return impl->size;
}
std::uint32_t Buffer::usage() const {
  return impl->usage;
}

// Creates a buffer whose contents start as zero. A map-read buffer lives in host-visible memory
// and is cleared by the CPU at once; the others get a fill command that runs with the pending
// uploads.
Buffer Device::create_buffer(const BufferDesc& desc) const {
  auto& dev = impl->core;
  check(desc.size <= dev->limits.max_buffer_size, "buffer \"{}\" too large", desc.label);
  // MapRead may be combined with CopyDst and nothing else, so MapRead | Uniform is refused. The
  // GPU fills such a buffer by copies and the host reads it.
  check(
      !(desc.usage & BufferUsage::MapRead) || !(desc.usage & ~(BufferUsage::MapRead | BufferUsage::CopyDst)),
      "a map-read buffer can only be a copy destination");
  VkBufferUsageFlags u = VK_BUFFER_USAGE_TRANSFER_DST_BIT;  // for zeroing and queue writes
  if (desc.usage & BufferUsage::Vertex) u |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
  if (desc.usage & BufferUsage::Index) u |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
  if (desc.usage & BufferUsage::Uniform) u |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
  if (desc.usage & BufferUsage::CopySrc) u |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  bool readback = desc.usage & BufferUsage::MapRead;
  auto b = make_buffer(dev, desc.label, desc.size, desc.usage, u,
                       readback ? MemoryUse::Readback : MemoryUse::DeviceLocal);
  if (readback) {
    // The pointer is set because Readback accepts only host-visible memory types and new_block
    // maps those. The flush then makes the zeros visible to the device when the memory is not
    // coherent, and does nothing when it is.
    std::memset(b->mem.mapped, 0, desc.size);
    dev->memory->flush(b->mem);
  } else {
    VkCommandBuffer cb = dev->upload_commands();
    // VK_WHOLE_SIZE fills to the end of the driver's buffer, so the padding after an uneven size
    // is zeroed too: a 6-byte buffer has 8 bytes cleared.
    vkCmdFillBuffer(cb, b->buffer, 0, VK_WHOLE_SIZE, 0);
    full_barrier(cb);
    dev->upload_keep.push_back(b);
  }
  return Buffer{{std::move(b)}};
}

Buffer Device::create_buffer_init(const BufferDesc& desc, std::span<const std::byte> contents) const {
  BufferDesc d = desc;
  // The buffer has room for the contents rounded up to four bytes, or for desc.size if that is
  // larger. With 10 bytes of contents, a size of 4 gives 12 and a size of 64 stays 64.
  d.size = std::max<std::uint64_t>(align4(contents.size()), desc.size);
  // The zeroing has to come before the upload of the contents, or it would wipe them.
  // create_buffer clears or records its fill before it returns, so the copy is recorded later.
  Buffer b = create_buffer(d);
  // The padding stays as created: zero.
  if (!contents.empty()) upload_to_buffer(impl->core, b.impl, 0, contents);
  return b;
}

void Queue::write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::byte> bytes) const {
  check(buffer && offset % 4 == 0 && bytes.size() % 4 == 0, "buffer writes are 4-byte aligned");
  // Comparing with the remaining space avoids a sum that could wrap. For a 16-byte buffer and
  // offset 8, 12 bytes fail because only 8 are left. The offset is tested first so that the
  // subtraction cannot go below zero.
  check(offset <= buffer.impl->size && bytes.size() <= buffer.impl->size - offset,
        "write past the end of buffer \"{}\"", buffer.impl->label);
  // An empty write is checked like the others but records nothing, as Vulkan does not allow a copy
  // region of size zero.
  if (!bytes.empty()) upload_to_buffer(impl->core, buffer.impl, offset, bytes);
}

// ---------------------------------------------------------------- textures

std::uint32_t Texture::width() const {
  return impl->desc.width;
}
std::uint32_t Texture::height() const {
  return impl->desc.height;
}
std::uint32_t Texture::layers() const {
  return impl->desc.layers;
}
std::uint32_t Texture::mip_levels() const {
  return impl->desc.mip_levels;
}
TextureFormat Texture::format() const {
  return impl->desc.format;
}
std::uint32_t Texture::usage() const {
  return impl->desc.usage;
}
Texture TextureView::texture() const {
  return Texture{{impl->texture}};
}

// Creates the image, binds memory to it, chooses the layout it rests in between uses and records a
// clear. The texture is thus in a known layout with known contents before later commands use it.
Texture Device::create_texture(const TextureDesc& desc) const {
  auto& dev = impl->core;
  const Limits& lim = dev->limits;
  check(desc.width >= 1 && desc.height >= 1 && desc.layers >= 1 && desc.mip_levels >= 1,
        "texture \"{}\" has an empty size", desc.label);
  check(desc.width <= lim.max_texture_dimension_2d && desc.height <= lim.max_texture_dimension_2d &&
            desc.layers <= lim.max_texture_array_layers,
        "texture \"{}\" exceeds the size limits", desc.label);
  // The bit width of the longer side is the number of halvings down to one texel, plus one: 1000
  // allows 10 levels and 1024 allows 11. The sides are already known to be non-zero here.
  check(desc.mip_levels <= std::bit_width(std::max(desc.width, desc.height)),
        "texture \"{}\" has too many mip levels", desc.label);
  bool depth = desc.format == TextureFormat::Depth32Float;

  auto t = std::make_shared<TextureImpl>();
  t->dev = dev;
  t->desc = desc;
  t->aspect = depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
  VkImageUsageFlags u = VK_IMAGE_USAGE_TRANSFER_DST_BIT;  // zeroed at creation
  if (desc.usage & TextureUsage::CopySrc) u |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  if (desc.usage & TextureUsage::Sampled) u |= VK_IMAGE_USAGE_SAMPLED_BIT;
  if (desc.usage & TextureUsage::RenderAttachment)
    u |= depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;

  auto info = vk_struct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = vk_format(desc.format);
  info.extent = {desc.width, desc.height, 1};
  info.mipLevels = desc.mip_levels;
  info.arrayLayers = desc.layers;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = u;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  check_vk(vkCreateImage(dev->device, &info, nullptr, &t->image), "texture \"{}\"", desc.label);
  VkMemoryRequirements req;
  vkGetImageMemoryRequirements(dev->device, t->image, &req);
  // `false` keeps images out of the blocks that hold buffers. Optimally tiled images and buffers
  // placed close together in one block could break the device's bufferImageGranularity rule.
  t->mem = dev->memory->allocate(req, MemoryUse::DeviceLocal, false);
  check(bool(t->mem), "no GPU memory for texture \"{}\"", desc.label);
  check_vk(vkBindImageMemory(dev->device, t->image, t->mem.memory, t->mem.offset), "bind image memory");

  // Sampling comes first, so a texture that is both drawn to and sampled rests ready for the
  // shader, and bind groups can rely on that layout. One with neither usage rests in GENERAL,
  // which also allows copies.
  if (desc.usage & TextureUsage::Sampled) {
    t->resting = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  } else if (desc.usage & TextureUsage::RenderAttachment) {
    t->resting = attachment_layout(*t);
  } else {
    t->resting = VK_IMAGE_LAYOUT_GENERAL;
  }

  // Every texture starts all zero.
  VkCommandBuffer cb = dev->upload_commands();
  VkImageSubresourceRange all{t->aspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
  // Has to be set before the layout change, so that current_layout reports UNDEFINED, the layout
  // the image was created in.
  t->undefined_contents = true;
  with_layout(cb, *t, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, [&] {
    // Vulkan clears depth and colour images with different commands. Both get the range `all`, so
    // every mip level and layer is zeroed.
    if (depth) {
      VkClearDepthStencilValue zero{0.0f, 0};
      vkCmdClearDepthStencilImage(cb, t->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &all);
    } else {
      VkClearColorValue zero{};
      vkCmdClearColorImage(cb, t->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &all);
    }
  });
  // Keeps the image alive until the recorded clear no longer needs it, even if the caller drops
  // the texture straight away.
  dev->upload_keep.push_back(t);
  return Texture{{std::move(t)}};
}

// Makes a view of a range of mips and layers. The view holds its texture, so the caller may drop
// the Texture handle while the view is still in use.
TextureView Device::create_view(const Texture& texture, const TextureViewDesc& desc) const {
  check(bool(texture), "view of an empty texture");
  const TextureDesc& td = texture.impl->desc;
  check(desc.base_mip < td.mip_levels && desc.base_layer < td.layers, "view outside its texture");
  // A count of zero means the rest of the texture: base layer 1 of 4 gives 3 layers. The bases
  // were checked just above, so these subtractions leave at least 1.
  std::uint32_t mips = desc.mip_count ? desc.mip_count : td.mip_levels - desc.base_mip;
  std::uint32_t layers = desc.layer_count ? desc.layer_count : td.layers - desc.base_layer;
  check(desc.base_mip + mips <= td.mip_levels && desc.base_layer + layers <= td.layers,
        "view outside its texture");

  auto v = std::make_shared<TextureViewImpl>();
  v->texture = texture.impl;
  switch (desc.dimension) {
    case ViewDimension::Default:
      // Without a requested dimension the layer count decides: one layer gives a plain 2-D view
      // and more give an array. A shader that declares an array needs D2Array for a single layer,
      // which that case allows.
      v->type = layers == 1 ? VK_IMAGE_VIEW_TYPE_2D : VK_IMAGE_VIEW_TYPE_2D_ARRAY;
      break;
    case ViewDimension::D2:
      check(layers == 1, "a 2-D view covers one layer");
      v->type = VK_IMAGE_VIEW_TYPE_2D;
      break;
    case ViewDimension::D2Array:
      v->type = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
      break;
  }
  v->base_mip = desc.base_mip;
  v->layer_count = layers;
  auto info = vk_struct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
  info.image = texture.impl->image;
  info.viewType = v->type;
  info.format = vk_format(td.format);
  info.subresourceRange = {texture.impl->aspect, desc.base_mip, mips, desc.base_layer, layers};
  check_vk(vkCreateImageView(texture.impl->dev->device, &info, nullptr, &v->view), "view of texture \"{}\"",
           td.label);
  return TextureView{{std::move(v)}};
}

// Copies texels into the staging block now and records the transfer into the image, so the
// caller's bytes are not needed after the return.
void Queue::write_texture(const TexelCopyTexture& dst, std::span<const std::byte> bytes,
                          const TexelCopyLayout& layout, Extent extent) const {
  check(bool(dst.texture), "write to an empty texture");
  TextureImpl& t = *dst.texture.impl;
  std::uint64_t end = 0;
  std::optional<VkBufferImageCopy> region = texel_copy_region(dst, layout, extent, &end);
  if (!region) return;
  // `end` is at least layout.offset, so once this check holds, the subspan taken below lies inside
  // `bytes`.
  check(end <= bytes.size(), "too few bytes for the write to texture \"{}\"", t.desc.label);
  auto& dev = impl->core;
  // Only the part from layout.offset to `end` is staged, so the region's buffer offset is replaced
  // by the place in the staging block. For offset 256 and end 2088, 1832 bytes are staged. Padding
  // between rows is copied along, so the row length in the region stays right.
  region->bufferOffset = stage(dev, bytes.subspan(layout.offset, end - layout.offset));
  VkCommandBuffer cb = dev->upload_commands();
  with_layout(cb, t, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, [&] {
    // dev->staging is read after stage(), so it is the block that holds these bytes.
    vkCmdCopyBufferToImage(cb, dev->staging->buffer, t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                           &*region);
  });
  dev->upload_keep.push_back(dst.texture.impl);
}

// ---------------------------------------------------------------- samplers and bindings

Sampler Device::create_sampler(const SamplerDesc& desc) const {
  auto& dev = impl->core;
  check(desc.max_anisotropy >= 1, "anisotropy clamp of at least 1");
  // A clamp above 1 is accepted only if the magnifying, minifying and mipmap filters are all
  // linear. A clamp of 1 means no anisotropy and goes with any filters.
  check(desc.max_anisotropy == 1 ||
            (desc.mag_filter == FilterMode::Linear && desc.min_filter == FilterMode::Linear &&
             desc.mipmap_filter == FilterMode::Linear),
        "anisotropic filtering needs linear filters");
  auto s = std::make_shared<SamplerImpl>();
  s->dev = dev;
  auto info = vk_struct<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
  info.magFilter = vk_filter(desc.mag_filter);
  info.minFilter = vk_filter(desc.min_filter);
  info.mipmapMode = desc.mipmap_filter == FilterMode::Linear ? VK_SAMPLER_MIPMAP_MODE_LINEAR
                                                             : VK_SAMPLER_MIPMAP_MODE_NEAREST;
  info.addressModeU = vk_address(desc.address_u);
  info.addressModeV = vk_address(desc.address_v);
  info.addressModeW = vk_address(desc.address_w);
  // A request above the device's maximum is lowered, not refused: 16 on a device with 8 gives 8.
  // If the result is 1 the feature is switched off.
  float aniso = std::min<float>(desc.max_anisotropy, dev->max_anisotropy);
  info.anisotropyEnable = aniso > 1.0f ? VK_TRUE : VK_FALSE;
  info.maxAnisotropy = aniso;
  info.minLod = desc.lod_min;
  info.maxLod = desc.lod_max;
  info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
  check_vk(vkCreateSampler(dev->device, &info, nullptr, &s->sampler), "sampler \"{}\"", desc.label);
  return Sampler{{std::move(s)}};
}

BindGroupLayout Device::create_bind_group_layout(const BindGroupLayoutDesc& desc) const {
  auto& dev = impl->core;
  auto l = std::make_shared<BindGroupLayoutImpl>();
  l->dev = dev;
  // Keeps the entries beside the driver's layout, because create_bind_group needs the type and
  // view dimension of each binding and the driver's object cannot be asked for them.
  l->entries = desc.entries;
  std::vector<VkDescriptorSetLayoutBinding> bindings;
  for (const auto& e : desc.entries) {
    // Each binding holds one descriptor and no immutable sampler. `info` points into this vector,
    // so it must live until the layout has been created.
    bindings.push_back({e.binding, vk_descriptor(e.type), 1, vk_stages(e.visibility), nullptr});
  }
  auto info = vk_struct<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
  info.bindingCount = static_cast<std::uint32_t>(bindings.size());
  info.pBindings = bindings.data();
  check_vk(vkCreateDescriptorSetLayout(dev->device, &info, nullptr, &l->layout), "bind group layout \"{}\"",
           desc.label);
  return BindGroupLayout{{std::move(l)}};
}

// Builds one descriptor set in a pool of its own and writes it once. The group also keeps
// references to its layout and to the resources it names, since the set itself holds only raw
// handles.
BindGroup Device::create_bind_group(const BindGroupDesc& desc) const {
  auto& dev = impl->core;
  check(bool(desc.layout), "bind group \"{}\" without a layout", desc.label);
  const auto& layout_entries = desc.layout.impl->entries;
  check(desc.entries.size() == layout_entries.size(), "bind group \"{}\" does not match its layout",
        desc.label);
  auto g = std::make_shared<BindGroupImpl>();
  g->dev = dev;
  g->layout = desc.layout.impl;

  std::vector<VkDescriptorPoolSize> sizes;
  // The pool has one descriptor for each layout entry. A type that occurs twice is listed twice,
  // and Vulkan adds such entries up.
  for (const auto& e : layout_entries) sizes.push_back({vk_descriptor(e.type), 1});
  auto pi = vk_struct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
  pi.maxSets = 1;
  pi.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
  pi.pPoolSizes = sizes.data();
  check_vk(vkCreateDescriptorPool(dev->device, &pi, nullptr, &g->pool), "descriptor pool");
  auto ai = vk_struct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
  ai.descriptorPool = g->pool;
  ai.descriptorSetCount = 1;
  ai.pSetLayouts = &desc.layout.impl->layout;
  check_vk(vkAllocateDescriptorSets(dev->device, &ai, &g->set), "descriptor set");

  // Both vectors get their full size up front because the writes keep pointers to their elements.
  // Growing them in the loop could move the elements and leave earlier pointers dangling.
  std::vector<VkDescriptorBufferInfo> buffers(desc.entries.size());
  std::vector<VkDescriptorImageInfo> images(desc.entries.size());
  std::vector<VkWriteDescriptorSet> writes;
  for (std::size_t i = 0; i < desc.entries.size(); ++i) {
    const BindGroupEntry& e = desc.entries[i];
    // Entries are matched by binding number, not position, so the caller may list them in another
    // order than the layout does.
    auto le = std::ranges::find(layout_entries, e.binding, &BindGroupLayoutEntry::binding);
    check(le != layout_entries.end(), "bind group \"{}\": binding {} not in the layout", desc.label,
          e.binding);
    auto w = vk_struct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    w.dstSet = g->set;
    w.dstBinding = e.binding;
    w.descriptorCount = 1;
    w.descriptorType = vk_descriptor(le->type);
    switch (le->type) {
      case BindingType::UniformBuffer: {
        check(e.buffer && (e.buffer.impl->usage & BufferUsage::Uniform) && e.offset < e.buffer.impl->size,
              "bind group \"{}\": binding {} needs a uniform buffer", desc.label, e.binding);
        // A size of zero binds from the offset to the end: offset 64 in a 256-byte buffer gives
        // 192. The offset was checked to be below the buffer's size, so the result is not zero.
        std::uint64_t size = e.size ? e.size : e.buffer.impl->size - e.offset;
        buffers[i] = {e.buffer.impl->buffer, e.offset, size};
        w.pBufferInfo = &buffers[i];
        // Without this reference the caller could drop the buffer while the set still points at
        // it.
        g->resources.push_back(e.buffer.impl);
        break;
      }
      case BindingType::SampledTexture: {
        check(e.view && (e.view.impl->texture->desc.usage & TextureUsage::Sampled),
              "bind group \"{}\": binding {} needs a sampled texture", desc.label, e.binding);
        // Only D2Array asks for an array view; other values expect a plain 2-D one. A default view
        // of a texture with several layers is an array, so it fits a D2Array binding and is
        // refused by the others.
        bool want_array = le->view_dimension == ViewDimension::D2Array;
        check(want_array == (e.view.impl->type == VK_IMAGE_VIEW_TYPE_2D_ARRAY),
              "bind group \"{}\": binding {} has the wrong view dimension", desc.label, e.binding);
        // This is the resting layout create_texture gives to a texture with Sampled usage, so the
        // image needs no transition before the shader reads it.
        images[i] = {VK_NULL_HANDLE, e.view.impl->view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        w.pImageInfo = &images[i];
        g->resources.push_back(e.view.impl);
        break;
      }
      case BindingType::Sampler:
        check(bool(e.sampler), "bind group \"{}\": binding {} needs a sampler", desc.label, e.binding);
        // A sampler descriptor uses just the sampler field; the view and layout are ignored.
        images[i] = {e.sampler.impl->sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
        w.pImageInfo = &images[i];
        g->resources.push_back(e.sampler.impl);
        break;
    }
    writes.push_back(w);
  }
  // The writes are applied in one call at the end, while the vectors they point into are still
  // alive.
  vkUpdateDescriptorSets(dev->device, static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);
  return BindGroup{{std::move(g)}};
}

// The position of a layout in the list becomes its set number in the shader, so the order matters:
// the second one is set 1.
PipelineLayout Device::create_pipeline_layout(const PipelineLayoutDesc& desc) const {
  auto& dev = impl->core;
  check(desc.bind_group_layouts.size() <= dev->limits.max_bind_groups, "too many bind groups");
  auto l = std::make_shared<PipelineLayoutImpl>();
  l->dev = dev;
  std::vector<VkDescriptorSetLayout> sets;
  for (const auto& g : desc.bind_group_layouts) {
    // The layout objects are kept as well as their handles, so they live as long as the pipeline
    // layout.
    l->groups.push_back(g.impl);
    sets.push_back(g.impl->layout);
  }
  auto info = vk_struct<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
  info.setLayoutCount = static_cast<std::uint32_t>(sets.size());
  info.pSetLayouts = sets.data();
  check_vk(vkCreatePipelineLayout(dev->device, &info, nullptr, &l->layout), "pipeline layout \"{}\"",
           desc.label);
  return PipelineLayout{{std::move(l)}};
}

// Makes one driver module for each stage in the description, so a single ShaderModule can serve
// both the vertex and the fragment stage of a pipeline.
ShaderModule Device::create_shader_module(const ShaderModuleDesc& desc) const {
  auto& dev = impl->core;
  auto m = std::make_shared<ShaderModuleImpl>();
  m->dev = dev;
  m->label = desc.label;
  for (const auto& st : desc.stages) {
    auto info = vk_struct<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    // Vulkan wants the code size in bytes although the pointer is to 32-bit words, so 100 words
    // are passed as 400.
    info.codeSize = st.spirv.size_bytes();
    info.pCode = st.spirv.data();
    ShaderModuleImpl::Stage s{st.stage, st.entry_point, VK_NULL_HANDLE};
    check_vk(vkCreateShaderModule(dev->device, &info, nullptr, &s.module), "shader module \"{}\"",
             desc.label);
    // A stage is added after its module exists, so the destructor finds the modules that were made
    // if a later stage fails.
    m->stages.push_back(std::move(s));
  }
  return ShaderModule{{std::move(m)}};
}

namespace {
// Looks for a stage whose kind and entry name both match, and the first match wins. The handle
// still belongs to the ShaderModule, which has to stay alive until the pipeline has been created.
VkShaderModule find_stage(const ShaderModule& m, std::uint32_t stage, const std::string& entry) {
  check(bool(m), "pipeline stage without a shader module");
  for (const auto& s : m.impl->stages)
    if (s.stage == stage && s.entry == entry) return s.module;
  fail(fmt::format("shader module \"{}\" has no entry point {}", m.impl->label, entry));
}
}  // namespace

// Gathers the fixed state in local structures that point at one another and hands them to the
// driver in one call at the end. The vectors and structures therefore have to stay in scope, and
// the vectors unchanged once their data() is taken, until that call returns.
RenderPipeline Device::create_render_pipeline(const RenderPipelineDesc& desc) const {
  auto& dev = impl->core;
  const Limits& lim = dev->limits;
  check(bool(desc.layout), "pipeline \"{}\" without a layout", desc.label);
  // At least one colour target is needed, so a pipeline that writes only depth is refused. The
  // upper bound is the device's limit.
  check(!desc.targets.empty() && desc.targets.size() <= lim.max_color_attachments,
        "pipeline \"{}\" needs 1 to 8 colour targets", desc.label);

  VkPipelineShaderStageCreateInfo stages[2]{};
  stages[0] = vk_struct<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = find_stage(desc.vertex_module, ShaderStage::Vertex, desc.vertex_entry);
  // Points into the caller's description, so the name has to stay valid until the pipeline is
  // created.
  stages[0].pName = desc.vertex_entry.c_str();
  stages[1] = vk_struct<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = find_stage(desc.fragment_module, ShaderStage::Fragment, desc.fragment_entry);
  stages[1].pName = desc.fragment_entry.c_str();

  std::vector<VkVertexInputBindingDescription> bindings;
  std::vector<VkVertexInputAttributeDescription> attributes;
  check(desc.buffers.size() <= lim.max_vertex_buffers, "too many vertex buffers");
  for (std::uint32_t i = 0; i < desc.buffers.size(); ++i) {
    const auto& b = desc.buffers[i];
    check(b.stride <= lim.max_vertex_buffer_array_stride, "vertex stride too large");
    // The index in desc.buffers is the vertex buffer slot, and the attributes below carry the same
    // index to say which slot they read. Instance stepping moves on once per instance instead of
    // once per vertex.
    bindings.push_back({i, static_cast<std::uint32_t>(b.stride),
                        b.step_mode == VertexStepMode::Instance ? VK_VERTEX_INPUT_RATE_INSTANCE
                                                                : VK_VERTEX_INPUT_RATE_VERTEX});
    for (const auto& a : b.attributes)
      attributes.push_back({a.location, i, vk_vertex_format(a.format), static_cast<std::uint32_t>(a.offset)});
  }
  // The limit applies to the attributes of all buffers together, so it is checked after the loop:
  // two buffers with 10 each count as 20.
  check(attributes.size() <= lim.max_vertex_attributes, "too many vertex attributes");
  auto vi = vk_struct<VkPipelineVertexInputStateCreateInfo>(
      VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
  vi.vertexBindingDescriptionCount = static_cast<std::uint32_t>(bindings.size());
  vi.pVertexBindingDescriptions = bindings.data();
  vi.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size());
  vi.pVertexAttributeDescriptions = attributes.data();

  auto ia = vk_struct<VkPipelineInputAssemblyStateCreateInfo>(
      VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
  ia.topology = desc.topology == PrimitiveTopology::TriangleStrip ? VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP
                                                                  : VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  auto vp =
      vk_struct<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
  // The counts are required here, but the rectangles are left null because both are dynamic state.
  vp.viewportCount = 1;
  vp.scissorCount = 1;
  // The viewport is flipped (see the render pass), which keeps the facing
  // of a triangle as the caller sees it in clip space.
  auto rs = vk_struct<VkPipelineRasterizationStateCreateInfo>(
      VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
  rs.polygonMode = VK_POLYGON_MODE_FILL;
  rs.cullMode = desc.cull_mode == CullMode::None    ? VK_CULL_MODE_NONE
                : desc.cull_mode == CullMode::Front ? VK_CULL_MODE_FRONT_BIT
                                                    : VK_CULL_MODE_BACK_BIT;
  rs.frontFace =
      desc.front_face == FrontFace::Ccw ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
  rs.lineWidth = 1.0f;
  auto ms = vk_struct<VkPipelineMultisampleStateCreateInfo>(
      VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
  ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  auto ds = vk_struct<VkPipelineDepthStencilStateCreateInfo>(
      VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
  // Without a depth state the structure stays zero, which turns the depth test and depth writes
  // off.
  if (desc.depth_stencil) {
    check(desc.depth_stencil->format == TextureFormat::Depth32Float, "depth format must be 32-bit float");
    ds.depthTestEnable = VK_TRUE;
    ds.depthWriteEnable = desc.depth_stencil->depth_write ? VK_TRUE : VK_FALSE;
    ds.depthCompareOp = vk_compare(desc.depth_stencil->depth_compare);
  }
  std::vector<VkPipelineColorBlendAttachmentState> blends;
  std::vector<VkFormat> formats;
  for (const auto& t : desc.targets) {
    check(t.format != TextureFormat::Depth32Float, "a colour target needs a colour format");
    VkPipelineColorBlendAttachmentState b{};
    // The low four bits are the write switches for red, green, blue and alpha, and higher ones are
    // dropped: 0x1F becomes 0xF. A mask of 0 leaves the target unchanged.
    b.colorWriteMask = t.write_mask & 0xF;
    // With no blend state blending stays off and the shader's output replaces the stored value,
    // still subject to the write mask.
    if (t.blend) {
      b.blendEnable = VK_TRUE;
      b.srcColorBlendFactor = vk_blend(t.blend->color.src);
      b.dstColorBlendFactor = vk_blend(t.blend->color.dst);
      b.colorBlendOp = vk_blend_op(t.blend->color.op);
      b.srcAlphaBlendFactor = vk_blend(t.blend->alpha.src);
      b.dstAlphaBlendFactor = vk_blend(t.blend->alpha.dst);
      b.alphaBlendOp = vk_blend_op(t.blend->alpha.op);
    }
    // Blend states and formats are pushed together, so entry i of both describes colour target i.
    // The two attachment counts then agree, as Vulkan requires.
    blends.push_back(b);
    formats.push_back(vk_format(t.format));
  }
  auto cb = vk_struct<VkPipelineColorBlendStateCreateInfo>(
      VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
  cb.attachmentCount = static_cast<std::uint32_t>(blends.size());
  cb.pAttachments = blends.data();
  // Viewport and scissor are set while recording, so one pipeline serves targets of different
  // sizes. Both have to be set before a draw that uses it.
  VkDynamicState dyn[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  auto dy = vk_struct<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
  dy.dynamicStateCount = 2;
  dy.pDynamicStates = dyn;

  auto rendering = vk_struct<VkPipelineRenderingCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO);
  rendering.colorAttachmentCount = static_cast<std::uint32_t>(formats.size());
  rendering.pColorAttachmentFormats = formats.data();
  // The format can be fixed because the check above accepts only Depth32Float. UNDEFINED says that
  // the pipeline is used without a depth attachment.
  rendering.depthAttachmentFormat = desc.depth_stencil ? VK_FORMAT_D32_SFLOAT : VK_FORMAT_UNDEFINED;

  auto info = vk_struct<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
  // With dynamic rendering the attachment formats come from this chained structure, and the render
  // pass field stays null.
  info.pNext = &rendering;
  info.stageCount = 2;
  info.pStages = stages;
  info.pVertexInputState = &vi;
  info.pInputAssemblyState = &ia;
  info.pViewportState = &vp;
  info.pRasterizationState = &rs;
  info.pMultisampleState = &ms;
  info.pDepthStencilState = &ds;
  info.pColorBlendState = &cb;
  info.pDynamicState = &dy;
  info.layout = desc.layout.impl->layout;

  auto p = std::make_shared<RenderPipelineImpl>();
  p->dev = dev;
  // Keeps the layout alive together with the pipeline. The shader modules are not kept, since
  // Vulkan lets them be destroyed once the pipeline exists.
  p->layout = desc.layout.impl;
  check_vk(vkCreateGraphicsPipelines(dev->device, VK_NULL_HANDLE, 1, &info, nullptr, &p->pipeline),
           "render pipeline \"{}\"", desc.label);
  return RenderPipeline{{std::move(p)}};
}

}  // namespace kelvo::gpu
