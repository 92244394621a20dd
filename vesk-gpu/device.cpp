// Instance, adapter choice, device creation, submission tracking and
// read-back mapping.

#include "vesk-gpu/internal.hpp"

#include <SDL2/SDL_vulkan.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
// The validation layer and the software driver keep a few allocations that
// they free only when the process ends; unloading and loading them again for
// every instance leaves those behind unnamed. In sanitizer builds they stay
// mapped (see Instance::create) so the leak checker can name and skip them.
// The window system's message bus library keeps its own cache alive too.
extern "C" const char* __lsan_default_suppressions() {
  // Brings up Vulkan from instance to adapter to device, then tracks the work submitted to the
  // queue. The instance rejects unsuitable physical devices and keeps the best-ranked one; its
  // adapter opens a device whose root is shared by the Device and Queue handles. Each submission
  // gets a rising serial, a fence and the objects it uses, and waits in `in_flight` until collect
  // retires it, oldest first. Uploads gather in one open command buffer that the next submit puts
  // ahead of its own. Broken preconditions abort the process, while a failed instance or device
  // creation and a lost device are returned as errors.
  return "leak:libVkLayer_khronos_validation.so\nleak:libvulkan_lvp.so\nleak:libdbus-1.so\n";
}
#endif

namespace kelvo::gpu {

std::string GpuError::text() const {
  return cause.empty() ? message : message + ": " + cause;
}

bool is_srgb(TextureFormat f) {
  return f == TextureFormat::Rgba8UnormSrgb || f == TextureFormat::Bgra8UnormSrgb;
}

// Prepares a linear colour for a target. An sRGB format encodes on write, so the colour passes
// unchanged; for other formats the sRGB curve is applied here. Linear 0.5 becomes about 0.735 and
// 0.001, on the straight part, becomes 0.01292. Alpha is never encoded.
Color target_colour(Color linear, TextureFormat target) {
  if (is_srgb(target)) return linear;
  auto encode = [](double c) { return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055; };
  return {encode(linear.r), encode(linear.g), encode(linear.b), linear.a};
}

// Drops only the sRGB conversion: the channel order and size stay the same, and formats without an
// sRGB form come back unchanged.
TextureFormat without_srgb(TextureFormat f) {
  switch (f) {
    case TextureFormat::Rgba8UnormSrgb:
      return TextureFormat::Rgba8Unorm;
    case TextureFormat::Bgra8UnormSrgb:
      return TextureFormat::Bgra8Unorm;
    default:
      return f;
  }
}

std::uint32_t bytes_per_texel(TextureFormat f) {
  // Every format in use other than R8Unorm takes four bytes, the 32-bit depth format included.
  return f == TextureFormat::R8Unorm ? 1 : 4;
}

namespace detail {

void fail(std::string_view what) {
  // A string_view need not end in a zero byte, so its length is passed as the precision. The flush
  // comes first because abort is not bound to write out buffered streams.
  std::fprintf(stderr, "GPU layer: %.*s\n", static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
  std::abort();
}

void check(bool ok, std::string_view what) {
  if (!ok) fail(what);
}

std::string result_text(VkResult r) {
  switch (r) {
    case VK_ERROR_OUT_OF_HOST_MEMORY:
      return "out of host memory";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY:
      return "out of device memory";
    case VK_ERROR_INITIALIZATION_FAILED:
      return "initialization failed";
    case VK_ERROR_DEVICE_LOST:
      return "device lost";
    case VK_ERROR_LAYER_NOT_PRESENT:
      return "layer not present";
    case VK_ERROR_EXTENSION_NOT_PRESENT:
      return "extension not present";
    case VK_ERROR_FEATURE_NOT_PRESENT:
      return "feature not present";
    case VK_ERROR_INCOMPATIBLE_DRIVER:
      return "incompatible driver";
    case VK_ERROR_SURFACE_LOST_KHR:
      return "surface lost";
    case VK_ERROR_OUT_OF_DATE_KHR:
      return "surface out of date";
    case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR:
      return "native window in use";
    default:
      // Results without a text of their own keep their number, so the message still identifies
      // them.
      return fmt::format("driver error {}", static_cast<int>(r));
  }
}

void check_vk(VkResult r, std::string_view what) {
  // Anything but VK_SUCCESS ends the process, including Vulkan's positive status codes, so calls
  // that may return those in normal use need their own handling.
  if (r != VK_SUCCESS) fail(fmt::format("{}: {}", what, result_text(r)));
}

VkFormat vk_format(TextureFormat f) {
  switch (f) {
    case TextureFormat::R8Unorm:
      return VK_FORMAT_R8_UNORM;
    case TextureFormat::Rgba8Unorm:
      return VK_FORMAT_R8G8B8A8_UNORM;
    case TextureFormat::Rgba8UnormSrgb:
      return VK_FORMAT_R8G8B8A8_SRGB;
    case TextureFormat::Bgra8Unorm:
      return VK_FORMAT_B8G8R8A8_UNORM;
    case TextureFormat::Bgra8UnormSrgb:
      return VK_FORMAT_B8G8R8A8_SRGB;
    case TextureFormat::Depth32Float:
      return VK_FORMAT_D32_SFLOAT;
  }
  // The switch has no default, which lets the compiler warn when a new format lacks a case. Only a
  // value outside the enumeration gets here.
  fail("unknown texture format");
}

// The reverse of vk_format. An unlisted driver format gives no value instead of a failure, so the
// caller can pass over it.
std::optional<TextureFormat> from_vk_format(VkFormat f) {
  switch (f) {
    case VK_FORMAT_R8_UNORM:
      return TextureFormat::R8Unorm;
    case VK_FORMAT_R8G8B8A8_UNORM:
      return TextureFormat::Rgba8Unorm;
    case VK_FORMAT_R8G8B8A8_SRGB:
      return TextureFormat::Rgba8UnormSrgb;
    case VK_FORMAT_B8G8R8A8_UNORM:
      return TextureFormat::Bgra8Unorm;
    case VK_FORMAT_B8G8R8A8_SRGB:
      return TextureFormat::Bgra8UnormSrgb;
    case VK_FORMAT_D32_SFLOAT:
      return TextureFormat::Depth32Float;
    default:
      return std::nullopt;
  }
}

// ---------------------------------------------------------------- instance

namespace {

// Vulkan calls this during the call that caused the message, on that call's thread, so
// `on_message` has to cope with being run from there.
VKAPI_ATTR VkBool32 VKAPI_CALL on_debug_message(VkDebugUtilsMessageSeverityFlagBitsEXT,
                                                VkDebugUtilsMessageTypeFlagsEXT,
                                                const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                void* user) {
  auto* inst = static_cast<InstanceImpl*>(user);
  std::string_view text = data && data->pMessage ? data->pMessage : "";
  if (inst->on_message) {
    inst->on_message(text);
  } else {
    std::fprintf(stderr, "GPU validation: %.*s\n", static_cast<int>(text.size()), text.data());
  }
  // VK_FALSE lets the Vulkan call that triggered the message carry on.
  return VK_FALSE;
}

bool has_layer(const char* name) {
  // The first call asks for the count and the second fills the array, a pattern that the other
  // enumerations here follow too.
  std::uint32_t n = 0;
  vkEnumerateInstanceLayerProperties(&n, nullptr);
  std::vector<VkLayerProperties> layers(n);
  vkEnumerateInstanceLayerProperties(&n, layers.data());
  return std::ranges::any_of(layers, [&](const auto& l) { return std::strcmp(l.layerName, name) == 0; });
}

constexpr const char* VALIDATION_LAYER = "VK_LAYER_KHRONOS_validation";
constexpr const char* DRIVER_FILES = "VK_DRIVER_FILES";

// Points the loader at one driver manifest for as long as it lives: the
// loader reads its driver list when an instance is created, and the process
// environment is put back afterwards.
class DriverFilesScope {
 public:
  // An empty manifest makes the object inactive, and neither the constructor nor the destructor
  // then touches the environment.
  explicit DriverFilesScope(const std::string& manifest) : active_(!manifest.empty()) {
    if (!active_) return;
    // The old value is copied into a string, since the pointer from getenv may not survive the
    // setenv that follows. A variable that was not set leaves `old_` empty, and the destructor
    // then removes it.
    if (const char* old = std::getenv(DRIVER_FILES)) old_ = old;
    ::setenv(DRIVER_FILES, manifest.c_str(), 1);
  }
  ~DriverFilesScope() {
    if (!active_) return;
    if (old_) {
      ::setenv(DRIVER_FILES, old_->c_str(), 1);
    } else {
      ::unsetenv(DRIVER_FILES);
    }
  }
  // A copy would put the environment back a second time, possibly over a newer value.
  DriverFilesScope(const DriverFilesScope&) = delete;
  DriverFilesScope& operator=(const DriverFilesScope&) = delete;

 private:
  bool active_;
  std::optional<std::string> old_;
};

}  // namespace

InstanceImpl::~InstanceImpl() {
  if (messenger) {
    // The messenger is a child of the instance and goes first. Its destroy function belongs to an
    // extension and therefore has to be looked up at run time.
    auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
    if (destroy) destroy(instance, messenger, nullptr);
  }
  if (instance) vkDestroyInstance(instance, nullptr);
}

}  // namespace detail

using namespace detail;

Result<Instance> Instance::create(const InstanceDesc& desc) {
  // The state is on the heap from the start because the debug callback keeps its address. On an
  // early return its destructor cleans up whatever was created.
  auto impl = std::make_shared<InstanceImpl>();
  impl->on_message = desc.on_message;
  impl->window_surfaces = desc.window_surfaces;

  std::vector<const char*> extensions;
  std::vector<const char*> layers;
  if (desc.window_surfaces) {
    unsigned n = 0;
    if (!SDL_Vulkan_GetInstanceExtensions(nullptr, &n, nullptr))
      return std::unexpected(GpuError{"cannot create the GPU instance", SDL_GetError()});
    std::vector<const char*> sdl(n);
    SDL_Vulkan_GetInstanceExtensions(nullptr, &n, sdl.data());
    extensions.insert(extensions.end(), sdl.begin(), sdl.end());
  }
#if defined(__SANITIZE_ADDRESS__)
  // The loader unloads the software driver and the validation layer when the
  // instance goes; memory they keep past that shows up as leaks from a module
  // nobody can name or suppress. A sanitized build keeps them mapped so their
  // globals are scanned and their frames keep their names.
  dlopen("libvulkan_lvp.so", RTLD_LAZY | RTLD_NODELETE);
#endif
  // When the layer is not installed the instance is created without validation instead of failing;
  // validation_enabled tells the caller which it was.
  if (desc.validation && has_layer(VALIDATION_LAYER)) {
#if defined(__SANITIZE_ADDRESS__)
    dlopen("libVkLayer_khronos_validation.so", RTLD_LAZY | RTLD_NODELETE);
#endif
    layers.push_back(VALIDATION_LAYER);
    extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    impl->validation = true;
  }

  auto app = vk_struct<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
  app.pApplicationName = "kelvo";
  app.pEngineName = "kelvo";
  app.apiVersion = VK_API_VERSION_1_3;

  auto dbg =
      vk_struct<VkDebugUtilsMessengerCreateInfoEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT);
  dbg.messageSeverity =
      VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
  dbg.messageType =
      VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
  dbg.pfnUserCallback = on_debug_message;
  dbg.pUserData = impl.get();

  auto info = vk_struct<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
  info.pApplicationInfo = &app;
  info.enabledLayerCount = static_cast<std::uint32_t>(layers.size());
  info.ppEnabledLayerNames = layers.data();
  info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  if (impl->validation) info.pNext = &dbg;  // also covers instance creation itself

  // Has to be in place before vkCreateInstance and stays until this function returns, on the error
  // path as well.
  const DriverFilesScope driver_files(desc.driver_manifest);
  if (VkResult r = vkCreateInstance(&info, nullptr, &impl->instance); r != VK_SUCCESS) {
    // The handle is cleared so that the destructor does not destroy an instance that was never
    // created.
    impl->instance = VK_NULL_HANDLE;
    return std::unexpected(GpuError{"cannot create the GPU instance", result_text(r)});
  }
  if (impl->validation) {
    // The chained `dbg` reports only on creating and destroying the instance, so a messenger is
    // made for everything in between. If the function is not found, `messenger` stays null and the
    // destructor skips it.
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(impl->instance, "vkCreateDebugUtilsMessengerEXT"));
    if (create) create(impl->instance, &dbg, nullptr, &impl->messenger);
  }
  return Instance{{std::move(impl)}};
}

bool Instance::validation_enabled() const {
  return impl->validation;
}

namespace {

constexpr const char* NO_ADAPTER = "no suitable GPU adapter";

// A lower rank is preferred, so a software device is taken ahead only of types not listed here.
int type_rank(VkPhysicalDeviceType t) {
  switch (t) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
      return 0;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
      return 1;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
      return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
      return 3;
    default:
      return 4;
  }
}

// Why the device cannot serve, or an empty text when it can.
std::string rejection(VkPhysicalDevice pd, const VkPhysicalDeviceProperties& p, VkSurfaceKHR surface,
                      std::uint32_t* family) {
  // The default Limits are the minimum a device must offer. The first check that fails gives the
  // reason, and `family` is written only on success.
  const Limits want;
  // This check has to come before the feature query, because the Vulkan 1.3 feature structure may
  // only be chained for a device that knows that version.
  if (p.apiVersion < VK_API_VERSION_1_3) return "needs Vulkan 1.3";
  if (p.limits.maxImageDimension2D < want.max_texture_dimension_2d) return "2-D textures too small";
  if (p.limits.maxImageArrayLayers < want.max_texture_array_layers) return "too few texture array layers";
  if (p.limits.maxBoundDescriptorSets < want.max_bind_groups) return "too few bind groups";
  if (p.limits.maxVertexInputAttributes < want.max_vertex_attributes) return "too few vertex attributes";
  if (p.limits.maxVertexInputBindingStride < want.max_vertex_buffer_array_stride)
    return "vertex stride too small";
  auto f13 =
      vk_struct<VkPhysicalDeviceVulkan13Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
  auto f2 = vk_struct<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
  f2.pNext = &f13;
  vkGetPhysicalDeviceFeatures2(pd, &f2);
  if (!f13.dynamicRendering) return "no dynamic rendering";

  std::uint32_t n = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(pd, &n, nullptr);
  std::vector<VkQueueFamilyProperties> fams(n);
  vkGetPhysicalDeviceQueueFamilyProperties(pd, &n, fams.data());
  // Takes the first family that supports graphics and, when a surface is given, can also present
  // to it. A single family does both jobs because the device is opened with one queue.
  for (std::uint32_t i = 0; i < n; ++i) {
    if (!(fams[i].queueFlags & VK_QUEUE_GRAPHICS_BIT)) continue;
    if (surface) {
      VkBool32 ok = VK_FALSE;
      vkGetPhysicalDeviceSurfaceSupportKHR(pd, i, surface, &ok);
      if (!ok) continue;
    }
    *family = i;
    return {};
  }
  return surface ? "cannot present to the window" : "no graphics queue";
}

}  // namespace

// Goes through the physical devices, collects a reason for each one rejected and keeps the
// best-ranked of the rest. With no surface given, presenting plays no part in the choice.
Result<Adapter> Instance::request_adapter(const Surface* compatible_surface) const {
  std::uint32_t n = 0;
  if (vkEnumeratePhysicalDevices(impl->instance, &n, nullptr) != VK_SUCCESS || n == 0)
    return std::unexpected(GpuError{NO_ADAPTER, "no Vulkan device found"});
  std::vector<VkPhysicalDevice> devices(n);
  vkEnumeratePhysicalDevices(impl->instance, &n, devices.data());

  VkSurfaceKHR surface =
      compatible_surface && *compatible_surface ? compatible_surface->impl->surface : VK_NULL_HANDLE;
  std::shared_ptr<AdapterImpl> best;
  std::vector<std::string> reasons;
  for (VkPhysicalDevice pd : devices) {
    VkPhysicalDeviceProperties p;
    vkGetPhysicalDeviceProperties(pd, &p);
    std::uint32_t family = 0;
    if (std::string why = rejection(pd, p, surface, &family); !why.empty()) {
      reasons.push_back(fmt::format("{}: {}", p.deviceName, why));
      continue;
    }
    // Only a strictly better rank replaces the current choice, so the driver's order settles ties:
    // with an integrated device and then two discrete ones, the first discrete one wins.
    if (best && type_rank(best->props.deviceType) <= type_rank(p.deviceType)) continue;
    best = std::make_shared<AdapterImpl>();
    // The adapter holds the instance, and the device later holds the adapter, so the instance
    // cannot be destroyed while either is in use.
    best->instance = impl;
    best->physical = pd;
    best->queue_family = family;
    best->props = p;
    vkGetPhysicalDeviceFeatures(pd, &best->features);
  }
  // The error lists every device with the reason it was turned down, separated by semicolons.
  if (!best) return std::unexpected(GpuError{NO_ADAPTER, fmt::format("{}", fmt::join(reasons, "; "))});
  return Adapter{{std::move(best)}};
}

AdapterInfo Adapter::info() const {
  return {impl->props.deviceName, impl->props.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU};
}

Result<DeviceAndQueue> Adapter::request_device() const {
  auto dev = std::make_shared<DeviceImpl>();
  dev->adapter = impl;

  float priority = 1.0f;
  auto q = vk_struct<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
  q.queueFamilyIndex = impl->queue_family;
  q.queueCount = 1;
  q.pQueuePriorities = &priority;

  auto f13 =
      vk_struct<VkPhysicalDeviceVulkan13Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
  f13.dynamicRendering = VK_TRUE;
  auto f2 = vk_struct<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
  f2.pNext = &f13;
  // Anisotropic filtering is optional: it is enabled only where supported and capped at 16, so a
  // device limit of 8 gives 8. Elsewhere `max_anisotropy` keeps its default.
  if (impl->features.samplerAnisotropy) {
    f2.features.samplerAnisotropy = VK_TRUE;
    dev->max_anisotropy = std::min(16.0f, impl->props.limits.maxSamplerAnisotropy);
  }

  std::vector<const char*> extensions;
  // rejection does not test for the swapchain extension, so a device without it fails at
  // vkCreateDevice below, and that comes back as an error.
  if (impl->instance->window_surfaces) extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);

  auto info = vk_struct<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
  // The features go in through the chain, so `pEnabledFeatures` has to stay null; Vulkan does not
  // allow both.
  info.pNext = &f2;
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &q;
  info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  if (VkResult r = vkCreateDevice(impl->physical, &info, nullptr, &dev->device); r != VK_SUCCESS) {
    // With a null device the destructor has nothing to wait for or destroy.
    dev->device = VK_NULL_HANDLE;
    return std::unexpected(GpuError{"cannot create the GPU device", result_text(r)});
  }
  vkGetDeviceQueue(dev->device, impl->queue_family, 0, &dev->queue);

  auto pool = vk_struct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
  // Command buffers are recorded once, submitted and freed, which is the short life this flag
  // announces. The pool does not allow single buffers to be reset.
  pool.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  pool.queueFamilyIndex = impl->queue_family;
  check_vk(vkCreateCommandPool(dev->device, &pool, nullptr, &dev->pool), "command pool");
  // Flushes and invalidations of non-coherent memory must be aligned to this atom size, which is
  // why the allocator is given it.
  dev->memory =
      std::make_unique<MemoryAllocator>(impl->physical, dev->device, impl->props.limits.nonCoherentAtomSize);

  // Both handles share one root, so the device stays open while either the Device or the Queue is
  // held.
  auto root = std::make_shared<DeviceRoot>(DeviceRoot{std::move(dev)});
  return DeviceAndQueue{Device{{root}}, Queue{{root}}};
}

// ---------------------------------------------------------------- device core

namespace detail {

// Makes all earlier writes available to every later read and write, at every stage. Because it is
// this broad, callers need not track which resource was written by which command.
void full_barrier(VkCommandBuffer cb) {
  auto m = vk_struct<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
  m.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  m.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &m,
                       0, nullptr, 0, nullptr);
}

// The order matters: drain waits for the GPU and moves the fences of finished work to
// `spare_fences`, so the loop after it destroys those too. Memory and pool belong to the device
// and must go before it.
DeviceImpl::~DeviceImpl() {
  drain();
  for (VkFence f : spare_fences) vkDestroyFence(device, f, nullptr);
  memory.reset();
  if (pool) vkDestroyCommandPool(device, pool, nullptr);
  if (device) vkDestroyDevice(device, nullptr);
}

VkCommandBuffer DeviceImpl::begin_commands() {
  auto a = vk_struct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
  a.commandPool = pool;
  a.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  a.commandBufferCount = 1;
  VkCommandBuffer cb = VK_NULL_HANDLE;
  check_vk(vkAllocateCommandBuffers(device, &a, &cb), "command buffer");
  auto b = vk_struct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
  b.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(cb, &b);
  // Everything submitted earlier is finished with before this buffer's
  // commands touch memory.
  full_barrier(cb);
  return cb;
}

// Opens the upload buffer on first use. Later uploads add to the same buffer until submit takes it
// or drain discards it.
VkCommandBuffer DeviceImpl::upload_commands() {
  if (!uploads) uploads = begin_commands();
  return uploads;
}

// Sends the buffers to the queue with a fresh serial and returns that serial for use with
// wait_for. Pending uploads are included, so even an empty list has work to carry when uploads are
// open.
std::uint64_t DeviceImpl::submit(std::vector<VkCommandBuffer> cbs, KeepAlive keep, VkSemaphore wait,
                                 VkPipelineStageFlags wait_stage, VkSemaphore signal) {
  if (uploads) {
    full_barrier(uploads);
    vkEndCommandBuffer(uploads);
    // The uploads go to the front and end in a barrier, so the buffers behind them see the
    // uploaded data.
    cbs.insert(cbs.begin(), uploads);
    keep.insert(keep.end(), std::make_move_iterator(upload_keep.begin()),
                std::make_move_iterator(upload_keep.end()));
    uploads = VK_NULL_HANDLE;
    upload_keep.clear();
    // The host's writes to staging memory must be flushed before vkQueueSubmit, or the device
    // could read stale bytes from non-coherent memory.
    if (staging) memory->flush(staging->mem);
    staging.reset();
  }
  Submission s;
  s.serial = next_serial++;
  s.command_buffers = std::move(cbs);
  s.keep = std::move(keep);
  if (spare_fences.empty()) {
    auto fi = vk_struct<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    check_vk(vkCreateFence(device, &fi, nullptr, &s.fence), "fence");
  } else {
    s.fence = spare_fences.back();
    spare_fences.pop_back();
    // A reused fence is still signalled from its last submission and would make collect take the
    // new one for finished, so it is reset first.
    vkResetFences(device, 1, &s.fence);
  }

  auto si = vk_struct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
  si.commandBufferCount = static_cast<std::uint32_t>(s.command_buffers.size());
  si.pCommandBuffers = s.command_buffers.data();
  if (wait) {
    si.waitSemaphoreCount = 1;
    si.pWaitSemaphores = &wait;
    si.pWaitDstStageMask = &wait_stage;
  }
  if (signal) {
    si.signalSemaphoreCount = 1;
    si.pSignalSemaphores = &signal;
  }
  // Once the device is lost nothing more is sent, but the submission is still recorded, so its
  // buffers and kept objects are released in the usual way.
  if (!lost) {
    if (VkResult r = vkQueueSubmit(queue, 1, &si, s.fence); r != VK_SUCCESS) {
      lost = true;
      lost_reason = result_text(r);
    }
  }
  std::uint64_t serial = s.serial;
  in_flight.push_back(std::move(s));
  if (lost) collect();  // nothing will run: let the objects go at once
  return serial;
}

// Frees finished submissions from the oldest on and stops at the first whose fence is not
// signalled. If 5 is done but 4 is not, both stay and `completed_serial` remains 3. `all` skips
// the fence test and is only right once the device is idle.
void DeviceImpl::collect(bool all) {
  while (!in_flight.empty()) {
    Submission& s = in_flight.front();
    if (!all && !lost && vkGetFenceStatus(device, s.fence) != VK_SUCCESS) break;
    vkFreeCommandBuffers(device, pool, static_cast<std::uint32_t>(s.command_buffers.size()),
                         s.command_buffers.data());
    spare_fences.push_back(s.fence);
    // Updated before pop_front, which lets go of the kept objects and may run their destructors.
    completed_serial = s.serial;
    in_flight.pop_front();
  }
}

Result<void> DeviceImpl::wait_for(std::uint64_t serial) {
  for (Submission& s : in_flight) {
    // Serials rise along the queue, so the first larger one ends the wait: wait_for(7) never waits
    // for 8.
    if (s.serial > serial || lost) break;
    VkResult r = vkWaitForFences(device, 1, &s.fence, VK_TRUE, UINT64_MAX);
    if (r != VK_SUCCESS) {
      lost = true;
      lost_reason = result_text(r);
    }
  }
  // Runs after a failure too: with `lost` set, collect releases everything in flight without
  // asking the fences.
  collect();
  if (lost) return std::unexpected(GpuError{"GPU device lost", lost_reason});
  return {};
}

void DeviceImpl::drain() {
  // The device is null when its creation failed, and there is then nothing to wait for.
  if (!device) return;
  vkDeviceWaitIdle(device);
  collect(true);
  if (uploads) {
    // Uploads still open at this point are thrown away, not run. Their kept objects and the
    // staging block are released with them.
    vkEndCommandBuffer(uploads);
    vkFreeCommandBuffers(device, pool, 1, &uploads);
    uploads = VK_NULL_HANDLE;
  }
  upload_keep.clear();
  staging.reset();
}

}  // namespace detail

// ---------------------------------------------------------------- polling and mapping

Limits Device::limits() const {
  return impl->core->limits;
}

Result<void> Device::poll(bool wait) const {
  DeviceImpl& d = *impl->core;
  // Waiting covers all submitted work, while the other path never blocks and only releases what
  // has already finished.
  if (wait) return d.wait_all();
  d.collect();
  if (d.lost) return std::unexpected(GpuError{"GPU device lost", d.lost_reason});
  return {};
}

Result<ReadMapping> Device::map_read(const Buffer& buffer) const {
  check(buffer && (buffer.impl->usage & BufferUsage::MapRead), "map_read needs a buffer with MapRead usage");
  DeviceImpl& d = *impl->core;
  // Writes queued for the buffer must reach it before it is read.
  if (d.uploads) d.submit({}, {});
  // Waits for everything in flight and not just the work that wrote this buffer, so a call can
  // take as long as the whole queue. A lost device is returned as an error and no mapping is made.
  if (auto r = d.wait_all(); !r) return std::unexpected(r.error());
  const Allocation& m = buffer.impl->mem;
  check(m.mapped != nullptr, "map-read buffer in host memory");
  // Drops stale host cache lines for non-coherent memory, so it must come after the wait and
  // before the bytes are read.
  d.memory->invalidate(m);
  // The mapping holds the buffer, which keeps the memory behind the span alive. The span covers
  // the buffer's own size.
  return ReadMapping(buffer, std::span<const std::byte>(m.mapped, buffer.impl->size));
}

std::string Device::driver_library() const {
  // Without layers the device's own calls are the driver's functions.
  const PFN_vkVoidFunction fn = vkGetDeviceProcAddr(impl->core->device, "vkQueueSubmit");
  Dl_info info{};
  // dladdr names the shared library that contains the function's address. An empty text means the
  // function or its library could not be found.
  if (fn == nullptr || ::dladdr(reinterpret_cast<const void*>(fn), &info) == 0 || info.dli_fname == nullptr)
    return {};
  return info.dli_fname;
}

ReadMapping::ReadMapping(Buffer buffer, std::span<const std::byte> bytes)
    : buffer_(std::move(buffer)), bytes_(bytes) {}
ReadMapping::ReadMapping(ReadMapping&& o) noexcept : buffer_(std::move(o.buffer_)), bytes_(o.bytes_) {
  // The moved-from mapping no longer holds the buffer, so its span is emptied rather than left
  // pointing at memory it does not keep alive.
  o.bytes_ = {};
}
ReadMapping& ReadMapping::operator=(ReadMapping&& o) noexcept {
  // Assigning drops this mapping's hold on its previous buffer, so spans taken from it earlier
  // must no longer be used.
  buffer_ = std::move(o.buffer_);
  bytes_ = o.bytes_;
  o.bytes_ = {};
  return *this;
}
// The memory stays mapped in the layer's block; dropping the mapping only
// gives the buffer back for use by the device.
ReadMapping::~ReadMapping() = default;

}  // namespace kelvo::gpu
