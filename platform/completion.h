#pragma once

#include <QTimer>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace platform {

// A value that one coroutine awaits and a callback (a signal, a reply) provides. The first
// value counts; the waiter resumes on a later turn of the event loop, never inside the callback,
// so the callback's sender may be destroyed by the resumed coroutine. Copies share one state.
template<typename T>
class Completion
{
public:
    Completion() : m_state(std::make_shared<State>()) {}

    void complete(T value) const
    {
        if (m_state->value)
            return;
        m_state->value = std::move(value);
        if (auto waiter = std::exchange(m_state->waiter, {}))
            QTimer::singleShot(0, [waiter] { waiter.resume(); });
    }

    bool isComplete() const { return m_state->value.has_value(); }

    auto operator co_await() const noexcept
    {
        struct Awaiter
        {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return state->value.has_value(); }
            void await_suspend(std::coroutine_handle<> waiter) noexcept { state->waiter = waiter; }
            T await_resume() { return std::move(*state->value); }
        };
        return Awaiter{m_state};
    }

private:
    struct State
    {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };
    std::shared_ptr<State> m_state;
};

} // namespace platform
