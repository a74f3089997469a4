#pragma once

#include <QPointer>
#include <QWidget>

namespace core {

class DesktopWindowController;

// Carries the window controller over a child view, for everything built inside it.
class DesktopWindowScope final : public QWidget
{
    Q_OBJECT
public:
    DesktopWindowScope(DesktopWindowController *controller, QWidget *child, QWidget *parent = nullptr);

    DesktopWindowController *controller() const { return m_controller; }
    // Dependants hear of a new controller only when it is a different object.
    void setController(DesktopWindowController *controller);
    QWidget *child() const { return m_child; }

    // The controller of the nearest scope around context (context itself included), or null.
    // Looking it up does not subscribe: a caller that follows changes listens to the controller.
    static DesktopWindowController *maybeOf(const QWidget *context);

signals:
    void controllerChanged();

private:
    QPointer<DesktopWindowController> m_controller;
    QWidget *m_child;
};

} // namespace core
