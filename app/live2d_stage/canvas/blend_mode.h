#pragma once

#include <QPainter>

namespace live2d_stage {

// How a draw or a layer combines with what lies below, in premultiplied colour: source-over;
// plus (every channel added, held at 1); multiply (s (1 - ad) + d (1 - as) + s d); and, for
// layers, destination-in and destination-out (keep what lies below by the layer's alpha or its
// complement).
enum class BlendMode { SourceOver, Plus, Multiply, DestinationIn, DestinationOut };

inline QPainter::CompositionMode compositionModeOf(BlendMode mode)
{
    switch (mode) {
    case BlendMode::Plus: return QPainter::CompositionMode_Plus;
    case BlendMode::Multiply: return QPainter::CompositionMode_Multiply;
    case BlendMode::DestinationIn: return QPainter::CompositionMode_DestinationIn;
    case BlendMode::DestinationOut: return QPainter::CompositionMode_DestinationOut;
    case BlendMode::SourceOver: break;
    }
    return QPainter::CompositionMode_SourceOver;
}

} // namespace live2d_stage
