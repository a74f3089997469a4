#pragma once

#include "bridge_library.h"
#include "orvessa_gpu_soft.h"
#include "soft_objects.h"

#include <QImage>

#include <string>
#include <utility>
#include <vector>

namespace native_cubism_bridge_test {

const OvGpuApi &gpu();

struct DestroyScene
{
    void operator()(OvGpuScene *scene) const { gpu().destroy(scene); }
};
using SceneHandle = OwnedHandle<OvGpuScene, DestroyScene>;

// A software device with the atlases, target, pass and command buffer of one frame at a time,
// as the texture plug-in keeps them.
class SoftFrame
{
public:
    SoftFrame();
    ~SoftFrame();

    OvSoftDevice &device() { return m_device; }
    OvSoftCommandBuffer &commandBuffer() { return *m_buffer; }

    SceneHandle create(const std::vector<std::uint8_t> &rig, const std::vector<std::uint8_t> &springs = {},
                       OvGpuBounds *bounds = nullptr);
    // Decodes the model's atlases and binds them in order; false when one is refused.
    bool bindAtlases(OvGpuScene *scene, const std::vector<std::string> &files);

    // Records one frame at width x height with the given parameters (blend "set"). The pass
    // clears to clearColour. Returns the table's answer; timings as the table wrote them.
    int render(OvGpuScene *scene, int width, int height,
               const std::vector<std::pair<std::string, double>> &parameters = {}, double delta = 1.0 / 60,
               const float clearColour[4] = nullptr);
    // Rasterises the recorded frame; false when the command buffer fails.
    bool commit();
    // The target as straight RGBA after the last commit.
    QImage image() const;

    double timings[2] = {-1, -1};

private:
    OvSoftDevice m_device{};
    std::vector<mesh_raster::TexturePtr> m_atlases;
    mesh_raster::TexturePtr m_colour;
    mesh_raster::TexturePtr m_depth;
    OvSoftRenderPass m_pass{};
    mesh_raster::CommandBufferPtr m_buffer;
};

// A rig of one textured quad over the rectangle (model units, y up), for exact projections.
std::vector<std::uint8_t> quadRig(float left, float bottom, float right, float top);

} // namespace native_cubism_bridge_test
