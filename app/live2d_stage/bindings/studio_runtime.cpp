/*
 * Drives a script host through its C interface: messages go out as JSON text, and replies come
 * back as text or as a record of rows. createStudioRuntime() starts the script and hands its
 * handle to a NativeStudio, which owns it until dispose(). Calls after that throw before reaching
 * the host. Error texts are fetched from the host while the handle still exists.
 */
#include "live2d_stage/bindings/studio_runtime.h"

#include "core/failures.h"

#include "studio_motion.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>
#include <type_traits>

namespace live2d_stage {

// The bindings are declared without the host's header; they must keep matching it.
static_assert(std::is_same_v<decltype(&ov_studio_create), OvStudio *(*)(const char *, uint32_t)>);
static_assert(std::is_same_v<decltype(&ov_studio_ready), int32_t (*)(const OvStudio *)>);
static_assert(std::is_same_v<decltype(&ov_studio_error), const char *(*)(const OvStudio *)>);
static_assert(std::is_same_v<decltype(&ov_studio_call), const char *(*)(OvStudio *, const char *, uint32_t)>);
static_assert(std::is_same_v<decltype(&ov_studio_call_frame),
                             int32_t (*)(OvStudio *, const char *, uint32_t, OvStudioFrame *, const char **)>);
static_assert(std::is_same_v<decltype(&ov_studio_destroy), void (*)(OvStudio *)>);

namespace {

// The host refuses anything past its own limit, so a longer text only needs to stay too long.
uint32_t byteLength(size_t size)
{
    // A plain cast would wrap: 4294967297 bytes would pass as 1, while the clamp reports
    // 4294967295.
    return uint32_t(std::min<size_t>(size, std::numeric_limits<uint32_t>::max()));
}

QString hostText(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// The host keeps a reply only until its next call: decoded right away.
core::Json decodeReply(const char *reply)
{
    core::Json decoded =
        core::parseJson(std::string_view(reply), QStringLiteral("Studio motion reply is not JSON"));
    if (!decoded.is_object())
        throw core::TypeError(QStringLiteral("Studio motion reply is not a JSON object"));
    return decoded;
}

// The host's texts here are ASCII: compared without making a string of them.
void keepText(QString &kept, const char *text)
{
    const QLatin1StringView view(text);
    // An id equal to the one the row kept from an earlier frame is left alone, which spares the
    // write.
    if (kept != view)
        kept = view;
}

} // namespace

void StudioRuntime::invokeFrame(const core::Json &message, StudioFrame &frame)
{
    // The default for a runtime without a direct way to read frames: the whole reply is decoded
    // first.
    readStudioFrame(invoke(message), frame);
}

StudioMotionLibrary::StudioMotionLibrary(const QString &libraryName) : m_library(libraryName)
{
}

StudioMotionLibrary &StudioMotionLibrary::shared()
{
    static StudioMotionLibrary library;
    return library;
}

NativeStudio::~NativeStudio()
{
    dispose();
}

core::Json NativeStudio::invoke(const core::Json &message)
{
    if (!m_handle)
        throw core::StateError(QStringLiteral("Studio motion runtime is disposed"));
    const std::string text = core::jsonDump(message);
    const char *reply = m_library.studioCall(m_handle, text.c_str(), byteLength(text.size()));
    if (!reply)
        throw core::StateError(hostText(m_library.studioError(m_handle)));
    return decodeReply(reply);
}

void NativeStudio::invokeFrame(const core::Json &message, StudioFrame &frame)
{
    if (!m_handle)
        throw core::StateError(QStringLiteral("Studio motion runtime is disposed"));
    const std::string text = core::jsonDump(message);
    OvStudioFrame read{};
    const char *reply = nullptr;
    const int32_t status = m_library.studioCallFrame(m_handle, text.c_str(), byteLength(text.size()), &read, &reply);
    // Negative means the call failed, zero that the answer is JSON text in reply, and anything
    // above that the rows were put in read.
    if (status < 0)
        throw core::StateError(hostText(m_library.studioError(m_handle)));
    if (status == 0) {
        readStudioFrame(decodeReply(reply), frame);
        return;
    }
    frame.rowCount = 0;
    for (uint32_t at = 0; at < read.row_count; ++at) {
        const OvStudioRow &row = read.rows[at];
        StudioFrame::Row &kept = frame.appendRow();
        keepText(kept.id, row.id ? row.id : "");
        // appendRow() has cleared both members, so a number the host does not report stays none
        // instead of showing an earlier frame's.
        if (row.has_value)
            kept.value = row.value;
        if (row.has_weight)
            kept.weight = row.weight;
    }
    frame.expression.reset();
    // Copied, so the frame holds no pointer into the host's memory.
    if (read.expression)
        frame.expression.emplace(QLatin1StringView(read.expression));
    frame.planActive = read.plan_active == 1;
}

void NativeStudio::dispose()
{
    if (!m_handle)
        return;
    // The member is cleared before the release, so a second dispose() or the destructor finds null
    // and the handle is destroyed once.
    OvStudio *handle = std::exchange(m_handle, nullptr);
    m_library.studioDestroy(handle);
}

std::unique_ptr<StudioRuntime> createStudioRuntime(const QString &source, StudioMotionLibrary &library)
{
    const QByteArray utf8 = source.toUtf8();
    OvStudio *handle = library.studioCreate(utf8.constData(), byteLength(size_t(utf8.size())));
    // From here the runtime owns the handle. It keeps only a reference to library, which must
    // therefore outlive it.
    if (handle && library.studioReady(handle) == 1)
        return std::make_unique<NativeStudio>(library, handle);
    // hostText() makes a copy, which has to happen before the destroy call since the host's text
    // may go with the handle.
    const QString failure = hostText(library.studioError(handle));
    library.studioDestroy(handle);
    throw core::StateError(failure);
}

} // namespace live2d_stage
