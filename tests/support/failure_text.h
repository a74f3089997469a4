#pragma once

#include "wait_for.h"

#include "failure.h"

#include <QString>

#include <exception>
#include <utility>

namespace test_support {

inline const QString kNoFailure = QStringLiteral("<no failure>");

// A failure as one comparable text: "Kind: message", "ApiFailure 401: message" with a status
// code, the what() of a foreign exception.
inline QString failureText(const std::exception_ptr &failure)
{
    return platform::failureSummary(failure);
}

// The failure text of what task ends with (waiting for it), or kNoFailure.
template<typename T>
QString failureText(QCoro::Task<T> task)
{
    try {
        test_support::waitFor(std::move(task));
    } catch (...) {
        return failureText(std::current_exception());
    }
    return kNoFailure;
}

// The failure text of what call() throws, or kNoFailure; a task it returns is waited for.
template<typename Call>
    requires std::is_invocable_v<Call>
QString failureText(Call &&call)
{
    try {
        if constexpr (requires { test_support::waitFor(std::forward<Call>(call)()); })
            test_support::waitFor(std::forward<Call>(call)());
        else
            std::forward<Call>(call)();
    } catch (...) {
        return failureText(std::current_exception());
    }
    return kNoFailure;
}

} // namespace test_support
