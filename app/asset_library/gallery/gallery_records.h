#pragma once

#include "core/json.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace asset_library {

// The addresses to show a gallery asset from, best first: with preview its preview address, then
// its full address; each resolved against the site and only http or https; no duplicates.
QStringList galleryImageUrls(const core::Json &asset, const QString &siteUrl, bool preview);
// The asset's name without a trailing picture extension.
QString galleryImageTitle(const core::Json &asset);
// At most six text tags of its metadata.
QStringList galleryTags(const core::Json &asset);
// The uploader's nickname, username or name; "站点归档" without any.
QString galleryUploaderName(const core::Json &asset);
// The uploader's picture: an https address of its own, else the site's avatar path when the
// uploader has one; "" otherwise.
QString galleryUploaderAvatar(const core::Json &asset, const QString &siteUrl);
// The site cookie for a request to url, only when url lies on the site's own origin.
std::optional<QMap<QString, QString>> galleryMediaHeaders(const QString &url, const QString &siteUrl,
                                                          const std::optional<QString> &cookie);

} // namespace asset_library
