/*
 * Defines lcLive2DStage; logging filter rules reach it by its string name.
 */
#include "live2d_stage/live2d_stage_logging.h"

namespace live2d_stage {

Q_LOGGING_CATEGORY(lcLive2DStage, "orvessa.live2d_stage")

} // namespace live2d_stage
