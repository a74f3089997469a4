#pragma once

#include "core/json.h"
#include "loopback_http_server.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace test_support {

// One tool call a scripted answer asks for.
struct FakeToolCall
{
    QString id;
    QString name;
    // A JSON object.
    core::Json arguments = core::Json::object();
};

// One part of a multipart form as it arrived.
struct MultipartPart
{
    QByteArray name;
    // The "filename" parameter as written between its quotes (escapes kept); null without one.
    QByteArray fileName;
    QByteArray contentType;
    QByteArray data;
};

// The parts of a multipart/form-data request in order; empty when the body is none.
QList<MultipartPart> multipartParts(const RecordedRequest &request);

// A model provider (or the site's relay and official model service, or DeepSeek's application
// interface) on a loopback server: answers in each protocol's real wire form, streamed or whole,
// queued per path so that the n-th request of a turn gets the n-th answer. The server's own
// scripting adds head delays, gaps between pieces, cuts and silence; every request is logged.
class FakeModelProvider
{
public:
    explicit FakeModelProvider(int lifetimeMs = 60000);

    LoopbackHttpServer &http() { return m_http; }
    QString origin() const { return m_http.origin(); }

    // Queues an answer for requests to path (method POST unless given).
    void answer(const QByteArray &path, ScriptedResponse response);
    void answer(const QByteArray &method, const QByteArray &path, ScriptedResponse response);

    // The requests to path (every request when path is empty), and their bodies as JSON.
    QList<RecordedRequest> requests(const QByteArray &path = {}) const;
    QList<core::Json> bodies(const QByteArray &path) const;

    // A streamed answer of "openai", "responses", "anthropic", "ollama" or "proxy" (the site's
    // relay): the pieces of text, then the tool calls. gapMs passes before every piece.
    static ScriptedResponse stream(const QString &protocol, const QStringList &pieces,
                                   const QList<FakeToolCall> &calls = {}, int gapMs = 0);
    // A whole JSON answer of the protocol.
    static ScriptedResponse whole(const QString &protocol, const QString &text, const QList<FakeToolCall> &calls = {});

    // DeepSeek's event stream: each chunk as one event, then "[DONE]" unless done is false.
    static ScriptedResponse deepseekStream(const QList<core::Json> &chunks, bool done = true, int gapMs = 0);
    // DeepSeek chunks: visible text, thinking, a tool call fragment, a finish reason.
    static core::Json deepseekDelta(const core::Json &delta, const core::Json &finishReason = nullptr);

    // DeepSeek's file endpoints under prefix ("" on the service itself, "/api/chat/deepseek" on
    // the site's proxy, "/official-api/v1/deepseek" on the official service): "/files" answers
    // the file id "file-fake-1", "/v1/tools/ocr" one page "识别的文字", "/v1/tools/asr" the
    // transcript "识别的语音". The requests (JSON or multipart) are logged like every other.
    void serveDeepseekFiles(const QByteArray &prefix = {});
    // The answers of those endpoints.
    static ScriptedResponse deepseekFile(const QString &id, const QString &name = QStringLiteral("upload.bin"));
    // Pages of recognised text; the last one ends with lastFinish ("length" when it was cut).
    static ScriptedResponse deepseekOcr(const QStringList &pages, const QString &lastFinish = QStringLiteral("stop"));
    static ScriptedResponse deepseekAsr(const QString &text);

    // A recorded stream of the fixtures (streams/<file>), sent in small chunks that split lines and
    // characters, as an event stream (or NDJSON for ".ndjson" files).
    static ScriptedResponse fixture(const QString &file);

    // A JSON answer with any status.
    static ScriptedResponse json(int status, const core::Json &body);

    // The official dashboard of a site account whose official account is officialAccount.
    static core::Json officialDashboard(const QString &siteAccount, const QString &officialAccount,
                                        const core::Json &models);

private:
    LoopbackHttpServer m_http;
};

} // namespace test_support
