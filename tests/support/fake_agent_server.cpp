// Stands in for the coding-agent server where the real one cannot be made to misbehave: answers
// from "scenario.json" beside the path it was started as, and logs its arguments, its environment
// and every request (one JSON object a line) to "server.log" there.
//
// scenario.json: {"version", "sessions": [known ids], "events": [lines sent on every open event
// stream after a "prompt_async"], "messages": the answer of ".../message?limit=4",
// "ignoreTerminate": bool, "status": {"<METHOD> <path>": status to answer instead}}.

#include "agent/http/agent_http_server.h"
#include "core/async.h"
#include "core/json.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcessEnvironment>

#include <csignal>

using core::Json;

namespace {

// Folder of scenario.json and server.log. main sets it before the first log call.
QString g_folder;

// Opens and closes the file for each entry, so a reader can follow the log while the server runs.
// Appending keeps the entries of earlier starts in the same folder.
void log(const Json &entry)
{
    QFile file(g_folder + QStringLiteral("/server.log"));
    file.open(QIODevice::Append);
    file.write(QByteArray::fromStdString(entry.dump()) + '\n');
}

// The references must outlive the coroutine, which suspends while it reads the body; main owns
// their targets until its event loop ends. The exchange is held by QPointer because it can be
// destroyed during that wait.
QCoro::Task<void> serve(QPointer<agent_http::HttpExchange> exchange, const Json &scenario,
                        QList<QPointer<agent_http::HttpExchange>> &streams, const QByteArray &authorization)
{
    // Waits at most 10 seconds, with a limit of 16 MiB (1 << 24). This is the only suspension
    // here, hence the single check of the exchange after it.
    const QByteArray body = co_await exchange->readBody(std::chrono::seconds(10), 1 << 24);
    if (!exchange)
        co_return;
    const QByteArray method = exchange->method();
    const QByteArray path = exchange->path();
    // Logged before the authorization check, so refused requests appear too, with "authorized"
    // false.
    log({{"method", method.toStdString()}, {"target", exchange->head().target.toStdString()}, {"body", body.toStdString()},
         {"authorized", exchange->head().singleHeader("authorization") == authorization}});
    if (exchange->head().singleHeader("authorization") != authorization) {
        exchange->respond(401);
        co_return;
    }
    const std::string key = method.toStdString() + ' ' + path.toStdString();
    // Comes before the routes, so a scenario can replace the answer of each of them, with a key
    // such as "POST /session".
    if (scenario.contains("status") && scenario["status"].contains(key)) {
        exchange->respond(scenario["status"][key].get<int>(), "application/json", "{}");
        co_return;
    }
    auto json = [&](const Json &value) { exchange->respond(200, "application/json", QByteArray::fromStdString(value.dump())); };
    // The leading slash makes the first part empty: "/session/ses_new/message" splits into four
    // parts, with "message" at index 3.
    const QList<QByteArray> parts = path.split('/');
    if (path == "/global/health") {
        json({{"healthy", true}, {"version", scenario.value("version", "1.18.33")}});
    } else if (path == "/event") {
        exchange->beginStream(200, {{"Content-Type", "text/event-stream"}});
        exchange->writeChunk("data: {\"type\":\"server.connected\",\"properties\":{}}\n\n");
        // The stream is left open and remembered, so that later prompts can write to it.
        streams.append(exchange);
    } else if (method == "POST" && path == "/session") {
        json({{"id", "ses_new"}});
    } else if (parts.size() == 3 && parts[1] == "session") {
        const Json known = scenario.value("sessions", Json::array());
        // "ses_new" counts as known without being listed, since that is the id which creating a
        // session returns.
        if (std::find(known.begin(), known.end(), parts[2].toStdString()) == known.end() && parts[2] != "ses_new")
            exchange->respond(404);
        else
            json({{"id", parts[2].toStdString()}});
    } else if (parts.size() == 4 && parts[3] == "prompt_async") {
        // The prompt is answered before its events go out. They reach each stream still open,
        // whichever session the prompt named.
        exchange->respond(204);
        for (const QPointer<agent_http::HttpExchange> &stream : streams) {
            if (!stream)
                continue;
            // Each entry gets one newline. An event stream ends an event at a blank line, so the
            // scenario has to supply an empty entry after it.
            for (const Json &line : scenario.value("events", Json::array()))
                stream->writeChunk(QByteArray::fromStdString(line.get<std::string>()) + "\n");
        }
    } else if (parts.size() == 4 && parts[3] == "message" && method == "GET") {
        json(scenario.value("messages", Json::array()));
    } else if (parts.size() == 4 && (parts[3] == "message" || parts[3] == "abort")) {
        // Reading messages was handled above, so "message" arrives here only with other methods.
        json(true);
    } else {
        exchange->respond(404);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The path is not resolved through symbolic links, so a link to the program in another folder
    // uses the scenario there.
    g_folder = QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath();
    QFile file(g_folder + QStringLiteral("/scenario.json"));
    file.open(QIODevice::ReadOnly);
    const Json scenario = Json::parse(file.readAll().toStdString(), nullptr, false);
    // From here on the process survives SIGTERM and has to be ended by other means.
    if (scenario.value("ignoreTerminate", false))
        std::signal(SIGTERM, SIG_IGN);

    Json environment = Json::object();
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString &name : system.keys())
        environment[name.toStdString()] = system.value(name).toStdString();
    Json arguments = Json::array();
    for (int i = 1; i < argc; ++i)
        arguments.push_back(argv[i]);
    // Written before the server listens, so the entry of a start precedes those of its requests.
    log({{"arguments", arguments}, {"environment", environment}});

    // The Basic credentials each request must match exactly. With the variable unset the password
    // part is empty.
    const QByteArray authorization =
        "Basic " + ("opencode:" + system.value(QStringLiteral("OPENCODE_SERVER_PASSWORD")).toUtf8()).toBase64();
    QList<QPointer<agent_http::HttpExchange>> streams;
    agent_http::AgentHttpServer server([&](agent_http::HttpExchange *exchange) {
        core::runDetached(serve(exchange, scenario, streams, authorization), [](std::exception_ptr) {});
    });
    // The port is the fifth argument after the program name; with fewer arguments, 0 is passed on.
    const int port = arguments.size() >= 5 ? std::stoi(arguments[4].get<std::string>()) : 0;
    server.listen(quint16(port));
    return app.exec();
}
