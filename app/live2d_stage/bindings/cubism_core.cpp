/*
 * Gives the process one binding of the native library, built at first use.
 */
#include "live2d_stage/bindings/cubism_core.h"

namespace live2d_stage {

CubismCore::CubismCore(const QString &libraryName) : m_library(libraryName)
{
}

CubismCore &CubismCore::shared()
{
    static CubismCore core;
    return core;
}

} // namespace live2d_stage
