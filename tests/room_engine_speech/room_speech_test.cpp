/*
 * Checks how a reply is spoken and when the character reacts, with a real Qt audio player and a
 * fake speech provider. The fixture streams a fixed reply in two pieces and attaches an animation
 * that only takes notes. With speaking on, the reaction is due once playback has started; with it
 * off, it is due by the end of the send; after a failed speech request there is none, but the turn
 * stays stored. Playback and speech errors come after the send, so the tests wait for them with
 * the event loop running.
 */
#include "../room_engine/room_send_fixture.h"

#include "fake_speech_provider.h"
#include "room_engine/room_animation.h"
#include "services/qt_audio_player.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace room_send_test;
using test_support::FakeSpeechProvider;

namespace {

// The character stage as far as the room drives it: it notes every reaction and whether the
// voice was playing at that moment.
class NotingAnimation final : public room_engine::RoomAnimation
{
public:
    // Only a reference is kept, so the voice must outlive this object. In the fixture the room
    // that owns the voice is declared earlier and so destroyed later.
    explicit NotingAnimation(const providers::AudioVoice &voice) : m_voice(voice) {}

    QString activity() const override { return m_activity; }
    void enqueue(const core::Json &) override {}
    void custom(const core::Json &) override {}
    void clear() override {}
    core::Json debug() const override { return core::Json::object(); }

    struct Reaction
    {
        QString reply;
        bool speaking;
        bool playing;
    };

    core::Json infer(const QString &) const override { return core::Json{{"expression", "smile"}}; }

    QList<Reaction> reactions;

protected:
    void changeActivity(const QString &mode) override { m_activity = mode; }
    void planReaction(const QString &reply, bool speaking) override
    {
        // The voice is asked during the call itself, because its state afterwards would not show
        // whether playback had already begun when the reaction was planned.
        reactions.append({reply, speaking, m_voice.isPlaying()});
    }

private:
    const providers::AudioVoice &m_voice;
    QString m_activity;
};

class RoomSpeech : public ::testing::Test
{
protected:
    // Declared before the room, which takes its address.
    platform::QtAudioPlayers players;
    Room room{&players};
    FakeSpeechProvider speech;
    NotingAnimation animation{room.voice};

    // A fatal failure in SetUp keeps the test body from running, so without the PulseAudio
    // variable no test gets as far as opening an audio device.
    void SetUp() override { ASSERT_FALSE(qEnvironmentVariableIsEmpty("PULSE_SERVER")) << "run under scripts/with-pulse"; }

    RoomController &start(bool speak)
    {
        core::RoomSettings settings = room.directSettings(QStringLiteral("openai"), Json{{"ttsProvider", "openai"}});
        settings.speak = speak;
        settings.ttsUrl = speech.origin() + QStringLiteral("/v1");
        settings.ttsKey = QStringLiteral("tts-secret-77");
        settings.ttsFormat = QStringLiteral("wav");
        RoomController &controller = room.start(settings);
        // Attached after the room has started but before a message is sent, so the reaction to the
        // first reply is noted.
        controller.setAnimation(&animation);
        room.provider.answer("/v1/chat/completions",
                             FakeModelProvider::stream(QStringLiteral("openai"), {QStringLiteral("（微笑）你好"), QStringLiteral("*呀*")}));
        return controller;
    }
};

} // namespace

TEST_F(RoomSpeech, TheStoredReplyIsSpokenAndTheCharacterReactsWhenPlaybackStarts)
{
    speech.http().respondOnly("POST", "/v1/audio/speech", FakeSpeechProvider::audio(FakeSpeechProvider::wav(0.4)));
    RoomController &controller = start(true);
    room.send(QStringLiteral("打个招呼"));
    ASSERT_EQ(controller.error(), QString());
    ASSERT_EQ(controller.history().size(), 1);
    EXPECT_EQ(controller.history()[0].assistant(), QStringLiteral("（微笑）你好*呀*"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !animation.reactions.isEmpty(); }, 8000));
    ASSERT_EQ(animation.reactions.size(), 1);
    EXPECT_EQ(animation.reactions[0].reply, QStringLiteral("（微笑）你好*呀*"));
    EXPECT_TRUE(animation.reactions[0].speaking);
    EXPECT_TRUE(animation.reactions[0].playing) << "the reaction waits for playback";

    const QList<core::Json> bodies = speech.bodies("/v1/audio/speech");
    ASSERT_EQ(bodies.size(), 1);
    // The stored reply keeps the stage direction in parentheses and the asterisks, but the speech
    // request must not: （微笑）你好*呀* is spoken as 你好呀.
    EXPECT_NE(bodies[0].dump().find("你好呀"), std::string::npos);
    EXPECT_EQ(bodies[0].dump().find("微笑"), std::string::npos);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !room.voice.isPlaying(); }, 8000));
    // Counted again after playback has ended, because the end must not set off a second reaction.
    EXPECT_EQ(animation.reactions.size(), 1);
}

TEST_F(RoomSpeech, WithSpeakingOffTheCharacterReactsAtOnce)
{
    RoomController &controller = start(false);
    room.send(QStringLiteral("打个招呼"));
    ASSERT_EQ(controller.error(), QString());
    ASSERT_EQ(animation.reactions.size(), 1);
    EXPECT_FALSE(animation.reactions[0].speaking);
    // Gives a late speech request time to arrive before the check that there was none.
    QTest::qWait(100);
    EXPECT_TRUE(speech.requests().isEmpty());
}

TEST_F(RoomSpeech, AFailedSpeechKeepsTheStoredTurn)
{
    speech.http().respondOnly("POST", "/v1/audio/speech", FakeSpeechProvider::json(500, Json{{"error", {{"message", "boom"}}}}));
    RoomController &controller = start(true);
    room.send(QStringLiteral("打个招呼"));
    ASSERT_EQ(controller.history().size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.error().isEmpty(); }, 8000));
    EXPECT_EQ(controller.error(), QStringLiteral("语音生成失败（HTTP 500）：服务暂时不可用，请稍后重试"));
    EXPECT_TRUE(animation.reactions.isEmpty());
    EXPECT_EQ(room.storedHistory().size(), 1);
}
