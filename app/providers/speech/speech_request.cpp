/*
 * Builds the HTTP request that asks a speech provider to speak a text. checkedSpeechEndpoint
 * validates the settings and yields the address, ttsUsesProxy tells whether to go through the
 * site, and speechRequest takes both results. It fills in a common JSON request, lets the branch
 * of the provider rewrite it, and for a relay finally replaces address, credentials and body with
 * the site's own form. speechRequest repeats none of the endpoint checks, so they have to run
 * before it.
 */
#include "providers/speech/speech_request.h"

#include "core/endpoints.h"
#include "core/failures.h"
#include "core/js_regex.h"
#include "core/room_settings.h"
#include "providers/speech/fish_audio.h"
#include "providers/speech/speech_patterns.h"

namespace providers {
namespace {

using core::Json;

const QString kGptSovitsDefault = QStringLiteral("http://localhost:9880/tts");

bool isCompatibleProvider(const QString &provider)
{
    return provider == u"openai" || provider == u"openai-compatible" || provider == u"custom";
}

// Blank or whitespace-only input means the local default. Both the proxy decision and the endpoint
// check go through here, so they judge the same address.
QString gptSovitsAddress(const core::RoomSettings &settings)
{
    const QString typed = settings.ttsUrl.trimmed();
    return typed.isEmpty() ? kGptSovitsDefault : typed;
}

QString withoutTrailingSlashes(QString path)
{
    while (path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// A language outside the table, such as fr, becomes auto instead of an error.
QString minimaxLanguage(const QString &textLang)
{
    static const QHash<QString, QString> table = {
        {QStringLiteral("ja"), QStringLiteral("Japanese")}, {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("zh"), QStringLiteral("Chinese")},  {QStringLiteral("yue"), QStringLiteral("Chinese,Yue")},
        {QStringLiteral("ko"), QStringLiteral("Korean")},   {QStringLiteral("auto"), QStringLiteral("auto")},
    };
    return table.value(textLang, QStringLiteral("auto"));
}

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

std::string json(const QString &text)
{
    return core::toUtf8(text);
}

QUrl elevenLabsUrl(QUrl endpoint, const QString &voice)
{
    static const core::JsRegExp voicePath(QString::fromUtf8(speech_patterns::kElevenLabsVoicePath));
    // The path is read and written back in encoded form, so existing escapes are not encoded
    // twice. For /v1/text-to-speech/ and voice a/b the result is /v1/text-to-speech/a%2Fb; a path
    // that already ends in a voice keeps it, and the voice setting is not used.
    const QString path = endpoint.path(QUrl::FullyEncoded);
    if (voicePath.test(path))
        return endpoint;
    // The voice becomes one path segment, never a path, query or fragment of its own.
    endpoint.setPath(withoutTrailingSlashes(path) + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(voice)),
                     QUrl::StrictMode);
    return endpoint;
}

void applyMimo(SpeechRequest &request, const core::RoomSettings &settings, const QString &text)
{
    request.removeHeader("Authorization");
    request.setHeader("api-key", utf8(settings.ttsKey));
    // The text to speak is the assistant message; the user message holds the reading instruction.
    // The format is fixed to wav here, whatever ttsFormat says.
    request.body = Json{
        {"model", json(settings.ttsModel)},
        {"messages", Json::array({
                         Json{{"role", "user"}, {"content", "只朗读下面的原文，语气温柔自然。不要翻译、解释或朗读动作与舞台提示。"}},
                         Json{{"role", "assistant"}, {"content", json(text)}},
                     })},
        {"modalities", Json::array({"audio"})},
        {"audio", Json{{"format", "wav"}, {"voice", json(settings.voice)}}},
    };
}

void applyMinimax(SpeechRequest &request, const core::RoomSettings &settings, const QString &text)
{
    request.body = Json{
        {"model", json(settings.ttsModel)},
        {"text", json(text)},
        {"stream", false},
        {"language_boost", json(minimaxLanguage(settings.option("textLang", QStringLiteral("auto"))))},
        {"voice_setting", Json{{"voice_id", json(settings.voice)}, {"speed", 1}, {"vol", 1}, {"pitch", 0}}},
        {"audio_setting", Json{{"sample_rate", 32000}, {"bitrate", 128000}, {"format", "mp3"}, {"channel", 1}}},
    };
}

void applyGptSovits(SpeechRequest &request, const core::RoomSettings &settings, const QString &text)
{
    request.removeHeader("Authorization");
    request.method = "GET";
    request.body = nullptr;
    QString language = settings.option("textLang", QStringLiteral("auto"));
    // auto is resolved here to a concrete language, so 你好 is sent with text_lang zh.
    if (language == u"auto")
        language = detectSpeechLanguage(text);
    const QList<QPair<QString, QString>> query = {
        {QStringLiteral("text"), text},
        {QStringLiteral("text_lang"), language},
        {QStringLiteral("ref_audio_path"), settings.option("refAudioPath", settings.voice)},
        {QStringLiteral("prompt_text"), settings.option("promptText")},
        {QStringLiteral("prompt_lang"), settings.option("promptLang", QStringLiteral("ja"))},
        {QStringLiteral("text_split_method"), QStringLiteral("cut5")},
        {QStringLiteral("batch_size"), QStringLiteral("1")},
        {QStringLiteral("media_type"), QStringLiteral("wav")},
        {QStringLiteral("streaming_mode"), QStringLiteral("false")},
        {QStringLiteral("parallel_infer"), QStringLiteral("true")},
    };
    request.url.setQuery(encodedQuery(query), QUrl::StrictMode);
}

void applyRelay(SpeechRequest &request, const core::RoomSettings &settings, const QString &text,
                const QString &provider, const std::optional<QString> &cookie)
{
    const QUrl site = core::endpointUri(settings.siteUrl);
    const QString origin = core::originOf(site);
    request.url = QUrl(origin + QStringLiteral("/api/tts"));
    request.method = "POST";
    // The key moves into the body as apiKey, so the provider headers that may carry it are taken
    // off; model is a header set by the fish-audio branch. Content-Type stays from speechRequest.
    for (const QByteArray name : {"Authorization", "xi-api-key", "api-key", "model"})
        request.removeHeader(name);
    request.setHeader("Origin", utf8(origin));
    request.setHeader("X-Requested-With", "XMLHttpRequest");
    if (cookie)
        request.setHeader("Cookie", utf8(*cookie));
    Json body{
        {"enabled", true},
        {"provider", json(provider)},
        {"apiUrl", json(settings.ttsUrl)},
        {"apiKey", json(settings.ttsKey)},
        {"model", json(settings.ttsModel)},
        {"voice", json(settings.voice)},
        {"textLang", json(settings.option("textLang", QStringLiteral("auto")))},
        {"text", json(text)},
    };
    if (provider == u"fish-audio")
        body["emotion"] = json(FishAudio::emotion(settings));
    // Weight paths travel in the relay body alone; the direct request lacks them, and
    // gptSovitsWeightUrl builds a separate address for a weight change.
    if (provider == u"gpt-sovits") {
        body["refAudioPath"] = json(settings.option("refAudioPath", settings.voice));
        body["promptText"] = json(settings.option("promptText"));
        body["promptLang"] = json(settings.option("promptLang", QStringLiteral("ja")));
        body["gptWeightPath"] = json(settings.option("gptWeightPath"));
        body["sovitsWeightPath"] = json(settings.option("sovitsWeightPath"));
    }
    request.body = std::move(body);
}

} // namespace

QByteArray SpeechRequest::header(const QByteArray &name) const
{
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return entry.second;
    }
    return {};
}

void SpeechRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    for (auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            // The first spelling and position stay: setting content-type over Content-Type changes
            // the value instead of adding a second entry.
            entry.second = value;
            return;
        }
    }
    headers.append({name, value});
}

void SpeechRequest::removeHeader(const QByteArray &name)
{
    // Removing an absent header does nothing, which lets the provider branches drop Authorization
    // even when no key was set.
    headers.removeIf([&](const auto &entry) { return entry.first.compare(name, Qt::CaseInsensitive) == 0; });
}

QString ttsProvider(const core::RoomSettings &settings)
{
    return settings.option("ttsProvider", QStringLiteral("openai-compatible"));
}

bool ttsUsesProxy(const core::RoomSettings &settings)
{
    if (ttsProvider(settings) != u"gpt-sovits")
        return settings.flag("ttsProxy");
    // The ttsProxy flag is ignored for gpt-sovits: a loopback host is called directly, while
    // another host, or an address without one, goes through the site.
    const QUrl url(gptSovitsAddress(settings), QUrl::StrictMode);
    return !url.isValid() || url.host().isEmpty() || !core::isLoopbackHost(url.host().toLower());
}

QUrl checkedSpeechEndpoint(const core::RoomSettings &settings)
{
    const QString provider = ttsProvider(settings);
    QUrl endpoint;
    if (isCompatibleProvider(provider))
        endpoint = core::compatibleEndpoint(settings.ttsUrl, true);
    else
        endpoint = core::endpointUri(provider == u"gpt-sovits" ? gptSovitsAddress(settings) : settings.ttsUrl);
    if (provider == u"fish-audio")
        FishAudio::validate(settings);
    if (provider == u"gpt-sovits") {
        // applyGptSovits overwrites the query, so one typed into the address would be lost. As for
        // the path, /tts and /tts/ pass, /api/tts does not.
        const bool plain = endpoint.userInfo().isEmpty() && !endpoint.hasQuery() && !endpoint.hasFragment();
        if (withoutTrailingSlashes(endpoint.path()) != u"/tts" || !plain)
            throw core::ApiFailure(QStringLiteral("GPT-SoVITS 请填写本机或公网 /tts 地址"));
    } else if (settings.ttsModel.isEmpty()) {
        // Not required for gpt-sovits, whose direct request carries no model.
        throw core::ApiFailure(QStringLiteral("请填写语音模型"));
    }
    return endpoint;
}

SpeechRequest speechRequest(const core::RoomSettings &settings, const QString &text, const QUrl &endpoint, bool relay,
                            const std::optional<QString> &cookie)
{
    const QString provider = ttsProvider(settings);
    SpeechRequest request;
    request.url = endpoint;
    request.setHeader("Content-Type", "application/json");
    if (!settings.ttsKey.isEmpty())
        request.setHeader("Authorization", "Bearer " + utf8(settings.ttsKey));
    // The default body: without a relay, a provider that has no branch below sends it unchanged,
    // the compatible ones and unknown names alike.
    request.body = Json{
        {"model", json(settings.ttsModel)},
        {"input", json(text)},
        {"voice", json(settings.voice)},
        {"response_format", json(settings.ttsFormat)},
    };
    if (provider == u"mimo") {
        applyMimo(request, settings, text);
    } else if (provider == u"minimax") {
        applyMinimax(request, settings, text);
    } else if (provider == u"elevenlabs") {
        request.url = elevenLabsUrl(endpoint, settings.voice);
        request.removeHeader("Authorization");
        request.setHeader("xi-api-key", utf8(settings.ttsKey));
        request.body = Json{{"text", json(text)}, {"model_id", json(settings.ttsModel)}};
    } else if (provider == u"fish-audio") {
        request.setHeader("model", utf8(settings.ttsModel));
        request.body = FishAudio::body(settings, text);
    } else if (provider == u"gpt-sovits") {
        applyGptSovits(request, settings, text);
    }
    // Must come last: it strips headers and overwrites what the branches set. Before them, a
    // branch would put the provider's address or key back.
    if (relay)
        applyRelay(request, settings, text, provider, cookie);
    return request;
}

QString detectSpeechLanguage(const QString &text)
{
    static const core::JsRegExp kana(QString::fromUtf8(speech_patterns::kKana));
    static const core::JsRegExp ideograph(QString::fromUtf8(speech_patterns::kCjkIdeograph));
    static const core::JsRegExp hangul(QString::fromUtf8(speech_patterns::kHangulSyllable));
    // Kana is tested before ideographs because Japanese mixes both: 日本語です gives ja, while 日本語
    // without kana gives zh. Hangul mixed with ideographs also gives zh, and text that matches
    // nothing, even empty text, gives en.
    if (kana.test(text))
        return QStringLiteral("ja");
    if (ideograph.test(text))
        return QStringLiteral("zh");
    if (hangul.test(text))
        return QStringLiteral("ko");
    return QStringLiteral("en");
}

QUrl gptSovitsWeightUrl(const QUrl &endpoint, const QString &setter, const QString &path)
{
    QUrl url;
    // Built from scheme, host and port, so path, query and user info of endpoint do not carry
    // over. port() is -1 when none was given, and setPort(-1) leaves it unset.
    url.setScheme(endpoint.scheme());
    url.setHost(endpoint.host());
    url.setPort(endpoint.port());
    url.setPath(u'/' + setter);
    url.setQuery(encodedQuery({{QStringLiteral("weights_path"), path}}), QUrl::StrictMode);
    return url;
}

QString encodedQuery(const QList<QPair<QString, QString>> &parameters)
{
    QStringList pairs;
    // Names go in unencoded and must already be plain; values are escaped, so a&b becomes a%26b
    // and cannot start a new parameter. Order and duplicates are kept, and an empty list gives an
    // empty string.
    for (const auto &[name, value] : parameters)
        pairs.append(name + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value)));
    return pairs.join(u'&');
}

} // namespace providers
