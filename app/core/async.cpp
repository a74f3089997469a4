/*
 * Implements the coroutine helpers that are not templates. Gate posts its waiters and callbacks to
 * the event loop as zero timers, and settled() and awaitGate() simply await such a gate. The task
 * helpers carry failures as exception pointers, to rethrow them later or hand them to a callback.
 */
#include "core/async.h"

#include <QCoro/QCoroTimer>

namespace core {

void Gate::open()
{
    if (m_open)
        return;
    m_open = true;
    std::vector<std::coroutine_handle<>> waiters;
    waiters.swap(m_waiters);
    // The posted calls hold only the handles, so they do not need the gate to exist any longer.
    for (std::coroutine_handle<> waiter : waiters)
        QTimer::singleShot(0, [waiter] { waiter.resume(); });
    std::vector<std::function<void()>> callbacks;
    callbacks.swap(m_callbacks);
    for (auto &callback : callbacks)
        QTimer::singleShot(0, std::move(callback));
}

void Gate::whenOpen(std::function<void()> callback)
{
    if (m_open)
        QTimer::singleShot(0, std::move(callback));
    else
        m_callbacks.push_back(std::move(callback));
}

QCoro::Task<void> WriteChain::settled(QString key)
{
    // Operations of one key end in call order, so the current tail ends last.
    if (std::shared_ptr<Gate> tail = m_tails->value(key))
        co_await *tail;
}

QCoro::Task<void> whenBoth(QCoro::Task<void> first, QCoro::Task<void> second)
{
    // Kept until second has ended too; if both fail, the exception of first is the one rethrown.
    std::exception_ptr failure;
    try {
        co_await first;
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        co_await second;
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
}

namespace {

QCoro::Task<void> settleDetached(QCoro::Task<void> task, std::function<void(std::exception_ptr)> onFailure)
{
    try {
        co_await task;
    } catch (...) {
        onFailure(std::current_exception());
    }
}

} // namespace

QCoro::Task<void> awaitGate(std::shared_ptr<Gate> gate)
{
    co_await *gate;
}

void runDetached(QCoro::Task<void> task, std::function<void(std::exception_ptr)> onFailure)
{
    // Dropping the returned task does not cancel it: a QCoro coroutine runs on without its Task
    // object.
    settleDetached(std::move(task), std::move(onFailure));
}

QCoro::Task<void> delay(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setSingleShot(true);
    // Started before the await, because QCoro does not wait on an inactive timer.
    timer.start(duration);
    co_await timer;
}

} // namespace core
