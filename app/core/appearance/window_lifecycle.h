#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

#include <optional>

namespace core {

// Whether the application is in the foreground, judged by its main window: shown and not
// minimised. (Qt's application state turns "inactive" on X11 whenever focus leaves, which is
// not what background means here.) Unknown until a window is watched.
class WindowLifecycle : public QObject
{
    Q_OBJECT

public:
    explicit WindowLifecycle(QObject *parent = nullptr);

    // Watches window; nullptr (or the window's destruction) makes the state unknown again.
    void watch(QWindow *window);
    QWindow *window() const { return m_window.data(); }

    std::optional<bool> foreground() const { return m_foreground; }
    // Whether the window has the keyboard focus: another application taking it (a browser) leaves
    // the window in the foreground but not active. True while unknown.
    bool active() const { return m_active.value_or(true); }

signals:
    void foregroundChanged(bool foreground);
    void activeChanged(bool active);
    // The window's size, screen or state changed.
    void metricsChanged();

private:
    void update();

    QPointer<QWindow> m_window;
    std::optional<bool> m_foreground;
    std::optional<bool> m_active;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace core
