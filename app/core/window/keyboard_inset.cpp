/*
 * Measures how much of a window the on-screen keyboard covers and reports changes. A keyboardInset
 * function in the application context takes precedence over Qt's input method.
 */
#include "core/window/keyboard_inset.h"

#include "core/app_context.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QWidget>

namespace core {

int keyboardInset(const QWidget *widget)
{
    if (!widget)
        return 0;
    const QWidget *window = widget->window();
    if (const AppContext *context = AppContext::of(widget); context && context->keyboardInset)
        return qMax(0, context->keyboardInset(window));
    const QInputMethod *input = QGuiApplication::inputMethod();
    if (!input || !input->isVisible())
        return 0;
    // The keyboard's rectangle is in window coordinates: what of the window lies below its top.
    const QRectF keyboard = input->keyboardRectangle();
    if (keyboard.isEmpty())
        return 0;
    // A window 800 high with the keyboard's top at 500 has 300 covered; a top below the window
    // gives 0.
    const int covered = window->height() - qRound(keyboard.top());
    return qBound(0, covered, window->height());
}

void followKeyboardInset(QObject *receiver, std::function<void()> changed)
{
    QInputMethod *input = QGuiApplication::inputMethod();
    if (!input || !receiver)
        return;
    // With receiver as the connection's context, Qt drops the connection when it is destroyed.
    QObject::connect(input, &QInputMethod::keyboardRectangleChanged, receiver, changed);
    QObject::connect(input, &QInputMethod::visibleChanged, receiver, changed);
}

} // namespace core
