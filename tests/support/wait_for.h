#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <type_traits>

namespace test_support {
namespace detail {

// A free coroutine, not a lambda: a lambda's captures die with the closure at the first wait.
template<typename T, typename Value>
QCoro::Task<void> settle(QCoro::Task<T> *task, Value *value, std::exception_ptr *failure, bool *done,
                         QEventLoop *loop)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await *task;
        else
            value->emplace(co_await *task);
    } catch (...) {
        *failure = std::current_exception();
    }
    *done = true;
    loop->quit();
}

} // namespace detail

// Runs a nested event loop until task ends and returns its value or rethrows its failure.
// QCoro::waitFor never returns when the task fails after its first suspension: use this.
template<typename T>
T waitFor(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr failure;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    QCoro::Task<void> runner = detail::settle(&task, &value, &failure, &done, &loop);
    if (!done)
        loop.exec();
    if (failure)
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>)
        return std::move(*value);
}

} // namespace test_support
