/*
 * Turns key events into calls on the page, its document and its viewport, testing in a fixed
 * order: the space bar, then the shortcuts with a modifier, then focus mode, then the single keys.
 * A branch that acts returns true at once, so a later test is reached only when the earlier ones
 * did not match. No state is kept here.
 */
#include "pixel/pixel_keys.h"

#include "pixel/pixel_document.h"
#include "pixel/pixel_page.h"
#include "pixel/pixel_session.h"
#include "pixel/pixel_viewport.h"
#include "pixel/pixel_widgets.h"

#include <QKeyEvent>

namespace pixel {

namespace {

// Ctrl, or the Super key where Cmd would be.
bool modHeld(const QKeyEvent *event)
{
    return event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
}

} // namespace

bool handlePixelKey(PixelPage &page, QKeyEvent *event)
{
    const int key = event->key();
    const bool up = event->type() == QEvent::KeyRelease;
    // Tested before releases are turned away below, because the viewport must also hear that the
    // bar went up; otherwise it would stay in its held state.
    if (key == Qt::Key_Space) {
        page.viewport().setVizidHeld(!up);
        return true;
    }
    if (up)
        return false;
    const bool mod = modHeld(event);
    PixelDocument &doc = page.document();
    if (mod && key == Qt::Key_Z) {
        if (event->modifiers() & Qt::ShiftModifier)
            doc.redo();
        else
            doc.undo();
        return true;
    }
    if (mod && key == Qt::Key_Y) {
        doc.redo();
        return true;
    }
    if (mod && key == Qt::Key_0) {
        page.viewport().fit();
        return true;
    }
    if (mod && key == Qt::Key_1) {
        page.viewport().zoomTo(1);
        return true;
    }
    if (mod && key == Qt::Key_S) {
        runPixelTask(page.session().saveDraft());
        return true;
    }
    // With a modifier, F matches nothing here and ends in the default case, so the event is passed
    // on.
    if (!mod && key == Qt::Key_F) {
        page.setFocusMode(!page.focusMode());
        return true;
    }
    // Outside focus mode Escape is not used up: it drops through the switch and returns false.
    if (key == Qt::Key_Escape && page.focusMode()) {
        page.setFocusMode(false);
        return true;
    }
    switch (key) {
    case Qt::Key_Apostrophe:
        page.toggleGrid();
        return true;
    case Qt::Key_B:
        doc.chooseTool(PixelTool::Brush);
        return true;
    case Qt::Key_E:
        doc.chooseTool(PixelTool::Eraser);
        return true;
    case Qt::Key_G:
        doc.chooseTool(PixelTool::Fill);
        return true;
    case Qt::Key_I:
        doc.chooseTool(PixelTool::Picker);
        return true;
    case Qt::Key_V:
    case Qt::Key_H:
        doc.chooseTool(PixelTool::Move);
        return true;
    case Qt::Key_BracketLeft:
        // The step is relative to the current size: at 5 this asks for 4, and the right bracket
        // for 6.
        doc.configureBrush(std::nullopt, doc.brushSize() - 1);
        return true;
    case Qt::Key_BracketRight:
        doc.configureBrush(std::nullopt, doc.brushSize() + 1);
        return true;
    case Qt::Key_Minus:
        page.viewport().stepZoom(false);
        return true;
    case Qt::Key_Equal:
        page.viewport().stepZoom(true);
        return true;
    default:
        return false;
    }
}

} // namespace pixel
