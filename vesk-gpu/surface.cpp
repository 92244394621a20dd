// The window surface: swap chain configuration, acquisition and present.

#include "vesk-gpu/internal.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>
#include <fmt/format.h>

#include <algorithm>

namespace kelvo::gpu {

using namespace detail;

namespace detail {

namespace {

// Turns an SDL window into a Vulkan surface, builds a swap chain for it and hands out its images
// one at a time. The order is create_surface, configure, then get_current_texture and present for
// each frame; texture_out lets only one image be out and blocks configure meanwhile. Slots hold
// the semaphores that acquisition signals, while render_done holds one semaphore per image for
// presentation. submit_after_acquire ties the two together by making the first submission for an
// acquired image wait on its slot. An acquisition gives up after the two seconds set here.
constexpr std::uint64_t ACQUIRE_TIMEOUT_NS = 2'000'000'000;

// Modes without a PresentMode counterpart give nullopt, so capabilities can skip them.
std::optional<PresentMode> from_vk_present(VkPresentModeKHR m) {
  switch (m) {
    case VK_PRESENT_MODE_FIFO_KHR:
      return PresentMode::Fifo;
    case VK_PRESENT_MODE_FIFO_RELAXED_KHR:
      return PresentMode::FifoRelaxed;
    case VK_PRESENT_MODE_IMMEDIATE_KHR:
      return PresentMode::Immediate;
    case VK_PRESENT_MODE_MAILBOX_KHR:
      return PresentMode::Mailbox;
    default:
      return std::nullopt;
  }
}

// Returns the wanted mode if the surface has it, otherwise Fifo. AutoNoVsync tries Immediate first
// and then Mailbox: with only Fifo and Mailbox in the list it yields Mailbox, while a plain
// Immediate request yields Fifo.
VkPresentModeKHR pick_present(PresentMode want, const std::vector<VkPresentModeKHR>& have) {
  auto has = [&](VkPresentModeKHR m) { return std::ranges::find(have, m) != have.end(); };
  switch (want) {
    case PresentMode::FifoRelaxed:
      if (has(VK_PRESENT_MODE_FIFO_RELAXED_KHR)) return VK_PRESENT_MODE_FIFO_RELAXED_KHR;
      break;
    case PresentMode::Immediate:
      if (has(VK_PRESENT_MODE_IMMEDIATE_KHR)) return VK_PRESENT_MODE_IMMEDIATE_KHR;
      break;
    case PresentMode::Mailbox:
      if (has(VK_PRESENT_MODE_MAILBOX_KHR)) return VK_PRESENT_MODE_MAILBOX_KHR;
      break;
    case PresentMode::AutoNoVsync:
      if (has(VK_PRESENT_MODE_IMMEDIATE_KHR)) return VK_PRESENT_MODE_IMMEDIATE_KHR;
      if (has(VK_PRESENT_MODE_MAILBOX_KHR)) return VK_PRESENT_MODE_MAILBOX_KHR;
      break;
    default:
      break;
  }
  return VK_PRESENT_MODE_FIFO_KHR;  // always supported
}

// A window can be neither minimised nor hidden and still have no pixels, so the drawable size is
// tested as well as the flags.
bool window_hidden(SDL_Window* w) {
  Uint32 flags = SDL_GetWindowFlags(w);
  if (flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) return true;
  int dw = 0, dh = 0;
  SDL_Vulkan_GetDrawableSize(w, &dw, &dh);
  return dw <= 0 || dh <= 0;
}

}  // namespace

// Leaves the surface and device in place so that configure can build a new chain afterwards. The
// waits must come first, because a semaphore or swap chain may not be destroyed while the queue
// still uses it.
void SurfaceImpl::destroy_swapchain() {
  // Without a device configure has never got as far as creating anything, so there is nothing to
  // free.
  if (!dev) return;
  (void)dev->wait_all();
  // Presentation waits on the render-done semaphores outside any fence we
  // hold; only an idle device has let go of them.
  vkDeviceWaitIdle(dev->device);
  images.clear();
  for (VkSemaphore s : render_done) vkDestroySemaphore(dev->device, s, nullptr);
  render_done.clear();
  for (Slot& s : slots) vkDestroySemaphore(dev->device, s.acquired, nullptr);
  slots.clear();
  // The VkImages belong to the swap chain and go with it.
  if (swapchain) vkDestroySwapchainKHR(dev->device, swapchain, nullptr);
  swapchain = VK_NULL_HANDLE;
}

SurfaceImpl::~SurfaceImpl() {
  // Vulkan requires the swap chain to be gone before its surface is destroyed.
  destroy_swapchain();
  if (surface) vkDestroySurfaceKHR(instance->instance, surface, nullptr);
}

SurfaceTextureImpl::~SurfaceTextureImpl() {
  // A texture dropped without present still goes back to the swap chain, so
  // its image and semaphore can be used again.
  if (!presented) present_surface_texture(*this);
}

}  // namespace detail

Result<Surface> Instance::create_surface(SDL_Window* window) const {
  check(impl->window_surfaces, "the instance was created without window surfaces");
  auto s = std::make_shared<SurfaceImpl>();
  s->instance = impl;
  s->window = window;
  if (!SDL_Vulkan_CreateSurface(window, impl->instance, &s->surface)) {
    // Keeps the destructor from destroying a surface that was never made.
    s->surface = VK_NULL_HANDLE;
    return std::unexpected(GpuError{"cannot create the window surface", SDL_GetError()});
  }
  return Surface{{std::move(s)}};
}

SurfaceCapabilities Surface::capabilities(const Adapter& adapter) const {
  SurfaceCapabilities caps;
  VkPhysicalDevice pd = adapter.impl->physical;
  VkBool32 ok = VK_FALSE;
  vkGetPhysicalDeviceSurfaceSupportKHR(pd, adapter.impl->queue_family, impl->surface, &ok);
  // An adapter whose queue family cannot present to this surface gets empty lists, without even
  // Fifo.
  if (!ok) return caps;
  std::uint32_t n = 0;
  vkGetPhysicalDeviceSurfaceFormatsKHR(pd, impl->surface, &n, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(n);
  vkGetPhysicalDeviceSurfaceFormatsKHR(pd, impl->surface, &n, formats.data());
  for (const auto& f : formats) {
    // configure creates its chains with this colour space only, so formats offered solely with
    // another one are left out.
    if (f.colorSpace != VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) continue;
    auto tf = from_vk_format(f.format);
    if (tf && *tf != TextureFormat::Depth32Float &&
        std::ranges::find(caps.formats, *tf) == caps.formats.end())
      caps.formats.push_back(*tf);
  }
  vkGetPhysicalDeviceSurfacePresentModesKHR(pd, impl->surface, &n, nullptr);
  std::vector<VkPresentModeKHR> modes(n);
  vkGetPhysicalDeviceSurfacePresentModesKHR(pd, impl->surface, &n, modes.data());
  // Fifo first: it is always there and waits for the vertical blank.
  caps.present_modes.push_back(PresentMode::Fifo);
  for (VkPresentModeKHR m : modes)
    if (auto pm = from_vk_present(m); pm && *pm != PresentMode::Fifo) caps.present_modes.push_back(*pm);
  return caps;
}

Result<void> Surface::configure(const Device& device, const SurfaceConfig& config) const {
  SurfaceImpl& s = *impl;
  check(!s.texture_out, "configure while a surface texture is out");
  // The first configure binds the surface to its device; later calls must pass the same one.
  check(!s.dev || s.dev == device.impl->core, "a surface draws for one device");
  check(config.format != TextureFormat::Depth32Float && config.format != TextureFormat::R8Unorm,
        "surface format must be a colour format");
  s.dev = device.impl->core;
  DeviceImpl& d = *s.dev;
  VkPhysicalDevice pd = d.adapter->physical;

  VkSurfaceCapabilitiesKHR caps;
  if (VkResult r = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(pd, s.surface, &caps); r != VK_SUCCESS)
    return std::unexpected(GpuError{"surface error", result_text(r)});
  std::uint32_t n = 0;
  vkGetPhysicalDeviceSurfacePresentModesKHR(pd, s.surface, &n, nullptr);
  std::vector<VkPresentModeKHR> modes(n);
  vkGetPhysicalDeviceSurfacePresentModesKHR(pd, s.surface, &n, modes.data());

  VkExtent2D extent{config.width, config.height};
  // A width of UINT32_MAX means the surface takes its size from the swap chain, so the requested
  // size stands. Otherwise the window system dictates the size and the request is ignored: 800x600
  // asked of a surface at 1024x768 gives 1024x768.
  if (caps.currentExtent.width != UINT32_MAX) extent = caps.currentExtent;
  extent.width = std::clamp(extent.width, caps.minImageExtent.width, caps.maxImageExtent.width);
  extent.height = std::clamp(extent.height, caps.minImageExtent.height, caps.maxImageExtent.height);
  s.config = config;

  // The old chain goes before the new one is created, since a window surface accepts only one live
  // chain and the create info names no old one to replace. If a later step returns early,
  // swapchain stays null and acquisition reports Outdated for a visible window.
  s.destroy_swapchain();  // waits for the device to finish with the old images
  if (extent.width == 0 || extent.height == 0) return {};  // minimised: nothing to draw into

  // One image more than the frames in flight, within the surface's limits. With a latency of 2, a
  // minimum of 2 and a maximum of 8 this asks for 3 images.
  std::uint32_t count = std::max(caps.minImageCount, config.max_frame_latency + 1);
  // A maxImageCount of zero means there is no upper limit, so it must not be used as one.
  if (caps.maxImageCount) count = std::min(count, caps.maxImageCount);
  VkCompositeAlphaFlagBitsKHR alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  // Takes the first supported mode in this order, opaque being preferred; a surface offering only
  // inherit and pre-multiplied gets inherit.
  for (auto a : {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR,
                 VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR, VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR}) {
    if (caps.supportedCompositeAlpha & a) {
      alpha = a;
      break;
    }
  }
  auto info = vk_struct<VkSwapchainCreateInfoKHR>(VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR);
  info.surface = s.surface;
  info.minImageCount = count;
  info.imageFormat = vk_format(config.format);
  info.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  info.imageExtent = extent;
  info.imageArrayLayers = 1;
  // A frame kept from before can be copied in where the surface allows it.
  const bool copy_dst = (caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT) != 0;
  info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | (copy_dst ? VK_IMAGE_USAGE_TRANSFER_DST_BIT : 0);
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.preTransform = caps.currentTransform;
  info.compositeAlpha = alpha;
  info.presentMode = pick_present(config.present_mode, modes);
  info.clipped = VK_TRUE;
  if (VkResult r = vkCreateSwapchainKHR(d.device, &info, nullptr, &s.swapchain); r != VK_SUCCESS) {
    s.swapchain = VK_NULL_HANDLE;
    return std::unexpected(GpuError{"surface error", result_text(r)});
  }

  // The driver may create more images than were asked for, so the count is read back.
  vkGetSwapchainImagesKHR(d.device, s.swapchain, &n, nullptr);
  std::vector<VkImage> images(n);
  vkGetSwapchainImagesKHR(d.device, s.swapchain, &n, images.data());
  auto si = vk_struct<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
  for (VkImage img : images) {
    auto t = std::make_shared<TextureImpl>();
    t->dev = s.dev;
    t->image = img;
    t->desc = {"surface",
               extent.width,
               extent.height,
               1,
               1,
               config.format,
               TextureUsage::RenderAttachment | (copy_dst ? TextureUsage::CopyDst : 0u)};
    t->resting = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    t->swapchain_image = true;
    t->undefined_contents = true;
    s.images.push_back(std::move(t));
    VkSemaphore done;
    check_vk(vkCreateSemaphore(d.device, &si, nullptr, &done), "semaphore");
    // Pushed in step with images, so the index from an acquisition selects both the texture and
    // its semaphore. They are per image because an image coming back from acquisition shows that
    // its earlier present has finished waiting on the semaphore.
    s.render_done.push_back(done);
  }
  // At least one slot, even for a latency of 0, or the modulo in get_current_texture would divide
  // by zero.
  s.slots.resize(std::max(config.max_frame_latency, 1u));
  for (auto& slot : s.slots) check_vk(vkCreateSemaphore(d.device, &si, nullptr, &slot.acquired), "semaphore");
  s.next_slot = 0;
  return {};
}

Result<AcquiredTexture> Surface::get_current_texture() const {
  SurfaceImpl& s = *impl;
  check(!s.texture_out, "the previous surface texture was not presented");
  check(s.dev != nullptr, "the surface is not configured");
  // Tested before the swap chain, so a minimised window that configure left without a chain
  // reports Occluded and not Outdated.
  if (window_hidden(s.window)) return AcquiredTexture{AcquireStatus::Occluded, {}};
  if (!s.swapchain) return AcquiredTexture{AcquireStatus::Outdated, {}};
  DeviceImpl& d = *s.dev;

  std::uint32_t slot = s.next_slot;
  // The semaphore is free again once the submission that waited on it is done.
  if (auto r = d.wait_for(s.slots[slot].serial); !r)
    return std::unexpected(GpuError{"surface error", r.error().text()});
  std::uint32_t index = 0;
  VkResult r = vkAcquireNextImageKHR(d.device, s.swapchain, ACQUIRE_TIMEOUT_NS, s.slots[slot].acquired,
                                     VK_NULL_HANDLE, &index);
  AcquireStatus status;
  switch (r) {
    case VK_SUCCESS:
      status = AcquireStatus::Success;
      break;
    // Suboptimal still acquires an image and signals the semaphore, so it carries on like success
    // and the texture must be presented.
    case VK_SUBOPTIMAL_KHR:
      status = AcquireStatus::Suboptimal;
      break;
    case VK_TIMEOUT:
    case VK_NOT_READY:
      return AcquiredTexture{AcquireStatus::Timeout, {}};
    case VK_ERROR_OUT_OF_DATE_KHR:
      return AcquiredTexture{AcquireStatus::Outdated, {}};
    case VK_ERROR_SURFACE_LOST_KHR:
      return AcquiredTexture{AcquireStatus::Lost, {}};
    default:
      return std::unexpected(GpuError{"surface error", result_text(r)});
  }
  // Advances only once an image is acquired. The early returns above leave the slot's semaphore
  // unsignalled, so the next call can use the same slot again. With two slots the order is 0, 1,
  // 0.
  s.next_slot = (slot + 1) % s.slots.size();
  auto st = std::make_shared<SurfaceTextureImpl>();
  st->surface = impl;
  st->texture = s.images[index];
  st->image_index = index;
  st->slot = slot;
  // The old pixels are not kept from one acquisition to the next, so each frame starts with
  // undefined contents.
  st->texture->undefined_contents = true;
  st->texture->surface_texture = st;
  s.texture_out = true;
  return AcquiredTexture{status, SurfaceTexture(std::move(st))};
}

// Must be called before present, which empties impl_.
Texture SurfaceTexture::texture() const {
  return Texture{{impl_->texture}};
}

void SurfaceTexture::present() {
  check(impl_ != nullptr && !impl_->presented, "present of a surface texture that is not out");
  present_surface_texture(*impl_);
  // Drops this handle's reference; presented is already set, so the destructor will not present a
  // second time.
  impl_.reset();
}

namespace detail {

// Moves the image to the present layout, submits that with the render-done semaphore to signal,
// then queues the present waiting on it. Both present and the destructor of an unpresented texture
// end up here.
void present_surface_texture(SurfaceTextureImpl& st) {
  st.presented = true;
  SurfaceImpl& s = *st.surface;
  DeviceImpl& d = *s.dev;
  TextureImpl& t = *st.texture;

  VkCommandBuffer cb = d.begin_commands();
  transition(cb, t, current_layout(t), VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
  vkEndCommandBuffer(cb);
  VkSemaphore done = s.render_done[st.image_index];
  // Passing the surface texture matters when nothing was drawn: this is then the first submission
  // for the image and has to wait for the acquisition itself.
  submit_after_acquire(d, &st, {cb}, {}, done);

  auto pi = vk_struct<VkPresentInfoKHR>(VK_STRUCTURE_TYPE_PRESENT_INFO_KHR);
  pi.waitSemaphoreCount = 1;
  pi.pWaitSemaphores = &done;
  pi.swapchainCount = 1;
  pi.pSwapchains = &s.swapchain;
  pi.pImageIndices = &st.image_index;
  // Out-of-date and suboptimal chains are reported by the next acquisition.
  if (!d.lost) vkQueuePresentKHR(d.queue, &pi);
  t.surface_texture.reset();
  t.undefined_contents = true;
  s.texture_out = false;
}

// Only the first submission after an acquisition waits on the slot's semaphore, because a binary
// semaphore can be waited on once per signal. Later ones, and those with a null st, pass no wait
// semaphore. Returns the serial of the submission.
std::uint64_t submit_after_acquire(DeviceImpl& d, SurfaceTextureImpl* st, std::vector<VkCommandBuffer> cbs,
                                   KeepAlive keep, VkSemaphore signal) {
  SurfaceImpl::Slot* slot = st && !st->acquire_waited ? &st->surface->slots[st->slot] : nullptr;
  std::uint64_t serial = d.submit(std::move(cbs), std::move(keep), slot ? slot->acquired : VK_NULL_HANDLE,
                                  VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, signal);
  if (slot) {
    // get_current_texture waits for this serial before it gives the same semaphore to another
    // acquisition.
    slot->serial = serial;  // the semaphore is free again once this is done
    st->acquire_waited = true;
  }
  return serial;
}

}  // namespace detail

}  // namespace kelvo::gpu
