/* Text conversion between UTF-8 and the engine's internal form. The engine models strings as
 * UTF-16 and stores a character outside the BMP as two 3-byte surrogate sequences (CESU-8),
 * so text crossing into the engine splits 4-byte sequences into surrogates and text coming
 * out joins them again. */
#ifndef ORVESSA_STUDIO_TEXT_H
#define ORVESSA_STUDIO_TEXT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What becomes of a surrogate without its partner on the way out. */
typedef enum StudioLoneSurrogate {
    /* "\udxxx": the text is JSON, where a surrogate can only stand inside a string. */
    STUDIO_LONE_SURROGATE_ESCAPE,
    /* U+FFFD. */
    STUDIO_LONE_SURROGATE_REPLACE,
} StudioLoneSurrogate;

/* Writes the engine form of `length` bytes of UTF-8 to `out` (when not null) and returns its
 * length. Bytes that are not a valid 4-byte sequence pass through unchanged. */
size_t studio_text_to_engine(const char *utf8, size_t length, char *out);

/* Writes the UTF-8 form of `length` bytes of engine text to `out` (when not null) and returns
 * its length. */
size_t studio_text_from_engine(const char *text, size_t length, StudioLoneSurrogate lone, char *out);

#ifdef __cplusplus
}
#endif

#endif
