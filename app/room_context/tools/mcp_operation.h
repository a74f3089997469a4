#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>

class QByteArray;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace room_context {

// One running call of a tool server: its own network client, a cancel signal that completes at
// most once, and whether the call's own timer stopped it. Lives on the UI thread.
class McpOperation
{
public:
    McpOperation();
    ~McpOperation();
    McpOperation(const McpOperation &) = delete;
    McpOperation &operator=(const McpOperation &) = delete;

    // When the limit passes the operation is marked timed out and stopped.
    void startTimer(std::chrono::milliseconds limit);

    // Completes the cancel signal (once) and closes the client, which aborts the request in flight.
    void stop();
    bool isStopped() const { return m_stopped; }
    bool hasTimedOut() const { return m_timedOut; }

    // The end of the call, whatever its outcome: the timer is cancelled and the client closed.
    void finish();

    // Sends a POST through the operation's client, followed by no redirect. Throws the failure
    // of a stopped operation instead of sending.
    QNetworkReply *post(const QNetworkRequest &request, const QByteArray &body);

    // Throws "MCP 工具调用超时" or "MCP 工具调用已取消" once the cancel signal has completed.
    void check() const;

    // The outcome of task, unless the cancel signal came first: then the failure of check().
    // Stopping aborts the request in flight, so every wait on it ends at once.
    template<typename T>
    static QCoro::Task<T> guard(std::shared_ptr<McpOperation> operation, QCoro::Task<T> task);

private:
    void closeClient();

    std::unique_ptr<QNetworkAccessManager> m_client;
    QPointer<QNetworkReply> m_reply;
    QTimer m_timer;
    bool m_stopped = false;
    bool m_timedOut = false;
};

template<typename T>
QCoro::Task<T> McpOperation::guard(std::shared_ptr<McpOperation> operation, QCoro::Task<T> task)
{
    std::exception_ptr failure;
    try {
        T value = co_await task;
        operation->check();
        co_return value;
    } catch (...) {
        failure = std::current_exception();
    }
    operation->check();
    std::rethrow_exception(failure);
}

} // namespace room_context
