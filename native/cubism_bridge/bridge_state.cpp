/*
 * Holds the one process-wide state record and the kit's heap. A successful allocation raises both
 * counters and releasing a non-null block lowers only the live one, so the live count falls back
 * to zero once every block is returned.
 */
#include "bridge_state.h"

#include <cstdlib>

namespace cubism_bridge {

namespace {

// Built while the library loads, before any export can be called.
BridgeState g_state;

} // namespace

BridgeState &bridgeState()
{
    return g_state;
}

void *Allocator::allocate(std::size_t size)
{
    void *block = std::malloc(size);
    if (block) {
        m_live.fetch_add(1, std::memory_order_relaxed);
        m_total.fetch_add(1, std::memory_order_relaxed);
    }
    return block;
}

void Allocator::deallocate(void *block)
{
    if (block)
        m_live.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}

void *Allocator::allocateAligned(std::size_t size, std::size_t alignment)
{
    // posix_memalign takes a power of two that is a multiple of the pointer size, so 1, 2 and 4
    // are raised to 8.
    if (alignment <= 8)
        alignment = 8;
    void *block = nullptr;
    if (posix_memalign(&block, alignment, size) != 0)
        return nullptr;
    m_live.fetch_add(1, std::memory_order_relaxed);
    m_total.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void Allocator::deallocateAligned(void *block)
{
    deallocate(block);
}

} // namespace cubism_bridge
