#pragma once

#include "live2d_stage/bindings/lazy_library.h"
#include "live2d_stage/bindings/studio_frame.h"

#include "core/json.h"

#include <QString>

#include <memory>

struct OvStudio;
struct OvStudioFrame;

namespace live2d_stage {

// A started studio-motion script: one JSON message in, the script's JSON object out. Used from
// the UI thread only.
class StudioRuntime
{
public:
    virtual ~StudioRuntime() = default;

    // Throws core::StateError "Studio motion runtime is disposed" after dispose(), or with the
    // host's text when the call fails; core::FormatError or core::TypeError when the reply is
    // not a JSON object.
    virtual core::Json invoke(const core::Json &message) = 0;
    // Sends a "frame" message and reads its answer into frame; fails as invoke() does.
    virtual void invokeFrame(const core::Json &message, StudioFrame &frame);
    // Releases the script; a second call does nothing.
    virtual void dispose() = 0;
};

// The exports of orvessa_studio_motion, each bound by name at its first call.
class StudioMotionLibrary
{
public:
    static constexpr const char *kLibraryName = "orvessa_studio_motion";

    explicit StudioMotionLibrary(const QString &libraryName = QString::fromLatin1(kLibraryName));

    // The process's one binding of the library.
    static StudioMotionLibrary &shared();

private:
    LazyLibrary m_library;

public:
    LazySymbol<OvStudio *(const char *, uint32_t)> studioCreate{m_library, "ov_studio_create"};
    LazySymbol<int32_t(const OvStudio *)> studioReady{m_library, "ov_studio_ready"};
    LazySymbol<const char *(const OvStudio *)> studioError{m_library, "ov_studio_error"};
    LazySymbol<const char *(OvStudio *, const char *, uint32_t)> studioCall{m_library, "ov_studio_call"};
    LazySymbol<int32_t(OvStudio *, const char *, uint32_t, OvStudioFrame *, const char **)> studioCallFrame{
        m_library, "ov_studio_call_frame"};
    LazySymbol<void(OvStudio *)> studioDestroy{m_library, "ov_studio_destroy"};
};

// The runtime over one handle of the host. The handle is released by dispose() or, failing
// that, by the destructor.
class NativeStudio final : public StudioRuntime
{
public:
    NativeStudio(StudioMotionLibrary &library, OvStudio *handle) : m_library(library), m_handle(handle) {}
    ~NativeStudio() override;
    NativeStudio(const NativeStudio &) = delete;
    NativeStudio &operator=(const NativeStudio &) = delete;

    core::Json invoke(const core::Json &message) override;
    // Reads the answer where the host keeps it when the host can, else from its JSON text.
    void invokeFrame(const core::Json &message, StudioFrame &frame) override;
    void dispose() override;

private:
    StudioMotionLibrary &m_library;
    OvStudio *m_handle;
};

// Starts a runtime from the script's source. Throws core::StateError with the host's text
// ("Studio motion entrypoint missing", the script's own exception text) when it cannot start;
// nothing of a failed start is kept.
std::unique_ptr<StudioRuntime> createStudioRuntime(const QString &source,
                                                   StudioMotionLibrary &library = StudioMotionLibrary::shared());

} // namespace live2d_stage
