#include "desktop_window_shortcuts.h"

#include "desktop_window_controller.h"

#include <QKeyEvent>
#include <QVBoxLayout>

namespace core {

DesktopWindowShortcuts::DesktopWindowShortcuts(DesktopWindowController *controller, QWidget *child, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_child(child)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    // Clicking an empty part of the window gives the keys back to this layer.
    setFocusPolicy(Qt::ClickFocus);
}

void DesktopWindowShortcuts::keyPressEvent(QKeyEvent *event)
{
    if (!m_controller || !m_controller->supported()) {
        QWidget::keyPressEvent(event);
        return;
    }
    // The keypad flag says where a key is, not which modifiers are held.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // Held keys repeat: every repeat acts too (a switch under way ignores them).
    if (event->key() == Qt::Key_F11 && modifiers == Qt::NoModifier) {
        m_controller->toggle();
    } else if (event->key() == Qt::Key_F && modifiers == (Qt::ControlModifier | Qt::MetaModifier)) {
        m_controller->toggle();
    } else if (event->key() == Qt::Key_Escape && modifiers == Qt::NoModifier && m_controller->fullscreen()) {
        m_controller->setFullscreen(false);
    } else {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

} // namespace core

#include "moc_desktop_window_shortcuts.cpp"
