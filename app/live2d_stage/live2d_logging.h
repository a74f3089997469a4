/*
 * Declares the logging category live2dStageLog for files that log through it.
 */
#pragma once

#include <QLoggingCategory>

namespace live2d_stage {

Q_DECLARE_LOGGING_CATEGORY(live2dStageLog)

} // namespace live2d_stage
