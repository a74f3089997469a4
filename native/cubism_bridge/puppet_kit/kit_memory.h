#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>
#include <vector>

namespace puppet_kit {

// Where the kit takes all of its memory from; the host installs one at start-up.
class KitAllocator
{
public:
    virtual ~KitAllocator() = default;
    virtual void *allocate(std::size_t size) = 0;
    virtual void deallocate(void *block) = 0;
    virtual void *allocateAligned(std::size_t size, std::size_t alignment) = 0;
    virtual void deallocateAligned(void *block) = 0;
};

// Throw std::bad_alloc when the host allocator refuses, or when the kit is not started.
void *kitAllocate(std::size_t size);
void kitDeallocate(void *block) noexcept;
void *kitAllocateAligned(std::size_t size, std::size_t alignment);
void kitDeallocateAligned(void *block) noexcept;

// Standard-library allocator over the kit's memory. Arrays come from the aligned path, on
// 16 bytes at least, so that vertex data is ready for vector loads.
template<typename T>
struct KitStdAllocator
{
    using value_type = T;

    KitStdAllocator() noexcept = default;
    template<typename U>
    KitStdAllocator(const KitStdAllocator<U> &) noexcept {}

    T *allocate(std::size_t count)
    {
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T))
            throw std::bad_alloc();
        return static_cast<T *>(kitAllocateAligned(count * sizeof(T), alignof(T) > 16 ? alignof(T) : 16));
    }
    void deallocate(T *block, std::size_t) noexcept { kitDeallocateAligned(block); }

    template<typename U>
    bool operator==(const KitStdAllocator<U> &) const noexcept { return true; }
};

template<typename T>
using KitVector = std::vector<T, KitStdAllocator<T>>;

template<typename T, typename... Args>
T *kitNew(Args &&...args)
{
    static_assert(alignof(T) <= alignof(std::max_align_t));
    void *block = kitAllocate(sizeof(T));
    try {
        return new (block) T(std::forward<Args>(args)...);
    } catch (...) {
        kitDeallocate(block);
        throw;
    }
}

template<typename T>
void kitDelete(T *object) noexcept
{
    if (!object)
        return;
    object->~T();
    kitDeallocate(object);
}

} // namespace puppet_kit
