// Command encoders, render passes, copies and submission.

#include "vesk-gpu/internal.hpp"

#include <fmt/format.h>

namespace kelvo::gpu {

using namespace detail;

namespace detail {

// Records GPU work into Vulkan command buffers and hands it to the queue. An encoder opens its
// buffer on creation, takes copies and at most one render pass at a time, and is closed by finish;
// the pass object writes into the same shared encoder state. Objects named by commands collect in
// a keep list, which submission moves to the device so that they outlive the GPU's use of them. A
// buffer that was never submitted is freed with its encoder, while a submitted one belongs to the
// device's tracking. Bind groups are only noted when set and are bound at the next draw.
EncoderImpl::~EncoderImpl() {
  if (cb && !submitted) vkFreeCommandBuffers(dev->device, dev->pool, 1, &cb);
}

// Keeps the texture alive for the command buffer. If it stands for a window surface image, its
// surface record is noted too, so that Queue::submit can find out whether the acquire still has to
// be waited for; for other textures the weak pointer locks to null and nothing more happens.
void EncoderImpl::use_texture(const std::shared_ptr<TextureImpl>& t) {
  keep.push_back(t);
  if (auto st = t->surface_texture.lock()) {
    check(!st->presented, "drawing into a surface texture after it was presented");
    surface_textures.push_back(std::move(st));
  }
}

namespace {

// Device writes become visible to the host once the submission's fence is
// signalled.
void host_barrier(VkCommandBuffer cb) {
  // finish records this as the last command, so it covers the writes of the whole buffer. A fence
  // alone does not make device writes visible to host reads, which Device::map_read depends on.
  auto m = vk_struct<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
  m.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  m.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &m, 0,
                       nullptr, 0, nullptr);
}

VkClearValue clear_color(const Color& c) {
  VkClearValue v{};
  v.color.float32[0] = static_cast<float>(c.r);
  v.color.float32[1] = static_cast<float>(c.g);
  v.color.float32[2] = static_cast<float>(c.b);
  v.color.float32[3] = static_cast<float>(c.a);
  return v;
}

// Checks one attachment and folds its size into `w` and `h`, which start at 0 to mean that no
// attachment has been seen. The first one sets the size and later ones must equal it.
void check_attachment(const TextureViewImpl& v, std::uint32_t* w, std::uint32_t* h) {
  const TextureDesc& d = v.texture->desc;
  check(d.usage & TextureUsage::RenderAttachment, "texture \"{}\" is not a render attachment", d.label);
  check(v.layer_count == 1, "an attachment view covers one layer");
  // The size is that of the view's base mip level, never below 1: a 1024x4 texture at level 3
  // gives 128 by 1, because 4 >> 3 is 0.
  std::uint32_t vw = std::max(d.width >> v.base_mip, 1u), vh = std::max(d.height >> v.base_mip, 1u);
  check(*w == 0 || (*w == vw && *h == vh), "attachments of one pass have one size");
  *w = vw;
  *h = vh;
}

}  // namespace
}  // namespace detail

// ---------------------------------------------------------------- encoder

CommandEncoder Device::create_command_encoder(std::string_view) const {
  // begin_commands returns a buffer that is already recording, so the encoder is open from here
  // until finish.
  auto e = std::make_shared<EncoderImpl>();
  e->dev = impl->core;
  e->cb = e->dev->begin_commands();
  return CommandEncoder(std::move(e));
}

CommandEncoder::~CommandEncoder() = default;

// Checks the attachments, moves them to their attachment layouts, starts dynamic rendering and
// resets the per-pass state. The returned pass shares the encoder, and `in_pass` bars copies, a
// second pass and finish until end is called.
RenderPass CommandEncoder::begin_render_pass(const RenderPassDesc& desc) {
  EncoderImpl& e = *enc_;
  check(!e.in_pass && !e.finished, "a render pass needs an open encoder without a pass");
  check(!desc.color_attachments.empty() || desc.depth_attachment, "a render pass needs an attachment");
  std::uint32_t w = 0, h = 0;
  std::vector<VkRenderingAttachmentInfo> colors;
  for (const ColorAttachment& a : desc.color_attachments) {
    check(bool(a.view), "colour attachment without a view");
    TextureViewImpl& v = *a.view.impl;
    check(v.texture->desc.format != TextureFormat::Depth32Float, "colour attachment with a depth format");
    check_attachment(v, &w, &h);
    auto info = vk_struct<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
    info.imageView = v.view;
    info.imageLayout = attachment_layout(*v.texture);
    info.loadOp = a.load == LoadOp::Clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
    info.storeOp =
        a.store == StoreOp::Store ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
    info.clearValue = clear_color(a.clear_value);
    colors.push_back(info);
    // The views are remembered because end has to move the same textures out of their attachment
    // layouts.
    e.pass_attachments.push_back(a.view.impl);
  }
  // Built in any case but linked into the rendering info only when the pass has a depth
  // attachment; a null pointer tells Vulkan there is none.
  auto depth = vk_struct<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
  if (desc.depth_attachment) {
    const DepthAttachment& a = *desc.depth_attachment;
    check(a.view && a.view.impl->texture->desc.format == TextureFormat::Depth32Float,
          "depth attachment needs a depth texture");
    check_attachment(*a.view.impl, &w, &h);
    depth.imageView = a.view.impl->view;
    depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
    depth.loadOp = a.load == LoadOp::Clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
    depth.storeOp =
        a.store == StoreOp::Store ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
    depth.clearValue.depthStencil = {a.clear_value, 0};
    e.pass_attachments.push_back(a.view.impl);
  }

  // Barriers and layout changes have to be recorded before vkCmdBeginRendering, since image layout
  // transitions are not allowed inside a dynamic rendering pass.
  full_barrier(e.cb);
  for (const auto& v : e.pass_attachments) {
    e.use_texture(v->texture);
    // The view is kept as well as its texture, because the recorded rendering info refers to the
    // view handle until the GPU has finished.
    e.keep.push_back(v);
    transition(e.cb, *v->texture, current_layout(*v->texture), attachment_layout(*v->texture));
  }

  // Without a requested area the pass covers the whole attachment. The area limits what load,
  // clear and store operations touch.
  VkRect2D area{{0, 0}, {w, h}};
  if (desc.area) {
    const PixelRect& a = *desc.area;
    // Subtracting after `a.x < w` is known keeps the test free of wrap-around, which `a.x +
    // a.width` could suffer. With w = 800 and x = 700, a width of 100 passes and 101 fails.
    check(a.width >= 1 && a.height >= 1 && a.x < w && a.y < h && a.width <= w - a.x && a.height <= h - a.y,
          "render area inside the attachments");
    area = {{static_cast<std::int32_t>(a.x), static_cast<std::int32_t>(a.y)}, {a.width, a.height}};
  }
  auto ri = vk_struct<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
  ri.renderArea = area;
  ri.layerCount = 1;
  ri.colorAttachmentCount = static_cast<std::uint32_t>(colors.size());
  ri.pColorAttachments = colors.data();
  if (desc.depth_attachment) ri.pDepthAttachment = &depth;
  vkCmdBeginRendering(e.cb, &ri);

  // A flipped viewport puts clip-space y = +1 at the top row.
  VkViewport vp{0.0f, static_cast<float>(h), static_cast<float>(w), -static_cast<float>(h), 0.0f, 1.0f};
  // With h = 600 the viewport starts at 600 and has height -600, so y = +1 maps to 600 - 600 = 0
  // and y = -1 maps to 600. Viewport and scissor are dynamic state and are set for each pass.
  vkCmdSetViewport(e.cb, 0, 1, &vp);
  vkCmdSetScissor(e.cb, 0, 1, &area);
  e.in_pass = true;
  e.pass_width = w;
  e.pass_height = h;
  e.pass_colour = !desc.color_attachments.empty();
  e.pass_depth = desc.depth_attachment.has_value();
  // Nothing carries over from an earlier pass: the caller must set a pipeline and groups again
  // before drawing. The null `bound_layout` makes the first flush_groups treat the layout as new
  // and bind every group it needs, whatever the dirty flags say.
  e.pipeline.reset();
  e.bound_layout = VK_NULL_HANDLE;
  for (auto& g : e.groups) g.reset();
  return RenderPass(enc_);
}

void CommandEncoder::copy_texture_to_buffer(const TexelCopyTexture& src, const Buffer& dst,
                                            const TexelCopyLayout& layout, Extent extent) {
  EncoderImpl& e = *enc_;
  check(!e.in_pass && !e.finished, "copies are recorded outside render passes");
  check(src.texture && dst, "copy needs a texture and a buffer");
  TextureImpl& t = *src.texture.impl;
  const TextureDesc& d = t.desc;
  check(d.usage & TextureUsage::CopySrc, "texture \"{}\" is not a copy source", d.label);
  check(dst.impl->usage & (BufferUsage::CopyDst), "buffer \"{}\" is not a copy destination", dst.impl->label);
  // texel_copy_region builds the Vulkan region and reports through `end` where the copy stops in
  // the buffer, which is then held against the buffer's size. When it gives no region, nothing is
  // recorded and the texture and buffer are not kept.
  std::uint64_t end = 0;
  std::optional<VkBufferImageCopy> region = texel_copy_region(src, layout, extent, &end);
  if (!region) return;
  // Vulkan wants the buffer offset to be a multiple of the texel size: for a four-byte format
  // offset 8 passes and 6 does not.
  check(layout.offset % bytes_per_texel(d.format) == 0, "bad texel copy layout");
  check(end <= dst.impl->size, "copy past the end of buffer \"{}\"", dst.impl->label);
  e.use_texture(src.texture.impl);
  e.keep.push_back(dst.impl);
  full_barrier(e.cb);
  // The layout named in the copy command has to match the image's layout when the command runs, so
  // the copy is recorded inside with_layout using the same constant.
  with_layout(e.cb, t, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, [&] {
    vkCmdCopyImageToBuffer(e.cb, t.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst.impl->buffer, 1,
                           &*region);
  });
}

void CommandEncoder::copy_buffer_to_buffer(const Buffer& src, std::uint64_t src_offset, const Buffer& dst,
                                           std::uint64_t dst_offset, std::uint64_t size) {
  EncoderImpl& e = *enc_;
  check(!e.in_pass && !e.finished, "copies are recorded outside render passes");
  check(src && dst && (src.impl->usage & BufferUsage::CopySrc) && (dst.impl->usage & BufferUsage::CopyDst),
        "buffer copy needs a copy source and a copy destination");
  // Each offset is checked before it is subtracted, so the unsigned differences cannot wrap. In a
  // buffer of 100 bytes, offset 60 leaves room for a size of at most 40.
  check(src_offset <= src.impl->size && size <= src.impl->size - src_offset && dst_offset <= dst.impl->size &&
            size <= dst.impl->size - dst_offset,
        "buffer copy out of range");
  // Vulkan does not accept a copy region of size 0. This comes after the checks, so an empty copy
  // with a bad offset still fails.
  if (size == 0) return;
  full_barrier(e.cb);
  VkBufferCopy region{src_offset, dst_offset, size};
  vkCmdCopyBuffer(e.cb, src.impl->buffer, dst.impl->buffer, 1, &region);
  e.keep.push_back(src.impl);
  e.keep.push_back(dst.impl);
}

namespace {

void check_texture_copy(const EncoderImpl& e, const Texture& src, const Texture& dst) {
  check(!e.in_pass && !e.finished, "copies are recorded outside render passes");
  // One texture cannot serve as both sides, because record_texture_copy needs the source and the
  // destination in different layouts at the same time.
  check(src && dst && src.impl != dst.impl, "texture copy needs two different textures");
  const TextureImpl& s = *src.impl;
  const TextureImpl& d = *dst.impl;
  check(s.desc.usage & TextureUsage::CopySrc, "texture \"{}\" is not a copy source", s.desc.label);
  check(d.desc.usage & TextureUsage::CopyDst, "texture \"{}\" is not a copy destination", d.desc.label);
  check(s.desc.format == d.desc.format, "texture copy between one format");
}

// One barrier and one copy command for all regions.
void record_texture_copy(EncoderImpl& e, const Texture& src, const Texture& dst,
                         std::span<const VkImageCopy> regions) {
  // Vulkan needs at least one region, and returning here also saves the barrier and the layout
  // changes. The regions of one command have no order among themselves, so a caller must not count
  // on a later region overwriting an earlier one.
  if (regions.empty()) return;
  TextureImpl& s = *src.impl;
  TextureImpl& d = *dst.impl;
  e.use_texture(src.impl);
  e.use_texture(dst.impl);
  full_barrier(e.cb);
  with_layout(e.cb, s, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, [&] {
    with_layout(e.cb, d, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, [&] {
      vkCmdCopyImage(e.cb, s.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, d.image,
                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, static_cast<std::uint32_t>(regions.size()),
                     regions.data());
    });
  });
}

// Joins two buffer-copy regions into an image copy, taking the image side of each and leaving out
// the buffer fields. Both callers build the two regions from the same extent, so the one in `from`
// serves for both.
VkImageCopy image_copy(const VkBufferImageCopy& from, const VkBufferImageCopy& to) {
  VkImageCopy region{};
  region.srcSubresource = from.imageSubresource;
  region.srcOffset = from.imageOffset;
  region.dstSubresource = to.imageSubresource;
  region.dstOffset = to.imageOffset;
  region.extent = from.imageExtent;
  return region;
}

}  // namespace

void CommandEncoder::copy_texture_to_texture(const TexelCopyTexture& src, const TexelCopyTexture& dst,
                                             Extent extent) {
  check_texture_copy(*enc_, src.texture, dst.texture);
  // `end` is required by texel_copy_region but has no use here, as no buffer takes part.
  std::uint64_t end = 0;
  const std::optional<VkBufferImageCopy> from = texel_copy_region(src, {}, extent, &end);
  const std::optional<VkBufferImageCopy> to = texel_copy_region(dst, {}, extent, &end);
  if (!from || !to) return;
  const VkImageCopy region = image_copy(*from, *to);
  record_texture_copy(*enc_, src.texture, dst.texture, {&region, 1});
}

void CommandEncoder::copy_texture_regions(const Texture& src, const Texture& dst,
                                          std::span<const TexelRegion> regions) {
  check_texture_copy(*enc_, src, dst);
  std::vector<VkImageCopy> out;
  out.reserve(regions.size());
  for (const TexelRegion& r : regions) {
    std::uint64_t end = 0;
    const Extent extent{r.width, r.height, 1};
    const std::optional<VkBufferImageCopy> from =
        texel_copy_region({src, 0, r.src_x, r.src_y}, {}, extent, &end);
    const std::optional<VkBufferImageCopy> to =
        texel_copy_region({dst, 0, r.dst_x, r.dst_y}, {}, extent, &end);
    // A region that yields no copy is left out and the others go ahead; if none is left,
    // record_texture_copy records nothing.
    if (!from || !to) continue;
    out.push_back(image_copy(*from, *to));
  }
  record_texture_copy(*enc_, src, dst, out);
}

// Closes the encoder for good: `finished` makes later copies, passes and a second finish fail
// their checks. The command buffer returned shares the encoder's state, including its keep list
// and surface textures.
CommandBuffer CommandEncoder::finish() {
  EncoderImpl& e = *enc_;
  check(!e.in_pass && !e.finished, "finish needs an open encoder without a pass");
  host_barrier(e.cb);
  check_vk(vkEndCommandBuffer(e.cb), "end command buffer");
  e.finished = true;
  return CommandBuffer{{enc_}};
}

// ---------------------------------------------------------------- render pass

RenderPass::RenderPass(std::shared_ptr<EncoderImpl> enc) : enc_(std::move(enc)) {}
// The source is left with a null encoder, so only the new object ends the pass when it is
// destroyed.
RenderPass::RenderPass(RenderPass&& o) noexcept : enc_(std::move(o.enc_)) {}
RenderPass::~RenderPass() {
  // A pass that was ended by hand has cleared `in_pass`, so leaving the scope does not end it a
  // second time.
  if (enc_ && enc_->in_pass) end();
}

void RenderPass::end() {
  EncoderImpl& e = *enc_;
  check(e.in_pass, "end of a render pass that is not open");
  vkCmdEndRendering(e.cb);
  // Layout changes are legal again only after vkCmdEndRendering. Each texture leaves the
  // attachment layout that begin_render_pass gave it, and the barrier that follows makes the
  // pass's output visible to later commands.
  for (const auto& v : e.pass_attachments) to_rest(e.cb, *v->texture, attachment_layout(*v->texture));
  full_barrier(e.cb);
  e.pass_attachments.clear();
  e.in_pass = false;
}

void RenderPass::set_pipeline(const RenderPipeline& pipeline) {
  EncoderImpl& e = *enc_;
  check(e.in_pass && bool(pipeline), "set_pipeline inside an open pass");
  vkCmdBindPipeline(e.cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.impl->pipeline);
  // The pipeline is remembered as well as bound, because flush_groups reads its layout at the next
  // draw to see which groups are needed.
  e.pipeline = pipeline.impl;
  e.keep.push_back(pipeline.impl);
}

void RenderPass::set_bind_group(std::uint32_t index, const BindGroup& group) {
  EncoderImpl& e = *enc_;
  check(e.in_pass && bool(group) && index < 4, "set_bind_group inside an open pass");
  // No Vulkan call is made yet: binding a descriptor set needs a pipeline layout, and the pipeline
  // may be set after the group. Setting a slot again before a draw simply replaces the pending
  // group.
  e.groups[index] = group.impl;
  e.group_dirty[index] = true;
  e.keep.push_back(group.impl);
}

void RenderPass::set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset) {
  EncoderImpl& e = *enc_;
  check(
      e.in_pass && bool(buffer) && (buffer.impl->usage & BufferUsage::Vertex) && offset <= buffer.impl->size,
      "set_vertex_buffer needs a vertex buffer");
  VkDeviceSize off = offset;
  vkCmdBindVertexBuffers(e.cb, slot, 1, &buffer.impl->buffer, &off);
  e.keep.push_back(buffer.impl);
}

void RenderPass::set_index_buffer(const Buffer& buffer, IndexFormat format, std::uint64_t offset) {
  EncoderImpl& e = *enc_;
  check(e.in_pass && bool(buffer) && (buffer.impl->usage & BufferUsage::Index) && offset <= buffer.impl->size,
        "set_index_buffer needs an index buffer");
  vkCmdBindIndexBuffer(e.cb, buffer.impl->buffer, offset,
                       format == IndexFormat::Uint32 ? VK_INDEX_TYPE_UINT32 : VK_INDEX_TYPE_UINT16);
  e.keep.push_back(buffer.impl);
}

void RenderPass::set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                  std::uint32_t height) {
  EncoderImpl& e = *enc_;
  check(e.in_pass, "set_scissor_rect inside an open pass");
  VkRect2D r{{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)}, {width, height}};
  vkCmdSetScissor(e.cb, 0, 1, &r);
}

// Clears rectangles in the middle of a pass, for the colour, the depth or both. It needs no
// pipeline, so it can come before set_pipeline.
void RenderPass::clear_rects(std::span<const PixelRect> rects, std::optional<Color> colour,
                             std::optional<float> depth) {
  EncoderImpl& e = *enc_;
  check(e.in_pass, "clear_rects inside an open pass");
  check((!colour || e.pass_colour) && (!depth || e.pass_depth), "clear_rects of attachments the pass has");
  std::vector<VkClearRect> at;
  for (const PixelRect& r : rects) {
    // As in begin_render_pass, the subtraction follows the origin test so that large widths cannot
    // wrap.
    check(r.x < e.pass_width && r.y < e.pass_height && r.width <= e.pass_width - r.x &&
              r.height <= e.pass_height - r.y,
          "clear_rects inside the attachments");
    // Vulkan does not allow clear rectangles of zero width or height, so empty ones are dropped,
    // though their origin must still lie inside the attachments.
    if (r.width == 0 || r.height == 0) continue;
    at.push_back(
        {{{static_cast<std::int32_t>(r.x), static_cast<std::int32_t>(r.y)}, {r.width, r.height}}, 0, 1});
  }
  std::vector<VkClearAttachment> what;
  // The 0 selects the first colour attachment; others of the same pass are left as they are.
  if (colour) what.push_back({VK_IMAGE_ASPECT_COLOR_BIT, 0, clear_color(*colour)});
  if (depth) {
    VkClearAttachment d{VK_IMAGE_ASPECT_DEPTH_BIT, 0, {}};
    d.clearValue.depthStencil = {*depth, 0};
    what.push_back(d);
  }
  if (at.empty() || what.empty()) return;
  vkCmdClearAttachments(e.cb, static_cast<std::uint32_t>(what.size()), what.data(),
                        static_cast<std::uint32_t>(at.size()), at.data());
}

namespace {
// Compares layouts by content, so a group made with a separate but equal layout object still fits.
// Entries are compared position by position: the same bindings listed in another order do not
// match.
bool compatible(const BindGroupLayoutImpl& a, const BindGroupLayoutImpl& b) {
  if (&a == &b) return true;
  if (a.entries.size() != b.entries.size()) return false;
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    const auto &x = a.entries[i], &y = b.entries[i];
    if (x.binding != y.binding || x.type != y.type || x.visibility != y.visibility ||
        x.view_dimension != y.view_dimension)
      return false;
  }
  return true;
}

// Binds the bind groups the pipeline's layout asks for, when they changed.
void flush_groups(EncoderImpl& e) {
  check(e.in_pass && e.pipeline != nullptr, "draw without a pipeline");
  const PipelineLayoutImpl& pl = *e.pipeline->layout;
  // A change of pipeline layout rebinds all of its groups, not only the dirty ones. Two pipelines
  // that share a layout keep the bound sets: after changing only group 1, the next draw binds
  // group 1 alone.
  bool new_layout = e.bound_layout != pl.layout;
  for (std::uint32_t i = 0; i < pl.groups.size(); ++i) {
    // A group bound under this layout was checked when it was bound.
    if (!new_layout && !e.group_dirty[i]) continue;
    check(e.groups[i] != nullptr, "draw without bind group {}", i);
    check(compatible(*e.groups[i]->layout, *pl.groups[i]), "bind group {} does not fit the pipeline", i);
    // The set index equals the group index. Groups that the layout does not use are not bound and
    // stay dirty until a pipeline asks for them.
    vkCmdBindDescriptorSets(e.cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pl.layout, i, 1, &e.groups[i]->set, 0,
                            nullptr);
    e.group_dirty[i] = false;
  }
  e.bound_layout = pl.layout;
}
}  // namespace

void RenderPass::draw(std::uint32_t vertex_count, std::uint32_t instance_count, std::uint32_t first_vertex,
                      std::uint32_t first_instance) {
  // The groups are checked and bound even when the counts are zero, so a missing pipeline or group
  // is reported for empty draws too.
  flush_groups(*enc_);
  if (vertex_count == 0 || instance_count == 0) return;
  vkCmdDraw(enc_->cb, vertex_count, instance_count, first_vertex, first_instance);
}

void RenderPass::draw_indexed(std::uint32_t index_count, std::uint32_t instance_count,
                              std::uint32_t first_index, std::int32_t base_vertex,
                              std::uint32_t first_instance) {
  flush_groups(*enc_);
  if (index_count == 0 || instance_count == 0) return;
  vkCmdDrawIndexed(enc_->cb, index_count, instance_count, first_index, base_vertex, first_instance);
}

// ---------------------------------------------------------------- submission

void Queue::submit(std::span<const CommandBuffer> buffers) const {
  DeviceImpl& d = *impl->core;
  std::vector<VkCommandBuffer> cbs;
  KeepAlive keep;
  std::shared_ptr<SurfaceTextureImpl> waits_for;
  for (const CommandBuffer& b : buffers) {
    // The flag is set inside the loop, so the same buffer listed twice in one call is caught as
    // well.
    check(b && !b.impl->submitted, "a command buffer is submitted once");
    EncoderImpl& e = *b.impl;
    e.submitted = true;
    cbs.push_back(e.cb);
    // The kept objects move to the submission and are released when it is collected, not when the
    // caller drops the command buffer.
    keep.insert(keep.end(), std::make_move_iterator(e.keep.begin()), std::make_move_iterator(e.keep.end()));
    e.keep.clear();
    for (auto& st : e.surface_textures)
      if (!st->acquire_waited) waits_for = st;
  }
  // Handles passing of the buffers and the pending acquire, if there is one, to the device. The
  // collect that follows frees what earlier submissions have finished with, so regular submitting
  // also does the clean-up.
  submit_after_acquire(d, waits_for.get(), std::move(cbs), std::move(keep));
  d.collect();
}

}  // namespace kelvo::gpu
