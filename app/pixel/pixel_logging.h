#pragma once

#include <QLoggingCategory>

namespace pixel {

// "orvessa.pixel": the pixel-art editor's drafts and gallery.
Q_DECLARE_LOGGING_CATEGORY(lcPixel)

} // namespace pixel
