#pragma once

#include <QString>

namespace articles {

// The embed player address (on the build's player host) for a link to a video of the video
// service, or "" when the link names no video.
QString nativeBilibiliUrl(const QString &link);

} // namespace articles
