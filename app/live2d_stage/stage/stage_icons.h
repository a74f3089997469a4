#pragma once

#include <QColor>
#include <QIcon>

namespace live2d_stage {

enum class StageIcon { Waveform, Play, Pause, Heart, Move, Camera, Fullscreen, ExitFullscreen, Speaker, Sun, Moon, Chevron };

// The stage's small line icons, drawn at side logical pixels in colour.
QIcon stageIcon(StageIcon icon, const QColor &colour, int side = 18);

} // namespace live2d_stage
