#pragma once

#include "live2d_stage/model/live2d_model.h"

#include <QColor>
#include <QImage>
#include <QRectF>

#include <deque>

namespace live2d_stage_test {

// Vertices and indices a synthetic mesh owns; its LiveMesh views point into them.
struct MeshData
{
    std::vector<float> positions; // y up
    std::vector<float> uvs;       // v up
    std::vector<std::uint16_t> indices;
};

// A rectangle in the painter's frame (y down) as two triangles, the whole texture across it.
MeshData quad(const QRectF &rect);
// columns x rows cells over rect, for meshes with many vertices.
MeshData grid(const QRectF &rect, int columns, int rows);

// A canvas model whose meshes, textures and bounds a test sets by hand.
class SyntheticModel : public live2d_stage::Live2DModel
{
    Q_OBJECT

public:
    SyntheticModel();

    // Adds a visible, opaque, untinted mesh of texture 0 with render order = its index; returns
    // the index.
    int add(MeshData data);
    live2d_stage::LiveMesh &mesh(int index) { return m_meshes[std::size_t(index)]; }
    // Drops every mesh; the next add starts a new list.
    void clearMeshes();

    void setBounds(const QRectF &bounds) { m_bounds = bounds; }
    void setTextures(QList<QImage> textures) { m_textures = std::move(textures); }
    void setTintProgram(live2d_stage::TintProgramPtr program) { m_program = std::move(program); }
    void notifyChanged() { emit changed(); }

    QRectF bounds() const override { return m_bounds; }
    void tick(double, double, double, const QString &) override { emit changed(); }
    void dispose() override {}
    const std::vector<live2d_stage::LiveMesh> &meshes() const override { return m_meshes; }
    const QList<QImage> &textures() const override { return m_textures; }
    live2d_stage::TintProgramPtr tintProgram() const override { return m_program; }

private:
    std::deque<MeshData> m_data; // never moves what it holds
    std::vector<live2d_stage::LiveMesh> m_meshes;
    QRectF m_bounds{0, 0, 10, 10};
    QList<QImage> m_textures;
    live2d_stage::TintProgramPtr m_program;
};

// A side x side texture of one colour (straight alpha).
QImage solidTexture(const QColor &colour, int side = 4);

} // namespace live2d_stage_test
