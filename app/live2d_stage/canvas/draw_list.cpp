/*
 * Records canvas commands in call order and counts draws and layers. Each paint is resolved when
 * it is recorded, so changing it later does not alter the picture.
 */
#include "live2d_stage/canvas/draw_list.h"

#include <stdexcept>

namespace live2d_stage {

void DrawList::saveLayer(const QRectF &bounds, BlendMode mode)
{
    m_commands.emplace_back(SaveLayer{bounds, mode});
    ++m_layerCount;
}

void DrawList::drawVertices(const VertexObjectPtr &vertices, const Paint &paint)
{
    // Checked before anything is stored, so a refused draw leaves the list as it was.
    if (paint.blendMode == BlendMode::DestinationIn || paint.blendMode == BlendMode::DestinationOut)
        throw std::invalid_argument("a draw takes source-over, plus or multiply");
    RecordedPaint recorded;
    recorded.blendMode = paint.blendMode;
    recorded.alpha = float(paint.alpha);
    if (paint.tint && paint.tint->texture()) {
        recorded.texture = paint.tint->texture();
        recorded.tinted = true;
        for (int c = 0; c < 3; ++c) {
            // Floats 2 to 4 hold the multiply colour and 5 to 7 the screen colour; c = 1 reads 3
            // and 6.
            recorded.multiply[std::size_t(c)] = paint.tint->floatAt(2 + c);
            recorded.screen[std::size_t(c)] = paint.tint->floatAt(5 + c);
        }
    } else {
        recorded.texture = paint.shader;
    }
    if (!vertices || !recorded.texture)
        return;
    m_commands.emplace_back(DrawVertices{vertices, std::move(recorded)});
    ++m_drawCount;
}

} // namespace live2d_stage
