#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class QWidget;

namespace core {

// Holds a top-level window's close while the registered handlers finish (each awaited in turn,
// a failure ignored), then closes it. Never refuses the close; the window keeps handling events
// meanwhile. Without handlers the close goes through at once.
class WindowExitHook : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<QCoro::Task<void>()>;

    // The hook of window's top-level window, made on first use.
    static WindowExitHook &of(QWidget *window);

    // One handler per owner; a later one replaces it. Removed with the owner at the latest.
    void add(QObject *owner, Handler handler);
    void remove(QObject *owner);
    bool closing() const { return m_closing; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WindowExitHook(QWidget *window);
    QCoro::Task<void> runThenClose();

    struct Entry
    {
        QPointer<QObject> owner;
        Handler handler;
    };
    QPointer<QWidget> m_window;
    std::vector<Entry> m_entries;
    bool m_closing = false;
    bool m_released = false;
};

} // namespace core
