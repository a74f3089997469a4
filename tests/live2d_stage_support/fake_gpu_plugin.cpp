/*
 * Plays the far end of a method channel inside the test process. The handler records an incoming
 * call first, then either completes it on the spot or, for "frame", parks its result in a queue
 * that the test empties later, oldest first. Answering a frame and sending an event both end in
 * settle, so the other end has had event loop turns to react before the test goes on.
 */
#include "fake_gpu_plugin.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace live2d_stage_test {

using platform::EncodableMap;
using platform::EncodableValue;

FakeGpuPlugin::FakeGpuPlugin() : m_channel(m_messenger.pluginEnd(), QStringLiteral("vizid.orvessa/live2d_gpu"))
{
    answerCreate = [](platform::MethodResult &result) { result.success(createReply()); };
    // Holding the shared result is what lets a frame stay unanswered after the handler has
    // returned.
    m_channel.setMethodCallHandler([this](const platform::MethodCall &call, std::shared_ptr<platform::MethodResult> result) {
        m_calls.append(call);
        // answerCreate is looked up at the moment of the call, so a test can replace it up to
        // then.
        if (call.method == u"create")
            answerCreate(*result);
        else if (call.method == u"frame")
            m_frames.push_back(std::move(result));
        else if (call.method == u"dispose" && failDispose)
            result->error(QStringLiteral("disposed"), QStringLiteral("Unknown renderer"));
        else if (call.method == u"dispose")
            result->success();
        else
            result->notImplemented();
    });
}

FakeGpuPlugin::~FakeGpuPlugin() = default;

QList<platform::MethodCall> FakeGpuPlugin::callsOf(const QString &method) const
{
    QList<platform::MethodCall> found;
    for (const platform::MethodCall &call : m_calls) {
        if (call.method == method)
            found.append(call);
    }
    return found;
}

void FakeGpuPlugin::answerFrame(const EncodableValue &reply)
{
    // With no frame waiting this returns silently and without running the event loop; check
    // pendingFrames when the answer matters.
    if (m_frames.empty())
        return;
    // Taken off the queue before it is completed, since settle may deliver a new "frame" call that
    // appends to m_frames.
    auto result = std::move(m_frames.front());
    m_frames.pop_front();
    result->success(reply);
    settle();
}

void FakeGpuPlugin::failFrame(const QString &code, const QString &message)
{
    if (m_frames.empty())
        return;
    auto result = std::move(m_frames.front());
    m_frames.pop_front();
    result->error(code, message);
    settle();
}

void FakeGpuPlugin::sendSurfaceAvailable(qint64 id)
{
    m_channel.invokeMethod(QStringLiteral("surfaceAvailable"),
                           EncodableValue(EncodableMap{{EncodableValue("id"), EncodableValue(std::int64_t(id))}}),
                           [](const platform::MethodResponse &) {});
    settle();
}

EncodableValue FakeGpuPlugin::createReply(qint64 textureId, bool withBackend)
{
    EncodableMap reply{
        {EncodableValue("textureId"), EncodableValue(std::int64_t(textureId))},
        {EncodableValue("meshCount"), EncodableValue(std::int32_t(12))},
        {EncodableValue("bounds"), EncodableValue(platform::EncodableList{EncodableValue(-1.0), EncodableValue(-1.5),
                                                                          EncodableValue(1.0), EncodableValue(1.5)})},
        {EncodableValue("maxSize"), EncodableValue(std::int32_t(4096))},
        {EncodableValue("atlasBytes"), EncodableValue(std::int64_t(1 << 20))},
        {EncodableValue("loadMetrics"), EncodableValue(EncodableMap{{EncodableValue("native_init_ms"), EncodableValue(3.5)}})},
    };
    // Without a backend the key is absent, not present with a null value.
    if (withBackend)
        reply.emplace_back(EncodableValue("backend"), EncodableValue("Metal"));
    return EncodableValue(std::move(reply));
}

EncodableValue FakeGpuPlugin::frameReply(int width, int height)
{
    // The timings mix doubles with a 32-bit integer, so code that reads the reply meets both
    // number types.
    return EncodableValue(EncodableMap{{EncodableValue("updateMicros"), EncodableValue(1500.0)},
                                       {EncodableValue("submitMicros"), EncodableValue(std::int32_t(700))},
                                       {EncodableValue("presentMicros"), EncodableValue(2000.0)},
                                       {EncodableValue("width"), EncodableValue(std::int32_t(width))},
                                       {EncodableValue("height"), EncodableValue(std::int32_t(height))}});
}

void settle()
{
    // A turn handles what is pending and does not wait, so work that needs time, such as a timer
    // still to expire, may be unfinished after the 20 turns.
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace live2d_stage_test
