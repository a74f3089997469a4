#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <memory>

class QTcpSocket;

namespace test_support {

class LoopbackHttpServer;

// The open end of streamed answers that the test feeds while they run: every answer made with
// ScriptedResponse::live() stays open after its head and pieces, and what is sent here reaches
// each of them as one chunk.
class LiveChannel
{
public:
    // Writes chunk to every answer still open on this channel.
    void send(const QByteArray &chunk);
    // Finishes every open answer properly (last chunk), then closes its connection.
    void end();
    // Cuts every open answer off mid-body.
    void drop();
    int openCount() const;
    // Runs the event loop until count answers are open on the channel or timeoutMs passed.
    bool waitForOpen(int count, int timeoutMs = 5000) const;

private:
    friend class LoopbackHttpServer;
    void prune() const;
    mutable QList<QPointer<QTcpSocket>> m_sockets;
};

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// One request as it arrived: headers keep their order, spelling and repeats.
struct RecordedRequest
{
    QByteArray method;
    QByteArray target; // path and query, as sent
    HeaderList headers;
    QByteArray body;

    QByteArray path() const;
    QByteArray query() const;
    // The first value of a header (case-insensitive name), or a null array.
    QByteArray header(const QByteArray &name) const;
    QList<QByteArray> headerValues(const QByteArray &name) const;
    // Header names in arrival order, lower-cased.
    QList<QByteArray> headerNames() const;
};

// What the server answers to one request, step by step. The body is written as pieces, each
// after its own delay; framing decides how the body is delimited on the wire.
class ScriptedResponse
{
public:
    enum class Framing { ContentLength, Chunked, CloseDelimited };

    struct Piece
    {
        QByteArray data;
        int delayMs = 0;
    };

    ScriptedResponse(int status = 200, QByteArray reason = {});

    static ScriptedResponse json(int status, const QByteArray &body);
    static ScriptedResponse text(int status, const QByteArray &body, const QByteArray &contentType = "text/plain");
    // A text/event-stream answer: each event is written as its own chunk, gapMs apart.
    static ScriptedResponse eventStream(const QList<QByteArray> &events, int gapMs = 0);
    // Accepts the request and never answers (the client's own time limits end it).
    static ScriptedResponse silence();
    // Closes the connection at once without answering (a server that went away).
    static ScriptedResponse hangUp();
    // A text/event-stream answer that stays open and carries what is sent to channel.
    static ScriptedResponse live(std::shared_ptr<LiveChannel> channel);

    ScriptedResponse &header(const QByteArray &name, const QByteArray &value);
    ScriptedResponse &body(const QByteArray &data);
    ScriptedResponse &piece(const QByteArray &data, int delayMs = 0);
    ScriptedResponse &framing(Framing framing);
    // Waits this long before the status line.
    ScriptedResponse &headDelay(int ms);
    // After the pieces, drop the connection without ending the body.
    ScriptedResponse &closeMidBody();
    // Keep the connection open after the last piece without ending the body (a stream that goes
    // quiet); the server drops it when it stops.
    ScriptedResponse &stayOpen();

    int status() const { return m_status; }

private:
    friend class LoopbackHttpServer;
    int m_status;
    QByteArray m_reason;
    HeaderList m_headers;
    QList<Piece> m_pieces;
    Framing m_framing = Framing::ContentLength;
    int m_headDelayMs = 0;
    bool m_closeMidBody = false;
    bool m_stayOpen = false;
    bool m_silent = false;
    bool m_hangUp = false;
    std::shared_ptr<LiveChannel> m_live;
};

// An HTTP/1.1 server on 127.0.0.1 and a free port, for tests. Answers come from queued
// responses per "METHOD /path" (in order; the last one repeats), else from the handler, else
// 404. Every request is logged. Stops with the object, or by itself after its lifetime.
class LoopbackHttpServer : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<ScriptedResponse(const RecordedRequest &)>;

    explicit LoopbackHttpServer(int lifetimeMs = 60000, QObject *parent = nullptr);
    ~LoopbackHttpServer() override;

    quint16 port() const;
    // "http://127.0.0.1:<port>"
    QString origin() const;
    QUrl url(const QString &pathAndQuery) const;

    // Queues an answer for requests whose method and path (without query) match. A queued answer
    // is used once, except the last, which repeats until another is queued behind it.
    void respond(const QByteArray &method, const QByteArray &path, ScriptedResponse response);
    // Drops whatever is queued for method and path, then queues response.
    void respondOnly(const QByteArray &method, const QByteArray &path, ScriptedResponse response);
    // Drops whatever is queued for method and path: the handler answers again.
    void forget(const QByteArray &method, const QByteArray &path);
    void setHandler(Handler handler);

    const QList<RecordedRequest> &requests() const { return m_requests; }
    // Runs the event loop until count requests arrived or timeoutMs passed.
    bool waitForRequests(int count, int timeoutMs = 5000);
    // Number of connections accepted so far, and of those still open.
    int connectionCount() const { return m_connections; }
    int openConnectionCount() const { return int(m_open.size()); }
    // Runs the event loop until at most count connections are open or timeoutMs passed.
    bool waitForOpenConnectionsAtMost(int count, int timeoutMs = 5000);
    // Drops every open connection at once.
    void dropConnections();

signals:
    void requestReceived();
    void connectionClosed();

private:
    struct Connection;
    void accept();
    void readFrom(QTcpSocket *socket);
    bool parseRequest(Connection &connection);
    ScriptedResponse answerFor(const RecordedRequest &request);
    void send(QPointer<QTcpSocket> socket, ScriptedResponse response);
    void sendPieces(QPointer<QTcpSocket> socket, std::shared_ptr<ScriptedResponse> response, int index);

    QTcpServer m_server;
    struct Queued
    {
        ScriptedResponse response;
        bool served = false;
    };
    QHash<QByteArray, QList<Queued>> m_queued;
    Handler m_handler;
    QList<RecordedRequest> m_requests;
    QHash<QTcpSocket *, std::shared_ptr<Connection>> m_open;
    int m_connections = 0;
};

} // namespace test_support
