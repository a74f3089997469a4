/*
 * Stands in for the app side of the plug-in channel so tests can call the plug-in as the app
 * would. A request goes out through an in-process messenger, and its answer is stored in a shared
 * slot while waitUntil runs the event loop; call, failure and expectFailure then sort the answer
 * into value or error. The render queue is shared by the whole process, so the helpers that hold
 * it or drain it affect every harness alive at that moment. Blocking on the queue and waiting on
 * the event loop are separate: draining handles no replies.
 */
#include "plugin_harness.h"

#include "render_queue.h"

#include "embedding/plugin_registrar.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>

#include <gtest/gtest.h>

#include <future>

namespace native_live2d_plugin_test {

using native_cubism_bridge_test::bridge;
using native_cubism_bridge_test::readAsset;

std::int64_t nativeApi()
{
    return std::int64_t(reinterpret_cast<std::uintptr_t>(bridge().gpuApi()));
}

QByteArray png(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    return bytes;
}

// Halves each side with integer division but never below 1, so a side that reaches 1 stays there
// while the other keeps shrinking. For 4 x 2 that is 32 + 8 + 4 = 44 bytes.
std::int64_t chainBytes(int width, int height)
{
    std::int64_t bytes = 0;
    for (;;) {
        bytes += std::int64_t(width) * height * 4;
        if (width == 1 && height == 1)
            return bytes;
        width = std::max(1, width / 2);
        height = std::max(1, height / 2);
    }
}

namespace {

QByteArray assetBytes(const std::string &path)
{
    // The QByteArray constructor copies, so the result outlives the local vector.
    const std::vector<std::uint8_t> bytes = readAsset(path);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

} // namespace

EncodableMap fixtureArguments()
{
    return {
        {"nativeApi", nativeApi()},
        {"moc", assetBytes("live2d/fixture/fixture.ovmoc")},
        {"physics", assetBytes("live2d/fixture/fixture.physics.json")},
        {"textures", EncodableList{assetBytes("live2d/fixture/textures/fixture_0.png"),
                                   assetBytes("live2d/fixture/textures/fixture_1.png")}},
        {"maxTextureSize", std::int32_t(4096)},
    };
}

void setArgument(EncodableMap &arguments, const char *key, EncodableValue value)
{
    // Replaces in place so that a key never occurs twice and the other entries keep their order; a
    // missing key goes to the end.
    for (auto &[existing, entry] : arguments) {
        if (existing == EncodableValue(key)) {
            entry = std::move(value);
            return;
        }
    }
    arguments.emplace_back(key, std::move(value));
}

EncodableMap idArguments(qint64 id)
{
    return {{"id", std::int64_t(id)}};
}

EncodableMap frameArguments(qint64 id, int width, int height)
{
    return {{"id", std::int64_t(id)},
            {"width", std::int32_t(width)},
            {"height", std::int32_t(height)},
            {"delta", 1.0 / 60},
            {"ids", EncodableList{}},
            {"values", std::vector<double>{}},
            {"blends", std::vector<std::int32_t>{}}};
}

PluginHarness::PluginHarness() : m_app(m_messenger.appEnd(), QString::fromLatin1(OrvessaLive2dPlugin::kChannel))
{
    // The registrar is a local and ends with this constructor. What lasts is the plug-in it hands
    // to the callback, which the harness then owns.
    platform::PluginRegistrar registrar(QString::fromLatin1(OrvessaLive2dPlugin::kRegistrarKey),
                                        m_messenger.pluginEnd(), m_registry, m_services, nullptr,
                                        [this](std::shared_ptr<platform::Plugin> plugin) { m_plugin = std::move(plugin); });
    OrvessaLive2dPlugin::registerWithRegistrar(registrar);
}

PluginHarness::~PluginHarness()
{
    // Must come before the drain, because the reset is what queues the closing work. After
    // releasePlugin the pointer is already empty and this does nothing.
    m_plugin.reset();
    // Closing the textures left behind runs on the render queue; let it finish before the next
    // test counts what lives.
    drainRenderQueue();
}

OVLiveTexture *PluginHarness::texture(qint64 id)
{
    // The cast is unchecked and relies on the registry holding only the plug-in's own textures.
    // The pointer owns nothing, so don't keep it past the texture's removal.
    return static_cast<OVLiveTexture *>(m_registry.texture(id).get());
}

PluginHarness::Slot PluginHarness::send(const QString &method, const EncodableValue &arguments)
{
    // The callback shares ownership of the slot, so an answer that arrives after a test has given
    // up still writes to live memory.
    auto slot = std::make_shared<std::optional<platform::MethodResponse>>();
    m_app.invokeMethod(method, arguments, [slot](platform::MethodResponse response) { *slot = std::move(response); });
    return slot;
}

platform::MethodResponse PluginHarness::await(const Slot &slot)
{
    if (!waitUntil([&slot] { return slot->has_value(); })) {
        // A time-out is recorded here and then looks like "not implemented" to the caller, so
        // call() reports a second failure for the same request.
        ADD_FAILURE() << "no answer";
        return platform::MethodNotImplemented{};
    }
    return **slot;
}

EncodableValue PluginHarness::call(const QString &method, const EncodableValue &arguments)
{
    platform::MethodResponse response = await(send(method, arguments));
    if (auto *value = std::get_if<EncodableValue>(&response))
        return *value;
    if (auto *error = std::get_if<platform::MethodError>(&response))
        ADD_FAILURE() << method.toStdString() << " failed: " << error->code.toStdString() << " / "
                      << error->message.value_or(QString()).toStdString();
    else
        ADD_FAILURE() << method.toStdString() << " not implemented";
    return {};
}

platform::MethodError PluginHarness::failure(const QString &method, const EncodableValue &arguments)
{
    platform::MethodResponse response = await(send(method, arguments));
    if (auto *error = std::get_if<platform::MethodError>(&response))
        return *error;
    ADD_FAILURE() << method.toStdString() << " did not fail";
    return {};
}

void PluginHarness::expectFailure(const QString &method, const EncodableValue &arguments, const QString &code,
                                  const QString &message)
{
    const platform::MethodError error = failure(method, arguments);
    EXPECT_EQ(error.code.toStdString(), code.toStdString());
    EXPECT_EQ(error.message.value_or(QString()).toStdString(), message.toStdString());
    // Every expected error must also carry no details, so a new details value in the plug-in
    // breaks all callers of this check.
    EXPECT_TRUE(error.details.isNull());
}

qint64 PluginHarness::createFixture(const EncodableMap &arguments)
{
    const EncodableValue reply = call("create", arguments);
    const EncodableValue *id = reply.member("textureId");
    // 0 stands for a failed creation; callers test for an id above 0.
    return id && id->integer() ? *id->integer() : 0;
}

QueueLatch::QueueLatch() : m_gate(std::make_shared<Gate>())
{
    // The job holds its own reference to the gate, so the gate outlives the latch object. The
    // predicate makes a release that comes before the wait count, and ignores spurious wake-ups.
    RenderQueue::shared().post([gate = m_gate] {
        std::unique_lock guard(gate->lock);
        gate->opened.wait(guard, [&gate] { return gate->open; });
    });
}

void QueueLatch::release()
{
    {
        // Changing the flag under the lock keeps the notification from falling between the job's
        // check and its sleep. A second release, as from the destructor, changes nothing.
        std::lock_guard guard(m_gate->lock);
        m_gate->open = true;
    }
    m_gate->opened.notify_all();
}

void drainRenderQueue()
{
    // Shared so the promise survives until set_value has returned, even if the waiting side has
    // already moved on.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ran = done->get_future();
    RenderQueue::shared().post([done] { done->set_value(); });
    // Has no time-limit: calling this while the same thread still holds a QueueLatch would never
    // return.
    ran.wait();
}

bool waitUntil(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is checked first, so one that already holds returns true without running any
    // events. The time limit is only looked at between passes.
    while (!done()) {
        if (timer.elapsed() > 10000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(1);
    }
    return true;
}

} // namespace native_live2d_plugin_test
