/*
 * Keeps the host's allocator and the name table in two file-level pointers and sends kit memory
 * requests through that allocator. The expected order is start(), prepare(), work, dispose(),
 * stop(), since freeing needs the allocator still in place.
 */
#include "runtime.h"

#include "name_table.h"

namespace puppet_kit {

namespace {

KitAllocator *g_allocator = nullptr;
NameTable *g_names = nullptr;

} // namespace

bool Runtime::isStarted()
{
    return g_allocator != nullptr;
}

bool Runtime::start(KitAllocator *allocator)
{
    // A second start() is refused, so blocks are not handed back to an allocator other than the
    // one that made them.
    if (g_allocator || !allocator)
        return false;
    g_allocator = allocator;
    return true;
}

void Runtime::prepare()
{
    if (!g_names)
        g_names = kitNew<NameTable>();
}

bool Runtime::isPrepared()
{
    return g_names != nullptr;
}

void Runtime::dispose()
{
    kitDelete(g_names);
    g_names = nullptr;
}

void Runtime::stop()
{
    // The table must go first: once g_allocator is null, kitDeallocate() skips the block without a
    // word.
    dispose();
    g_allocator = nullptr;
}

NameTable &Runtime::names()
{
    if (!g_names)
        throw std::bad_alloc();
    return *g_names;
}

KitAllocator *Runtime::allocator()
{
    return g_allocator;
}

void *kitAllocate(std::size_t size)
{
    // A request for 0 bytes becomes 1, so a null answer can be read as failure alone.
    void *block = g_allocator ? g_allocator->allocate(size == 0 ? 1 : size) : nullptr;
    if (!block)
        throw std::bad_alloc();
    return block;
}

void kitDeallocate(void *block) noexcept
{
    if (block && g_allocator)
        g_allocator->deallocate(block);
}

void *kitAllocateAligned(std::size_t size, std::size_t alignment)
{
    void *block = g_allocator ? g_allocator->allocateAligned(size == 0 ? 1 : size, alignment) : nullptr;
    if (!block)
        throw std::bad_alloc();
    return block;
}

void kitDeallocateAligned(void *block) noexcept
{
    if (block && g_allocator)
        g_allocator->deallocateAligned(block);
}

} // namespace puppet_kit
