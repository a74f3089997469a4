/*
 * Draws a GPU scene on a software device, one frame at a time, and reads the result back as an
 * image. The calls have an order: create a scene, bind its atlases, render to record the commands,
 * commit to rasterise them, then image. Until commit has run, the target does not hold the
 * recorded frame. Scenes are given pointers to the device and atlases owned here, so this object
 * has to outlive them. quadRig writes a minimal rig byte by byte for such a scene.
 */
#include "soft_frame.h"

#include "bridge_library.h"
#include "command_executor.h"

#include <gtest/gtest.h>

#include <cstring>

namespace native_cubism_bridge_test {

using namespace mesh_raster;

const OvGpuApi &gpu()
{
    return *bridge().gpuApi();
}

SoftFrame::SoftFrame()
{
    initialiseDevice(m_device);
}

SoftFrame::~SoftFrame() = default;

SceneHandle SoftFrame::create(const std::vector<std::uint8_t> &rig, const std::vector<std::uint8_t> &springs,
                              OvGpuBounds *bounds)
{
    OvGpuBounds ignored{};
    // data() of an empty vector may or may not be null, so no springs is spelled out as null with
    // length 0. Bounds nobody asked for go into a local that is dropped.
    return SceneHandle(gpu().create(rig.data(), int32_t(rig.size()), springs.empty() ? nullptr : springs.data(),
                                    int32_t(springs.size()), &m_device, bounds ? bounds : &ignored));
}

// The slot is the number of atlases held so far, not the place in files: with two bound, the next
// call goes on at slot 2. After a failure the earlier ones stay bound.
bool SoftFrame::bindAtlases(OvGpuScene *scene, const std::vector<std::string> &files)
{
    for (const std::string &file : files) {
        const std::vector<std::uint8_t> bytes = readAsset(file);
        // Premultiplied, so that averaging texels for the mipmaps doesn't bleed the colour of
        // clear texels into the edges. Undecodable bytes give a null image, which stays null
        // through the conversion and is caught below.
        const QImage image = QImage::fromData(bytes.data(), int(bytes.size()))
                                 .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        if (image.isNull())
            return false;
        TexturePtr atlas(createTexture(&m_device, OV_SOFT_FORMAT_RGBA8, image.width(), image.height()));
        if (!atlas)
            return false;
        // Copied row by row because the strides of image and texture may differ.
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(atlas->levels[0].pixels + y * atlas->levels[0].stride, image.constScanLine(y),
                        std::size_t(image.width()) * 4);
        // The mipmaps are derived from level 0, so they come after the copy.
        if (!generateMipmaps(*atlas) || !gpu().bindTexture(scene, int32_t(m_atlases.size()), atlas.get()))
            return false;
        m_atlases.push_back(std::move(atlas));
    }
    return true;
}

int SoftFrame::render(OvGpuScene *scene, int width, int height,
                      const std::vector<std::pair<std::string, double>> &parameters, double delta,
                      const float clearColour[4])
{
    // Colour and depth are replaced together, so their sizes always agree.
    if (!m_colour || m_colour->width != width || m_colour->height != height) {
        m_colour.reset(createTexture(&m_device, OV_SOFT_FORMAT_BGRA8, width, height));
        m_depth.reset(createTexture(&m_device, OV_SOFT_FORMAT_DEPTH32F, width, height));
    }
    // Starts from an empty pass, or a clear colour given for an earlier frame would still apply
    // when this call passes none.
    m_pass = {};
    m_pass.colour = m_colour.get();
    m_pass.colourLoad = OV_SOFT_LOAD_CLEAR;
    if (clearColour)
        std::copy(clearColour, clearColour + 4, m_pass.clearColour);
    m_pass.depth = m_depth.get();
    m_pass.depthLoad = OV_SOFT_LOAD_CLEAR;
    m_pass.clearDepth = 1.0f;
    m_buffer.reset(createCommandBuffer(&m_device));

    std::vector<const char *> ids;
    std::vector<double> values;
    std::vector<int32_t> blends;
    // Bound by reference: c_str() must point into the caller's strings, as pointers into a copy
    // would dangle after each step.
    for (const auto &[id, value] : parameters) {
        ids.push_back(id.c_str());
        values.push_back(value);
        blends.push_back(OV_BLEND_SET);
    }
    OvGpuFrame frame{};
    frame.ids = ids.empty() ? nullptr : ids.data();
    frame.values = values.empty() ? nullptr : values.data();
    frame.blends = blends.empty() ? nullptr : blends.data();
    frame.count = int32_t(ids.size());
    frame.width = width;
    frame.height = height;
    frame.delta = delta;
    frame.commandBuffer = m_buffer.get();
    frame.renderPass = &m_pass;
    return gpu().render(scene, &frame, timings);
}

bool SoftFrame::commit()
{
    return m_buffer && executeCommandBuffer(*m_buffer);
}

// Needs an earlier render, which makes the target. The inner QImage only views the target's
// memory; the conversion gives the result pixels of its own, so it survives the next frame.
QImage SoftFrame::image() const
{
    const OvSoftLevel &level = m_colour->levels[0];
    return QImage(level.pixels, level.width, level.height, level.stride, QImage::Format_ARGB32_Premultiplied)
        .convertToFormat(QImage::Format_RGBA8888);
}

namespace {

// The argument's type fixes the field's width, hence the explicit casts at the calls.
template<typename T>
void put(std::vector<std::uint8_t> &out, T value)
{
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

} // namespace

std::vector<std::uint8_t> quadRig(float left, float bottom, float right, float top)
{
    // Built before the header because its size is written ahead of it.
    std::vector<std::uint8_t> drawable;
    const std::string name = "Quad";
    put(drawable, std::uint8_t(name.size()));
    drawable.insert(drawable.end(), name.begin(), name.end());
    put(drawable, std::uint8_t(0));     // flags
    put(drawable, std::int32_t(0));     // texture index
    put(drawable, std::int32_t(500));   // draw order
    put(drawable, 1.0f);                // opacity
    for (float c : {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f})
        put(drawable, c);               // multiply, screen
    put(drawable, std::uint32_t(4));
    put(drawable, std::uint32_t(6));
    for (float c : {left, bottom, right, bottom, right, top, left, top})
        put(drawable, c);
    for (float c : {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f})
        put(drawable, c);
    // Two triangles sharing the diagonal from corner 0 to corner 2; the loop variable's type makes
    // each index two bytes.
    for (std::uint16_t i : {0, 1, 2, 0, 2, 3})
        put(drawable, i);
    put(drawable, std::uint32_t(0)); // masks
    put(drawable, std::uint32_t(0)); // bindings

    std::vector<std::uint8_t> rig{'O', 'V', 'R', 'G'};
    put(rig, std::uint32_t(1));
    put(rig, std::uint32_t(0)); // length, written last
    for (std::uint32_t field : {0u, 0u, 1u, 0u, 1u, 0u}) // flags, offscreen, textures, parameters, drawables, reserved
        put(rig, field);
    put(rig, std::uint32_t(0x4D524150));
    // An empty section still has its tag and length, though the parameter count is 0.
    put(rig, std::uint32_t(0));
    put(rig, std::uint32_t(0x57415244));
    put(rig, std::uint32_t(drawable.size()));
    rig.insert(rig.end(), drawable.begin(), drawable.end());
    // Known only now: 36 bytes of header, 16 of section heads and 142 of drawable make 194.
    const auto length = std::uint32_t(rig.size());
    std::memcpy(rig.data() + 8, &length, sizeof length);
    return rig;
}

} // namespace native_cubism_bridge_test
