#pragma once

#include <QPointer>
#include <QWidget>

namespace core {

class DesktopWindowController;

// Binds the full-screen keys around the application: F11 and Ctrl+Super+F toggle full screen,
// Escape leaves it (only while in full screen). Keys reach it when nothing inside took them,
// so a view that uses Escape itself keeps it. Without window control it binds nothing.
class DesktopWindowShortcuts final : public QWidget
{
    Q_OBJECT
public:
    DesktopWindowShortcuts(DesktopWindowController *controller, QWidget *child, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPointer<DesktopWindowController> m_controller;
    QWidget *m_child;
};

} // namespace core
