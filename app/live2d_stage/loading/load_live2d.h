#pragma once

#include "live2d_stage/gpu/gpu_live2d_model.h"
#include "live2d_stage/model/live2d_model.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace live2d_stage {

class CubismCore;

// Loads the character: through the texture plug-in unless renderer is "canvas", else (or, with
// any renderer but "gpu", when the GPU path fails, its text kept as fallbackReason) as a canvas
// model of the native library. maxTextureSize bounds the longer side of a decoded atlas (0: no
// bound).
//
// Failures: core::StateError for a missing native library ("未安装 Cubism Native SDK…", or the
// binding's own lookup failure) and a refused moc ("模型无效…"); core::FormatError
// "模型资源路径无效" for a file name that leaves the model folder, checked before any of the
// files is read; the GPU path's failure with "gpu"; asset and JSON type errors as they come.
// std::invalid_argument for a negative maxTextureSize.
QCoro::Task<std::unique_ptr<Live2DModel>> loadLive2D(int maxTextureSize, QString renderer, Live2DGpuPort port,
                                                     CubismCore *core = nullptr);

} // namespace live2d_stage
