#pragma once

#include <QString>

namespace site_shell {

// The one filter of article addresses (links, pictures, media, frames, and the footer's
// configured links): the cleaned address, or "" when it is refused. Accepted are
// http and https addresses with a host, site paths ("/x", "./x", "../x", "#x"), and with image
// set also base64 data addresses of the common raster formats. An accepted address keeps the
// form it was written in.
QString nativeArticleUrl(const QString &value, bool image = false);

} // namespace site_shell
