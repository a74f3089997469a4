#pragma once

#include <cstddef>
#include <vector>

struct cmark_mem;

namespace articles {

// The Markdown parser's memory for one parse: blocks handed out in order, nothing given back
// until the arena goes. The parser makes and frees a few hundred thousand small blocks for a long
// article, which cost more in malloc and free than the parse itself. One arena per thread at a
// time; the parser and everything it made must be gone before the arena is.
class MarkdownParserArena
{
public:
    MarkdownParserArena();
    ~MarkdownParserArena();
    MarkdownParserArena(const MarkdownParserArena &) = delete;
    MarkdownParserArena &operator=(const MarkdownParserArena &) = delete;

    // The allocator to give the parser (cmark_parser_new_with_mem).
    cmark_mem *mem() const;

    void *allocate(std::size_t size, bool zeroed);
    void *reallocate(void *old, std::size_t size);

private:
    char *take(std::size_t bytes);

    std::vector<void *> m_blocks;
    char *m_next = nullptr;
    char *m_end = nullptr;
    std::size_t m_blockSize = 64 * 1024;
    MarkdownParserArena *m_previous = nullptr;
};

} // namespace articles
