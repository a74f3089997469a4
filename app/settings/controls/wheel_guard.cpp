#include "settings/controls/wheel_guard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>

namespace settings {

namespace {

// The value control that widget is, or is a part of (a number box's text line), or nullptr.
QWidget *valueControl(QWidget *widget)
{
    for (QWidget *w = widget; w && !w->isWindow(); w = w->parentWidget()) {
        if (qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractSlider *>(w) || qobject_cast<QAbstractSpinBox *>(w))
            return w;
    }
    return nullptr;
}

} // namespace

WheelGuard::WheelGuard(QWidget *owner) : QObject(owner), m_owner(owner)
{
    // Application-wide, so that controls the sections build later are covered too.
    qApp->installEventFilter(this);
}

bool WheelGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Wheel || !watched->isWidgetType() || !m_owner)
        return false;
    QWidget *control = valueControl(static_cast<QWidget *>(watched));
    // A scroll bar is a slider too, and the one thing the wheel should move.
    if (!control || control->inherits("QScrollBar") || !m_owner->isAncestorOf(control))
        return false;
    // Ignored, the event travels on to the scrolling parent.
    event->ignore();
    return true;
}

} // namespace settings
