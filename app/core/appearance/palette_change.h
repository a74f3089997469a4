#pragma once

#include <QEvent>

namespace core {

// A theme change reaches a widget below a window as a change of the palette it inherits, and a
// window as a change of the application's: after either, colours read from the palette may differ.
inline bool isPaletteChange(const QEvent *event)
{
    return event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange;
}

} // namespace core
