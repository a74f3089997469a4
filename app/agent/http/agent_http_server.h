#pragma once

#include "agent/http/http_request_head.h"
#include "core/failures.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>

#include <chrono>
#include <functional>

class QTcpServer;
class QTcpSocket;

namespace agent_http {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// The next piece of a request body did not come in time.
class HttpBodyTimedOut : public core::TransportError
{
public:
    HttpBodyTimedOut() : TransportError(QStringLiteral("Request body timed out")) {}
};

// A request body over the reader's byte cap.
class HttpBodyTooLarge : public core::FormatError
{
public:
    HttpBodyTooLarge() : FormatError(QStringLiteral("Request too large")) {}
};

// One request, from its head to the answer. An HTTP/1.1 connection stays open for the client's
// next request once the answer is whole and the body was read to its end; otherwise the answer
// says "Connection: close" and the connection closes after it. Requests the client sent behind
// this one stay unread on the connection until then, and are answered in order.
class HttpExchange : public QObject
{
    Q_OBJECT

public:
    HttpExchange(QTcpSocket *socket, HttpRequestHead head, BodyFraming framing, QObject *parent);
    ~HttpExchange() override;

    const HttpRequestHead &head() const { return m_head; }
    QByteArray method() const { return m_head.method; }
    QByteArray path() const { return m_head.path; }

    // The whole body, read piece by piece: each piece within idle of the previous one, at most
    // byteCap bytes in all. Throws HttpBodyTimedOut, HttpBodyTooLarge, core::FormatError for a
    // broken chunked body and core::TransportError for a connection that went away.
    QCoro::Task<QByteArray> readBody(std::chrono::milliseconds idle, qint64 byteCap);

    // A whole answer; the connection closes once it is sent.
    void respond(int status, const QByteArray &contentType = {}, const QByteArray &body = {});
    // Starts a chunked answer; pieces follow with writeChunk and the end with finish.
    void beginStream(int status, const HttpHeaders &headers);
    // Sends one piece at once. Throws core::TransportError when the client has gone.
    void writeChunk(const QByteArray &data);
    void finish();

    // Drops the connection without another byte.
    void abort();

    bool isConnected() const;
    bool hasAnswered() const { return m_answered; }
    bool isStreaming() const { return m_streaming; }

signals:
    void disconnected();

private:
    void writeHead(int status, const HttpHeaders &headers);
    void send(const QByteArray &bytes);
    void endConnection();
    bool bodyConsumed() const;

    QPointer<QTcpSocket> m_socket;
    HttpRequestHead m_head;
    BodyFraming m_framing;
    bool m_bodyRead = false;
    bool m_bodyEnded = false;
    bool m_keepAlive = false;
    bool m_answered = false;
    bool m_streaming = false;
};

// A small HTTP/1.1 server on the IPv4 loopback address for local helper programs. Bodies are
// read only when the handler asks, so a handler sets its own time and size limits; answers can
// stream, each piece on the wire as soon as it is written.
class AgentHttpServer : public QObject
{
    Q_OBJECT

public:
    // Longest request head; a longer one is answered 431.
    static constexpr qsizetype kHeadLimit = 64 * 1024;

    // handler gets every request whose head was read; it owns the answer from then on (the
    // exchange is deleted with its connection or the server).
    explicit AgentHttpServer(std::function<void(HttpExchange *)> handler, QObject *parent = nullptr);
    ~AgentHttpServer() override;

    // Binds 127.0.0.1 on port (0: a free one). Throws core::StateError when that fails.
    void listen(quint16 port = 0);
    quint16 port() const;
    bool isListening() const;
    // Stops listening and drops every connection, answered or not.
    void close();

    // Time a client has to send its whole request head.
    void setHeadTimeout(std::chrono::milliseconds timeout) { m_headTimeout = timeout; }

private:
    friend class HttpExchange;

    void accept();
    void awaitHead(QTcpSocket *socket, std::chrono::milliseconds limit);
    void readHead(QTcpSocket *socket);

    std::function<void(HttpExchange *)> m_handler;
    QTcpServer *m_server = nullptr;
    std::chrono::milliseconds m_headTimeout{30000};
    // How long a kept connection may wait for its next request.
    std::chrono::milliseconds m_idleTimeout{300000};
};

} // namespace agent_http
