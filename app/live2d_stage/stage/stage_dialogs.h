#pragma once

#include <functional>

class QDialog;
class QWidget;

namespace live2d_stage {

class CharacterStage;

// "月夜小屋": the scene's own dialog, leading to the diagnostics or the settings.
QDialog *openSceneDialog(CharacterStage &stage);
// "角色状态": the load error or the renderer report; "重新载入" when a load failed.
QDialog *openDiagnosticsDialog(CharacterStage &stage);

} // namespace live2d_stage
