#pragma once

#include "core/json.h"

#include <QString>

namespace articles {

// What an asset picked from the library inserts into a body of the format: an element of its
// kind (picture, video, audio or link) with escaped address and name in HTML, the library's own
// Markdown on a line of its own otherwise.
QString assetInsertionText(const core::Json &asset, const QString &format);

} // namespace articles
