/* C interface of orvessa_cubism_core: character models for the canvas path, the scene table
 * for the texture plug-in (orvessa_gpu_soft.h) and the loudness envelope of spoken audio.
 * Every function may be called from any thread; the model functions and the scene table's
 * slots are serialised by one process-wide lock. */
#ifndef ORVESSA_CUBISM_CORE_H
#define ORVESSA_CUBISM_CORE_H

#include "orvessa_gpu_soft.h"

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define OV_EXPORT __declspec(dllexport)
#else
#define OV_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OvModel OvModel;

/* One drawable after the last update. The application allocates the records; the four
 * pointers point into the model and keep their addresses until ov_destroy (ov_update rewrites
 * the positions in place). Bytes 36..39 are padding and never written. */
typedef struct NativeMesh {
    uint32_t vertexCount;
    uint32_t indexCount;
    int32_t textureIndex;
    int32_t renderOrder;
    /* bit 0 additive blend, bit 1 multiplicative blend, bit 2 double-sided, bit 3 inverted mask */
    uint32_t constantFlags;
    uint32_t visible;
    int32_t maskCount;
    uint32_t vertexPositionsChanged;
    float opacity;
    const float *positions;   /* vertexCount (x, y) pairs, model units, y up */
    const float *uvs;         /* vertexCount (u, v) pairs */
    const uint16_t *indices;  /* indexCount triangle indices */
    const int32_t *masks;     /* maskCount drawable indices of the clipping masks */
    float multiplyColor[4];
    float screenColor[4];
} NativeMesh;

#ifdef __cplusplus
static_assert(sizeof(void *) == 8, "NativeMesh is laid out for 64-bit pointers");
static_assert(sizeof(NativeMesh) == 104 && alignof(NativeMesh) == 8, "NativeMesh layout");
static_assert(offsetof(NativeMesh, opacity) == 32 && offsetof(NativeMesh, positions) == 40
                  && offsetof(NativeMesh, uvs) == 48 && offsetof(NativeMesh, indices) == 56
                  && offsetof(NativeMesh, masks) == 64 && offsetof(NativeMesh, multiplyColor) == 72
                  && offsetof(NativeMesh, screenColor) == 88,
              "NativeMesh field offsets");
#else
_Static_assert(sizeof(void *) == 8, "NativeMesh is laid out for 64-bit pointers");
_Static_assert(sizeof(NativeMesh) == 104 && _Alignof(NativeMesh) == 8, "NativeMesh layout");
_Static_assert(offsetof(NativeMesh, opacity) == 32 && offsetof(NativeMesh, positions) == 40
                   && offsetof(NativeMesh, uvs) == 48 && offsetof(NativeMesh, indices) == 56
                   && offsetof(NativeMesh, masks) == 64 && offsetof(NativeMesh, multiplyColor) == 72
                   && offsetof(NativeMesh, screenColor) == 88,
               "NativeMesh field offsets");
#endif

/* Blend codes of ov_parameter. */
#define OV_BLEND_SET 0
#define OV_BLEND_ADD 1
#define OV_BLEND_MULTIPLY 2
/* OR-ed with a 16-bit weight: set with weight (code & 0xFFFF) / 65535. */
#define OV_BLEND_WEIGHTED_SET 0x10000

/* Always 1. Takes no lock. */
OV_EXPORT int32_t ov_available(void);

/* A model from the rig and, when physicsLength > 0, spring bytes; null when refused. The
 * bytes are copied: the buffers are needed only during the call. */
OV_EXPORT OvModel *ov_create(const uint8_t *moc, uint32_t mocLength, const uint8_t *physics,
                             int32_t physicsLength);
OV_EXPORT void ov_destroy(OvModel *model);
/* Restores the parameter values saved at creation. */
OV_EXPORT void ov_begin(OvModel *model);
OV_EXPORT void ov_parameter(OvModel *model, const char *id, int32_t blend, float value);
/* Physics by dt clamped to 0..0.05 s, then the deformation. */
OV_EXPORT void ov_update(OvModel *model, float dt);
OV_EXPORT int32_t ov_mesh_count(OvModel *model);
OV_EXPORT int32_t ov_mesh(OvModel *model, int32_t index, NativeMesh *mesh);
OV_EXPORT int32_t ov_meshes(OvModel *model, NativeMesh *meshes, int32_t count);

/* The scene function table, version 1: one constant table for the whole process. Takes no
 * lock. */
OV_EXPORT const OvGpuApi *ov_gpu_api(void);

/* One loudness value in 0..1 per 20 ms of a WAV or MP3 file held in memory. Returns the number
 * of values written (1..capacity) and the span they cover in durationMs, or -1. Takes no lock. */
OV_EXPORT int32_t ov_audio_envelope(const uint8_t *data, uint32_t length, float *values,
                                    uint32_t capacity, double *durationMs);

/* Diagnostics for tests and tooling; not part of the application's binding. */
typedef struct OvKitProbe {
    int32_t liveModels;
    int32_t kitStarted;
    int32_t kitPrepared;
    int32_t liveRenderers; /* scene renderers across all scenes */
    int64_t liveAllocations; /* blocks the kit holds from the library's allocator */
    int64_t totalAllocations;
} OvKitProbe;

OV_EXPORT int32_t ov_debug_probe(OvKitProbe *probe);

#ifdef __cplusplus
}
#endif

#endif
