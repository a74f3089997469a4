/*
 * Converts text byte by byte between UTF-8 and a form in which a character above U+FFFF is two
 * 3-byte surrogates. Both converters follow one pattern: with a null output they only count, with
 * a buffer they write that same number of bytes, so a caller can measure first and then allocate.
 * Neither writes a terminating NUL or checks the room in the buffer.
 */
#include "studio_text.h"

static int is_continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

/* The code point of a valid 4-byte sequence at `bytes`, or 0 when there is none. */
static unsigned long four_byte_code_point(const unsigned char *bytes, size_t available)
{
    if (available < 4 || bytes[0] < 0xF0 || bytes[0] > 0xF4)
        return 0;
    if (!is_continuation(bytes[1]) || !is_continuation(bytes[2]) || !is_continuation(bytes[3]))
        return 0;
    const unsigned long code = ((unsigned long) (bytes[0] & 0x07) << 18)
                               | ((unsigned long) (bytes[1] & 0x3F) << 12)
                               | ((unsigned long) (bytes[2] & 0x3F) << 6) | (bytes[3] & 0x3F);
    /* The range check drops overlong forms such as F0 80 80 80 and values past U+10FFFF such as F4
       90 80 80, and it leaves 0 free to mean none. */
    return code >= 0x10000 && code <= 0x10FFFF ? code : 0;
}

/* The surrogate encoded by a 3-byte sequence at `bytes`, or 0 when there is none. */
static unsigned surrogate_at(const unsigned char *bytes, size_t available)
{
    /* After ED, a second byte from A0 to BF covers D800 to DFFF; ED 9F BF is the ordinary U+D7FF
       and must not match. */
    if (available < 3 || bytes[0] != 0xED || bytes[1] < 0xA0 || bytes[1] > 0xBF
        || !is_continuation(bytes[2]))
        return 0;
    return 0xD000u | ((unsigned) (bytes[1] & 0x3F) << 6) | (bytes[2] & 0x3F);
}

static void put_three_bytes(unsigned char *out, unsigned unit)
{
    out[0] = (unsigned char) (0xE0 | (unit >> 12));
    out[1] = (unsigned char) (0x80 | ((unit >> 6) & 0x3F));
    out[2] = (unsigned char) (0x80 | (unit & 0x3F));
}

size_t studio_text_to_engine(const char *utf8, size_t length, char *out)
{
    const unsigned char *in = (const unsigned char *) utf8;
    unsigned char *to = (unsigned char *) out;
    size_t written = 0;
    for (size_t i = 0; i < length;) {
        const unsigned long code = four_byte_code_point(in + i, length - i);
        if (code != 0) {
            if (to) {
                const unsigned long offset = code - 0x10000;
                /* U+1F600 has offset F600, which gives D83D here and DE00 below: 4 bytes become 6. */
                put_three_bytes(to + written, (unsigned) (0xD800 + (offset >> 10)));
                put_three_bytes(to + written + 3, (unsigned) (0xDC00 + (offset & 0x3FF)));
            }
            written += 6;
            i += 4;
            continue;
        }
        if (to)
            to[written] = in[i];
        ++written;
        ++i;
    }
    return written;
}

size_t studio_text_from_engine(const char *text, size_t length, StudioLoneSurrogate lone, char *out)
{
    static const char hex[] = "0123456789abcdef";
    const unsigned char *in = (const unsigned char *) text;
    unsigned char *to = (unsigned char *) out;
    size_t written = 0;
    for (size_t i = 0; i < length;) {
        const unsigned high = surrogate_at(in + i, length - i);
        if (high == 0) {
            if (to)
                to[written] = in[i];
            ++written;
            ++i;
            continue;
        }
        /* The subtraction cannot wrap, since a nonzero high proves that 3 bytes were there. A low
           surrogate that comes first skips the lookup and counts as lone. */
        const unsigned low = high < 0xDC00 ? surrogate_at(in + i + 3, length - i - 3) : 0;
        if (low >= 0xDC00) {
            if (to) {
                const unsigned long code = 0x10000 + (((unsigned long) high - 0xD800) << 10)
                                           + (low - 0xDC00);
                to[written] = (unsigned char) (0xF0 | (code >> 18));
                to[written + 1] = (unsigned char) (0x80 | ((code >> 12) & 0x3F));
                to[written + 2] = (unsigned char) (0x80 | ((code >> 6) & 0x3F));
                to[written + 3] = (unsigned char) (0x80 | (code & 0x3F));
            }
            written += 4;
            i += 6;
        } else if (lone == STUDIO_LONE_SURROGATE_ESCAPE) {
            if (to) {
                unsigned char *escape = to + written;
                escape[0] = '\\';
                escape[1] = 'u';
                /* Highest digit first: shifts of 12, 8, 4 and 0 spell D83D as d83d. */
                for (int digit = 0; digit < 4; ++digit)
                    escape[2 + digit] = (unsigned char) hex[(high >> (12 - 4 * digit)) & 0xF];
            }
            written += 6;
            /* Just 3 bytes are consumed, so a surrogate that follows is examined afresh and may
               start a pair of its own. */
            i += 3;
        } else {
            if (to)
                put_three_bytes(to + written, 0xFFFD);
            written += 3;
            i += 3;
        }
    }
    return written;
}
