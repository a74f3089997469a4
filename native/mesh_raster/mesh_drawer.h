#pragma once

#include "raster_image.h"
#include "triangle_walker.h"

#include <cstdint>

namespace mesh_raster {

// Premultiplied blending of a fragment s over the target d, colour and alpha factors:
// normal (1, 1 - as) on both; additive (1, 1) on colour, alpha kept; multiplicative
// (d, 1 - as) on colour, alpha kept. The last two are a 2D canvas's own modes, which compose
// alpha as well: canvas plus adds every channel (held at 1); canvas multiply gives
// s (1 - ad) + d (1 - as) + s d on colour and as + ad - as ad on alpha.
enum class Blend { Normal, Additive, Multiplicative, CanvasPlus, CanvasMultiply };

// The kit's colour rules for one mesh, applied to each texel c (premultiplied, alpha a):
// c * multiply, then screen: c + screen * a - c * screen; then everything scaled by opacity
// and the mask's coverage.
struct Shading
{
    float multiply[3] = {1, 1, 1};
    float screen[3] = {0, 0, 0};
    float opacity = 1;
    Blend blend = Blend::Normal;
};

// x and y in target pixels, y down; u and v across the texture, 0..1, origin at its top-left.
struct MeshVertex
{
    float x = 0;
    float y = 0;
    float u = 0;
    float v = 0;
};

// Triangles by index; a triangle with an index past the vertices is skipped.
struct MeshView
{
    const MeshVertex *vertices = nullptr;
    int vertexCount = 0;
    const std::uint16_t *indices = nullptr;
    int indexCount = 0;
};

// The coverage that clips a mesh. The target pixel centre (x, y) reads the mask bilinearly at
// ((x - originX) / scaleX, (y - originY) / scaleY) in mask pixels; past the image the coverage
// is 0. An inverted mask lets through 1 - coverage.
struct MaskView
{
    CoverageImage image;
    float originX = 0;
    float originY = 0;
    float scaleX = 1;
    float scaleY = 1;
    bool inverted = false;
};

// Draws the mesh's triangles in index order, sampling texture bilinearly (clamped to the edge)
// at the mip level that fits each triangle's scale.
void drawMesh(const Surface &target, const ClipRect &clip, const MeshView &mesh, const MipChain &texture,
              const Shading &shading, const MaskView *mask = nullptr);

// Adds the mesh's coverage (its texture's alpha) into target as a union: c + a - c * a.
void drawCoverage(const CoverageImage &target, const ClipRect &clip, const MeshView &mesh, const MipChain &texture);

// The level whose texel density is closest to one texel a pixel without dropping below it:
// floor(log2(sqrt(texel area / pixel area))), within the chain.
int mipLevelFor(const MipChain &texture, const MeshVertex &a, const MeshVertex &b, const MeshVertex &c);

} // namespace mesh_raster
