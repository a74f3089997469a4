#pragma once

#include "core/clock.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace core {

// Lets a coroutine that outlives its owner notice it: the owner keeps an AliveGuard, the coroutine
// keeps a token taken before its first wait and checks it after every wait.
class AliveToken
{
public:
    AliveToken() = default;
    explicit AliveToken(std::weak_ptr<const char> flag) : m_flag(std::move(flag)) {}
    bool isAlive() const { return !m_flag.expired(); }
    explicit operator bool() const { return isAlive(); }

private:
    std::weak_ptr<const char> m_flag;
};

class AliveGuard
{
public:
    AliveGuard() : m_flag(std::make_shared<const char>(0)) {}
    AliveGuard(const AliveGuard &) = delete;
    AliveGuard &operator=(const AliveGuard &) = delete;
    AliveToken token() const { return AliveToken(m_flag); }
    // Expires every token handed out so far (for a "disposed" state before destruction).
    void expire() { m_flag = std::make_shared<const char>(0); }

private:
    std::shared_ptr<const char> m_flag;
};

// A gate that coroutines can await; opening it resumes them from the event loop, in the order
// they arrived, never inside open() itself.
class Gate
{
public:
    bool isOpen() const { return m_open; }
    void open();
    // Runs callback from the event loop once the gate is open (soon, when it already is).
    void whenOpen(std::function<void()> callback);

    auto operator co_await() noexcept
    {
        struct Awaiter
        {
            Gate *gate;
            bool await_ready() const noexcept { return gate->m_open; }
            void await_suspend(std::coroutine_handle<> waiter) { gate->m_waiters.push_back(waiter); }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }

private:
    bool m_open = false;
    std::vector<std::coroutine_handle<>> m_waiters;
    std::vector<std::function<void()>> m_callbacks;
};

// Runs operations of one key one after another in call order; an operation starts after the
// previous one of its key has ended, whatever its outcome. Different keys run independently.
class WriteChain
{
public:
    WriteChain() : m_tails(std::make_shared<QHash<QString, std::shared_ptr<Gate>>>()) {}

    // operation is a callable returning QCoro::Task<T>; the result (or failure) is its own.
    template<typename Operation>
    auto run(QString key, Operation operation) -> std::invoke_result_t<Operation>
    {
        auto tails = m_tails;
        std::shared_ptr<Gate> previous = tails->value(key);
        auto mine = std::make_shared<Gate>();
        tails->insert(key, mine);
        if (previous)
            co_await *previous;
        struct Release
        {
            std::shared_ptr<QHash<QString, std::shared_ptr<Gate>>> tails;
            QString key;
            std::shared_ptr<Gate> gate;
            ~Release()
            {
                gate->open();
                if (tails->value(key) == gate)
                    tails->remove(key);
            }
        } release{tails, key, mine};
        co_return co_await operation();
    }

    // Completes once every operation queued for key so far has ended.
    QCoro::Task<void> settled(QString key);

private:
    std::shared_ptr<QHash<QString, std::shared_ptr<Gate>>> m_tails;
};

namespace detail {

template<typename T>
struct Settled
{
    std::optional<T> value;
    std::exception_ptr failure;
    bool done = false;
};

template<>
struct Settled<void>
{
    std::exception_ptr failure;
    bool done = false;
};

template<typename T>
QCoro::Task<void> settleInto(QCoro::Task<T> task, std::shared_ptr<Settled<T>> state, std::shared_ptr<Gate> gate)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await task;
        else
            state->value.emplace(co_await task);
    } catch (...) {
        state->failure = std::current_exception();
    }
    state->done = true;
    gate->open();
}

} // namespace detail

// Awaits task for at most limit. Gives the task's value, or nothing when the limit passed
// first; then onTimeout runs (to abort the underlying work) and the task's late result is
// dropped. A failure of the task within the limit is rethrown.
template<typename T>
QCoro::Task<std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>>
withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit, std::function<void()> onTimeout = {})
{
    auto state = std::make_shared<detail::Settled<T>>();
    auto gate = std::make_shared<Gate>();
    auto timer = std::make_shared<QTimer>();
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &QTimer::timeout, [gate] { gate->open(); });
    timer->start(limit);
    detail::settleInto(std::move(task), state, gate);
    co_await *gate;
    timer->stop();
    if (!state->done) {
        if (onTimeout)
            onTimeout();
        if constexpr (std::is_void_v<T>)
            co_return false;
        else
            co_return std::nullopt;
    }
    if (state->failure)
        std::rethrow_exception(state->failure);
    if constexpr (std::is_void_v<T>)
        co_return true;
    else
        co_return std::move(state->value);
}

// The same limit measured on clock (so tests move the time by hand).
template<typename T>
QCoro::Task<std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>>
withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit, const Clock &clock, std::function<void()> onTimeout = {})
{
    auto state = std::make_shared<detail::Settled<T>>();
    auto gate = std::make_shared<Gate>();
    auto context = std::make_shared<QObject>();
    clock.callAfter(limit, context.get(), [gate] {
        if (!gate->isOpen())
            gate->open();
    });
    detail::settleInto(std::move(task), state, gate);
    co_await *gate;
    context.reset(); // cancels the pending call
    if (!state->done) {
        if (onTimeout)
            onTimeout();
        if constexpr (std::is_void_v<T>)
            co_return false;
        else
            co_return std::nullopt;
    }
    if (state->failure)
        std::rethrow_exception(state->failure);
    if constexpr (std::is_void_v<T>)
        co_return true;
    else
        co_return std::move(state->value);
}

// Awaits two tasks that already run side by side; both end before the first failure (if any)
// is rethrown, so neither is left running unobserved.
template<typename A, typename B>
QCoro::Task<std::pair<A, B>> whenBoth(QCoro::Task<A> first, QCoro::Task<B> second)
{
    std::optional<A> a;
    std::optional<B> b;
    std::exception_ptr failure;
    try {
        a.emplace(co_await first);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        b.emplace(co_await second);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return std::pair<A, B>(std::move(*a), std::move(*b));
}

QCoro::Task<void> whenBoth(QCoro::Task<void> first, QCoro::Task<void> second);

// Completes once gate is open; holds the gate until then.
QCoro::Task<void> awaitGate(std::shared_ptr<Gate> gate);

// Starts task without waiting for it; a failure nobody waits for goes to onFailure.
void runDetached(QCoro::Task<void> task, std::function<void(std::exception_ptr)> onFailure);

// Suspends for the given time on the event loop.
QCoro::Task<void> delay(std::chrono::milliseconds duration);

} // namespace core
