#pragma once

#include "live2d_stage/canvas/paint.h"
#include "live2d_stage/canvas/vertex_object.h"

#include <QRectF>

#include <array>
#include <memory>
#include <variant>
#include <vector>

namespace live2d_stage {

// A draw's paint as recorded: the values it had then, and shared references to what it reads.
struct RecordedPaint
{
    BlendMode blendMode = BlendMode::SourceOver;
    float alpha = 1;
    ImageShaderPtr texture;
    bool tinted = false;
    std::array<float, 3> multiply{1, 1, 1};
    std::array<float, 3> screen{0, 0, 0};
};

// A recorded picture: canvas commands that keep everything they draw alive through shared
// pointers, so that it can be replayed on a worker while its maker builds the next frame.
// Transforms are scales and translations; a layer is composited by its blend mode when its
// restore comes.
class DrawList
{
public:
    struct Save
    {};
    struct Restore
    {};
    struct Translate
    {
        double dx, dy;
    };
    struct Scale
    {
        double sx, sy;
    };
    struct ClipRect
    {
        QRectF rect;
    };
    struct SaveLayer
    {
        QRectF bounds;
        BlendMode mode;
    };
    struct DrawVertices
    {
        VertexObjectPtr vertices;
        RecordedPaint paint;
    };
    using Command = std::variant<Save, Restore, Translate, Scale, ClipRect, SaveLayer, DrawVertices>;

    void save() { m_commands.emplace_back(Save{}); }
    void restore() { m_commands.emplace_back(Restore{}); }
    void translate(double dx, double dy) { m_commands.emplace_back(Translate{dx, dy}); }
    void scale(double sx, double sy) { m_commands.emplace_back(Scale{sx, sy}); }
    void clipRect(const QRectF &rect) { m_commands.emplace_back(ClipRect{rect}); }
    void saveLayer(const QRectF &bounds, BlendMode mode);
    // Draws take source-over, plus or multiply; the destination modes are for layers only
    // (std::invalid_argument otherwise). A paint without a shader draws nothing.
    void drawVertices(const VertexObjectPtr &vertices, const Paint &paint);

    const std::vector<Command> &commands() const { return m_commands; }
    int drawCount() const { return m_drawCount; }
    int layerCount() const { return m_layerCount; }

private:
    std::vector<Command> m_commands;
    int m_drawCount = 0;
    int m_layerCount = 0;
};

using DrawListPtr = std::shared_ptr<const DrawList>;

} // namespace live2d_stage
