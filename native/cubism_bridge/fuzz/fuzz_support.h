/*
 * Common ground for the fuzz targets: a single kit start over the C heap, a loader for asset files
 * and a check that aborts, which is how the fuzzing engine learns that an input broke a rule. A
 * target that creates kit objects itself calls startKit first.
 */
#pragma once

#include "puppet_kit/runtime.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The kit started once for the whole fuzzing run, over the plain C heap.
class FuzzAllocator final : public puppet_kit::KitAllocator
{
public:
    void *allocate(std::size_t size) override { return std::malloc(size); }
    void deallocate(void *block) override { std::free(block); }
    void *allocateAligned(std::size_t size, std::size_t alignment) override
    {
        void *block = nullptr;
        return posix_memalign(&block, alignment < 8 ? 8 : alignment, size) == 0 ? block : nullptr;
    }
    void deallocateAligned(void *block) override { std::free(block); }
};

inline void startKit()
{
    static FuzzAllocator allocator;
    // A static initialiser runs once, so later inputs skip the start; the allocator is static too
    // because the kit keeps using it after this returns.
    static const bool started = [] {
        puppet_kit::Runtime::start(&allocator);
        puppet_kit::Runtime::prepare();
        return true;
    }();
    (void)started;
}

inline std::vector<unsigned char> readAssetFile(const char *relative)
{
    // A file that cannot be opened yields an empty vector, not an error.
    std::ifstream file(std::string(ORVESSA_ASSET_DIR) + "/" + relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The do/while makes the check a single statement, usable as an unbraced loop body, and unlike
// assert it stays active under NDEBUG.
#define FUZZ_CHECK(condition)                                                     \
    do {                                                                          \
        if (!(condition)) {                                                       \
            std::fprintf(stderr, "check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                         \
        }                                                                         \
    } while (false)
