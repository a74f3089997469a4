#pragma once

#include "embedding/binary_messenger.h"
#include "embedding/method_channel.h"
#include "embedding/texture_registry.h"

#include <QList>

#include <deque>
#include <functional>
#include <memory>

namespace live2d_stage_test {

// The plug-in end of "vizid.orvessa/live2d_gpu" played by the test: it records every call and
// answers "create" and "dispose" at once as configured; "frame" calls wait in a queue until the
// test answers them.
class FakeGpuPlugin
{
public:
    FakeGpuPlugin();
    ~FakeGpuPlugin();

    platform::BinaryMessenger &appEnd() { return m_messenger.appEnd(); }
    platform::TextureRegistry &textures() { return m_textures; }

    // The reply to "create"; by default a map with texture id 7 and no "backend".
    std::function<void(platform::MethodResult &)> answerCreate;
    // "dispose" fails with "disposed" when set.
    bool failDispose = false;

    const QList<platform::MethodCall> &calls() const { return m_calls; }
    QList<platform::MethodCall> callsOf(const QString &method) const;
    int pendingFrames() const { return int(m_frames.size()); }
    // Answers the oldest waiting frame, then lets the event loop deliver the answer.
    void answerFrame(const platform::EncodableValue &reply);
    void failFrame(const QString &code, const QString &message);
    // Sends the plug-in event "surfaceAvailable" for id to App's end.
    void sendSurfaceAvailable(qint64 id);

    static platform::EncodableValue createReply(qint64 textureId = 7, bool withBackend = false);
    static platform::EncodableValue frameReply(int width, int height);

private:
    platform::InProcessMessenger m_messenger;
    platform::TextureRegistry m_textures;
    platform::MethodChannel m_channel;
    QList<platform::MethodCall> m_calls;
    std::deque<std::shared_ptr<platform::MethodResult>> m_frames;
};

// Runs the event loop for a few turns, so queued deliveries arrive.
void settle();

} // namespace live2d_stage_test
