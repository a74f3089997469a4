/*
 * Defines the category object behind live2dStageLog, named orvessa.live2d_stage for filter rules.
 */
#include "live2d_stage/live2d_logging.h"

namespace live2d_stage {

Q_LOGGING_CATEGORY(live2dStageLog, "orvessa.live2d_stage")

} // namespace live2d_stage
