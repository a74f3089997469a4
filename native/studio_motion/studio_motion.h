/* C interface of the studio-motion script host: one sandboxed script engine per handle, fed
 * one JSON message per call through the script's global function "__studioInvoke". */
#ifndef ORVESSA_STUDIO_MOTION_H
#define ORVESSA_STUDIO_MOTION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ORVESSA_STUDIO_MOTION_BUILD)
#define OV_STUDIO_EXPORT __attribute__((visibility("default")))
#else
#define OV_STUDIO_EXPORT
#endif

typedef struct OvStudio OvStudio;

/* Evaluates `length` bytes of NUL-terminated UTF-8 script source once as global code. Null
 * when the source is null, empty or over 1,048,576 bytes, or memory runs out; otherwise a
 * handle, which may be not ready (see ov_studio_error). */
OV_STUDIO_EXPORT OvStudio *ov_studio_create(const char *source, uint32_t length);

/* 1 when the handle exists and the script defined "__studioInvoke" as a function. */
OV_STUDIO_EXPORT int32_t ov_studio_ready(const OvStudio *studio);

/* The text of the handle's last failure ("" when none), valid as long as the handle. */
OV_STUDIO_EXPORT const char *ov_studio_error(const OvStudio *studio);

/* Hands `length` bytes of NUL-terminated JSON to "__studioInvoke" and returns the JSON text of
 * its answer, owned by the handle until its next accepted call or its release; null on
 * failure. */
OV_STUDIO_EXPORT const char *ov_studio_call(OvStudio *studio, const char *json, uint32_t length);

/* One plain object of a frame answer's "parameters". */
typedef struct OvStudioRow {
    /* NUL-terminated ASCII; null when the row has no "id" or it is null. */
    const char *id;
    double value;
    double weight;
    /* 1 when "value" (or "weight") is a finite number. */
    int32_t has_value;
    int32_t has_weight;
} OvStudioRow;

/* What a frame answer holds for the caller: the plain objects among its "parameters" (when
 * they are an array), in order, its "expression" (null when missing or null) and whether
 * "planActive" is true. */
typedef struct OvStudioFrame {
    const OvStudioRow *rows;
    uint32_t row_count;
    const char *expression;
    int32_t plan_active;
} OvStudioFrame;

/* Calls like ov_studio_call and reads the answer where the engine keeps it, without its JSON
 * text: 1 with `frame` filled when the answer is a plain object of that shape whose JSON text
 * would read the same (texts printable ASCII, within the answer limit); 0 with `text` set to
 * the JSON text ov_studio_call answers for any other answer; -1 on failure, as ov_studio_call.
 * What `frame` and `text` point to is owned by the handle until its next accepted call or its
 * release. */
OV_STUDIO_EXPORT int32_t ov_studio_call_frame(OvStudio *studio, const char *json, uint32_t length,
                                              OvStudioFrame *frame, const char **text);

/* Releases the handle; null is ignored. */
OV_STUDIO_EXPORT void ov_studio_destroy(OvStudio *studio);

typedef OvStudio *(*OvStudioCreateFunction)(const char *, uint32_t);
typedef int32_t (*OvStudioReadyFunction)(const OvStudio *);
typedef const char *(*OvStudioErrorFunction)(const OvStudio *);
typedef const char *(*OvStudioCallFunction)(OvStudio *, const char *, uint32_t);
typedef int32_t (*OvStudioCallFrameFunction)(OvStudio *, const char *, uint32_t, OvStudioFrame *,
                                             const char **);
typedef void (*OvStudioDestroyFunction)(OvStudio *);

#ifdef __cplusplus
}
#endif

#endif
