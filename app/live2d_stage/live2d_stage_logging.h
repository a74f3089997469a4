#pragma once

#include <QLoggingCategory>

namespace live2d_stage {

// "orvessa.live2d_stage": models, painting, the stage and the director.
Q_DECLARE_LOGGING_CATEGORY(lcLive2DStage)

} // namespace live2d_stage
