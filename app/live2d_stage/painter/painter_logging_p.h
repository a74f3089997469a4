#pragma once

#include <QLoggingCategory>

namespace live2d_stage {

// "orvessa.live2d_stage.painter": frames that could not be recorded or painted.
Q_DECLARE_LOGGING_CATEGORY(lcPainter)

} // namespace live2d_stage
