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

/* Releases the handle; null is ignored. */
OV_STUDIO_EXPORT void ov_studio_destroy(OvStudio *studio);

typedef OvStudio *(*OvStudioCreateFunction)(const char *, uint32_t);
typedef int32_t (*OvStudioReadyFunction)(const OvStudio *);
typedef const char *(*OvStudioErrorFunction)(const OvStudio *);
typedef const char *(*OvStudioCallFunction)(OvStudio *, const char *, uint32_t);
typedef void (*OvStudioDestroyFunction)(OvStudio *);

#ifdef __cplusplus
}
#endif

#endif
