#pragma once

#include "puppet_kit/kit_memory.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace cubism_bridge {

// The kit's memory: the C library's heap, with a count of the blocks it holds so that a leak
// shows up in the diagnostics probe.
class Allocator final : public puppet_kit::KitAllocator
{
public:
    void *allocate(std::size_t size) override;
    void deallocate(void *block) override;
    void *allocateAligned(std::size_t size, std::size_t alignment) override;
    void deallocateAligned(void *block) override;

    std::int64_t liveBlocks() const { return m_live.load(std::memory_order_relaxed); }
    std::int64_t totalBlocks() const { return m_total.load(std::memory_order_relaxed); }

private:
    std::atomic<std::int64_t> m_live{0};
    std::atomic<std::int64_t> m_total{0};
};

// One of each per process. Canvas models and GPU scenes both count as live models; the kit
// runs while that count is above zero. The kit keeps state on the GPU device while any scene's
// renderer lives.
struct BridgeState
{
    std::recursive_mutex lock;
    std::int32_t liveModels = 0;
    std::int32_t liveRenderers = 0;
    Allocator allocator;
};

BridgeState &bridgeState();

} // namespace cubism_bridge
