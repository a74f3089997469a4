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

signals:
    void foregroundChanged(bool foreground);
    // The window's size, screen or state changed.
    void metricsChanged();

private:
    void update();

    QPointer<QWindow> m_window;
    std::optional<bool> m_foreground;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace core
