// A long streamed reply through the whole chat client (request, loopback HTTP, framing, decoding
// and the reply stream), to be read against decodeModelStream alone on the same body
// (BM_OneMiBReplyAsync). The provider runs on a thread of its own and sends the body in paced
// pieces, the closing frames last, as a model would. So the CPU column (this thread's time) is the
// client's share, Qt's network thread is counted in "process_cpu_ms", and "after_last_byte_ms" is
// the time from the provider's last byte (taken as it is written) to the end of the reply stream.

#include "providers/llm_client.h"
#include "stream_bodies.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <ctime>

namespace {

using Clock = std::chrono::steady_clock;

constexpr qsizetype kReplyBytes = 1024 * 1024;
// The provider's pace: a piece of this size every kPieceGapMs, then the closing frames.
constexpr qsizetype kPieceBytes = 64 * 1024;
constexpr int kPieceGapMs = 10;

// Answers every request with the event stream in paced pieces and notes when its last byte left.
class StreamServer : public QObject
{
public:
    explicit StreamServer(QByteArray body) : m_server(this), m_response("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: "
                                                        + QByteArray::number(body.size()) + "\r\n\r\n" + body)
    {
    }

    void start()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        m_port = m_server.serverPort();
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    quint16 port() const { return m_port; }
    Clock::time_point lastByte() const { return Clock::time_point(Clock::duration(m_lastByte.load())); }

private:
    void serve(QTcpSocket *socket)
    {
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
            *request += socket->readAll();
            const qsizetype head = request->indexOf("\r\n\r\n");
            if (head < 0)
                return;
            const qsizetype lengthAt = request->toLower().indexOf("content-length:");
            const qsizetype length = request->mid(lengthAt + 15, request->indexOf("\r\n", lengthAt) - lengthAt - 15).trimmed().toLongLong();
            if (request->size() < head + 4 + length)
                return;
            request->remove(0, head + 4 + length);
            const qsizetype closing = m_response.size() - bench::kOpenAiClosingFrames.size();
            int delay = 0;
            for (qsizetype offset = 0; offset < closing; offset += kPieceBytes, delay += kPieceGapMs) {
                const QByteArray piece = m_response.mid(offset, qMin(kPieceBytes, closing - offset));
                QTimer::singleShot(delay, socket, [socket, piece] { socket->write(piece); });
            }
            QTimer::singleShot(delay + 10 * kPieceGapMs, socket, [this, socket] {
                // Noted first: the client may read the bytes before this thread runs again.
                m_lastByte.store(Clock::now().time_since_epoch().count());
                socket->write(bench::kOpenAiClosingFrames);
                socket->flush();
            });
        });
    }

    QTcpServer m_server;
    QByteArray m_response;
    std::atomic<Clock::rep> m_lastByte{0};
    std::atomic<quint16> m_port{0};
};

QCoro::Task<qsizetype> drainReply(QCoro::AsyncGenerator<QString> reply, QEventLoop *loop, Clock::time_point *ended)
{
    qsizetype units = 0;
    auto piece = co_await reply.begin();
    while (piece != reply.end()) {
        units += (*piece).size();
        co_await ++piece;
    }
    *ended = Clock::now();
    loop->quit();
    co_return units;
}

double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void BM_LlmClientStream(benchmark::State &state)
{
    static const QByteArray body = bench::openAiStream(kReplyBytes);
    QThread thread;
    StreamServer server(body);
    server.moveToThread(&thread);
    thread.start();
    QMetaObject::invokeMethod(&server, [&server] { server.start(); }, Qt::BlockingQueuedConnection);

    providers::LlmClient client;
    core::RoomSettings settings;
    settings.llmUrl = QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(server.port());
    settings.model = QStringLiteral("bench-model");

    double afterLastByte = 0;
    const double cpuStart = processCpuMs();
    for (auto _ : state) {
        QEventLoop loop;
        Clock::time_point ended;
        QCoro::Task<qsizetype> reading = drainReply(client.reply(settings, {}, QStringLiteral("go"), {.systemPrompt = QStringLiteral("bench")}), &loop,
                                                    &ended);
        if (!reading.isReady())
            loop.exec();
        afterLastByte += std::chrono::duration<double, std::milli>(ended - server.lastByte()).count();
        benchmark::DoNotOptimize(reading);
    }
    state.counters["process_cpu_ms"] = benchmark::Counter((processCpuMs() - cpuStart) / double(state.iterations()));
    state.counters["after_last_byte_ms"] = benchmark::Counter(afterLastByte / double(state.iterations()));
    state.SetBytesProcessed(state.iterations() * body.size());
    thread.quit();
    thread.wait();
}

} // namespace

BENCHMARK(BM_LlmClientStream)->Unit(benchmark::kMillisecond);
