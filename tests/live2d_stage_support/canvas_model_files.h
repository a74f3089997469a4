#pragma once

#include "live2d_stage/model/native_model.h"

#include <QString>

#include <memory>

namespace live2d_stage_test {

// The path of a file under the shipped assets folder ("live2d/character.model3.json").
QString assetFile(const QString &relative);

// The canvas model of a shipped model file, made through the real library by the process's one
// binding (or core): its rig (or the rig file named by rigOverride, in the same folder), springs,
// textures, expressions and the tint program. Throws std::runtime_error when a file is missing
// or the library refuses the rig.
std::unique_ptr<live2d_stage::NativeModel> loadCanvasModel(const QString &model3, const QString &rigOverride = {});
std::unique_ptr<live2d_stage::NativeModel> loadCanvasModel(live2d_stage::CubismCore &core, const QString &model3,
                                                           const QString &rigOverride = {});

// The tint program shipped with the application, read at once.
live2d_stage::TintProgramPtr shippedTintProgram();

} // namespace live2d_stage_test
