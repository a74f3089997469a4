#include "desktop_window_scope.h"

#include "desktop_window_controller.h"

#include <QVBoxLayout>

namespace core {

DesktopWindowScope::DesktopWindowScope(DesktopWindowController *controller, QWidget *child, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_child(child)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
}

void DesktopWindowScope::setController(DesktopWindowController *controller)
{
    if (controller == m_controller)
        return;
    m_controller = controller;
    emit controllerChanged();
}

DesktopWindowController *DesktopWindowScope::maybeOf(const QWidget *context)
{
    for (const QWidget *widget = context; widget; widget = widget->parentWidget()) {
        if (const auto *scope = qobject_cast<const DesktopWindowScope *>(widget))
            return scope->controller();
    }
    return nullptr;
}

} // namespace core
