/*
 * Tests the in-process messenger, the method channels on top of it, plugin registration and the
 * texture registry. A call made through a channel on one end of the messenger travels as bytes to
 * the handler set under the same name on the other end, and its answer comes back the same way.
 * Both directions are queued, so a test has to turn the event loop, either by hand with
 * processEvents or inside waitFor. Lifetimes matter as much as values here: several tests destroy
 * a channel, messenger or embedding at a chosen moment and check what still gets through.
 */
#include "embedding/embedding.h"
#include "embedding/method_channel.h"
#include "printers.h"
#include "wait_for.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using platform::EncodableMap;
using platform::EncodableValue;
using platform::InProcessMessenger;
using platform::MethodCall;
using platform::MethodCallError;
using platform::MethodChannel;
using platform::MethodResult;
using platform::MissingPluginError;

namespace {

constexpr const char *kChannel = "vizid.orvessa/test";

} // namespace

TEST(MethodChannel, CallsReachTheOtherEndAndAnswersComeBack)
{
    // Declared before the channels so that it is destroyed after them; a channel removes its
    // handler from the messenger's end when it goes.
    InProcessMessenger messenger;
    MethodChannel plugin(messenger.pluginEnd(), kChannel);
    MethodChannel app(messenger.appEnd(), kChannel);
    QList<MethodCall> received;
    plugin.setMethodCallHandler([&](const MethodCall &call, std::shared_ptr<MethodResult> result) {
        received.append(call);
        if (call.method == QLatin1String("add")) {
            // The caller sends 2 as 32 bits and 40 as 64 bits; integer() reads both widths, so the
            // sum can be returned as the 64-bit value 42.
            const auto *a = call.arguments.member("a");
            const auto *b = call.arguments.member("b");
            result->success(std::int64_t(*a->integer() + *b->integer()));
        } else if (call.method == QLatin1String("fail")) {
            result->error("gpu", QStringLiteral("Renderer disposed"), std::int32_t(9));
        } else {
            // The caller sees this branch as MissingPluginError, the same outcome as when no
            // handler is set at all.
            result->notImplemented();
        }
    });

    EXPECT_EQ(test_support::waitFor(app.invoke("add", EncodableMap{{"a", std::int32_t(2)}, {"b", std::int64_t(40)}})),
              EncodableValue(std::int64_t(42)));
    // waitFor lets a failed call out as an exception, so the code, message and details given to
    // result->error can be compared one by one.
    try {
        test_support::waitFor(app.invoke("fail"));
        ADD_FAILURE() << "no error";
    } catch (const MethodCallError &error) {
        EXPECT_EQ(error.error().code, QStringLiteral("gpu"));
        EXPECT_EQ(error.error().message, QStringLiteral("Renderer disposed"));
        EXPECT_EQ(error.error().details, EncodableValue(std::int32_t(9)));
    }
    EXPECT_THROW(test_support::waitFor(app.invoke("unknown")), MissingPluginError);
    // An ASSERT, because the next line indexes the list. The three calls are add, fail and
    // unknown.
    ASSERT_EQ(received.size(), 3);
    EXPECT_EQ(received[0].method, QStringLiteral("add"));
}

TEST(MethodChannel, NobodyListeningIsAMissingPlugin)
{
    InProcessMessenger messenger;
    MethodChannel app(messenger.appEnd(), kChannel);
    // With no handler on the plugin end the call must still finish with an error instead of
    // leaving its caller waiting.
    EXPECT_THROW(test_support::waitFor(app.invoke("create")), MissingPluginError);
    {
        // The inner block ends this channel's life while the messenger and the calling channel go
        // on.
        MethodChannel plugin(messenger.pluginEnd(), kChannel);
        plugin.setMethodCallHandler([](const MethodCall &, std::shared_ptr<MethodResult> result) { result->success(); });
        EXPECT_TRUE(messenger.pluginEnd().hasMessageHandler(kChannel));
        // success() without an argument reaches the caller as a null value.
        EXPECT_TRUE(test_support::waitFor(app.invoke("create")).isNull());
    }
    // A channel that goes takes its handler with it: no call reaches a destroyed receiver.
    EXPECT_FALSE(messenger.pluginEnd().hasMessageHandler(kChannel));
    EXPECT_THROW(test_support::waitFor(app.invoke("create")), MissingPluginError);
}

TEST(MethodChannel, AnswersArriveOnALaterTurnAndOnlyOnce)
{
    InProcessMessenger messenger;
    MethodChannel plugin(messenger.pluginEnd(), kChannel);
    MethodChannel app(messenger.appEnd(), kChannel);
    // Keeping the shared result after the handler has returned lets the test choose when, and how
    // often, to answer.
    std::shared_ptr<MethodResult> held;
    plugin.setMethodCallHandler([&](const MethodCall &, std::shared_ptr<MethodResult> result) { held = result; });

    QList<platform::MethodResponse> responses;
    app.invokeMethod("frame", {}, [&](platform::MethodResponse response) { responses.append(response); });
    // invokeMethod only queues the message; the handler runs once the event loop turns, so the
    // caller is never re-entered from its own send.
    EXPECT_FALSE(held) << "delivered inside the send";
    QCoreApplication::processEvents();
    ASSERT_TRUE(held);
    // The first answer counts. The second success and the error that follow are dropped, which
    // leaves one response holding 1.
    held->success(std::int32_t(1));
    held->success(std::int32_t(2));
    held->error("late");
    EXPECT_TRUE(responses.isEmpty()) << "answered inside the reply";
    // Two turns leave room for a surplus answer to show up as well, so the count of one below
    // means something.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_EQ(responses.size(), 1);
    EXPECT_EQ(responses[0], platform::MethodResponse(EncodableValue(std::int32_t(1))));
}

TEST(MethodChannel, UndecodableCallsAndAnswersAreErrors)
{
    InProcessMessenger messenger;
    MethodChannel plugin(messenger.pluginEnd(), kChannel);
    bool handled = false;
    plugin.setMethodCallHandler([&](const MethodCall &, std::shared_ptr<MethodResult> result) {
        handled = true;
        result->success();
    });
    QByteArray answer;
    bool answered = false;
    // Sends raw bytes past the calling channel, since a MethodChannel would encode a well-formed
    // call. The codec has no value type 0f.
    messenger.appEnd().send(kChannel, QByteArray::fromHex("0f"), [&](const QByteArray &reply) {
        answer = reply;
        answered = true;
    });
    // The message and its reply are queued separately, so two turns cover the way there and back.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_TRUE(answered);
    EXPECT_FALSE(handled);
    // The receiving channel answers by itself when a call does not decode: the handler stays
    // untouched and the sender gets an ordinary error envelope.
    const auto response = platform::StandardMethodCodec::decodeEnvelope(answer);
    ASSERT_TRUE(std::holds_alternative<platform::MethodError>(response));
    EXPECT_EQ(std::get<platform::MethodError>(response).code, QStringLiteral("invalid-method-call"));

    // A handler at the App end that answers garbage: the caller gets a codec error, not a crash.
    messenger.appEnd().setMessageHandler(kChannel, [](const QByteArray &, platform::BinaryReply reply) {
        // An envelope starts with 00 for success or 01 for an error, so 07 cannot be read as
        // either.
        reply(QByteArray::fromHex("07"));
    });
    // The roles are swapped here: the plugin end calls and the app end answers.
    MethodChannel fromPlugin(messenger.pluginEnd(), kChannel);
    EXPECT_THROW(test_support::waitFor(fromPlugin.invoke("event")), platform::CodecError);
}

TEST(InProcessMessenger, DeliveriesQueuedWhenItGoesAreDropped)
{
    auto messenger = std::make_unique<InProcessMessenger>();
    int delivered = 0;
    messenger->pluginEnd().setMessageHandler(kChannel, [&](const QByteArray &, platform::BinaryReply) { ++delivered; });
    messenger->appEnd().send(kChannel, "x");
    // The messenger goes between the send and the turn of the loop that would deliver it, so the
    // queued delivery must not run.
    messenger.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, 0);
}

TEST(MethodChannel, AChannelThatOutlivesItsMessengerReachesItNoMore)
{
    auto messenger = std::make_unique<InProcessMessenger>();
    // Held by pointer so that the test can destroy the messenger first, the reverse of the usual
    // order.
    auto channel = std::make_unique<MethodChannel>(messenger->appEnd(), kChannel);
    channel->setMethodCallHandler([](const MethodCall &, std::shared_ptr<MethodResult> result) { result->success(); });
    messenger.reset();
    bool answered = false;
    // Once the messenger is gone the two forms of call differ: this callback is not run, while
    // invoke fails with MissingPluginError.
    channel->invokeMethod("event", {}, [&](const platform::MethodResponse &) { answered = true; });
    EXPECT_THROW(test_support::waitFor(channel->invoke("event")), MissingPluginError);
    // Its handler went with the messenger; there is nothing left to remove.
    channel.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
}

namespace {

// Writes its detachment and its destruction to a list it does not own, so that list must outlive
// the plugin.
class RecordingPlugin final : public platform::Plugin
{
public:
    RecordingPlugin(QString name, QStringList *log) : m_name(std::move(name)), m_log(log) {}
    ~RecordingPlugin() override { m_log->append(QStringLiteral("released ") + m_name); }
    void detachFromEngine() override { m_log->append(QStringLiteral("detached ") + m_name); }

private:
    QString m_name;
    QStringList *m_log;
};

// The registration functions receive only a registrar, so the log reaches them through this
// pointer. The test sets it before registering and clears it before its local list goes.
QStringList *g_log = nullptr;

void registerFirst(platform::PluginRegistrar &registrar)
{
    g_log->append(QStringLiteral("register ") + registrar.key());
    registrar.publish(std::make_shared<RecordingPlugin>(QStringLiteral("first"), g_log));
}

void registerSecond(platform::PluginRegistrar &registrar)
{
    g_log->append(QStringLiteral("register ") + registrar.key());
    registrar.publish(std::make_shared<RecordingPlugin>(QStringLiteral("second"), g_log));
}

} // namespace

TEST(Embedding, RegistersInOrderAndDetachesInReverse)
{
    // Declared outside the block because the plugins still write to it while the embedding is
    // being destroyed.
    QStringList log;
    g_log = &log;
    {
        platform::Embedding embedding;
        // A null registration function is allowed: the name then counts as a plugin but has no
        // published value.
        platform::registerPlugins(embedding, {{"First", registerFirst}, {"Nothing", nullptr}, {"Second", registerSecond}});
        EXPECT_EQ(log, QStringList({"register First", "register Second"}));
        EXPECT_TRUE(embedding.hasPlugin("Nothing"));
        EXPECT_FALSE(embedding.hasPlugin("Other"));
        EXPECT_NE(embedding.valuePublishedByPlugin("First"), nullptr);
        EXPECT_EQ(embedding.valuePublishedByPlugin("Nothing"), nullptr);
        log.clear();
    }
    // Both detachments come before the first release, so no plugin is destroyed while another is
    // still attached.
    EXPECT_EQ(log, QStringList({"detached second", "detached first", "released second", "released first"}));
    g_log = nullptr;
}

namespace {

class SolidTexture final : public platform::ExternalTexture
{
public:
    QImage copyFrame() override { return QImage(2, 2, QImage::Format_RGBA8888_Premultiplied); }
};

} // namespace

TEST(TextureRegistry, IdsAreNeverReusedAndFramesOnlyForLiveTextures)
{
    platform::TextureRegistry registry;
    QList<qint64> frames;
    // Without a receiver object the lambda runs directly inside the emit, so no event loop is
    // needed before checking frames.
    QObject::connect(&registry, &platform::TextureRegistry::frameAvailable, [&](qint64 id) { frames.append(id); });
    const qint64 first = registry.registerTexture(std::make_shared<SolidTexture>());
    const qint64 second = registry.registerTexture(std::make_shared<SolidTexture>());
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_TRUE(registry.markFrameAvailable(first));
    EXPECT_TRUE(registry.unregisterTexture(first));
    EXPECT_FALSE(registry.unregisterTexture(first));
    EXPECT_FALSE(registry.markFrameAvailable(first));
    EXPECT_EQ(registry.texture(first), nullptr);
    EXPECT_EQ(registry.texture(second)->copyFrame().size(), QSize(2, 2));
    // Id 1 is free by now, yet the next texture gets 3, so a stale id cannot come to mean a
    // different texture.
    EXPECT_EQ(registry.registerTexture(std::make_shared<SolidTexture>()), 3);
    // The refused mark after unregistering must not have emitted anything.
    EXPECT_EQ(frames, QList<qint64>({first}));
}
