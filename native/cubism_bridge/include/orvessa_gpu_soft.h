/* The GPU objects that cross between the texture plug-in and orvessa_cubism_core, and the scene
 * function table through which the plug-in renders characters. There is no GPU here: a device,
 * textures, command buffers and render passes are plain memory, a command buffer is a display
 * list that the scene table records, and committing it rasterises in software on the
 * committer's thread. Neither library links the other; both read these layouts.
 * Little-endian, 64-bit pointers. */
#ifndef ORVESSA_GPU_SOFT_H
#define ORVESSA_GPU_SOFT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Pixel formats. Colour pixels hold premultiplied alpha. */
#define OV_SOFT_FORMAT_RGBA8 1u    /* bytes R, G, B, A: texture atlases, with their mip chain */
#define OV_SOFT_FORMAT_BGRA8 2u    /* bytes B, G, R, A: render targets */
#define OV_SOFT_FORMAT_DEPTH32F 3u /* one float a pixel: depth targets */

#define OV_SOFT_MAX_TEXTURE_SIDE 4096
#define OV_SOFT_MAX_LEVELS 13 /* 4096 halved down to 1 */

/* The drawing device. Counters are changed atomically by whoever allocates or releases; the
 * mask buffer is cached state of the character kit's renderer, made by it and dropped when its
 * last renderer goes. */
typedef struct OvSoftDevice {
    uint32_t structSize; /* sizeof(OvSoftDevice) */
    int32_t maxTextureSide;
    int64_t liveTextures;
    int64_t liveTextureBytes;
    int64_t committedBuffers;
    int64_t failedBuffers;
    uint8_t *maskPixels; /* coverage, one byte a pixel, maskWidth bytes a row */
    int32_t maskWidth;
    int32_t maskHeight;
} OvSoftDevice;

typedef struct OvSoftLevel {
    int32_t width;
    int32_t height;
    int32_t stride; /* bytes a row */
    int32_t reserved;
    uint8_t *pixels;
} OvSoftLevel;

/* A texture: one level, or a full mip chain down to 1 x 1 (each side halved by integer
 * division, never below 1). */
typedef struct OvSoftTexture {
    OvSoftDevice *device;
    uint32_t format;
    int32_t width;
    int32_t height;
    int32_t levelCount;
    uint32_t ownsPixels; /* 0 for a view over memory that someone else owns */
    uint32_t reserved;
    OvSoftLevel levels[OV_SOFT_MAX_LEVELS];
} OvSoftTexture;

#define OV_SOFT_LOAD_KEEP 0u
#define OV_SOFT_LOAD_CLEAR 1u

/* One render pass: where the draws go. The depth attachment is carried but never drawn into. */
typedef struct OvSoftRenderPass {
    OvSoftTexture *colour;
    uint32_t colourLoad;
    float clearColour[4]; /* r, g, b, a, premultiplied, 0..1 */
    uint32_t depthLoad;
    OvSoftTexture *depth;
    float clearDepth;
    uint32_t reserved;
} OvSoftRenderPass;

#define OV_SOFT_BLEND_NORMAL 0u
#define OV_SOFT_BLEND_ADDITIVE 1u
#define OV_SOFT_BLEND_MULTIPLICATIVE 2u

#define OV_SOFT_MESH_INVERTED_MASK 1u

/* One recorded mesh. Vertices are 4 floats each: clip-space x and y (y up, -1..1 across the
 * viewport), then u and v as the model gives them (origin at the atlas's bottom-left). */
typedef struct OvSoftMesh {
    const OvSoftTexture *texture; /* null: drawn as nothing and masks nothing */
    uint32_t firstVertex;
    uint32_t vertexCount;
    uint32_t firstIndex; /* indices count from the mesh's first vertex */
    uint32_t indexCount;
    uint32_t firstMask; /* into masks: indices of the meshes whose coverage clips this one */
    uint32_t maskCount;
    uint32_t blend;
    uint32_t flags;
    float opacity;
    float multiplyColor[4];
    float screenColor[4];
} OvSoftMesh;

#define OV_SOFT_STATUS_RECORDING 0u
#define OV_SOFT_STATUS_COMPLETED 1u
#define OV_SOFT_STATUS_ERROR 2u

/* A display list of one render pass. The arrays belong to the buffer: they are grown with the
 * C library's realloc by whoever records and released with free by whoever releases the
 * buffer. */
typedef struct OvSoftCommandBuffer {
    OvSoftDevice *device;
    uint32_t status;
    uint32_t reserved;
    OvSoftRenderPass *pass; /* null until a pass is recorded */
    float matrix[16];       /* the frame's projection, column-major */
    int32_t targetWidth;
    int32_t targetHeight;
    float viewport[6]; /* x, y, width, height in pixels, near, far */
    int32_t maskWidth; /* the clipping-mask buffer the masks are drawn in */
    int32_t maskHeight;
    float *vertices;
    uint32_t vertexCount, vertexCapacity; /* in vertices of 4 floats */
    uint16_t *indices;
    uint32_t indexCount, indexCapacity;
    uint32_t *masks;
    uint32_t maskCount, maskCapacity;
    OvSoftMesh *meshes;
    uint32_t meshCount, meshCapacity;
    uint32_t *draws; /* mesh indices in drawing order */
    uint32_t drawCount, drawCapacity;
} OvSoftCommandBuffer;

/* The scene function table. */

typedef struct OvGpuScene OvGpuScene;

typedef struct OvGpuBounds {
    double minX;
    double minY; /* model units with y negated (pointing down) */
    double maxX;
    double maxY;
    int32_t meshCount;
    int32_t padding; /* written as zero */
} OvGpuBounds;

typedef struct OvGpuFrame {
    const char *const *ids;
    const double *values;
    const int32_t *blends;
    int32_t count;  /* 0..1024 */
    int32_t width;  /* 1..4096 */
    int32_t height; /* 1..4096, width x height at most 8,000,000 */
    int32_t padding;
    double delta; /* seconds since the previous frame; finite */
    OvSoftCommandBuffer *commandBuffer;
    OvSoftRenderPass *renderPass;
} OvGpuFrame;

typedef OvGpuScene *(*OvGpuCreateFunction)(const uint8_t *moc, int32_t mocLength, const uint8_t *physics,
                                           int32_t physicsLength, OvSoftDevice *device, OvGpuBounds *bounds);
typedef int32_t (*OvGpuBindTextureFunction)(OvGpuScene *scene, int32_t index, const OvSoftTexture *texture);
typedef int32_t (*OvGpuRenderFunction)(OvGpuScene *scene, const OvGpuFrame *frame, double *timings);
typedef void (*OvGpuDestroyFunction)(OvGpuScene *scene);
typedef const char *(*OvGpuLastErrorFunction)(void);

typedef struct OvGpuApi {
    uint32_t version; /* 1; callers refuse any other */
    uint32_t padding;
    OvGpuCreateFunction create;
    OvGpuBindTextureFunction bindTexture;
    OvGpuRenderFunction render;
    OvGpuDestroyFunction destroy;
    OvGpuLastErrorFunction lastError;
} OvGpuApi;

#ifdef __cplusplus
#define OV_GPU_STATIC_ASSERT static_assert
#else
#define OV_GPU_STATIC_ASSERT _Static_assert
#endif

OV_GPU_STATIC_ASSERT(sizeof(void *) == 8, "the GPU records are laid out for 64-bit pointers");
OV_GPU_STATIC_ASSERT(sizeof(OvGpuApi) == 48 && offsetof(OvGpuApi, create) == 8
                         && offsetof(OvGpuApi, bindTexture) == 16 && offsetof(OvGpuApi, render) == 24
                         && offsetof(OvGpuApi, destroy) == 32 && offsetof(OvGpuApi, lastError) == 40,
                     "OvGpuApi layout");
OV_GPU_STATIC_ASSERT(sizeof(OvGpuBounds) == 40 && offsetof(OvGpuBounds, minY) == 8 && offsetof(OvGpuBounds, maxX) == 16
                         && offsetof(OvGpuBounds, maxY) == 24 && offsetof(OvGpuBounds, meshCount) == 32,
                     "OvGpuBounds layout");
OV_GPU_STATIC_ASSERT(sizeof(OvGpuFrame) == 64 && offsetof(OvGpuFrame, values) == 8 && offsetof(OvGpuFrame, blends) == 16
                         && offsetof(OvGpuFrame, count) == 24 && offsetof(OvGpuFrame, width) == 28
                         && offsetof(OvGpuFrame, height) == 32 && offsetof(OvGpuFrame, delta) == 40
                         && offsetof(OvGpuFrame, commandBuffer) == 48 && offsetof(OvGpuFrame, renderPass) == 56,
                     "OvGpuFrame layout");

#undef OV_GPU_STATIC_ASSERT

#ifdef __cplusplus
}
#endif

#endif
