/*
 * Serves scripted HTTP/1.1 answers on a loopback socket and logs what was asked. Bytes collect in
 * a per-connection buffer until parseRequest can cut one whole request from it; answerFor then
 * picks the response, send writes the head and sendPieces the body. The busy flag holds back the
 * next request on a connection until the current answer has ended. All of this runs on socket
 * signals and timers in the caller's thread, so nothing moves unless the test runs an event loop,
 * which the wait methods do.
 */
#include "loopback_http_server.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

#include <utility>

namespace test_support {

namespace {

QByteArray reasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    // An unlisted status still needs a reason on the wire: 418 goes out as "418 Status" unless the
    // test passes its own.
    default: return "Status";
    }
}

// Lets send leave a scripted Content-Length alone, so a test can announce a length that differs
// from the body.
bool hasHeader(const HeaderList &headers, const QByteArray &name)
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

QByteArray RecordedRequest::path() const
{
    // Only the first '?' splits the target: "/a?b=1?c" has the path "/a" and the query "b=1?c".
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

QByteArray RecordedRequest::query() const
{
    const qsizetype q = target.indexOf('?');
    return q < 0 ? QByteArray() : target.mid(q + 1);
}

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

QList<QByteArray> RecordedRequest::headerValues(const QByteArray &name) const
{
    QList<QByteArray> values;
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            values.append(header.second);
    }
    return values;
}

QList<QByteArray> RecordedRequest::headerNames() const
{
    QList<QByteArray> names;
    for (const auto &header : headers)
        names.append(header.first.toLower());
    return names;
}

ScriptedResponse::ScriptedResponse(int status, QByteArray reason)
    : m_status(status)
    , m_reason(reason.isEmpty() ? reasonFor(status) : std::move(reason))
{
}

ScriptedResponse ScriptedResponse::json(int status, const QByteArray &body)
{
    return text(status, body, "application/json; charset=utf-8");
}

ScriptedResponse ScriptedResponse::text(int status, const QByteArray &body, const QByteArray &contentType)
{
    ScriptedResponse response(status);
    response.header("Content-Type", contentType).body(body);
    return response;
}

ScriptedResponse ScriptedResponse::eventStream(const QList<QByteArray> &events, int gapMs)
{
    // gapMs comes before each event, the first included: with 50 and three events they go out
    // about 50, 100 and 150 ms after the head. Events are sent as given, so each must bring its
    // own closing blank line.
    ScriptedResponse response(200);
    response.header("Content-Type", "text/event-stream").header("Cache-Control", "no-cache").framing(Framing::Chunked);
    for (const QByteArray &event : events)
        response.piece(event, gapMs);
    return response;
}

ScriptedResponse ScriptedResponse::silence()
{
    ScriptedResponse response;
    response.m_silent = true;
    return response;
}

ScriptedResponse ScriptedResponse::hangUp()
{
    ScriptedResponse response;
    response.m_hangUp = true;
    return response;
}

ScriptedResponse ScriptedResponse::live(std::shared_ptr<LiveChannel> channel)
{
    // With no events, sendPieces reaches its end right after the head and hands the socket to the
    // channel.
    ScriptedResponse response = eventStream({});
    response.m_live = std::move(channel);
    return response;
}

void LiveChannel::prune() const
{
    // A QPointer turns null when its socket is deleted, but a closed socket can live on until its
    // deferred deletion, so both are tested. send, end and drop use the pointers unchecked and
    // rely on this having run first.
    m_sockets.removeIf([](const QPointer<QTcpSocket> &socket) {
        return !socket || socket->state() != QAbstractSocket::ConnectedState;
    });
}

void LiveChannel::send(const QByteArray &chunk)
{
    prune();
    for (const QPointer<QTcpSocket> &socket : std::as_const(m_sockets)) {
        socket->write(QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n");
        socket->flush();
    }
}

void LiveChannel::end()
{
    prune();
    // The list is emptied before any socket closes, because closing can run slots that call back
    // into the channel and change m_sockets during the loop.
    const QList<QPointer<QTcpSocket>> sockets = std::exchange(m_sockets, {});
    for (const QPointer<QTcpSocket> &socket : sockets) {
        socket->write("0\r\n\r\n");
        socket->flush();
        // disconnectFromHost still delivers data waiting to be written, so the last chunk reaches
        // the client before the close.
        socket->disconnectFromHost();
    }
}

void LiveChannel::drop()
{
    prune();
    const QList<QPointer<QTcpSocket>> sockets = std::exchange(m_sockets, {});
    for (const QPointer<QTcpSocket> &socket : sockets)
        socket->abort();
}

int LiveChannel::openCount() const
{
    prune();
    return int(m_sockets.size());
}

bool LiveChannel::waitForOpen(int count, int timeoutMs) const
{
    QElapsedTimer elapsed;
    elapsed.start();
    // The channel has no signal for a new answer, so the count is polled every 10 ms while the
    // nested loop lets the server work.
    while (openCount() < count && elapsed.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return openCount() >= count;
}

ScriptedResponse &ScriptedResponse::header(const QByteArray &name, const QByteArray &value)
{
    // Appends without replacing: setting a name twice sends two header lines, also for the
    // Content-Type that text() has already added.
    m_headers.append({name, value});
    return *this;
}

ScriptedResponse &ScriptedResponse::body(const QByteArray &data)
{
    // Replaces every piece added so far, whereas piece() appends, so body() has to come first when
    // both are used.
    m_pieces = {Piece{data, 0}};
    return *this;
}

ScriptedResponse &ScriptedResponse::piece(const QByteArray &data, int delayMs)
{
    m_pieces.append(Piece{data, delayMs});
    return *this;
}

ScriptedResponse &ScriptedResponse::framing(Framing framing)
{
    m_framing = framing;
    return *this;
}

ScriptedResponse &ScriptedResponse::headDelay(int ms)
{
    m_headDelayMs = ms;
    return *this;
}

ScriptedResponse &ScriptedResponse::closeMidBody()
{
    m_closeMidBody = true;
    return *this;
}

ScriptedResponse &ScriptedResponse::stayOpen()
{
    m_stayOpen = true;
    return *this;
}

// State of one accepted socket, shared through m_open. readFrom holds its own reference, so the
// state outlives a connection dropped while its request is being handled.
struct LoopbackHttpServer::Connection
{
    // Bytes received but not yet parsed: part of a request, or several in a row.
    QByteArray buffer;
    bool busy = false; // answering; later requests on this connection wait in the buffer
};

LoopbackHttpServer::LoopbackHttpServer(int lifetimeMs, QObject *parent)
    : QObject(parent)
{
    // Port 0 lets the system choose a free port, which port() then reports.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("loopback server cannot listen");
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::accept);
    // With this as context, the timer is cancelled if the server is destroyed first.
    QTimer::singleShot(lifetimeMs, this, [this] {
        dropConnections();
        m_server.close();
    });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // Members are destroyed after this body, m_open before m_server, which owns the sockets.
    // Aborting here lets the disconnected handlers run while m_open still exists.
    dropConnections();
    m_server.close();
}

quint16 LoopbackHttpServer::port() const
{
    return m_server.serverPort();
}

QString LoopbackHttpServer::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QUrl LoopbackHttpServer::url(const QString &pathAndQuery) const
{
    // The parts are simply joined, so pathAndQuery must start with '/'.
    return QUrl(origin() + pathAndQuery);
}

void LoopbackHttpServer::respond(const QByteArray &method, const QByteArray &path, ScriptedResponse response)
{
    // A served entry is the repeating last answer, and a new one takes its place. After A has been
    // served, queueing B makes the next request get B; if A is still unserved, the queue becomes
    // A, B and A goes out first.
    QList<Queued> &queue = m_queued[method + ' ' + path];
    if (queue.size() == 1 && queue.constFirst().served)
        queue.clear();
    queue.append(Queued{std::move(response)});
}

void LoopbackHttpServer::respondOnly(const QByteArray &method, const QByteArray &path, ScriptedResponse response)
{
    forget(method, path);
    respond(method, path, std::move(response));
}

void LoopbackHttpServer::forget(const QByteArray &method, const QByteArray &path)
{
    m_queued.remove(method + ' ' + path);
}

void LoopbackHttpServer::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

bool LoopbackHttpServer::waitForRequests(int count, int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // count is the total since the server was created, as the log is never cleared. The signal
    // ends a round early and the 20 ms timer makes sure the timeout is checked. A request counted
    // here may not have been answered yet.
    while (m_requests.size() < count && elapsed.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        connect(this, &LoopbackHttpServer::requestReceived, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return m_requests.size() >= count;
}

bool LoopbackHttpServer::waitForOpenConnectionsAtMost(int count, int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // dropConnections empties m_open without emitting connectionClosed; the 20 ms timer notices
    // that case.
    while (m_open.size() > count && elapsed.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        connect(this, &LoopbackHttpServer::connectionClosed, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return m_open.size() <= count;
}

void LoopbackHttpServer::dropConnections()
{
    // abort() emits disconnected at once. With m_open already empty, the handler in accept finds
    // no entry, so it neither schedules a second deletion nor emits connectionClosed.
    const auto sockets = m_open.keys();
    m_open.clear();
    for (QTcpSocket *socket : sockets) {
        socket->abort();
        socket->deleteLater();
    }
}

void LoopbackHttpServer::accept()
{
    // Takes every connection that is waiting, not just one per signal.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_connections;
        m_open.insert(socket, std::make_shared<Connection>());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (m_open.remove(socket)) {
                socket->deleteLater();
                emit connectionClosed();
            }
        });
    }
}

// Runs when data arrives and again from sendPieces after an answer ends, when readAll may add
// nothing and the next request is already in the buffer.
void LoopbackHttpServer::readFrom(QTcpSocket *socket)
{
    const auto connection = m_open.value(socket);
    if (!connection)
        return;
    connection->buffer += socket->readAll();
    // Answers must leave in request order, so only one is in progress. send does its writing from
    // timers, so busy is still set at the next check and the loop stops after one request.
    while (!connection->busy && parseRequest(*connection)) {
        connection->busy = true;
        const RecordedRequest &request = m_requests.constLast();
        ScriptedResponse response = answerFor(request);
        // The answer is already chosen here, so a slot that queues a response affects the next
        // request, not this one.
        emit requestReceived();
        send(QPointer<QTcpSocket>(socket), std::move(response));
    }
}

// Takes one complete request off the front of the buffer and logs it. While anything is missing it
// returns false and leaves the buffer as it was, so the next arrival parses again from the start.
bool LoopbackHttpServer::parseRequest(Connection &connection)
{
    const qsizetype headEnd = connection.buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    const QList<QByteArray> lines = connection.buffer.left(headEnd).split('\n');
    RecordedRequest request;
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    qsizetype consumed = headEnd + 4;
    // Chunked coding takes precedence over Content-Length. For "5", "hello", "0" and an empty
    // line, each ending in CRLF, at moves from 0 to 10 to 15 relative to the body's start, and the
    // body is "hello".
    if (request.header("Transfer-Encoding").toLower().contains("chunked")) {
        QByteArray body;
        qsizetype at = consumed;
        for (;;) {
            const qsizetype lineEnd = connection.buffer.indexOf("\r\n", at);
            if (lineEnd < 0)
                return false;
            bool ok = false;
            // The size is hexadecimal and anything after ';' is an extension to ignore: "1a;x=1"
            // means 26 bytes.
            const qsizetype size = connection.buffer.mid(at, lineEnd - at).split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok)
                return false;
            if (connection.buffer.size() < lineEnd + 2 + size + 2)
                return false;
            body += connection.buffer.mid(lineEnd + 2, size);
            at = lineEnd + 2 + size + 2;
            if (size == 0)
                break;
        }
        request.body = body;
        consumed = at;
    } else {
        // A missing header converts to 0, so a plain GET is complete once its head is.
        const qsizetype length = request.header("Content-Length").toLongLong();
        if (connection.buffer.size() < consumed + length)
            return false;
        request.body = connection.buffer.mid(consumed, length);
        consumed += length;
    }
    // Only this request's bytes go; a pipelined one behind it stays for the next call.
    connection.buffer.remove(0, consumed);
    m_requests.append(request);
    return true;
}

ScriptedResponse LoopbackHttpServer::answerFor(const RecordedRequest &request)
{
    // The key has no query, so "/a?x=1" is answered from the queue for "/a".
    auto it = m_queued.find(request.method + ' ' + request.path());
    if (it != m_queued.end() && !it->isEmpty()) {
        if (it->size() > 1)
            return it->takeFirst().response;
        // The last answer is copied out and stays queued; the mark tells respond that it may be
        // replaced.
        it->first().served = true;
        return it->constFirst().response;
    }
    if (m_handler)
        return m_handler(request);
    return ScriptedResponse::text(404, "no route for " + request.method + ' ' + request.target);
}

void LoopbackHttpServer::send(QPointer<QTcpSocket> socket, ScriptedResponse response)
{
    // busy stays set, so the connection remains open and further requests on it are not read.
    if (response.m_silent)
        return;
    if (response.m_hangUp) {
        if (socket)
            socket->abort();
        return;
    }
    // The head timer and each piece timer share this one response, which has to outlive the call.
    auto shared = std::make_shared<ScriptedResponse>(std::move(response));
    QTimer::singleShot(shared->m_headDelayMs, this, [this, socket, shared] {
        if (!socket)
            return;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(shared->m_status) + ' ' + shared->m_reason + "\r\n";
        for (const auto &header : shared->m_headers)
            head += header.first + ": " + header.second + "\r\n";
        switch (shared->m_framing) {
        case ScriptedResponse::Framing::ContentLength:
            if (!hasHeader(shared->m_headers, "Content-Length")) {
                qsizetype total = 0;
                for (const auto &piece : shared->m_pieces)
                    total += piece.data.size();
                // Announce one byte more than is sent, so that dropping the line cuts the body.
                if (shared->m_closeMidBody)
                    ++total;
                // The total covers all pieces, since the length must be known before the first one
                // is written.
                head += "Content-Length: " + QByteArray::number(total) + "\r\n";
            }
            break;
        case ScriptedResponse::Framing::Chunked:
            head += "Transfer-Encoding: chunked\r\n";
            break;
        case ScriptedResponse::Framing::CloseDelimited:
            head += "Connection: close\r\n";
            break;
        }
        socket->write(head + "\r\n");
        sendPieces(socket, shared, 0);
    });
}

// Writes the piece at index after its delay, then calls itself for the next, so delays add up.
// Past the last piece it ends the body in the way the response asks for.
void LoopbackHttpServer::sendPieces(QPointer<QTcpSocket> socket, std::shared_ptr<ScriptedResponse> response, int index)
{
    if (!socket)
        return;
    if (index >= response->m_pieces.size()) {
        // Live and stay-open answers return without clearing busy, because their body has not
        // ended and no other answer may follow on the connection.
        if (response->m_live) {
            response->m_live->m_sockets.append(socket);
            return;
        }
        if (response->m_stayOpen)
            return;
        // The last chunk is left out here, so a chunked body closed this way reaches the client as
        // cut off.
        if (response->m_closeMidBody || response->m_framing == ScriptedResponse::Framing::CloseDelimited) {
            socket->flush();
            socket->disconnectFromHost();
            return;
        }
        if (response->m_framing == ScriptedResponse::Framing::Chunked)
            socket->write("0\r\n\r\n");
        socket->flush();
        // The connection can be reused now, unless it was dropped in the meantime and has no
        // entry.
        if (const auto connection = m_open.value(socket.data())) {
            connection->busy = false;
            // A pipelined request may already wait in the buffer.
            QTimer::singleShot(0, this, [this, socket] {
                if (socket)
                    readFrom(socket.data());
            });
        }
        return;
    }
    const ScriptedResponse::Piece &piece = response->m_pieces.at(index);
    QTimer::singleShot(piece.delayMs, this, [this, socket, response, index] {
        if (!socket)
            return;
        const QByteArray &data = response->m_pieces.at(index).data;
        // A chunk of size zero would end the body, so an empty piece only contributes its delay.
        if (response->m_framing == ScriptedResponse::Framing::Chunked) {
            if (!data.isEmpty())
                socket->write(QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n");
        } else {
            socket->write(data);
        }
        socket->flush();
        sendPieces(socket, response, index + 1);
    });
}

} // namespace test_support

#include "moc_loopback_http_server.cpp"
