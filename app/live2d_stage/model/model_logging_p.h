#pragma once

#include <QLoggingCategory>

namespace live2d_stage {

// "orvessa.live2d_stage.model": native models that could not be released.
Q_DECLARE_LOGGING_CATEGORY(lcModel)

} // namespace live2d_stage
