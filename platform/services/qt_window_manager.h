#pragma once

#include "window_manager.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace platform {

// The window manager over one top-level QWidget: full screen through its window state, events
// from its state changes, activation, geometry and close events.
class QtWindowManager final : public QObject, public WindowManager
{
    Q_OBJECT
public:
    explicit QtWindowManager(QWidget *window);
    ~QtWindowManager() override;

    QCoro::Task<void> ensureInitialized() override;
    QCoro::Task<bool> isFullScreen() override;
    QCoro::Task<void> setFullScreen(bool fullScreen) override;
    void addListener(WindowListener *listener) override;
    void removeListener(WindowListener *listener) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *requireWindow() const;
    void dispatch(void (WindowListener::*callback)());
    void stateChanged(Qt::WindowStates before, Qt::WindowStates after);

    QPointer<QWidget> m_window;
    QList<WindowListener *> m_listeners;
};

} // namespace platform
