/*
 * Builds triangle meshes from rectangles and keeps them in a model. MeshData owns the numbers and
 * the LiveMesh at the same index points into them, so both containers grow and empty together.
 */
#include "synthetic_model.h"

#include "canvas_model_files.h"

namespace live2d_stage_test {

using namespace live2d_stage;

MeshData quad(const QRectF &rect)
{
    return grid(rect, 1, 1);
}

MeshData grid(const QRectF &rect, int columns, int rows)
{
    MeshData data;
    for (int row = 0; row <= rows; ++row) {
        for (int column = 0; column <= columns; ++column) {
            const double u = double(column) / columns, down = double(row) / rows;
            data.positions.push_back(float(rect.left() + u * rect.width()));
            // Flips y, and v with it: for a rect from 0 to 10 the top row gets y 0 and v 1, the
            // bottom row y -10 and v 0.
            data.positions.push_back(float(-(rect.top() + down * rect.height())));
            data.uvs.push_back(float(u));
            data.uvs.push_back(float(1 - down));
        }
    }
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            // With 2 columns, row 1 and column 0 give at = 3 and below = 6, hence the triangles 3
            // 4 6 and 4 7 6. Indices have 16 bits, which limits a grid to 65536 vertices.
            const auto at = std::uint16_t(row * (columns + 1) + column);
            const auto below = std::uint16_t(at + columns + 1);
            data.indices.insert(data.indices.end(), {at, std::uint16_t(at + 1), below, std::uint16_t(at + 1),
                                                     std::uint16_t(below + 1), below});
        }
    }
    return data;
}

SyntheticModel::SyntheticModel() : m_program(shippedTintProgram())
{
    m_textures.push_back(solidTexture(Qt::red));
}

int SyntheticModel::add(MeshData data)
{
    // The views must point into the stored element, as data has been moved from.
    const MeshData &kept = m_data.emplace_back(std::move(data));
    LiveMesh mesh;
    mesh.positions = kept.positions;
    mesh.uvs = kept.uvs;
    mesh.indices = kept.indices;
    mesh.visible = true;
    mesh.opacity = 1;
    mesh.renderOrder = int(m_meshes.size());
    m_meshes.push_back(std::move(mesh));
    return int(m_meshes.size()) - 1;
}

void SyntheticModel::clearMeshes()
{
    m_meshes.clear();
    m_data.clear();
}

QImage solidTexture(const QColor &colour, int side)
{
    QImage image(side, side, QImage::Format_RGBA8888);
    image.fill(colour);
    return image;
}

} // namespace live2d_stage_test

#include "moc_synthetic_model.cpp"
