#include "articles/markdown_parser_arena.h"

#include <cmark-gfm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace articles {

namespace {

// Each block starts with its size, so that a reallocation knows how much to copy.
constexpr std::size_t kHeader = 16;

thread_local MarkdownParserArena *currentArena = nullptr;

std::size_t roundUp(std::size_t size)
{
    return (size + 15) & ~std::size_t(15);
}

// As the parser's own allocator does: it cannot go on without memory.
[[noreturn]] void outOfMemory()
{
    std::fputs("[cmark] arena allocation failed, aborting\n", stderr);
    std::abort();
}

void *arenaCalloc(std::size_t count, std::size_t size)
{
    if (size != 0 && count > SIZE_MAX / size)
        outOfMemory();
    return currentArena->allocate(count * size, true);
}

void *arenaRealloc(void *old, std::size_t size)
{
    return currentArena->reallocate(old, size);
}

void arenaFree(void *) {}

cmark_mem arenaMem{arenaCalloc, arenaRealloc, arenaFree};

} // namespace

MarkdownParserArena::MarkdownParserArena() : m_previous(currentArena)
{
    currentArena = this;
}

MarkdownParserArena::~MarkdownParserArena()
{
    for (void *block : m_blocks)
        std::free(block);
    currentArena = m_previous;
}

cmark_mem *MarkdownParserArena::mem() const
{
    return &arenaMem;
}

char *MarkdownParserArena::take(std::size_t bytes)
{
    if (bytes > m_blockSize / 4) {
        // Large pieces get a block of their own and leave the current one open.
        char *own = static_cast<char *>(std::malloc(bytes));
        if (!own)
            outOfMemory();
        m_blocks.push_back(own);
        return own;
    }
    if (std::size_t(m_end - m_next) < bytes) {
        if (!m_blocks.empty() && m_blockSize < 1024 * 1024)
            m_blockSize *= 2;
        m_next = static_cast<char *>(std::malloc(m_blockSize));
        if (!m_next)
            outOfMemory();
        m_blocks.push_back(m_next);
        m_end = m_next + m_blockSize;
    }
    char *taken = m_next;
    m_next += bytes;
    return taken;
}

void *MarkdownParserArena::allocate(std::size_t size, bool zeroed)
{
    if (size > SIZE_MAX - 2 * kHeader)
        outOfMemory();
    char *block = take(kHeader + roundUp(size));
    std::memcpy(block, &size, sizeof size);
    if (zeroed)
        std::memset(block + kHeader, 0, size);
    return block + kHeader;
}

void *MarkdownParserArena::reallocate(void *old, std::size_t size)
{
    if (!old)
        return allocate(size, false);
    char *data = static_cast<char *>(old);
    std::size_t oldSize = 0;
    std::memcpy(&oldSize, data - kHeader, sizeof oldSize);
    // The last piece handed out grows in place while its block has room.
    if (data + roundUp(oldSize) == m_next && roundUp(size) <= roundUp(oldSize) + std::size_t(m_end - m_next)) {
        m_next = data + roundUp(size);
        std::memcpy(data - kHeader, &size, sizeof size);
        return data;
    }
    if (size <= oldSize) {
        std::memcpy(data - kHeader, &size, sizeof size);
        return data;
    }
    void *grown = allocate(size, false);
    std::memcpy(grown, data, oldSize);
    return grown;
}

} // namespace articles
