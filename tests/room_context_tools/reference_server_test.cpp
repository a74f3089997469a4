// The tool client against a real, third-party tool server speaking streamable HTTP: the reference
// server that scripts/setup-interop installs from npm, run as a child process on loopback.

#include "printers.h"
#include "room_context/tools/room_tools.h"
#include "tool_test_helpers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using core::Json;
using room_context::RoomToolLimits;
using room_context::RoomTools;
using tool_test::outcomeOf;
using tool_test::settingsFor;

namespace {

using namespace std::chrono_literals;

const QString kServerScript =
    QStringLiteral(ORVESSA_MCP_INTEROP_DIR "/node_modules/@modelcontextprotocol/server-everything/dist/index.js");
// Node loads this script through --require, so it runs before any code of the server script does.
const QString kLoopbackPreload = QStringLiteral(ORVESSA_MCP_INTEROP_SOURCE "/listen-on-loopback.cjs");

// A cold start of the server and a first request on a busy machine take seconds; the limits only
// bound a failure.
const RoomToolLimits kLimits{.operation = 30s, .relay = 30s, .sessionEnd = 10s};

// The server as a child process, with everything it has printed.
class ReferenceServer
{
public:
    // Asks the process to stop, gives it 5 s, then kills it. The second wait lets a killed process
    // be collected before m_process is destroyed, so tearing down can block for up to about 10 s.
    ~ReferenceServer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    // "" once it listens, else why it does not.
    QString start()
    {
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (node.isEmpty())
            return QStringLiteral("node is not installed: run scripts/setup");
        if (!QFileInfo::exists(kServerScript))
            return QStringLiteral("the reference server is not installed at %1: run scripts/setup").arg(kServerScript);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Port 0 lets the system choose a free port, so a port already in use cannot fail the run.
        // The number actually taken is read back from the output below.
        environment.insert(QStringLiteral("PORT"), QStringLiteral("0"));
        m_process.setProcessEnvironment(environment);
        // readAll in log() reads one channel only; merging makes it return error output as well,
        // which the failure texts below rely on.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(node, {QStringLiteral("--require"), kLoopbackPreload, kServerScript, QStringLiteral("streamableHttp")});
        static const QRegularExpression listening(QStringLiteral("interop server listening on port (\\d+)"));
        const QDeadlineTimer deadline(30s);
        // No event loop runs here, so waitForReadyRead is what moves the process along. The output
        // is matched before the state is checked, and a process that has stopped ends the loop at
        // once with its log instead of using up the 30 s.
        while (!deadline.hasExpired()) {
            const QRegularExpressionMatch match = listening.match(log());
            if (match.hasMatch()) {
                m_port = match.captured(1).toUShort();
                return QString();
            }
            if (m_process.state() == QProcess::NotRunning)
                return QStringLiteral("the reference server stopped: ") + log();
            m_process.waitForReadyRead(int(deadline.remainingTime()));
        }
        return QStringLiteral("the reference server did not start listening: ") + log();
    }

    QString endpoint() const { return QStringLiteral("http://127.0.0.1:%1/mcp").arg(m_port); }

    // Drains what the process has printed since the last call and appends it to m_log, so each
    // caller gets the text from the very start. Offsets taken from its size therefore stay valid
    // in later calls.
    QString log()
    {
        m_log += QString::fromUtf8(m_process.readAll());
        return m_log;
    }

    // The sessions the server opened after the first offset characters of its log.
    QStringList sessionsOpenedSince(qsizetype offset)
    {
        static const QRegularExpression opened(QStringLiteral("Session initialized with ID: (\\S+)"));
        QStringList sessions;
        // The offset counts characters of the decoded log, as log().size() gives them. A line
        // ending in "ID: abc" yields "abc", and the ids come back in the order the server printed
        // them.
        for (const QRegularExpressionMatch &match : opened.globalMatch(log().mid(offset)))
            sessions.append(match.captured(1));
        return sessions;
    }

    // Each call pulls in pending output first, so the answer can turn from false to true between
    // calls, which expectSessionsEnded polls for.
    bool sessionEnded(const QString &id)
    {
        return log().contains(QStringLiteral("Received session termination request for session ") + id);
    }

    // The HTTP status of a request made within the session id.
    int statusInSession(const QString &id)
    {
        // A client of its own keeps this request apart from RoomTools, so it shows the server's
        // view of the id. The reply is declared after the client and is thus destroyed before it.
        QNetworkAccessManager client;
        QNetworkRequest request{QUrl(endpoint())};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        request.setRawHeader("Accept", "application/json, text/event-stream");
        request.setRawHeader("MCP-Protocol-Version", "2025-11-25");
        request.setRawHeader("MCP-Session-Id", id.toLatin1());
        std::unique_ptr<QNetworkReply> reply(
            client.post(request, QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{}})")));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10s, &loop, &QEventLoop::quit);
        // A reply that is already finished would not signal again, so the loop is entered only
        // while it is pending. The timer ends the wait after 10 s.
        if (!reply->isFinished())
            loop.exec();
        // Without an HTTP answer, after a refused connection or the time limit, the attribute is
        // unset and this gives 0, which matches no expected status.
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

private:
    QProcess m_process;
    QString m_log;
    quint16 m_port = 0;
};

// One server process serves the whole suite. What belongs to a single test is told apart by
// m_logMark, the length of the log when that test began.
class ReferenceToolServer : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_server = new ReferenceServer;
        // A failure is only stored here; SetUp then reports it for each test, with the reason as
        // text.
        s_startFailure = s_server->start();
    }

    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

    // The installer is part of the set-up that CI runs first: a missing server fails, never skips.
    void SetUp() override
    {
        ASSERT_TRUE(s_startFailure.isEmpty()) << s_startFailure.toStdString();
        // Sessions of earlier tests lie before this mark, so expectSessionsEnded counts only the
        // ones opened from here on.
        m_logMark = s_server->log().size();
    }

    core::RoomSettings settings() const
    {
        return settingsFor(s_server->endpoint(), Json{{"mcpTransport", "streamable-http"}, {"mcpAllowlist", "echo"}},
                           QString());
    }

    // Exactly count sessions were opened by the test, and the server saw each of them ended and
    // refuses them now.
    void expectSessionsEnded(qsizetype count)
    {
        // Read once, after the calls have returned. One more or one less than expected fails the
        // test and prints this test's part of the log.
        const QStringList sessions = s_server->sessionsOpenedSince(m_logMark);
        EXPECT_EQ(sessions.size(), count) << s_server->log().mid(m_logMark).toStdString();
        for (const QString &id : sessions) {
            SCOPED_TRACE(id.toStdString());
            // The log line comes before the answer the client waited for, but may not have been read yet.
            const QDeadlineTimer deadline(10s);
            // Process output reaches log() only when events are processed, and no loop is running
            // at this point. Without processEvents the text could stay unchanged until the
            // deadline.
            while (!s_server->sessionEnded(id) && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            EXPECT_TRUE(s_server->sessionEnded(id)) << s_server->log().mid(m_logMark).toStdString();
            // The log shows that the termination request arrived; this shows that it took effect,
            // as the server no longer accepts the id.
            EXPECT_EQ(s_server->statusInSession(id), 400);
        }
    }

    static inline ReferenceServer *s_server = nullptr;
    static inline QString s_startFailure;
    qsizetype m_logMark = 0;
};

QCoro::Task<QString> echo(RoomTools &tools, const core::RoomSettings &settings, const QString &message)
{
    return tools.tool(settings, QStringLiteral("echo"), Json{{"message", core::toUtf8(message)}}, std::nullopt);
}

} // namespace

TEST_F(ReferenceToolServer, EchoesNonAsciiText)
{
    RoomTools tools(kLimits);
    const QString message = QStringLiteral("月光下的海 🌊 naïve — «ok»");
    // The emoji lies outside the basic plane and is two UTF-16 units in a QString but four bytes
    // in UTF-8, so the comparison covers both conversions on the way out and back.
    EXPECT_EQ(outcomeOf(echo(tools, settings(), message)), QStringLiteral("Echo: ") + message);
    expectSessionsEnded(1);
}

TEST_F(ReferenceToolServer, ToolErrorsFailTheCall)
{
    const struct
    {
        const char *name;
        Json params;
    } cases[] = {
        {"unknown tool", {{"name", "no-such-tool"}, {"arguments", Json::object()}}},
        {"arguments the tool refuses", {{"name", "echo"}, {"arguments", {{"message", 7}}}}},
    };
    RoomTools tools(kLimits);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // This is the message for a result marked isError, not the one for a JSON-RPC error, so
        // both refusals have to arrive as tool results.
        EXPECT_EQ(outcomeOf(tools.call(settings(), QStringLiteral("tools/call"), std::nullopt, c.params)),
                  QStringLiteral("ApiFailure: MCP 工具执行失败"));
    }
    // Each call opens and ends its own session, even on the same RoomTools: two cases, two
    // sessions.
    expectSessionsEnded(2);
}

TEST_F(ReferenceToolServer, ConcurrentCallsEachGetTheirOwnAnswer)
{
    RoomTools tools(kLimits);
    QCoro::Task<QString> first = echo(tools, settings(), QStringLiteral("一"));
    QCoro::Task<QString> second = echo(tools, settings(), QStringLiteral("二"));
    QCoro::Task<QString> third = echo(tools, settings(), QStringLiteral("三"));
    // The tasks start when they are created, not when they are awaited, so all three count as
    // running before any event is processed.
    EXPECT_EQ(tools.runningCount(), 3);
    // Awaited in another order than started, so an answer handed out by arrival or by start order
    // would show up as the wrong text.
    EXPECT_EQ(outcomeOf(std::move(third)), QStringLiteral("Echo: 三"));
    EXPECT_EQ(outcomeOf(std::move(first)), QStringLiteral("Echo: 一"));
    EXPECT_EQ(outcomeOf(std::move(second)), QStringLiteral("Echo: 二"));
    EXPECT_EQ(tools.runningCount(), 0);
    expectSessionsEnded(3);
}
