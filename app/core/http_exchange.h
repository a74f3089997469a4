#pragma once

#include "core/failures.h"

#include <QByteArray>
#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QObject;
class QUrl;

namespace core {

// A network manager that does nothing on its own: no cookie jar (every cookie is set by hand),
// no stored credentials.
QNetworkAccessManager *newNetworkManager(QObject *parent);
// Gives an existing manager (of a subclass, say) the same rules.
void configureNetworkManager(QNetworkAccessManager *manager);

// Makes the network manager of a client that owns one per operation; tests substitute managers
// that route named hosts to loopback servers.
using NetworkManagerFactory = std::function<QNetworkAccessManager *(QObject *parent)>;

// A status that sends the client elsewhere: 301, 302, 303, 307 or 308.
bool isRedirect(int status);

// A request that follows no redirect, loads and saves no cookie and asks for an uncompressed
// body (byte caps apply to what arrives, and nothing is inflated behind them).
QNetworkRequest manualRequest(const QUrl &url);

// One whole HTTP exchange read into memory under a time limit (send and read together) and a
// byte cap (checked after every received chunk). The reply is torn down as soon as it ends.
struct HttpExchange
{
    enum class Outcome { Answered, TimedOut, TooLarge, TransportFailed };

    Outcome outcome = Outcome::TransportFailed;
    int status = 0;
    QByteArray contentType;
    // Raw response headers in arrival order; repeated Set-Cookie headers stay apart.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QList<QByteArray> headerValues(const QByteArray &name) const;
    // Every Set-Cookie value joined by ", ", the form a browser-like client reads them in.
    QString setCookieText() const;
};

// Aborts and releases a reply when it goes out of scope: its answer was read, it failed, or it
// is no longer wanted.
struct ReplyCloser
{
    QPointer<QNetworkReply> reply;
    ~ReplyCloser();
};

// Waits until the request went out (or anything later happened); false when limit passed first.
QCoro::Task<bool> waitForRequestSent(QNetworkReply *reply, std::chrono::milliseconds limit);
// Waits until the reply's status line and headers arrived (or it finished); false on time-out.
QCoro::Task<bool> waitForReplyHead(QNetworkReply *reply, std::chrono::milliseconds limit);
// Waits until the reply has bytes to read or finished; false when limit passed in silence.
QCoro::Task<bool> waitForReplyActivity(QNetworkReply *reply, std::chrono::milliseconds limit);

// A reply whose head or next chunk of body did not arrive within its time limit.
class ReplyTimedOut : public TransportError
{
public:
    explicit ReplyTimedOut(QString message = QStringLiteral("连接超时，请检查网络后重试"))
        : TransportError(std::move(message)) {}
};

// How replyChunks reads a streamed body.
struct ReplyReading
{
    // The longest silence between chunks; then the read fails with ReplyTimedOut(idleMessage).
    std::chrono::milliseconds idle;
    QString idleMessage = QStringLiteral("连接超时，请检查网络后重试");
    // The reply was lost or failed below HTTP: TransportError(brokenMessage). An answer with an
    // HTTP error status is no break: its body is read like any other.
    QString brokenMessage = QStringLiteral("网络连接失败，请检查网络后重试");
    // The largest chunk handed on; 0 hands on whatever has arrived.
    qint64 chunkBytes = 0;
    // Runs before every read; throws to stop reading with a failure of the caller's own (a
    // stopped operation fails with its reason, not with the broken connection stopping causes).
    std::function<void()> check;
};

// The body of a reply whose head has arrived, chunk by chunk as it comes in; nothing is read
// before the consumer asks for it. Stopping early leaves the reply to its owner.
QCoro::AsyncGenerator<QByteArray> replyChunks(QPointer<QNetworkReply> reply, ReplyReading reading);

// The HTTP status of reply once its head arrived. Throws ReplyTimedOut when limit passes first and
// TransportError when the connection failed (or the reply was closed) before a status came.
QCoro::Task<int> replyStatus(QPointer<QNetworkReply> reply, std::chrono::milliseconds limit);

// The whole body through replyChunks, each chunk within idleLimit of the previous one. Throws
// ApiFailure tooLargeMessage as soon as more than byteCap bytes arrived.
QCoro::Task<QByteArray> readReplyBody(QPointer<QNetworkReply> reply, std::chrono::milliseconds idleLimit,
                                      qint64 byteCap, QString tooLargeMessage);

QCoro::Task<HttpExchange> runHttpExchange(QNetworkAccessManager *manager, QNetworkRequest request, QByteArray method,
                                          QByteArray body, std::chrono::milliseconds limit, qint64 byteCap);
// The same for a request already sent (through a client that owns its connection).
QCoro::Task<HttpExchange> readHttpExchange(QPointer<QNetworkReply> reply, std::chrono::milliseconds limit, qint64 byteCap);

} // namespace core
