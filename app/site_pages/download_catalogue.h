#pragma once

#include "core/json.h"
#include "core/update/app_update_release.h"

#include <QString>

#include <optional>

namespace site_pages {

// The releases of the download page's catalogue: the ones the self-update would accept for the
// Android package (the catalogue is built around it), newest first.
core::Json validReleases(const core::Json &list, const core::BuildSettings &settings = core::buildSettings());

// The shown release: the newest of the chosen channel (true: pre-release), else the newest; null
// when there is none. Points into releases.
const core::Json *shownRelease(const core::Json &releases, std::optional<bool> channel);

// Whether releases hold both a pre-release and a release.
bool hasBothChannels(const core::Json &releases);

// The file name a download key expects in release (null for an unknown key), without checking
// the assets: "orvessa-space-<core version>-" + the table's name, bare for ".md" and ".txt".
std::optional<QString> expectedDownloadName(const QString &key, const QString &coreVersion);

// The verified asset of a download key in release: exactly one asset of its name ("ohos": exactly
// one of the HarmonyOS package pattern) that UpdateAsset::parse accepts; none otherwise.
std::optional<core::UpdateAsset> downloadAsset(const core::Json &release, const QString &key,
                                               const core::BuildSettings &settings = core::buildSettings());

// The card whose package is a second one of key ("windowsPortable" for "windows"), or "".
QString secondDownloadKey(const QString &key);

// "12.3 MB": bytes in mebibytes with one decimal.
QString downloadSizeText(qint64 bytes);

// "linux": the platform key of this build's packages.
QString devicePlatformKey();

} // namespace site_pages
