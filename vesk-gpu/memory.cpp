/*
 * Serves a request by choosing a memory type for its use, searching the existing blocks of that
 * type and linearity, and asking the driver for a new block when none has room. The Allocation
 * handed out points back at its block, which is how free finds where to return the range and how
 * the flush paths find the block's bounds. A block goes back to the driver when its last
 * allocation is freed. Nothing here locks, so callers have to serialise the calls that change the
 * block list.
 */
#include "vesk-gpu/memory.hpp"

#include <algorithm>

namespace kelvo::gpu::detail {

namespace {
constexpr VkDeviceSize BLOCK_SIZE = 64ull << 20;

VkDeviceSize align_up(VkDeviceSize v, VkDeviceSize a) {
  // Division instead of masking means `a` need not be a power of two, but it must not be zero: 70
  // aligned to 64 gives 133 / 64 * 64 = 128, and 64 stays 64.
  return (v + a - 1) / a * a;
}
}  // namespace

struct MemoryBlock {
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkDeviceSize size = 0;
  std::uint32_t type = 0;
  bool linear = false;  // buffers and images never share a block
  bool coherent = true;
  std::byte* mapped = nullptr;
  // Sorted by offset, so both neighbours of a freed range are one step away in free().
  std::map<VkDeviceSize, VkDeviceSize> free;  // offset -> size
  std::size_t live = 0;
};

MemoryAllocator::MemoryAllocator(VkPhysicalDevice physical, VkDevice device, VkDeviceSize atom)
    : device_(device), atom_(std::max<VkDeviceSize>(atom, 1)) {
  vkGetPhysicalDeviceMemoryProperties(physical, &props_);
}

MemoryAllocator::~MemoryAllocator() {
  for (auto& b : blocks_) vkFreeMemory(device_, b->memory, nullptr);
}

std::uint32_t MemoryAllocator::pick_type(std::uint32_t type_bits, MemoryUse use) const {
  VkMemoryPropertyFlags need = 0, want = 0;
  switch (use) {
    case MemoryUse::DeviceLocal:
      want = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
      break;
    case MemoryUse::Upload:
      need = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
      want = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
      break;
    case MemoryUse::Readback:
      need = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
      want = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
      break;
  }
  // Remembers the first type that meets `need` but not all of `want`, so a missing preference does
  // not fail the request. UINT32_MAX means no type qualifies.
  std::uint32_t fallback = UINT32_MAX;
  for (std::uint32_t i = 0; i < props_.memoryTypeCount; ++i) {
    if (!(type_bits & (1u << i))) continue;
    VkMemoryPropertyFlags f = props_.memoryTypes[i].propertyFlags;
    if ((f & need) != need) continue;
    if ((f & want) == want) return i;
    if (fallback == UINT32_MAX) fallback = i;
  }
  return fallback;
}

MemoryBlock* MemoryAllocator::new_block(std::uint32_t type, VkDeviceSize size, bool linear) {
  auto info = vk_struct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
  info.allocationSize = size;
  info.memoryTypeIndex = type;
  VkDeviceMemory mem = VK_NULL_HANDLE;
  if (vkAllocateMemory(device_, &info, nullptr, &mem) != VK_SUCCESS) return nullptr;
  auto b = std::make_unique<MemoryBlock>();
  b->memory = mem;
  b->size = size;
  b->type = type;
  b->linear = linear;
  VkMemoryPropertyFlags f = props_.memoryTypes[type].propertyFlags;
  b->coherent = (f & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
  if (f & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) {
    void* p = nullptr;
    if (vkMapMemory(device_, mem, 0, VK_WHOLE_SIZE, 0, &p) != VK_SUCCESS) {
      vkFreeMemory(device_, mem, nullptr);
      return nullptr;
    }
    b->mapped = static_cast<std::byte*>(p);
  }
  b->free.emplace(0, size);
  blocks_.push_back(std::move(b));
  return blocks_.back().get();
}

Allocation MemoryAllocator::allocate(const VkMemoryRequirements& req, MemoryUse use, bool linear) {
  std::uint32_t type = pick_type(req.memoryTypeBits, use);
  if (type == UINT32_MAX) return {};
  bool host = (props_.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0;
  VkDeviceSize align = std::max<VkDeviceSize>(req.alignment, host ? atom_ : 1);
  // Rounding host-visible sizes to the atom keeps two allocations from sharing one, so flushing or
  // invalidating one range cannot touch its neighbour's bytes.
  VkDeviceSize size = align_up(std::max<VkDeviceSize>(req.size, 1), host ? atom_ : 1);

  auto try_block = [&](MemoryBlock& b) -> Allocation {
    for (auto it = b.free.begin(); it != b.free.end(); ++it) {
      VkDeviceSize start = align_up(it->first, align);
      VkDeviceSize end = it->first + it->second;
      if (start + size > end) continue;
      VkDeviceSize rng_off = it->first;
      b.free.erase(it);
      // Alignment padding goes back as a free range: taking 256 bytes at alignment 256 from a
      // range at 100 of size 1000 leaves 100..256 and 512..1100 free.
      if (start > rng_off) b.free.emplace(rng_off, start - rng_off);
      if (end > start + size) b.free.emplace(start + size, end - start - size);
      ++b.live;
      return {&b, b.memory, start, size, b.mapped ? b.mapped + start : nullptr, b.coherent};
    }
    return {};
  };
  for (auto& b : blocks_) {
    if (b->type != type || b->linear != linear) continue;
    if (Allocation a = try_block(*b)) return a;
  }
  // Requests above BLOCK_SIZE get a block of their own size rounded up to 1 MiB. The free range of
  // a new block starts at offset 0, so alignment takes nothing from it.
  MemoryBlock* b = new_block(type, std::max(BLOCK_SIZE, align_up(size, 1 << 20)), linear);
  if (!b) return {};
  return try_block(*b);
}

void MemoryAllocator::free(const Allocation& a) {
  if (!a) return;
  MemoryBlock& b = *a.block;
  auto [it, ok] = b.free.emplace(a.offset, a.size);
  // Merge with the following and the preceding free range.
  auto next = std::next(it);
  if (next != b.free.end() && it->first + it->second == next->first) {
    it->second += next->second;
    b.free.erase(next);
  }
  if (it != b.free.begin()) {
    auto prev = std::prev(it);
    if (prev->first + prev->second == it->first) {
      prev->second += it->second;
      b.free.erase(it);
    }
  }
  if (--b.live == 0) {
    vkFreeMemory(device_, b.memory, nullptr);
    std::erase_if(blocks_, [&](const auto& p) { return p.get() == &b; });
  }
}

VkMappedMemoryRange MemoryAllocator::mapped_range(const Allocation& a) const {
  auto r = vk_struct<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
  r.memory = a.memory;
  r.offset = a.offset / atom_ * atom_;
  // The end is rounded up to an atom but stops at the block's end, since a mapped range may not
  // run past the memory object.
  r.size = std::min(align_up(a.offset + a.size, atom_), a.block->size) - r.offset;
  return r;
}

void MemoryAllocator::invalidate(const Allocation& a) {
  if (!a || a.coherent || !a.mapped) return;
  VkMappedMemoryRange r = mapped_range(a);
  vkInvalidateMappedMemoryRanges(device_, 1, &r);
}

void MemoryAllocator::flush(const Allocation& a) {
  if (!a || a.coherent || !a.mapped) return;
  VkMappedMemoryRange r = mapped_range(a);
  vkFlushMappedMemoryRanges(device_, 1, &r);
}

}  // namespace kelvo::gpu::detail
