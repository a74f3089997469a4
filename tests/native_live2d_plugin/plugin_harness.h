#pragma once

#include "bridge_library.h"
#include "orvessa_live2d_plugin.h"
#include "ov_live_texture.h"

#include "embedding/binary_messenger.h"
#include "embedding/method_channel.h"
#include "embedding/texture_registry.h"
#include "services/platform_services.h"

#include <QColor>

#include <condition_variable>
#include <mutex>

namespace native_live2d_plugin_test {

using platform::EncodableList;
using platform::EncodableMap;
using platform::EncodableValue;

// The address App hands the plug-in: the table of the built bridge.
std::int64_t nativeApi();

// An encoded PNG of one colour.
QByteArray png(int width, int height, QColor colour = Qt::red);

// Bytes of a mip chain from width x height down to 1 x 1 at 4 bytes a pixel, counted here
// independently of the plug-in.
std::int64_t chainBytes(int width, int height);

// The arguments of "create" for the fixture (rig, springs and both atlases) with changes.
EncodableMap fixtureArguments();
void setArgument(EncodableMap &arguments, const char *key, EncodableValue value);

// {"id": id}.
EncodableMap idArguments(qint64 id);

// A frame's arguments with no parameters.
EncodableMap frameArguments(qint64 id, int width, int height);

// The plug-in registered through its own entry on a messenger and texture registry of its own,
// and App's end of the channel.
class PluginHarness
{
public:
    PluginHarness();
    ~PluginHarness();

    platform::TextureRegistry &registry() { return m_registry; }
    OrvessaLive2dPlugin *plugin() { return static_cast<OrvessaLive2dPlugin *>(m_plugin.get()); }
    void releasePlugin() { m_plugin.reset(); }
    OVLiveTexture *texture(qint64 id);

    // The answer; fails the test on an error.
    EncodableValue call(const QString &method, const EncodableValue &arguments = {});
    // The error; fails the test on any other answer.
    platform::MethodError failure(const QString &method, const EncodableValue &arguments = {});
    void expectFailure(const QString &method, const EncodableValue &arguments, const QString &code,
                       const QString &message);

    // Sends now; the answer lands in the slot on a later turn of the event loop.
    using Slot = std::shared_ptr<std::optional<platform::MethodResponse>>;
    Slot send(const QString &method, const EncodableValue &arguments = {});
    // Runs the event loop until the slot is answered (or ten seconds pass).
    platform::MethodResponse await(const Slot &slot);

    qint64 createFixture(const EncodableMap &arguments = fixtureArguments());

private:
    platform::InProcessMessenger m_messenger;
    platform::TextureRegistry m_registry;
    platform::PlatformServices m_services;
    std::shared_ptr<platform::Plugin> m_plugin; // after what it uses: it goes first
    platform::MethodChannel m_app;
};

// Holds the render queue until released (or destroyed), so that calls line up behind it.
class QueueLatch
{
public:
    QueueLatch();
    ~QueueLatch() { release(); }
    void release();

private:
    struct Gate
    {
        std::mutex lock;
        std::condition_variable opened;
        bool open = false;
    };
    std::shared_ptr<Gate> m_gate;
};

// Returns once every job posted to the render queue so far has run.
void drainRenderQueue();

// Runs the event loop until done() holds or ten seconds pass; false on the time-out.
bool waitUntil(const std::function<bool()> &done);

} // namespace native_live2d_plugin_test
