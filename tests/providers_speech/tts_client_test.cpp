/*
 * Checks TtsClient against a scripted local HTTP server. A typical test sets an answer, runs a
 * synthesis through speak() or failureOf(), and compares the recorded request and the returned
 * audio or failure text with what it expects. The room settings decide the address, headers and
 * body of a request, and may send it through the site's relay instead of straight to the provider.
 * Each test has its own server and client, and answers set later for a path replace the earlier
 * ones. Language detection, byte sniffing and some address rules are called directly.
 */
#include "speech_test_fixture.h"

#include "core/build_settings.h"
#include "providers/speech/fish_audio.h"
#include "providers/speech/speech_request.h"
#include "providers/speech/tts_client.h"

#include <QTimer>
#include <QUrlQuery>

using namespace speech_test;
using providers::SpeechAudio;
using providers::TtsClient;
using test_support::failureText;

namespace {

class TtsClientTest : public ::testing::Test
{
protected:
    FakeSpeechProvider provider;
    QByteArray wav = FakeSpeechProvider::wav(0.1);
    QByteArray mp3 = FakeSpeechProvider::mp3(0.2);
    // makeClient() reads the server's port, so this member has to stay declared after provider.
    std::unique_ptr<TtsClient> client = makeClient();

    std::unique_ptr<TtsClient> makeClient(int limitMs = 3000)
    {
        providers::TtsTimings timings;
        // One limit serves every phase, so a test that wants timeouts needs a single small number.
        // The default of 3000 ms leaves a local server ample time.
        timings.head = timings.gptSovitsHead = timings.chunk = timings.weightDrain = std::chrono::milliseconds(limitMs);
        // Fish Audio settings must carry the official address, so a test cannot type the local
        // server's address there. The client gets a routing that sends this host to the fake
        // server's port.
        const QString fishHost = QUrl(core::buildSettings().fishAudioTtsEndpoint).host();
        return std::make_unique<TtsClient>(timings, test_support::LoopbackRouting::factory({{fishHost, provider.http().port()}}));
    }

    QString url(const QString &path) const { return provider.origin() + path; }

    SpeechAudio speak(const core::RoomSettings &settings, const QString &text = QStringLiteral("你好"))
    {
        return test_support::waitFor(client->synthesize(settings, text));
    }

    // Gives the failure as its type, the HTTP status if there is one, and the message, as in
    // "ApiFailure 404: ...". A synthesis that succeeds gives kNoFailure.
    QString failureOf(const core::RoomSettings &settings, const QString &text = QStringLiteral("你好"))
    {
        return failureText(client->synthesize(settings, text));
    }

    // Needs at least one recorded request, since constLast() on an empty list is not allowed. The
    // result is a copy and stays valid when later requests arrive.
    RecordedRequest lastRequest() { return provider.http().requests().constLast(); }
    Json lastBody() { return Json::parse(lastRequest().body.toStdString()); }

    core::RoomSettings fishSettings(Json options = Json::object())
    {
        core::RoomSettings settings =
            speechSettings(core::buildSettings().fishAudioTtsEndpoint, QStringLiteral("fish-audio"), std::move(options));
        settings.ttsModel = QStringLiteral("s2-pro");
        // Exactly 32 hexadecimal digits in mixed case, which is what the Fish Audio validation
        // asks of a voice.
        settings.voice = QStringLiteral("0123456789abcdefABCDEF0123456789");
        return settings;
    }
};

// The headers that tell providers and the relay apart. headerOrder() drops all others, so an exact
// comparison proves both the order of those present and the absence of the rest.
const QByteArrayList kSpeechHeaders = {"content-type", "authorization", "api-key", "xi-api-key", "model",
                                       "origin",       "x-requested-with", "cookie"};

} // namespace

TEST_F(TtsClientTest, OpenAiSpeechAndUnknownProvidersSendTheSpeechObject)
{
    provider.answer("/v1/audio/speech", FakeSpeechProvider::audio(wav));
    // The typed address is a base ending in a slash. The request must still arrive at
    // /v1/audio/speech, without a doubled slash.
    const SpeechAudio audio = speak(speechSettings(url(QStringLiteral("/v1/")), QStringLiteral("openai-compatible")));
    EXPECT_EQ(audio, (SpeechAudio{wav, QStringLiteral("wav")}));
    EXPECT_EQ(lastRequest().method, "POST");
    EXPECT_EQ(headerOrder(lastRequest(), kSpeechHeaders), (QByteArrayList{"content-type", "authorization"}));
    EXPECT_EQ(lastRequest().header("Authorization"), "Bearer tts-secret-77");
    EXPECT_EQ(lastBody(), Json::parse(R"({"model":"voice-model","input":"你好","voice":"kira","response_format":"wav"})"));
    // Pins the order of the members as a separate check from their values.
    EXPECT_EQ(keysOf(lastBody()), (QStringList{"model", "input", "voice", "response_format"}));

    // A value outside the table speaks the same object to the address as typed, and the format
    // is what the bytes are, not what was asked.
    provider.answer("/speak", FakeSpeechProvider::audio(mp3, "application/octet-stream"));
    core::RoomSettings other = speechSettings(url(QStringLiteral("/speak")), QStringLiteral("acme"));
    // With an empty key the authorization header is left out altogether, not sent with an empty
    // token.
    other.ttsKey.clear();
    EXPECT_EQ(speak(other).format, QStringLiteral("mp3"));
    EXPECT_EQ(lastRequest().path(), "/speak");
    EXPECT_EQ(headerOrder(lastRequest(), kSpeechHeaders), (QByteArrayList{"content-type"}));
}

TEST_F(TtsClientTest, MimoSendsChatAudioAndEveryAnswerShapeDecodes)
{
    const QString base64 = QString::fromLatin1(wav.toBase64());
    // Hexadecimal digits also belong to the Base64 alphabet, so this text could be mistaken for
    // Base64. The decoder has to recognise it as hexadecimal to get the same WAV back.
    const QString hex = QString::fromLatin1(wav.toHex());
    const Json audioObject = Json{{"data", core::toUtf8(base64)}};
    struct Case
    {
        const char *name;
        ScriptedResponse answer;
    } cases[] = {
        {"Base64 under choices[0].message.audio.data", FakeSpeechProvider::mimo(base64)},
        {"data address", FakeSpeechProvider::mimo(QStringLiteral("data:audio/wav;base64,") + base64)},
        {"hexadecimal", FakeSpeechProvider::mimo(hex)},
        {"audio as a text", FakeSpeechProvider::json(200, Json{{"choices", Json::array({Json{{"message", Json{{"audio", core::toUtf8(base64)}}}}})}})},
        {"top-level audio.data", FakeSpeechProvider::json(200, Json{{"audio", audioObject}})},
        {"data.audio, JSON with a charset", FakeSpeechProvider::json(200, Json{{"data", Json{{"audio", core::toUtf8(hex)}}}})
                                                .header("Content-Type", "application/json; charset=utf-8")},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        provider.answer("/v1/chat/completions", c.answer);
        // Every shape must give the same bytes as the original WAV, so a wrong choice of encoding
        // shows up here.
        EXPECT_EQ(speak(speechSettings(url(QStringLiteral("/v1/chat/completions")), QStringLiteral("mimo"))).bytes, wav);
    }
    EXPECT_EQ(headerOrder(lastRequest(), kSpeechHeaders), (QByteArrayList{"content-type", "api-key"}));
    EXPECT_EQ(lastRequest().header("api-key"), "tts-secret-77");
    // The text to be read is the assistant message. The user message holds only the reading
    // instruction, so the two must not change places.
    EXPECT_EQ(lastBody(), Json::parse(R"({"model":"voice-model","messages":[
        {"role":"user","content":"只朗读下面的原文，语气温柔自然。不要翻译、解释或朗读动作与舞台提示。"},
        {"role":"assistant","content":"你好"}],"modalities":["audio"],"audio":{"format":"wav","voice":"kira"}})"));

    // The key header is always sent, empty or not.
    core::RoomSettings keyless = speechSettings(url(QStringLiteral("/v1/chat/completions")), QStringLiteral("mimo"));
    keyless.ttsKey.clear();
    speak(keyless);
    EXPECT_EQ(headerOrder(lastRequest(), kSpeechHeaders), (QByteArrayList{"content-type", "api-key"}));
}

TEST_F(TtsClientTest, MinimaxBoostsTheLanguageOfTheTable)
{
    // Languages outside the table, such as fr, fall back to auto, and so does an unset one. The
    // unset case stays last because the full body compared after the loop expects auto.
    const struct
    {
        const char *textLang;
        const char *boost;
    } cases[] = {{"ja", "Japanese"}, {"en", "English"}, {"zh", "Chinese"}, {"yue", "Chinese,Yue"},
                 {"ko", "Korean"},   {"auto", "auto"},  {"fr", "auto"},    {nullptr, "auto"}};
    // The audio comes as hexadecimal text inside JSON, and the client must decode it before the
    // format can be told.
    provider.answer("/v1/t2a_v2", FakeSpeechProvider::minimax(QString::fromLatin1(mp3.toHex())));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.textLang ? c.textLang : "unset");
        Json options = Json::object();
        if (c.textLang)
            options["textLang"] = c.textLang;
        EXPECT_EQ(speak(speechSettings(url(QStringLiteral("/v1/t2a_v2")), QStringLiteral("minimax"), options)).format,
                  QStringLiteral("mp3"));
        EXPECT_EQ(lastBody()["language_boost"], c.boost);
    }
    EXPECT_EQ(headerOrder(lastRequest(), kSpeechHeaders), (QByteArrayList{"content-type", "authorization"}));
    // The format is mp3 although the settings ask for wav, so this body does not follow ttsFormat.
    EXPECT_EQ(lastBody(), Json::parse(R"({"model":"voice-model","text":"你好","stream":false,"language_boost":"auto",
        "voice_setting":{"voice_id":"kira","speed":1,"vol":1,"pitch":0},
        "audio_setting":{"sample_rate":32000,"bitrate":128000,"format":"mp3","channel":1}})"));
}

TEST_F(TtsClientTest, ElevenLabsAppendsTheVoiceUnlessThePathNamesOne)
{
    // A trailing slash on the bare path does not lead to an empty segment. A path that already
    // names a voice is sent as typed, with its own trailing slash, and the voice setting is
    // ignored.
    const struct
    {
        const char *typed;
        const char *voice;
        const char *sent;
    } cases[] = {
        {"/v1/text-to-speech", "kira", "/v1/text-to-speech/kira"},
        {"/v1/text-to-speech/", "kira", "/v1/text-to-speech/kira"},
        {"/v1/text-to-speech/abc/", "kira", "/v1/text-to-speech/abc/"},
        // A voice cannot become a path or a query of its own.
        {"/v1/text-to-speech", "a/b?c", "/v1/text-to-speech/a%2Fb%3Fc"},
    };
    // The path differs from case to case, so one handler answers whatever arrives.
    provider.http().setHandler([this](const RecordedRequest &) { return FakeSpeechProvider::audio(mp3, "audio/mpeg"); });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        core::RoomSettings settings = speechSettings(url(QString::fromLatin1(c.typed)), QStringLiteral("elevenlabs"));
        settings.voice = QString::fromLatin1(c.voice);
        speak(settings);
        // The target is compared in its encoded form, because only there can %2F be told from a
        // real slash.
        EXPECT_EQ(lastRequest().target, c.sent);
    }
    EXPECT_EQ(headerOrder(lastRequest(), kSpeechHeaders), (QByteArrayList{"content-type", "xi-api-key"}));
    // The voice is not in the body. It travels in the path alone.
    EXPECT_EQ(lastBody(), Json::parse(R"({"text":"你好","model_id":"voice-model"})"));
}

TEST_F(TtsClientTest, FishAudioValidatesItsSettingsInOrder)
{
    // Starts each case from valid settings, so the failure comes from the change made and from
    // nothing else.
    auto with = [this](auto change) {
        core::RoomSettings settings = fishSettings();
        change(settings);
        return failureOf(settings);
    };
    // Both the model and the voice are wrong here. The message names the model, which shows that
    // it is checked first.
    EXPECT_EQ(with([](core::RoomSettings &s) { s.ttsModel = QStringLiteral("s3"); s.voice = QStringLiteral("x"); }),
              QStringLiteral("ApiFailure: 请选择支持情感提示的 Fish Audio 模型"));
    // The length is right at 32 characters, but the last one is g, which is not a hexadecimal
    // digit.
    EXPECT_EQ(with([](core::RoomSettings &s) { s.voice = QStringLiteral("0123456789abcdef0123456789abcdeg"); }),
              QStringLiteral("ApiFailure: Fish Audio 音色 ID 应为 32 位十六进制字符"));
    // A key made of blanks counts as missing.
    EXPECT_EQ(with([](core::RoomSettings &s) { s.ttsKey = QStringLiteral("  "); }),
              QStringLiteral("ApiFailure: 请填写 Fish Audio API 密钥"));
    // One slash more than the official address is enough to be refused.
    EXPECT_EQ(with([](core::RoomSettings &s) { s.ttsUrl += u'/'; }), QStringLiteral("ApiFailure: Fish Audio 请使用官方接口地址"));
    // All four refusals came before anything was sent.
    EXPECT_TRUE(provider.http().requests().isEmpty());
    for (const QString &model : providers::FishAudio::emotionModels()) {
        core::RoomSettings settings = fishSettings();
        settings.ttsModel = model;
        // A voice is optional for Fish Audio: an empty one passes, and only a filled one has to be
        // 32 hexadecimal digits.
        settings.voice.clear();
        EXPECT_NO_THROW(providers::FishAudio::validate(settings)) << model.toStdString();
    }
}

TEST_F(TtsClientTest, FishAudioTagsTheTextWithTheEmotion)
{
    // With style auto the tag comes from the reply emotion, so tongue gives happy, while wink has
    // no tag and leaves the text alone. A named style wins over the reply emotion, and none turns
    // tagging off. The s1 model takes round brackets, the other models here square ones.
    const struct
    {
        const char *style;
        const char *replyEmotion;
        const char *model;
        const char *text;
    } cases[] = {
        {"auto", "tongue", "s2-pro", "[happy] 你好"},
        {"auto", "tongue", "s1", "(happy) 你好"},
        {"auto", "curious", "s2-pro", "[curious] 你好"},
        {"auto", "wink", "s2-pro", "你好"},
        {"none", "tongue", "s2-pro", "你好"},
        {"sad", "tongue", "drama-3", "[sad] 你好"},
    };
    provider.answer("/v1/tts", FakeSpeechProvider::audio(mp3, "audio/mpeg"));
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.style) + "/" + c.replyEmotion + "/" + c.model);
        core::RoomSettings settings = fishSettings(Json{{"fishStyle", c.style}, {"replyEmotion", c.replyEmotion}});
        settings.ttsModel = QString::fromLatin1(c.model);
        EXPECT_EQ(speak(settings).format, QStringLiteral("mp3"));
        EXPECT_EQ(lastBody()["text"], c.text);
    }
    EXPECT_EQ(lastRequest().path(), "/v1/tts");
    EXPECT_EQ(headerOrder(lastRequest(), kSpeechHeaders), (QByteArrayList{"content-type", "authorization", "model"}));
    // The model goes in a header and not in the body, whose members are checked next. The value is
    // that of the last case.
    EXPECT_EQ(lastRequest().header("model"), "drama-3");
    EXPECT_EQ(keysOf(lastBody()), (QStringList{"text", "reference_id", "format"}));
    EXPECT_EQ(lastBody()["format"], "mp3");
}

TEST_F(TtsClientTest, GptSovitsLoadsWeightsThenSendsTheWholeTextInItsQuery)
{
    // The weight calls answer with plain text. That is accepted, since only the speech request has
    // to return audio.
    provider.answer("GET", "/set_gpt_weights", FakeSpeechProvider::audio("ok", "text/plain"));
    provider.answer("GET", "/set_sovits_weights", FakeSpeechProvider::audio("loaded", "text/plain"));
    provider.answer("GET", "/tts/", FakeSpeechProvider::audio(wav));
    // The first path holds a blank and an "&weights_path=" that would become a second parameter if
    // it were not escaped. The second holds "+" and "#", which a query would read as a blank and
    // as the start of a fragment.
    core::RoomSettings settings = speechSettings(url(QStringLiteral("/tts/")), QStringLiteral("gpt-sovits"),
                                                 Json{{"gptWeightPath", "GPT/a b&weights_path=x.ckpt"},
                                                      {"sovitsWeightPath", "SoVITS/v+2#.pth"},
                                                      {"promptText", "こんにちは"}});
    // No model name is needed here, while the openai provider refuses an empty one.
    settings.ttsModel.clear();
    EXPECT_EQ(speak(settings, QStringLiteral("a&b+c#")).format, QStringLiteral("wav"));

    const QList<RecordedRequest> requests = provider.http().requests();
    // Fatal, because the lines below index the list. The order is GPT weights, SoVITS weights,
    // then speech, so the speech request finds both loaded.
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].path(), "/set_gpt_weights");
    // The whole list is compared, not just one value, so an extra parameter split off from the
    // path would fail.
    EXPECT_EQ(QUrlQuery(QString::fromLatin1(requests[0].query())).queryItems(QUrl::FullyDecoded),
              (QList<QPair<QString, QString>>{{"weights_path", "GPT/a b&weights_path=x.ckpt"}}));
    EXPECT_EQ(QUrlQuery(QString::fromLatin1(requests[1].query())).queryItemValue("weights_path", QUrl::FullyDecoded),
              QStringLiteral("SoVITS/v+2#.pth"));
    const RecordedRequest &speech = requests[2];
    EXPECT_EQ(speech.method, "GET");
    // The settings do hold a key, but it is not sent to this service.
    EXPECT_TRUE(speech.header("Authorization").isNull());
    // "+" read as a blank, "&", "=" and "#" as delimiters would all change the text; it arrives whole.
    const QUrlQuery query(QString::fromLatin1(speech.query()));
    EXPECT_EQ(query.queryItemValue("text", QUrl::FullyDecoded), QStringLiteral("a&b+c#"));
    QStringList names;
    for (const auto &item : query.queryItems())
        names.append(item.first);
    EXPECT_EQ(names, (QStringList{"text", "text_lang", "ref_audio_path", "prompt_text", "prompt_lang",
                                  "text_split_method", "batch_size", "media_type", "streaming_mode", "parallel_infer"}));
    // No language is set, so it is detected: the text has Latin letters only and gives en, while
    // the Japanese prompt text gives ja for prompt_lang.
    EXPECT_EQ(query.queryItemValue("text_lang"), QStringLiteral("en"));
    // The voice setting serves as the path of the reference audio.
    EXPECT_EQ(query.queryItemValue("ref_audio_path"), QStringLiteral("kira"));
    EXPECT_EQ(query.queryItemValue("prompt_text", QUrl::FullyDecoded), QStringLiteral("こんにちは"));
    EXPECT_EQ(query.queryItemValue("prompt_lang"), QStringLiteral("ja"));
    EXPECT_EQ(query.queryItemValue("text_split_method"), QStringLiteral("cut5"));

    // The settings are unchanged since the successful run, and the new answer is still noticed.
    // Weights are therefore requested again for each synthesis, and a failure there ends it.
    provider.answer("GET", "/set_gpt_weights", FakeSpeechProvider::json(404, Json::object()));
    EXPECT_EQ(failureOf(settings), QStringLiteral("ApiFailure 404: GPT-SoVITS 权重加载失败（HTTP 404）：接口或模型不存在，请检查地址和模型名"));
}

TEST_F(TtsClientTest, GptSovitsAddressRules)
{
    provider.answer("GET", "/tts/", FakeSpeechProvider::audio(wav));
    // The path must be /tts with an optional trailing slash. A query or a longer path such as
    // /api/tts is refused, and a user name in the address fails the general address check.
    const struct
    {
        QString address;
        QString failure;
    } cases[] = {
        {url(QStringLiteral("/tts/")), test_support::kNoFailure},
        {url(QStringLiteral("/tts?x=1")), QStringLiteral("ApiFailure: GPT-SoVITS 请填写本机或公网 /tts 地址")},
        {url(QStringLiteral("/api/tts")), QStringLiteral("ApiFailure: GPT-SoVITS 请填写本机或公网 /tts 地址")},
        {QStringLiteral("http://user@127.0.0.1:1/tts"), QStringLiteral("FormatError: 请输入完整的 HTTPS 地址")},
        // The address rules refuse plain http to 10.0.2.2 before the relay is considered.
        {QStringLiteral("http://10.0.2.2:9880/tts"), QStringLiteral("FormatError: HTTP 仅用于本机开发；远程服务请使用 HTTPS")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        EXPECT_EQ(failureOf(speechSettings(c.address, QStringLiteral("gpt-sovits"))), c.failure);
    }
    // A remote address uses the relay without the option being set. An empty address does not use
    // it even with the option on, and neither does the IPv6 loopback address.
    EXPECT_TRUE(providers::ttsUsesProxy(speechSettings(QStringLiteral("https://sovits.example/tts"), QStringLiteral("gpt-sovits"))));
    EXPECT_FALSE(providers::ttsUsesProxy(speechSettings(QString(), QStringLiteral("gpt-sovits"), Json{{"ttsProxy", true}})));
    EXPECT_FALSE(providers::ttsUsesProxy(speechSettings(QStringLiteral("http://[::1]:9880/tts"), QStringLiteral("gpt-sovits"))));
}

TEST_F(TtsClientTest, LanguageDetection)
{
    // Kana decides for Japanese even among ideographs, as in 今日はいい天気, so it has to be looked for
    // before Chinese. Half-width katakana does not count as kana and falls through to en, which is
    // also the result for an empty text.
    const struct
    {
        const char *text;
        const char *language;
    } cases[] = {{"今日はいい天気", "ja"}, {"ｶﾀｶﾅ only half-width", "en"}, {"カタカナ", "ja"}, {"今天天气很好", "zh"},
                 {"안녕하세요", "ko"},        {"hello", "en"},               {"", "en"}};
    for (const auto &c : cases)
        EXPECT_EQ(providers::detectSpeechLanguage(QString::fromUtf8(c.text)), QString::fromLatin1(c.language)) << c.text;
}

TEST_F(TtsClientTest, TheRelayCarriesTheRequestWithTheSessionCookieOnly)
{
    provider.answer("/api/tts", FakeSpeechProvider::audio(wav));
    client->cookie = QStringLiteral("orvessa_session=abc");
    // The address belongs to another host, but ttsProxy turns the request towards the site's own
    // /api/tts.
    core::RoomSettings settings = speechSettings(QStringLiteral("https://speech.example/v1/"), QStringLiteral("elevenlabs"),
                                                 Json{{"ttsProxy", true}});
    settings.siteUrl = provider.origin();
    speak(settings);
    EXPECT_EQ(lastRequest().method, "POST");
    // The provider's xi-api-key header is absent. The key is a member of the relay's body instead.
    EXPECT_EQ(headerOrder(lastRequest(), kSpeechHeaders),
              (QByteArrayList{"content-type", "origin", "x-requested-with", "cookie"}));
    EXPECT_EQ(lastRequest().header("Origin"), provider.origin().toUtf8());
    EXPECT_EQ(lastRequest().header("Cookie"), "orvessa_session=abc");
    // The address goes out exactly as typed, without a voice appended, and an unset language is
    // sent as auto.
    EXPECT_EQ(lastBody(), Json::parse(R"({"enabled":true,"provider":"elevenlabs","apiUrl":"https://speech.example/v1/",
        "apiKey":"tts-secret-77","model":"voice-model","voice":"kira","textLang":"auto","text":"你好"})"));

    // Fish Audio adds its emotion; a remote GPT-SoVITS always goes through the relay, with its
    // own settings, and must answer audio.
    client->cookie.reset();
    core::RoomSettings fish = fishSettings(Json{{"ttsProxy", true}, {"replyEmotion", "puff"}});
    fish.siteUrl = provider.origin();
    speak(fish);
    // The reply emotion puff is translated to angry before it is sent.
    EXPECT_EQ(lastBody()["emotion"], "angry");
    EXPECT_EQ(headerOrder(lastRequest(), kSpeechHeaders), (QByteArrayList{"content-type", "origin", "x-requested-with"}));

    // ttsProxy is false on purpose: the request must reach the relay all the same, because the
    // address is remote.
    core::RoomSettings sovits = speechSettings(QStringLiteral("https://sovits.example/tts"), QStringLiteral("gpt-sovits"),
                                               Json{{"ttsProxy", false}, {"textLang", "ja"}, {"gptWeightPath", "g.ckpt"}});
    sovits.siteUrl = provider.origin();
    speak(sovits);
    // sovitsWeightPath and promptText appear although this test sets neither, so the set of
    // members does not depend on which settings are filled.
    EXPECT_EQ(keysOf(lastBody()), (QStringList{"enabled", "provider", "apiUrl", "apiKey", "model", "voice", "textLang",
                                               "text", "refAudioPath", "promptText", "promptLang", "gptWeightPath",
                                               "sovitsWeightPath"}));
    EXPECT_EQ(lastBody()["refAudioPath"], "kira");
    EXPECT_EQ(lastBody()["promptLang"], "ja");
    EXPECT_EQ(provider.requests("/set_gpt_weights").size(), 0) << "weights are the relay's business";
    // The data.audio shape with hexadecimal text is one the client can decode for other providers.
    // For GPT-SoVITS a JSON answer is refused whatever it holds.
    provider.answer("/api/tts", FakeSpeechProvider::json(200, Json{{"data", Json{{"audio", "00"}}}}));
    EXPECT_EQ(failureOf(sovits), QStringLiteral("ApiFailure: 公网 GPT-SoVITS 未返回音频，请检查 /tts 地址"));
    // Any other provider's relayed JSON is read like the provider's own.
    provider.answer("/api/tts", FakeSpeechProvider::mimo(QString::fromLatin1(wav.toBase64())));
    // These are the elevenlabs settings from the start of the test, so the JSON shape is accepted
    // whichever provider was asked for.
    EXPECT_EQ(speak(settings).bytes, wav);

    // A site address that is neither http nor https gives the same message as audio that cannot be
    // decoded.
    settings.siteUrl = QStringLiteral("ftp://site.example");
    EXPECT_EQ(failureOf(settings), QStringLiteral("ApiFailure: 语音服务返回无效音频数据"));
}

TEST(SpeechAudio, SniffingGoesByTheBytes)
{
    QByteArray riff43 = "RIFF" + QByteArray(4, '\0') + "WAVE";
    // Only the first 12 bytes have a set value, and resize() leaves the new ones uninitialised.
    // The result may therefore rest on those 12 and on the length alone. 44 bytes is the size of a
    // plain WAV header.
    riff43.resize(43);
    QByteArray riff44 = riff43 + '\0';
    // A null format means that the bytes must be refused. An MP3 frame starts with eleven set
    // bits: FF FB has them, FF C0 has only ten. The explicit lengths keep the final zero byte,
    // which a plain C string would lose.
    const struct
    {
        const char *name;
        QByteArray bytes;
        const char *format;
    } cases[] = {
        {"43 bytes of RIFF/WAVE", riff43, nullptr},
        {"44 bytes of RIFF/WAVE", riff44, "wav"},
        {"4 bytes of ID3", QByteArray("ID3\x04", 4), "mp3"},
        {"3 bytes of ID3", QByteArray("ID3", 3), nullptr},
        {"frame sync", QByteArray("\xFF\xFB\x90\x00", 4), "mp3"},
        {"no frame sync", QByteArray("\xFF\xC0\x90\x00", 4), nullptr},
        {"text", QByteArray("OggS and more"), nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.format)
            EXPECT_EQ(providers::sniffSpeechAudio(c.bytes).format, QString::fromLatin1(c.format));
        else
            EXPECT_EQ(failureText([&] { providers::sniffSpeechAudio(c.bytes); }),
                      QStringLiteral("ApiFailure: 服务未返回 WAV / MP3 音频，请检查接口和音频格式"));
    }
}

TEST_F(TtsClientTest, AnswersUpTo24MiBPass)
{
    // The real header lets the sniffing accept the data, and zeros fill it up to the limit.
    QByteArray exact = wav.left(44);
    exact.resize(TtsClient::kMaxAudioBytes, '\0');
    provider.answer("/v1/audio/speech", FakeSpeechProvider::audio(exact));
    const core::RoomSettings settings = speechSettings(url(QStringLiteral("/v1")), QStringLiteral("openai"));
    EXPECT_EQ(speak(settings).bytes.size(), TtsClient::kMaxAudioBytes);
    // A single byte above kMaxAudioBytes fails, so the limit itself is still allowed.
    provider.answer("/v1/audio/speech", FakeSpeechProvider::audio(exact + 'x'));
    EXPECT_EQ(failureOf(settings), QStringLiteral("ApiFailure: 语音超过 24 MB，请缩短文本"));
}

TEST_F(TtsClientTest, FailuresMeanWhatTheUserCanDo)
{
    // Replaces the fixture's client with one that gives up after 300 ms, which keeps the timeout
    // cases short.
    client = makeClient(300);
    const core::RoomSettings settings = speechSettings(url(QStringLiteral("/v1")), QStringLiteral("openai"));
    const QString timedOut = QStringLiteral("ApiFailure: 语音服务响应超时，请稍后重试");
    const QString invalid = QStringLiteral("ApiFailure: 语音服务返回无效音频数据");
    // The late chunk comes after 900 ms, three times the limit, although the head was in time. The
    // redirect is reported and not followed. C3 28 is invalid because C3 needs a continuation byte
    // and 28 is none. abcde has an odd length, so it is not hexadecimal, and five characters
    // cannot be whole Base64 either. An empty choices list is readable JSON, hence its own
    // message.
    const struct
    {
        const char *name;
        ScriptedResponse answer;
        QString failure;
    } cases[] = {
        {"no head", ScriptedResponse::silence(), timedOut},
        {"a chunk too late", FakeSpeechProvider::audio(wav.left(20)).piece(wav.mid(20), 900).framing(ScriptedResponse::Framing::Chunked), timedOut},
        {"422", FakeSpeechProvider::json(422, Json{{"error", "bad voice"}}),
         QStringLiteral("ApiFailure 422: 语音生成失败（HTTP 422）：服务不接受当前参数，请检查语音模型、音色或音频格式")},
        {"a redirect", ScriptedResponse(302).header("Location", "https://elsewhere.example/"),
         QStringLiteral("ApiFailure 302: 语音生成失败（HTTP 302）：接口发生重定向，请直接填写最终 HTTPS 地址")},
        {"malformed JSON", ScriptedResponse::json(200, "{\"data\":"), invalid},
        {"invalid UTF-8", ScriptedResponse::json(200, "{\"audio\":{\"data\":\"\xC3\x28\"}}"), invalid},
        {"odd hexadecimal that is no Base64 either", FakeSpeechProvider::mimo(QStringLiteral("abcde")), invalid},
        {"no audio text", FakeSpeechProvider::json(200, Json{{"choices", Json::array()}}),
         QStringLiteral("ApiFailure: 语音服务未返回音频数据")},
        {"cut mid-body", FakeSpeechProvider::audio(wav).closeMidBody(),
         QStringLiteral("ApiFailure: 无法连接语音服务，请检查地址、网络与证书")},
    };
    // One client runs all the cases in turn, so a failed synthesis must leave it ready for the
    // next.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        provider.answer("/v1/audio/speech", c.answer);
        EXPECT_EQ(failureOf(settings), c.failure);
    }
    // Nothing is expected to listen on port 1, so the connection is refused and the message is
    // that of a body cut short.
    EXPECT_EQ(failureOf(speechSettings(QStringLiteral("http://127.0.0.1:1/v1"), QStringLiteral("openai"))),
              QStringLiteral("ApiFailure: 无法连接语音服务，请检查地址、网络与证书"));
    core::RoomSettings nameless = settings;
    nameless.ttsModel.clear();
    EXPECT_EQ(failureOf(nameless), QStringLiteral("ApiFailure: 请填写语音模型"));
    // An address ending in the chat path is refused for a speech provider, and /audio/speech is
    // not appended to it.
    EXPECT_EQ(failureOf(speechSettings(url(QStringLiteral("/v1/chat/completions")), QStringLiteral("openai"))),
              QStringLiteral("FormatError: 请填写Speech 地址或服务 Base URL"));
}

TEST_F(TtsClientTest, CancelEndsTheSynthesisWithTheConnectionFailure)
{
    // The server never answers, so only cancel() or the 3000 ms limit can end the wait. The cancel
    // comes after 100 ms, and the expected text is the connection failure, so a cancel without
    // effect would show up as the timeout message.
    provider.answer("/v1/audio/speech", ScriptedResponse::silence());
    // The client is the timer's context object, so the call is dropped if the client is destroyed
    // first.
    QTimer::singleShot(100, client.get(), [this] { client->cancel(); });
    EXPECT_EQ(failureOf(speechSettings(url(QStringLiteral("/v1")), QStringLiteral("openai"))),
              QStringLiteral("ApiFailure: 无法连接语音服务，请检查地址、网络与证书"));
}
