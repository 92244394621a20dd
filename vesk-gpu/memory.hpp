#pragma once
// Device memory sub-allocation: large blocks per memory type, carved into
// ranges by first fit, with freed neighbours merged again. Host-visible
// blocks stay mapped for their whole life.

#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace kelvo::gpu::detail {

// A driver structure with its type tag set and every other field zero.
template <class T>
T vk_struct(VkStructureType type) {
  T t{};
  t.sType = type;
  return t;
}

struct MemoryBlock;

struct Allocation {
  MemoryBlock* block = nullptr;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkDeviceSize offset = 0;
  VkDeviceSize size = 0;
  std::byte* mapped = nullptr;  // null unless host-visible
  bool coherent = true;
  explicit operator bool() const { return block != nullptr; }
};

enum class MemoryUse : std::uint8_t { DeviceLocal, Upload, Readback };

class MemoryAllocator {
 public:
  // `atom`: the device's nonCoherentAtomSize.
  MemoryAllocator(VkPhysicalDevice physical, VkDevice device, VkDeviceSize atom);
  ~MemoryAllocator();
  MemoryAllocator(const MemoryAllocator&) = delete;
  MemoryAllocator& operator=(const MemoryAllocator&) = delete;

  // Empty allocation when the device has no memory left.
  Allocation allocate(const VkMemoryRequirements& req, MemoryUse use, bool linear);
  void free(const Allocation& a);
  // Makes device writes visible to the host for a non-coherent allocation.
  void invalidate(const Allocation& a);
  void flush(const Allocation& a);

  std::size_t block_count() const { return blocks_.size(); }

 private:
  std::uint32_t pick_type(std::uint32_t type_bits, MemoryUse use) const;
  MemoryBlock* new_block(std::uint32_t type, VkDeviceSize size, bool linear);
  // The atom-aligned range of the block that covers `a`.
  VkMappedMemoryRange mapped_range(const Allocation& a) const;

  VkDevice device_;
  VkPhysicalDeviceMemoryProperties props_{};
  VkDeviceSize atom_ = 1;
  std::vector<std::unique_ptr<MemoryBlock>> blocks_;
};

}  // namespace kelvo::gpu::detail
