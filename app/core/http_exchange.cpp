/*
 * Sends HTTP requests and reads their replies without cookies or automatic redirects, in two ways.
 * For streams, the waitFor functions suspend until a reply signal or a time limit, replyStatus
 * takes the head, and replyChunks yields the body, throwing when the connection breaks or goes
 * quiet. For whole answers, readHttpExchange collects everything under one total limit and reports
 * the result as an outcome instead of throwing for it. Replies are held in QPointer where the code
 * suspends, because they can be deleted during a wait, and are checked again afterwards.
 */
#include "core/http_exchange.h"

#include "core/async.h"
#include "core/failures.h"

#include <QCoro/QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace core {
namespace {

// Keeps nothing and offers nothing: the manager's default jar would replay Set-Cookie headers.
class NoCookieJar final : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

// Shared by readHttpExchange and its signal handlers. The two flags record why the handlers
// aborted the reply, which the reply's own error code cannot tell.
struct ReadState
{
    QByteArray body;
    bool tooLarge = false;
    bool timedOut = false;
};

} // namespace

QNetworkAccessManager *newNetworkManager(QObject *parent)
{
    auto *manager = new QNetworkAccessManager(parent);
    configureNetworkManager(manager);
    return manager;
}

void configureNetworkManager(QNetworkAccessManager *manager)
{
    // The manager takes ownership of the jar and deletes the one it had.
    manager->setCookieJar(new NoCookieJar(manager));
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

// Repeats the cookie and redirect rules on the request itself, so they hold on a manager that
// configureNetworkManager has not prepared.
QNetworkRequest manualRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // Asks for an uncompressed body. Setting this header by hand also turns off Qt's own
    // decompression, so the byte caps count the bytes as received.
    request.setRawHeader("Accept-Encoding", "identity");
    return request;
}

// Compares names without regard to case, as HTTP requires, and keeps the order of arrival. A
// header that is absent gives an empty list.
QList<QByteArray> HttpExchange::headerValues(const QByteArray &name) const
{
    QList<QByteArray> values;
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // Qt folds repeated Set-Cookie headers into one value separated by newlines.
        for (const QByteArray &value : header.second.split('\n'))
            values.append(value);
    }
    return values;
}

QString HttpExchange::setCookieText() const
{
    QStringList values;
    for (const QByteArray &value : headerValues("Set-Cookie"))
        values.append(QString::fromUtf8(value));
    return values.join(QStringLiteral(", "));
}

namespace {

// Opens gate on any of the given signals of reply, or when limit passes; tells which happened.
template<typename... Notifiers>
QCoro::Task<bool> waitForReply(QNetworkReply *reply, std::chrono::milliseconds limit, Notifiers... notifiers)
{
    // The handlers hold their own references to both: if the coroutine is destroyed while it
    // waits, the connections to reply remain, and a later signal must still find a live gate.
    auto gate = std::make_shared<Gate>();
    auto timedOut = std::make_shared<bool>(false);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [gate, timedOut] {
        *timedOut = true;
        gate->open();
    });
    QList<QMetaObject::Connection> connections;
    (connections.append(QObject::connect(reply, notifiers, [gate] { gate->open(); })), ...);
    // Without this a reply deleted during the wait would hold the caller until the limit. It
    // counts as "not timed out", so callers must check their pointer before they use the reply
    // again.
    connections.append(QObject::connect(reply, &QObject::destroyed, [gate] { gate->open(); }));
    timer.start(limit);
    co_await *gate;
    for (const auto &connection : connections)
        QObject::disconnect(connection);
    co_return !*timedOut;
}

} // namespace

ReplyCloser::~ReplyCloser()
{
    if (!reply)
        return;
    // Aborting a reply that already finished with an HTTP error makes Qt report that error twice.
    if (reply->isRunning())
        reply->abort();
    // Deferred to the event loop, since Qt forbids deleting a reply inside a slot connected to its
    // signals.
    reply->deleteLater();
}

QCoro::Task<bool> waitForRequestSent(QNetworkReply *reply, std::chrono::milliseconds limit)
{
    // Signals already emitted do not come again, so a reply that is past this point must return at
    // once. True means that something happened, not that it succeeded: a refused connection
    // finishes the reply as well.
    if (reply->isFinished() || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        co_return true;
    // Any sign of an answer also proves that the request went out, so the wait does not depend on
    // requestSent alone.
    co_return co_await waitForReply(reply, limit, &QNetworkReply::requestSent, &QNetworkReply::metaDataChanged,
                                    &QNetworkReply::readyRead, &QNetworkReply::finished);
}

QCoro::Task<bool> waitForReplyHead(QNetworkReply *reply, std::chrono::milliseconds limit)
{
    if (reply->isFinished() || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        co_return true;
    co_return co_await waitForReply(reply, limit, &QNetworkReply::metaDataChanged, &QNetworkReply::finished,
                                    &QNetworkReply::readyRead);
}

QCoro::Task<bool> waitForReplyActivity(QNetworkReply *reply, std::chrono::milliseconds limit)
{
    // Bytes already buffered may bring no further readyRead, so waiting here could run into the
    // limit with data at hand.
    if (reply->isFinished() || reply->bytesAvailable() > 0)
        co_return true;
    co_return co_await waitForReply(reply, limit, &QNetworkReply::readyRead, &QNetworkReply::finished);
}

namespace {

// Codes below 200 are the network layer's (refused, reset, aborted, proxy); above are HTTP answers.
bool connectionFailed(const QNetworkReply &reply)
{
    // A refused connection has code 1 and counts as failed; a 404 has code 203 and does not, so
    // its body can still be read.
    return reply.error() != QNetworkReply::NoError && int(reply.error()) < 200;
}

} // namespace

// Each round runs the caller's check, then reads, and waits only when nothing is buffered. The
// idle limit starts anew with every wait, so a slow but steady body can take longer than that in
// total. After a wait the loop starts at the top, where the pointer is tested again.
QCoro::AsyncGenerator<QByteArray> replyChunks(QPointer<QNetworkReply> reply, ReplyReading reading)
{
    for (;;) {
        if (reading.check)
            reading.check();
        // An aborted reply (a stopped turn, a superseded request) is closed and has nothing to read.
        if (!reply || !reply->isOpen())
            throw TransportError(reading.brokenMessage);
        // A positive chunkBytes caps the size of a chunk; otherwise one chunk takes all that is
        // buffered.
        QByteArray chunk = reading.chunkBytes > 0 ? reply->read(reading.chunkBytes) : reply->readAll();
        if (!chunk.isEmpty()) {
            co_yield std::move(chunk);
            continue;
        }
        // Looked at only once the buffer is empty, so bytes that arrived before a break are
        // delivered before the failure is thrown.
        if (reply->isFinished()) {
            if (connectionFailed(*reply))
                throw TransportError(reading.brokenMessage);
            co_return;
        }
        const bool active = co_await waitForReplyActivity(reply, reading.idle);
        if (!active)
            throw ReplyTimedOut(reading.idleMessage);
    }
}

QCoro::Task<int> replyStatus(QPointer<QNetworkReply> reply, std::chrono::milliseconds limit)
{
    // Used here for its default messages; the limit itself goes straight to waitForReplyHead.
    const ReplyReading reading{.idle = limit};
    if (!reply)
        throw TransportError(reading.brokenMessage);
    const bool arrived = co_await waitForReplyHead(reply, limit);
    if (!arrived)
        throw ReplyTimedOut(reading.idleMessage);
    // The wait also ends when the reply is deleted, so the pointer is tested a second time.
    if (!reply)
        throw TransportError(reading.brokenMessage);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A connection that broke after the head still gives its status while body bytes are buffered;
    // replyChunks can then deliver them and report the break itself.
    if (!status.isValid() || (reply->isFinished() && connectionFailed(*reply) && reply->bytesAvailable() == 0))
        throw TransportError(reading.brokenMessage);
    co_return status.toInt();
}

// Gathers the chunks of replyChunks into one array. The limit applies to each silence, not to the
// whole body. The reply is neither closed nor deleted here, also when this throws; that stays with
// the caller.
QCoro::Task<QByteArray> readReplyBody(QPointer<QNetworkReply> reply, std::chrono::milliseconds idleLimit,
                                      qint64 byteCap, QString tooLargeMessage)
{
    QByteArray body;
    QCoro::AsyncGenerator<QByteArray> chunks = replyChunks(reply, ReplyReading{.idle = idleLimit});
    auto chunk = co_await chunks.begin();
    while (chunk != chunks.end()) {
        body += *chunk;
        // A body of exactly byteCap bytes is accepted. The test follows each chunk, so an endless
        // body stops soon after the cap.
        if (body.size() > byteCap)
            throw ApiFailure(tooLargeMessage);
        co_await ++chunk;
    }
    co_return body;
}

QCoro::Task<HttpExchange> runHttpExchange(QNetworkAccessManager *manager, QNetworkRequest request, QByteArray method,
                                          QByteArray body, std::chrono::milliseconds limit, qint64 byteCap)
{
    // A QPointer, because the reply is a child of the manager and goes away with it.
    const QPointer<QNetworkReply> reply = manager->sendCustomRequest(request, method, body);
    HttpExchange exchange = co_await readHttpExchange(reply, limit, byteCap);
    co_return exchange;
}

// Unlike the chunk readers, limit covers the whole exchange: the timer starts once and data does
// not restart it. Size, time and connection failures come back as an outcome, and the reply is
// disposed of at the end.
QCoro::Task<HttpExchange> readHttpExchange(QPointer<QNetworkReply> reply, std::chrono::milliseconds limit, qint64 byteCap)
{
    auto state = std::make_shared<ReadState>();
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, state, byteCap] {
        // Draining on each signal lets the size be tested while data arrives, so an oversized
        // answer is cut off early. abort() makes the reply emit finished, which ends the wait
        // below.
        state->body += reply->readAll();
        if (state->body.size() > byteCap) {
            state->tooLarge = true;
            reply->abort();
        }
    });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply, [reply, state] {
        state->timedOut = true;
        reply->abort();
    });
    timer.start(limit);
    // A reply that has already finished would not emit the signal again, and the wait would not
    // end.
    if (reply && !reply->isFinished())
        co_await qCoro(reply.data(), &QNetworkReply::finished);
    timer.stop();

    HttpExchange exchange;
    // The reply was deleted during the wait, so there is nothing to read and the exchange keeps
    // its default values.
    if (!reply) {
        co_return exchange;
    }
    // Fetches bytes that no readyRead handler took, such as those buffered before it was
    // connected, and so tests the cap again. An aborted reply is closed and is not read.
    if (!state->tooLarge && !state->timedOut && reply->isOpen()) {
        state->body += reply->readAll();
        if (state->body.size() > byteCap)
            state->tooLarge = true;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // Codes below 200 are the network layer's (refused, reset, aborted, proxy); above are HTTP answers.
    const bool transportFailed = !status.isValid() || (error != QNetworkReply::NoError && int(error) < 200);
    // The order matters: the abort for size or time leaves an error code below 200 on the reply,
    // which would otherwise be reported as a failed transport.
    if (state->tooLarge)
        exchange.outcome = HttpExchange::Outcome::TooLarge;
    else if (state->timedOut)
        exchange.outcome = HttpExchange::Outcome::TimedOut;
    else if (transportFailed)
        exchange.outcome = HttpExchange::Outcome::TransportFailed;
    else
        exchange.outcome = HttpExchange::Outcome::Answered;
    // 0 when no status line arrived.
    exchange.status = status.toInt();
    exchange.contentType = reply->rawHeader("Content-Type");
    for (const auto &pair : reply->rawHeaderPairs())
        exchange.headers.append(pair);
    exchange.body = std::move(state->body);
    reply->abort();
    reply->deleteLater();
    co_return exchange;
}

bool isRedirect(int status)
{
    // 304 is left out, as it answers a conditional request and sends the client nowhere else.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace core
