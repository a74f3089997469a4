/*
 * Intercepts a top-level window's close event, runs the registered handlers one after another,
 * then closes the window again. m_closing marks the run, so further close attempts are swallowed
 * without starting a second one; m_released lets the hook's own close through.
 */
#include "core/window/window_exit_hook.h"

#include "core/async.h"
#include "core/core_logging.h"
#include "core/failures.h"

#include <QCloseEvent>
#include <QWidget>

#include <algorithm>

namespace core {

WindowExitHook &WindowExitHook::of(QWidget *window)
{
    QWidget *top = window->window();
    if (auto *hook = top->findChild<WindowExitHook *>(QString(), Qt::FindDirectChildrenOnly))
        return *hook;
    return *new WindowExitHook(top);
}

WindowExitHook::WindowExitHook(QWidget *window) : QObject(window), m_window(window)
{
    window->installEventFilter(this);
}

void WindowExitHook::add(QObject *owner, Handler handler)
{
    // Dropping the owner's earlier entry first keeps it to one handler.
    remove(owner);
    m_entries.push_back({owner, std::move(handler)});
    connect(owner, &QObject::destroyed, this, [this, owner] { remove(owner); });
}

void WindowExitHook::remove(QObject *owner)
{
    // Entries with a dead owner go too: when destroyed is emitted, the QPointer already reads null
    // and would no longer match.
    std::erase_if(m_entries, [owner](const Entry &entry) { return !entry.owner || entry.owner == owner; });
}

bool WindowExitHook::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window || event->type() != QEvent::Close)
        return false;
    if (m_released) {
        m_released = false;
        return false;
    }
    std::erase_if(m_entries, [](const Entry &entry) { return !entry.owner; });
    // While a run is in progress the close is held even if all entries have since been removed.
    if (m_entries.empty() && !m_closing)
        return false;
    event->ignore();
    if (!m_closing) {
        m_closing = true;
        runDetached(runThenClose(), core::logDroppedFailure(lcCore(), "runThenClose failed"));
    }
    return true;
}

QCoro::Task<void> WindowExitHook::runThenClose()
{
    QPointer<WindowExitHook> alive = this;
    // Copied, because owners may add or remove entries while a handler is awaited, which would
    // invalidate iteration over m_entries.
    std::vector<Handler> handlers;
    for (const Entry &entry : m_entries)
        if (entry.owner)
            handlers.push_back(entry.handler);
    for (const Handler &handler : handlers) {
        QCoro::Task<void> running = handler();
        try {
            co_await std::move(running);
        } catch (...) {
            // A failing handler never keeps the window open.
        }
        if (!alive)
            co_return;
    }
    m_closing = false;
    if (!m_window)
        co_return;
    // Queued: the close that started this may still be on the stack, and Qt ignores a nested one.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_window)
                return;
            m_released = true;
            m_window->close();
            // Cleared again in case close() delivered no close event to the filter, so a later
            // close is held as usual.
            m_released = false;
        },
        Qt::QueuedConnection);
}

} // namespace core

#include "moc_window_exit_hook.cpp"
