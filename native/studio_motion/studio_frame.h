/* A frame answer read from the engine's value stack into host memory, for the answers whose
 * JSON text would say exactly the same: the number formatting and re-parsing of that text cost
 * more than the script's own frame. Anything of another shape is left to the JSON text. */
#ifndef ORVESSA_STUDIO_FRAME_H
#define ORVESSA_STUDIO_FRAME_H

#include "duktape.h"
#include "studio_motion.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Host memory of the last frame read, kept from call to call. */
typedef struct StudioFrameStore {
    OvStudioRow *rows;
    size_t row_capacity;
    /* The ids and the expression, each NUL-terminated: as many bytes as the answer limit. */
    char *text;
} StudioFrameStore;

/* Reads the value at `answer` into `frame` and returns 1; 0 when its JSON text is needed (its
 * shape is another, a text is not plain ASCII, its text could pass `limit` bytes, or host
 * memory ran out). Runs the getters JSON.stringify would run and may throw as they do; leaves
 * values above `answer` on the stack. */
int studio_read_frame(duk_context *context, duk_idx_t answer, size_t limit, StudioFrameStore *store,
                      OvStudioFrame *frame);

void studio_frame_store_release(StudioFrameStore *store);

#ifdef __cplusplus
}
#endif

#endif
