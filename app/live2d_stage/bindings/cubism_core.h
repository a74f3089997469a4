#pragma once

#include "live2d_stage/bindings/lazy_library.h"

#include "orvessa_cubism_core.h"

#include <QString>

namespace live2d_stage {

// The exports of orvessa_cubism_core the application calls, each bound by its symbol's name at
// its first call (types as the library's header declares them). ov_mesh is left unbound: a
// frame fetches every record in one ov_meshes call.
class CubismCore
{
public:
    static constexpr const char *kLibraryName = "orvessa_cubism_core";

    explicit CubismCore(const QString &libraryName = QString::fromLatin1(kLibraryName));

    // The process's one binding of the library.
    static CubismCore &shared();

    bool isLoaded() const { return m_library.isLoaded(); }

private:
    LazyLibrary m_library;

public:
    LazySymbol<decltype(ov_available)> nativeAvailable{m_library, "ov_available"};
    LazySymbol<decltype(ov_gpu_api)> nativeGpuApi{m_library, "ov_gpu_api"};
    LazySymbol<decltype(ov_create)> nativeCreate{m_library, "ov_create"};
    LazySymbol<decltype(ov_destroy)> nativeDestroy{m_library, "ov_destroy"};
    LazySymbol<decltype(ov_begin)> nativeBegin{m_library, "ov_begin"};
    LazySymbol<decltype(ov_parameter)> nativeParameter{m_library, "ov_parameter"};
    LazySymbol<decltype(ov_update)> nativeUpdate{m_library, "ov_update"};
    LazySymbol<decltype(ov_mesh_count)> nativeMeshCount{m_library, "ov_mesh_count"};
    LazySymbol<decltype(ov_meshes)> nativeMeshes{m_library, "ov_meshes"};
    LazySymbol<decltype(ov_audio_envelope)> nativeAudioEnvelope{m_library, "ov_audio_envelope"};
};

} // namespace live2d_stage
