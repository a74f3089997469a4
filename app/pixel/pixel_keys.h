#pragma once

class QKeyEvent;

namespace pixel {

class PixelPage;

// The editor's keys while the canvas has the focus: true when the key did something, false to
// pass it on. The space bar (held to pan) counts on release too; every other key on press only,
// repeats included.
bool handlePixelKey(PixelPage &page, QKeyEvent *event);

} // namespace pixel
