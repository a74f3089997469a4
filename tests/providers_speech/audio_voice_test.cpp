/*
 * Drives a voice from text to playback against a scripted speech service, fake players and a clock
 * moved by hand. An utterance is translated if needed, synthesized, written to a file in a private
 * folder and handed to a player, while an envelope of loudness levels is taken from the audio or
 * from the injected native decoder. The mouth opening is then read from that envelope and the
 * playback position. The tests also cover what stopping, replacing and disposing leave behind.
 */
#include "speech_test_fixture.h"

#include "audio_samples.h"
#include "fake_clock.h"
#include "fake_media_services.h"
#include "providers/speech/audio_voice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtEndian>

#include <cmath>

using namespace speech_test;
using providers::AudioVoice;
using providers::WavEnvelope;
using test_support::failureText;

namespace {

class AudioVoiceTest : public ::testing::Test
{
protected:
    // The voice keeps the clock's address and a decoder that captures this fixture, and it plays
    // through these players. They are declared before it, so they exist when makeVoice() runs and
    // outlive it on destruction.
    FakeSpeechProvider provider;
    platform_fakes::FakeAudioPlayers players;
    test_support::FakeClock clock;
    // What the native decoder is asked and what it answers.
    QList<QByteArray> decoded;
    std::optional<WavEnvelope> nativeAnswer;
    std::unique_ptr<AudioVoice> voice = makeVoice();
    QByteArray wav = FakeSpeechProvider::wav(0.1);

    std::unique_ptr<AudioVoice> makeVoice()
    {
        providers::AudioVoiceOptions options;
        options.tts.head = options.tts.chunk = options.tts.gptSovitsHead = std::chrono::milliseconds(3000);
        options.translation.turn = options.translation.head = options.translation.chunk = std::chrono::milliseconds(3000);
        options.translationLimit = std::chrono::milliseconds(3000);
        options.clock = &clock;
        // The lambda is no coroutine itself; it passes the fixture pointer and the bytes on as
        // arguments. Coroutine parameters are kept in the coroutine's own frame, whereas a
        // coroutine lambda would depend on its closure staying alive.
        options.envelopeDecoder = [this](QByteArray audio) { return decode(this, std::move(audio)); };
        return std::make_unique<AudioVoice>(players, options);
    }

    static QCoro::Task<std::optional<WavEnvelope>> decode(AudioVoiceTest *test, QByteArray audio)
    {
        test->decoded.append(audio);
        co_return test->nativeAnswer;
    }

    // Requires that the voice has already obtained a player, because constFirst() must not be
    // called on an empty list. The tests therefore call it after a first speak().
    platform_fakes::FakeAudioPlayer &player() { return *players.made.constFirst(); }

    core::RoomSettings openAi() const { return speechSettings(provider.origin() + QStringLiteral("/v1"), QStringLiteral("openai")); }

    void answerSpeech(const QByteArray &audio, const QByteArray &type = "audio/wav")
    {
        provider.http().respondOnly("POST", "/v1/audio/speech", FakeSpeechProvider::audio(audio, type));
    }

    QString speak(const core::RoomSettings &settings, const QString &text = QStringLiteral("你好"))
    {
        return failureText(voice->speak(settings, text));
    }

    // An unopenable file gives empty bytes, so a missing speech.wav shows up as a failed
    // comparison with the expected audio.
    QByteArray playedFile() const
    {
        QFile file(QDir(voice->speechFolder()).filePath(QStringLiteral("speech.wav")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

} // namespace

TEST_F(AudioVoiceTest, SpeaksFromAPrivateFileAndStopRemovesIt)
{
    answerSpeech(wav);
    QSignalSpy changes(voice.get(), &AudioVoice::changed);
    EXPECT_EQ(speak(openAi()), test_support::kNoFailure);
    EXPECT_TRUE(voice->isPlaying());
    const QString folder = voice->speechFolder();
    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(QStringLiteral("orvessa-tts-")));
    // Clears the owner and current-user bits; whatever remains would be a group or other
    // permission. Qt reports the two sets separately, so both have to be masked.
    EXPECT_EQ(QFileInfo(folder).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                                                   | QFile::WriteUser | QFile::ExeUser),
              QFile::Permissions()) << "only the owner may enter the folder";
    EXPECT_EQ(playedFile(), wav);
    // The player is stopped before it gets the new source, even for the first utterance.
    EXPECT_EQ(player().calls, (QStringList{QStringLiteral("stop"),
                                           QStringLiteral("source ") + QUrl::fromLocalFile(folder + "/speech.wav").toString(),
                                           QStringLiteral("play")}));
    ASSERT_TRUE(voice->envelope());
    // 0.1 s of audio at one level per 20 ms makes five levels.
    EXPECT_EQ(voice->envelope()->levels.size(), 5u);
    EXPECT_TRUE(decoded.isEmpty()) << "16-bit PCM is measured here";
    EXPECT_GE(changes.size(), 2);

    voice->stop();
    EXPECT_FALSE(voice->isPlaying());
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(player().calls.constLast(), QStringLiteral("stop"));
    EXPECT_EQ(voice->mouth(), 0.0);

    // A synthesis failure passes unchanged, and nothing plays.
    provider.http().respondOnly("POST", "/v1/audio/speech", FakeSpeechProvider::json(500, Json::object()));
    EXPECT_EQ(speak(openAi()),
              QStringLiteral("ApiFailure 500: 语音生成失败（HTTP 500）：服务暂时不可用，请稍后重试"));
    EXPECT_FALSE(voice->isPlaying());

    answerSpeech(wav);
    EXPECT_EQ(speak(openAi()), test_support::kNoFailure);
    const QString last = voice->speechFolder();
    voice->dispose();
    EXPECT_FALSE(QFileInfo::exists(last));
    EXPECT_EQ(failureText(voice->speak(openAi(), QStringLiteral("x"))), test_support::kNoFailure);
    // The three are the first utterance, the one answered with 500 and the one before dispose().
    // The speak() after it ends without a failure, so the request count is what shows that nothing
    // was sent.
    EXPECT_EQ(provider.requests("/v1/audio/speech").size(), 3) << "a disposed voice sends nothing";
}

TEST_F(AudioVoiceTest, OnlyTheSecondOfTwoQuickUtterancesPlays)
{
    // Twice the length of the first audio, so the bytes of the played file tell which utterance
    // won.
    const QByteArray second = FakeSpeechProvider::wav(0.2);
    provider.http().respondOnly("POST", "/v1/audio/speech", FakeSpeechProvider::audio(wav).headDelay(300));
    provider.answer("POST", "/v1/audio/speech", FakeSpeechProvider::audio(second));
    QCoro::Task<void> first = voice->speak(openAi(), QStringLiteral("一"));
    // Makes sure the first request has reached the server and taken the delayed answer. Otherwise
    // the second utterance could be given that answer and the two would swap roles.
    provider.http().waitForRequests(1);
    EXPECT_EQ(speak(openAi(), QStringLiteral("二")), test_support::kNoFailure);
    const QString firstOutcome = failureText(std::move(first));
    // The overtaken utterance may end quietly or with a connection failure, depending on how far
    // it got; neither outcome may lead to a second play.
    EXPECT_TRUE(firstOutcome == test_support::kNoFailure
                || firstOutcome == QStringLiteral("ApiFailure: 无法连接语音服务，请检查地址、网络与证书"))
        << firstOutcome.toStdString();
    EXPECT_EQ(player().calls.count(QStringLiteral("play")), 1);
    EXPECT_EQ(playedFile(), second);
    EXPECT_TRUE(voice->isPlaying());
}

TEST_F(AudioVoiceTest, GptSovitsSpeaksJapaneseTranslatedByTheChatModel)
{
    provider.answer("GET", "/tts", FakeSpeechProvider::audio(wav));
    core::RoomSettings settings = speechSettings(provider.origin() + QStringLiteral("/tts"), QStringLiteral("gpt-sovits"),
                                                 Json{{"textLang", "zh"}});
    settings.llmUrl = provider.origin() + QStringLiteral("/v1/chat/completions");
    settings.model = QStringLiteral("chat-model");
    provider.answer("/v1/chat/completions", FakeSpeechProvider::stream("openai", {QStringLiteral(" こん"), QStringLiteral("にちは\n")}));

    EXPECT_EQ(speak(settings, QStringLiteral("你好")), test_support::kNoFailure);
    const Json chat = provider.bodies("/v1/chat/completions").constLast();
    EXPECT_EQ(chat["messages"][0]["content"], core::toUtf8(AudioVoice::translationInstruction()));
    EXPECT_EQ(chat["messages"].back()["content"], "你好");
    const QUrlQuery query(QString::fromLatin1(provider.requests("/tts").constLast().query()));
    // The streamed pieces are joined and the outer white space is trimmed: " こん" and "にちは\n"
    // become こんにちは. The language sent is ja although the settings say zh.
    EXPECT_EQ(query.queryItemValue("text", QUrl::FullyDecoded), QStringLiteral("こんにちは"));
    EXPECT_EQ(query.queryItemValue("text_lang"), QStringLiteral("ja"));

    // A text with kana is spoken as it is.
    EXPECT_EQ(speak(settings, QStringLiteral("今日はいい天気")), test_support::kNoFailure);
    EXPECT_EQ(provider.requests("/v1/chat/completions").size(), 1);

    // A blank translation stops before the synthesis.
    provider.answer("/v1/chat/completions", FakeSpeechProvider::stream("openai", {QStringLiteral("  ")}));
    EXPECT_EQ(speak(settings, QStringLiteral("再见")), QStringLiteral("ApiFailure: 语音翻译结果为空，未发起合成"));
    // Still the two syntheses from before: the translated text and the one with kana.
    EXPECT_EQ(provider.requests("/tts").size(), 2);
}

TEST_F(AudioVoiceTest, WhatTheParserRefusesGoesToTheNativeDecoder)
{
    // A streamed WAV is measured here and played with its true sizes.
    QByteArray streamed = wav;
    // Byte 40 holds the data chunk's size in a plain 44-byte header, and streaming writers that
    // don't know the length yet put the maximum there. Comparing the played file with wav shows
    // that the real size was written back.
    qToLittleEndian<quint32>(0xFFFFFFFFu, streamed.data() + 40);
    answerSpeech(streamed);
    EXPECT_EQ(speak(openAi()), test_support::kNoFailure);
    EXPECT_EQ(playedFile(), wav);
    EXPECT_TRUE(decoded.isEmpty());

    QByteArray listPastTheEnd = wav;
    // Inserted after the fmt chunk, before the data chunk. The size bytes 10 27 00 00 are
    // little-endian for 10,000, and the explicit length of 8 keeps the zero bytes that a plain C
    // string would end at.
    listPastTheEnd.insert(36, QByteArray("LIST\x10\x27\x00\x00", 8));
    const struct
    {
        const char *name;
        QByteArray audio;
        // Deliberately unrelated to the audio: 0.1 s would measure as five levels, so finding
        // these one or two proves that the decoder's answer was used.
        std::optional<WavEnvelope> answer;
    } cases[] = {
        {"24-bit with a native envelope", test_support::asBytes(test_support::makeWav(test_support::WavSample::Pcm24, 1, 8000, std::vector<double>(800, 0.2))),
         WavEnvelope{{0.5, 0.6}, 40000}},
        {"9 channels without one", test_support::asBytes(test_support::makeWav(test_support::WavSample::Pcm16, 9, 8000, std::vector<double>(9 * 800, 0.2))),
         std::nullopt},
        {"a LIST chunk past the end", listPastTheEnd, WavEnvelope{{0.25}, 20000}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        decoded.clear();
        nativeAnswer = c.answer;
        answerSpeech(c.audio);
        EXPECT_EQ(speak(openAi()), test_support::kNoFailure);
        ASSERT_EQ(decoded.size(), 1);
        // The decoder gets the service's bytes exactly as they came, with no repaired header.
        EXPECT_EQ(decoded.constFirst(), c.audio);
        EXPECT_EQ(voice->envelope(), c.answer);
        EXPECT_TRUE(voice->isPlaying()) << "the audio plays either way";
    }
}

TEST_F(AudioVoiceTest, TheMouthFollowsTheEnvelopeOrTheSine)
{
    // 20 ms of silence, then 20 ms at 0.25 (level 0.8), at 8 kHz.
    std::vector<double> samples(320, 0.0);
    std::fill(samples.begin() + 160, samples.end(), 0.25);
    answerSpeech(test_support::asBytes(test_support::makeWav(test_support::WavSample::Pcm16, 1, 8000, samples)));
    EXPECT_EQ(speak(openAi()), test_support::kNoFailure);
    EXPECT_EQ(voice->mouth(), 0.0);
    // At 8 kHz a 20 ms level covers 160 samples, so 39 ms still falls in the second level and 40
    // ms is just past the last one.
    clock.advanceMilliseconds(39);
    EXPECT_NEAR(voice->mouth(), 0.8, 1e-9) << "39 ms is the second level";
    clock.advanceMilliseconds(1);
    EXPECT_EQ(voice->mouth(), 0.0) << "past the end while still playing";
    // A position report restarts the interpolation from there.
    player().reportPosition(25);
    EXPECT_NEAR(voice->mouth(), 0.8, 1e-9);
    player().pause();
    EXPECT_EQ(voice->mouth(), 0.0);

    // Without an envelope: 0.18 + 0.22 |sin(0.019 m)|.
    nativeAnswer.reset();
    // MP3 goes to the native decoder as well, and its empty answer makes the mouth fall back to
    // the sine.
    answerSpeech(FakeSpeechProvider::mp3(0.2), "audio/mpeg");
    EXPECT_EQ(speak(openAi()), test_support::kNoFailure);
    EXPECT_FALSE(voice->envelope());
    EXPECT_NEAR(voice->mouth(), 0.18, 1e-12);
    // 0.019 × 83 is about 1.577, close to π/2, so the mouth is near its widest opening of 0.40.
    clock.advanceMilliseconds(83);
    EXPECT_NEAR(voice->mouth(), 0.18 + 0.22 * std::abs(std::sin(0.019 * 83)), 1e-12);
    player().finish();
    EXPECT_EQ(voice->mouth(), 0.0);
    EXPECT_FALSE(voice->isPlaying());
}
