#include "agent/http/agent_http_server.h"

#include "core/async.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace agent_http {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Content Too Large";
    case 422: return "Unprocessable Content";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return status < 400 ? "OK" : "Error";
    }
}

// Opens on new bytes, a lost connection or the socket's end; false when idle passed first.
QCoro::Task<bool> waitForSocket(QTcpSocket *socket, std::chrono::milliseconds idle)
{
    auto gate = std::make_shared<core::Gate>();
    auto timedOut = std::make_shared<bool>(false);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [gate, timedOut] {
        *timedOut = true;
        gate->open();
    });
    const QList<QMetaObject::Connection> connections{
        QObject::connect(socket, &QTcpSocket::readyRead, [gate] { gate->open(); }),
        QObject::connect(socket, &QTcpSocket::disconnected, [gate] { gate->open(); }),
        QObject::connect(socket, &QObject::destroyed, [gate] { gate->open(); }),
    };
    timer.start(idle);
    co_await *gate;
    for (const auto &connection : connections)
        QObject::disconnect(connection);
    co_return !*timedOut;
}

void answerAndClose(QTcpSocket *socket, int status)
{
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status)
                  + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    socket->disconnectFromHost();
}

} // namespace

HttpExchange::HttpExchange(QTcpSocket *socket, HttpRequestHead head, BodyFraming framing, QObject *parent)
    : QObject(parent), m_socket(socket), m_head(std::move(head)), m_framing(framing)
{
    // Clients that pool connections send their next request on this one as soon as the answer
    // is read; closing it from here can meet that request half-way.
    m_keepAlive = m_head.version == "HTTP/1.1" && m_framing.kind != BodyFraming::Kind::Chunked;
    for (const QByteArray &value : m_head.headerValues("connection")) {
        for (const QByteArray &option : value.split(','))
            m_keepAlive = m_keepAlive && option.trimmed().toLower() != "close";
    }
    socket->setParent(this);
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        emit disconnected();
        deleteLater();
    });
}

HttpExchange::~HttpExchange()
{
    if (m_socket)
        m_socket->abort();
}

bool HttpExchange::isConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

QCoro::Task<QByteArray> HttpExchange::readBody(std::chrono::milliseconds idle, qint64 byteCap)
{
    if (m_bodyRead)
        throw core::StateError(QStringLiteral("The request body was already read"));
    m_bodyRead = true;
    if (m_framing.kind == BodyFraming::Kind::None
        || (m_framing.kind == BodyFraming::Kind::Length && m_framing.length == 0))
        co_return QByteArray();
    if (m_framing.kind == BodyFraming::Kind::Length && m_framing.length > byteCap)
        throw HttpBodyTooLarge();
    if (m_head.version == "HTTP/1.1" && m_head.singleHeader("expect").value_or(QByteArray()).toLower() == "100-continue")
        send("HTTP/1.1 100 Continue\r\n\r\n");

    QPointer<HttpExchange> self(this);
    QByteArray body;
    ChunkedBodyDecoder chunks;
    for (;;) {
        // A body of known length is read to its end and no further: what follows is the client's
        // next request. A chunked one closes the connection, so it may take all there is.
        QByteArray incoming;
        if (m_socket) {
            incoming = m_framing.kind == BodyFraming::Kind::Length ? m_socket->read(m_framing.length - body.size())
                                                                    : m_socket->readAll();
        }
        if (!incoming.isEmpty()) {
            bool done = false;
            if (m_framing.kind == BodyFraming::Kind::Chunked) {
                const ChunkedBodyDecoder::State state = chunks.feed(incoming, body);
                if (state == ChunkedBodyDecoder::State::Malformed)
                    throw core::FormatError(QStringLiteral("Malformed chunked body"));
                done = state == ChunkedBodyDecoder::State::Done;
            } else {
                body += incoming;
                done = body.size() == m_framing.length;
                m_bodyEnded = done;
            }
            if (body.size() > byteCap)
                throw HttpBodyTooLarge();
            if (done)
                co_return body;
            continue;
        }
        if (!isConnected())
            throw core::TransportError(QStringLiteral("The client closed the connection"));
        const bool active = co_await waitForSocket(m_socket, idle);
        if (!self)
            throw core::TransportError(QStringLiteral("The client closed the connection"));
        if (!active)
            throw HttpBodyTimedOut();
    }
}

void HttpExchange::writeHead(int status, const HttpHeaders &headers)
{
    QByteArray head = m_head.version + ' ' + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    if (head.startsWith(' '))
        head.prepend("HTTP/1.1");
    for (const auto &[name, value] : headers)
        head += name + ": " + value + "\r\n";
    // A client refused for its credentials gets nothing more on this connection.
    m_keepAlive = m_keepAlive && bodyConsumed() && status != 401;
    head += m_keepAlive ? "\r\n" : "Connection: close\r\n\r\n";
    m_answered = true;
    send(head);
}

void HttpExchange::send(const QByteArray &bytes)
{
    if (!isConnected())
        throw core::TransportError(QStringLiteral("The client closed the connection"));
    m_socket->write(bytes);
    m_socket->flush();
}

void HttpExchange::respond(int status, const QByteArray &contentType, const QByteArray &body)
{
    if (m_answered)
        throw core::StateError(QStringLiteral("The request was already answered"));
    HttpHeaders headers;
    if (!contentType.isEmpty())
        headers.append(qMakePair(QByteArray("Content-Type"), contentType));
    headers.append(qMakePair(QByteArray("Content-Length"), QByteArray::number(body.size())));
    writeHead(status, headers);
    if (!body.isEmpty())
        send(body);
    endConnection();
}

void HttpExchange::beginStream(int status, const HttpHeaders &headers)
{
    if (m_answered)
        throw core::StateError(QStringLiteral("The request was already answered"));
    HttpHeaders all = headers;
    // An HTTP/1.0 client knows no chunks: its stream simply ends with the connection.
    if (m_head.version == "HTTP/1.1")
        all.append(qMakePair(QByteArray("Transfer-Encoding"), QByteArray("chunked")));
    writeHead(status, all);
    m_streaming = true;
}

void HttpExchange::writeChunk(const QByteArray &data)
{
    if (!m_streaming)
        throw core::StateError(QStringLiteral("The answer is not a stream"));
    if (data.isEmpty())
        return;
    if (m_head.version == "HTTP/1.1")
        send(QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n");
    else
        send(data);
}

void HttpExchange::finish()
{
    if (m_streaming && m_head.version == "HTTP/1.1" && isConnected())
        send("0\r\n\r\n");
    m_streaming = false;
    endConnection();
}

void HttpExchange::abort()
{
    if (m_socket)
        m_socket->abort();
}

bool HttpExchange::bodyConsumed() const
{
    return m_framing.kind == BodyFraming::Kind::None || (m_framing.kind == BodyFraming::Kind::Length && m_framing.length == 0)
           || m_bodyEnded;
}

void HttpExchange::endConnection()
{
    if (!m_socket)
        return;
    auto *server = qobject_cast<AgentHttpServer *>(parent());
    if (!m_keepAlive || !m_answered || !server || !isConnected()) {
        m_socket->disconnectFromHost();
        return;
    }
    // The connection goes back to the server for the client's next request; this exchange ends.
    QTcpSocket *socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    server->awaitHead(socket, server->m_idleTimeout);
    deleteLater();
}

AgentHttpServer::AgentHttpServer(std::function<void(HttpExchange *)> handler, QObject *parent)
    : QObject(parent), m_handler(std::move(handler)), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &AgentHttpServer::accept);
}

AgentHttpServer::~AgentHttpServer()
{
    close();
}

void AgentHttpServer::listen(quint16 port)
{
    if (!m_server->listen(QHostAddress::LocalHost, port))
        throw core::StateError(QStringLiteral("Cannot listen on 127.0.0.1: ") + m_server->errorString());
}

quint16 AgentHttpServer::port() const
{
    return m_server->serverPort();
}

bool AgentHttpServer::isListening() const
{
    return m_server->isListening();
}

void AgentHttpServer::close()
{
    m_server->close();
    const QList<QTcpSocket *> sockets = findChildren<QTcpSocket *>();
    for (QTcpSocket *socket : sockets)
        socket->abort();
}

void AgentHttpServer::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection())
        awaitHead(socket, m_headTimeout);
}

void AgentHttpServer::awaitHead(QTcpSocket *socket, std::chrono::milliseconds limit)
{
    socket->setParent(this);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->deleteLater();
        return;
    }
    auto *deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, &QTcpSocket::abort);
    deadline->start(limit);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readHead(socket); });
    socket->setProperty("awaitingHead", true);
    // Requests a client sent ahead are in the socket already and bring no readyRead. Read on the
    // next turn: a handler that answers at once would otherwise nest one call deeper per request.
    QMetaObject::invokeMethod(socket, [this, socket] { readHead(socket); }, Qt::QueuedConnection);
}

void AgentHttpServer::readHead(QTcpSocket *socket)
{
    // A read queued by awaitHead can come after readyRead already handed the connection on.
    if (!socket->property("awaitingHead").toBool())
        return;
    // The head alone is taken, line by line: the body and the requests behind it stay in the
    // socket for whoever reads next.
    QByteArray buffer = socket->property("headBuffer").toByteArray();
    bool ended = false;
    while (!ended && buffer.size() <= kHeadLimit && socket->canReadLine()) {
        // readLine gives at most one byte less than asked: at most one past the limit here.
        const QByteArray line = socket->readLine(kHeadLimit + 2 - buffer.size());
        if (line.isEmpty())
            break;
        buffer += line;
        // A blank line ends the head; one before the request line is left to the parser to refuse.
        ended = (line == "\n" || line == "\r\n") && buffer.size() > line.size();
    }
    if (!ended && buffer.size() <= kHeadLimit && socket->bytesAvailable() > kHeadLimit - buffer.size())
        buffer += socket->read(kHeadLimit + 1 - buffer.size());
    const HeadParse parse = parseRequestHead(buffer, kHeadLimit);
    switch (parse.state) {
    case HeadParse::State::Incomplete:
        socket->setProperty("headBuffer", buffer);
        return;
    case HeadParse::State::TooLarge:
    case HeadParse::State::Malformed:
        socket->disconnect(this);
        socket->setProperty("headBuffer", QVariant());
        socket->setProperty("awaitingHead", false);
        answerAndClose(socket, parse.state == HeadParse::State::TooLarge ? 431 : 400);
        return;
    case HeadParse::State::Complete:
        break;
    }
    socket->disconnect(this);
    socket->setProperty("headBuffer", QVariant());
    socket->setProperty("awaitingHead", false);
    qDeleteAll(socket->findChildren<QTimer *>(Qt::FindDirectChildrenOnly));
    // The exchange takes the socket over and goes with its connection.
    disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    auto *exchange = new HttpExchange(socket, parse.head, parse.framing, this);
    m_handler(exchange);
}

} // namespace agent_http

#include "moc_agent_http_server.cpp"
