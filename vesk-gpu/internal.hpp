#pragma once
// The layer's own objects behind the public handles. Only the sources of this
// folder include this header, and with it the driver API.

#include "vesk-gpu/gpu.hpp"
#include "vesk-gpu/memory.hpp"

#include <fmt/format.h>
#include <vulkan/vulkan.h>

#include <deque>
#include <string>
#include <vector>

namespace kelvo::gpu::detail {

// Stops the program for a misuse of the layer or a driver failure that leaves
// no usable object behind.
[[noreturn]] void fail(std::string_view what);
void check(bool ok, std::string_view what);
void check_vk(VkResult r, std::string_view what);
std::string result_text(VkResult r);
// The same with a message formatted only on failure.
template <class... Args>
void check(bool ok, fmt::format_string<Args...> what, Args&&... args) {
  if (!ok) fail(fmt::format(what, std::forward<Args>(args)...));
}
template <class... Args>
void check_vk(VkResult r, fmt::format_string<Args...> what, Args&&... args) {
  if (r != VK_SUCCESS) check_vk(r, std::string_view(fmt::format(what, std::forward<Args>(args)...)));
}

VkFormat vk_format(TextureFormat f);
std::optional<TextureFormat> from_vk_format(VkFormat f);

struct InstanceImpl {
  VkInstance instance = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
  std::function<void(std::string_view)> on_message;
  bool validation = false;
  bool window_surfaces = false;
  ~InstanceImpl();
};

struct AdapterImpl {
  std::shared_ptr<InstanceImpl> instance;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  std::uint32_t queue_family = 0;
  VkPhysicalDeviceProperties props{};
  VkPhysicalDeviceFeatures features{};
};

// Everything a submission must keep alive until the device has finished it.
using KeepAlive = std::vector<std::shared_ptr<const void>>;

struct Submission {
  std::uint64_t serial = 0;
  VkFence fence = VK_NULL_HANDLE;
  std::vector<VkCommandBuffer> command_buffers;
  KeepAlive keep;
};

struct DeviceImpl {
  std::shared_ptr<AdapterImpl> adapter;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  VkCommandPool pool = VK_NULL_HANDLE;
  std::unique_ptr<MemoryAllocator> memory;
  Limits limits;
  float max_anisotropy = 1.0f;

  // Queue writes recorded since the last submission; they run first in it.
  VkCommandBuffer uploads = VK_NULL_HANDLE;
  KeepAlive upload_keep;
  // The host-visible block those writes copy from, filled up to staging_used.
  std::shared_ptr<BufferImpl> staging;
  std::uint64_t staging_used = 0;

  std::deque<Submission> in_flight;
  std::vector<VkFence> spare_fences;  // of finished submissions, for the next ones
  std::uint64_t next_serial = 1;
  std::uint64_t completed_serial = 0;
  bool lost = false;
  std::string lost_reason;

  ~DeviceImpl();
  VkCommandBuffer begin_commands();
  VkCommandBuffer upload_commands();  // the pending upload recording, begun on first use
  // Submits the pending uploads and then `cbs`, waiting on `wait` and
  // signalling `signal` when given; returns the submission's serial.
  std::uint64_t submit(std::vector<VkCommandBuffer> cbs, KeepAlive keep, VkSemaphore wait = VK_NULL_HANDLE,
                       VkPipelineStageFlags wait_stage = 0, VkSemaphore signal = VK_NULL_HANDLE);
  Result<void> wait_for(std::uint64_t serial);
  Result<void> wait_all() { return wait_for(next_serial - 1); }
  // Releases finished submissions; with `all`, every submission (the device
  // is idle or lost).
  void collect(bool all = false);
  // Waits for all work, then drops every submission and pending upload so
  // that nothing the device holds keeps objects alive.
  void drain();
};

// Shared by the Device and Queue handles; dropping the last of them drains
// the device so that its submissions release what they hold.
struct DeviceRoot {
  std::shared_ptr<DeviceImpl> core;
  ~DeviceRoot() { core->drain(); }
};

struct BufferImpl {
  std::shared_ptr<DeviceImpl> dev;
  VkBuffer buffer = VK_NULL_HANDLE;
  Allocation mem;
  std::uint64_t size = 0;
  std::uint32_t usage = 0;
  std::string label;
  ~BufferImpl();
};

struct TextureImpl {
  std::shared_ptr<DeviceImpl> dev;
  VkImage image = VK_NULL_HANDLE;
  Allocation mem;
  TextureDesc desc;
  VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT;
  // The layout the image rests in between commands; every command that needs
  // another one moves it there and back.
  VkImageLayout resting = VK_IMAGE_LAYOUT_GENERAL;
  // Swap chain images are owned by the swap chain.
  bool swapchain_image = false;
  // Contents not yet defined (a new image, or a swap chain image not drawn
  // since it was acquired): the next layout change may discard them.
  bool undefined_contents = false;
  std::weak_ptr<SurfaceTextureImpl> surface_texture;  // while acquired
  ~TextureImpl();
};

struct TextureViewImpl {
  std::shared_ptr<TextureImpl> texture;
  VkImageView view = VK_NULL_HANDLE;
  VkImageViewType type = VK_IMAGE_VIEW_TYPE_2D;
  std::uint32_t base_mip = 0, layer_count = 1;
  ~TextureViewImpl();
};

struct SamplerImpl {
  std::shared_ptr<DeviceImpl> dev;
  VkSampler sampler = VK_NULL_HANDLE;
  ~SamplerImpl();
};

struct BindGroupLayoutImpl {
  std::shared_ptr<DeviceImpl> dev;
  VkDescriptorSetLayout layout = VK_NULL_HANDLE;
  std::vector<BindGroupLayoutEntry> entries;
  ~BindGroupLayoutImpl();
};

struct BindGroupImpl {
  std::shared_ptr<DeviceImpl> dev;
  std::shared_ptr<BindGroupLayoutImpl> layout;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  VkDescriptorSet set = VK_NULL_HANDLE;
  KeepAlive resources;
  ~BindGroupImpl();
};

struct PipelineLayoutImpl {
  std::shared_ptr<DeviceImpl> dev;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  std::vector<std::shared_ptr<BindGroupLayoutImpl>> groups;
  ~PipelineLayoutImpl();
};

struct ShaderModuleImpl {
  std::shared_ptr<DeviceImpl> dev;
  std::string label;
  struct Stage {
    std::uint32_t stage = 0;
    std::string entry;
    VkShaderModule module = VK_NULL_HANDLE;
  };
  std::vector<Stage> stages;
  ~ShaderModuleImpl();
};

struct RenderPipelineImpl {
  std::shared_ptr<DeviceImpl> dev;
  std::shared_ptr<PipelineLayoutImpl> layout;
  VkPipeline pipeline = VK_NULL_HANDLE;
  ~RenderPipelineImpl();
};

// A command encoder; once finished, the command buffer handle shares it.
struct EncoderImpl {
  std::shared_ptr<DeviceImpl> dev;
  VkCommandBuffer cb = VK_NULL_HANDLE;
  KeepAlive keep;
  // The surface textures drawn into, whose acquisition the submission waits for.
  std::vector<std::shared_ptr<SurfaceTextureImpl>> surface_textures;
  bool in_pass = false;
  bool finished = false;
  bool submitted = false;
  std::vector<std::shared_ptr<TextureViewImpl>> pass_attachments;  // to move back to rest at the end
  std::uint32_t pass_width = 0, pass_height = 0;
  bool pass_colour = false, pass_depth = false;
  std::shared_ptr<RenderPipelineImpl> pipeline;
  std::shared_ptr<BindGroupImpl> groups[4];
  bool group_dirty[4] = {};
  VkPipelineLayout bound_layout = VK_NULL_HANDLE;
  void use_texture(const std::shared_ptr<TextureImpl>& t);
  ~EncoderImpl();
};

struct SurfaceImpl;

struct SurfaceTextureImpl {
  std::shared_ptr<SurfaceImpl> surface;
  std::shared_ptr<TextureImpl> texture;
  std::uint32_t image_index = 0;
  std::uint32_t slot = 0;
  bool acquire_waited = false;
  bool presented = false;
  ~SurfaceTextureImpl();
};
void present_surface_texture(SurfaceTextureImpl& st);
// Submits `cbs`, first waiting for the acquisition of `st` (when given) unless
// an earlier submission did; returns the submission's serial.
std::uint64_t submit_after_acquire(DeviceImpl& d, SurfaceTextureImpl* st, std::vector<VkCommandBuffer> cbs,
                                   KeepAlive keep, VkSemaphore signal = VK_NULL_HANDLE);

struct SurfaceImpl {
  std::shared_ptr<InstanceImpl> instance;
  SDL_Window* window = nullptr;
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  std::shared_ptr<DeviceImpl> dev;
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  SurfaceConfig config;
  std::vector<std::shared_ptr<TextureImpl>> images;
  std::vector<VkSemaphore> render_done;  // one per image
  struct Slot {
    VkSemaphore acquired = VK_NULL_HANDLE;
    std::uint64_t serial = 0;  // the submission that waited on `acquired`
  };
  std::vector<Slot> slots;
  std::uint32_t next_slot = 0;
  bool texture_out = false;
  ~SurfaceImpl();
  void destroy_swapchain();
};

// Orders every earlier command's memory accesses before every later one's.
void full_barrier(VkCommandBuffer cb);
// Moves the whole image between layouts, ordered against all other work.
void transition(VkCommandBuffer cb, const TextureImpl& tex, VkImageLayout from, VkImageLayout to);
// The layout the image is in between commands (undefined while its contents
// are).
VkImageLayout current_layout(const TextureImpl& tex);
VkImageLayout attachment_layout(const TextureImpl& tex);
// Moves the image from `from` back to rest; its contents are defined from now on.
void to_rest(VkCommandBuffer cb, TextureImpl& tex, VkImageLayout from);
// Moves the image into `use`, runs `record`, and moves it back to rest.
template <class F>
void with_layout(VkCommandBuffer cb, TextureImpl& tex, VkImageLayout use, F&& record) {
  transition(cb, tex, current_layout(tex), use);
  record();
  to_rest(cb, tex, use);
}
// The region of a copy between a texture and bytes laid out as `layout`,
// checked against the texture, with `*end` set one past the last byte the
// copy spans; nothing for an empty extent.
std::optional<VkBufferImageCopy> texel_copy_region(const TexelCopyTexture& at, const TexelCopyLayout& layout,
                                                   Extent extent, std::uint64_t* end);

}  // namespace kelvo::gpu::detail
