/*
 * Runs a synthesis as a coroutine over a connection made for that call and turns its failures into
 * messages for the user. synthesize cancels what is running, hands the "official" provider to its
 * own client, and otherwise checks the endpoint and awaits runSynthesis, which switches GPT-SoVITS
 * weights if needed, sends the request and reads the audio. m_connection is the shared handle
 * through which cancel aborts the exchange from outside; the coroutine holds its own reference, so
 * it can still finish after that.
 */
#include "providers/speech/tts_client.h"

#include "core/failures.h"
#include "core/json.h"
#include "core/provider_failure.h"
#include "providers/speech/speech_request.h"
#include "providers/turn_connection.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace providers {
namespace {

using core::ApiFailure;

QNetworkRequest networkRequest(const SpeechRequest &request)
{
    QNetworkRequest out = core::manualRequest(request.url);
    // A null value would drop the header; some providers expect it present even when empty.
    for (const auto &[name, value] : request.headers)
        out.setRawHeader(name, value.isNull() ? QByteArray("") : value);
    return out;
}

// A weight switch answers once the weights are loaded; its body says nothing we need.
QCoro::Task<void> loadWeights(std::shared_ptr<TurnConnection> connection, QUrl url, TtsTimings timings)
{
    SpeechRequest request;
    request.url = url;
    QPointer<QNetworkReply> reply = connection->send(networkRequest(request), "GET", {});
    const int status = co_await core::replyStatus(reply, timings.gptSovitsHead);
    if (status != 200)
        throw core::providerFailure(QStringLiteral("GPT-SoVITS 权重加载"), status);
    // The timer spans the whole drain and is not restarted by arriving chunks. The flag lets the
    // catch below tell its abort from any other transport error.
    auto timedOut = std::make_shared<bool>(false);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply.data(), [reply, timedOut] {
        *timedOut = true;
        if (reply && reply->isRunning())
            reply->abort();
    });
    timer.start(timings.weightDrain);
    try {
        QCoro::AsyncGenerator<QByteArray> chunks = core::replyChunks(reply, core::ReplyReading{.idle = timings.weightDrain});
        auto chunk = co_await chunks.begin();
        while (chunk != chunks.end())
            co_await ++chunk;
    } catch (const core::TransportError &) {
        // Thrown as a timeout so that speechFailure picks the timeout message and not the
        // cannot-connect one.
        if (*timedOut)
            throw core::ReplyTimedOut();
        throw;
    }
}

// The parameters are taken by value, so the coroutine frame owns them across its waits, even if
// the TtsClient is destroyed meanwhile.
QCoro::Task<SpeechAudio> runSynthesis(std::shared_ptr<TurnConnection> connection, TtsTimings timings,
                                      core::RoomSettings settings, QString text, QUrl endpoint, bool relay,
                                      std::optional<QString> cookie)
{
    const QString provider = ttsProvider(settings);
    const bool gptSovits = provider == u"gpt-sovits";
    const SpeechRequest request = speechRequest(settings, text, endpoint, relay, cookie);
    if (gptSovits && !relay) {
        const QPair<const char *, QString> weights[] = {{"gptWeightPath", QStringLiteral("set_gpt_weights")},
                                                        {"sovitsWeightPath", QStringLiteral("set_sovits_weights")}};
        // Each non-empty path costs a request with its own time limits, finished before the next
        // one starts. A failed switch ends the synthesis before any text is sent.
        for (const auto &[option, setter] : weights) {
            const QString path = settings.option(option);
            if (!path.isEmpty())
                co_await loadWeights(connection, gptSovitsWeightUrl(endpoint, setter, path), timings);
        }
    }
    const QByteArray payload =
        request.method == "POST" ? QByteArray::fromStdString(core::jsonDump(request.body)) : QByteArray();
    QPointer<QNetworkReply> reply = connection->send(networkRequest(request), request.method, payload);
    // With the default timings GPT-SoVITS gets 70 s to begin its answer and the other providers 30
    // s, relayed or not.
    const int status = co_await core::replyStatus(reply, gptSovits ? timings.gptSovitsHead : timings.head);
    if (status != 200)
        throw core::providerFailure(QStringLiteral("语音生成"), status, QStringLiteral("请检查语音模型、音色或音频格式"));
    // The pointer goes null if the reply was deleted during the wait, hence the test. Lower-casing
    // lets the comparisons below match "Audio/WAV" too.
    const QByteArray contentType = reply ? reply->rawHeader("Content-Type").toLower() : QByteArray();
    if (gptSovits && relay && !contentType.startsWith("audio/"))
        throw ApiFailure(QStringLiteral("公网 GPT-SoVITS 未返回音频，请检查 /tts 地址"));
    // The limit counts the body as received, so for a JSON answer it covers the JSON text, not the
    // audio taken out of it.
    QByteArray body = co_await core::readReplyBody(reply, timings.chunk, TtsClient::kMaxAudioBytes,
                                                   QStringLiteral("语音超过 24 MB，请缩短文本"));
    // A substring test, because the header may carry parameters, as in "application/json;
    // charset=utf-8".
    if (contentType.contains("application/json"))
        body = speechAudioFromJson(body);
    co_return sniffSpeechAudio(std::move(body));
}

// What a failure inside the exchange means to the user.
std::exception_ptr speechFailure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const core::ReplyTimedOut &) {
        return std::make_exception_ptr(ApiFailure(QStringLiteral("语音服务响应超时，请稍后重试")));
    } catch (const core::TransportError &) {
        // A cancel ends here as well, since closing the connection aborts the reply being waited
        // for.
        return std::make_exception_ptr(ApiFailure(QStringLiteral("无法连接语音服务，请检查地址、网络与证书")));
    } catch (const core::FormatError &) {
        return std::make_exception_ptr(ApiFailure(QStringLiteral("语音服务返回无效音频数据")));
    } catch (...) {
        return std::current_exception();
    }
}

} // namespace

// The factory is copied into m_networkFactory before the parameter is moved into the official
// client. Members are initialised in declaration order, so declaring m_official first would leave
// the copy with a moved-from factory.
TtsClient::TtsClient(TtsTimings timings, core::NetworkManagerFactory networkFactory,
                     OfficialVoiceTimings officialTimings, const core::Clock *clock, QObject *parent)
    : QObject(parent)
    , m_timings(timings)
    , m_networkFactory(networkFactory)
    , m_official(new OfficialTtsClient(nullptr, officialTimings, std::move(networkFactory), clock, this))
{
}

TtsClient::~TtsClient()
{
    // The official client is a child that the QObject base deletes later, so it is still alive for
    // this call.
    cancel();
}

void TtsClient::cancel()
{
    m_official->cancel();
    if (auto connection = std::exchange(m_connection, nullptr))
        connection->close();
}

QCoro::Task<SpeechAudio> TtsClient::synthesize(core::RoomSettings settings, QString text, PrepareText prepare)
{
    cancel();
    if (ttsProvider(settings) == u"official") {
        QByteArray bytes = co_await m_official->synthesize(std::move(settings), std::move(text), std::move(prepare));
        co_return sniffSpeechAudio(std::move(bytes));
    }
    // These checks stay outside the try, so a core::FormatError from the address check reaches the
    // caller unchanged instead of becoming the invalid-audio message.
    const QUrl endpoint = checkedSpeechEndpoint(settings);
    const bool relay = ttsUsesProxy(settings);
    auto connection = std::make_shared<TurnConnection>(m_networkFactory);
    m_connection = connection;
    // The client may be destroyed during the wait below; after it, members are touched only once
    // self has been tested.
    QPointer<TtsClient> self(this);
    std::exception_ptr failure;
    std::optional<SpeechAudio> audio;
    try {
        SpeechAudio answered = co_await runSynthesis(connection, m_timings, settings, text, endpoint, relay, cookie);
        audio.emplace(std::move(answered));
    } catch (...) {
        // Kept and thrown later, so that a failure also closes the connection and releases the
        // member.
        failure = speechFailure(std::current_exception());
    }
    connection->close();
    // A newer synthesize may have put its own connection here while this one waited; clearing that
    // would leave the newer one out of cancel's reach.
    if (self && self->m_connection == connection)
        self->m_connection.reset();
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*audio);
}

} // namespace providers

#include "moc_tts_client.cpp"
