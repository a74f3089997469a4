/*
 * Chooses releases and their files for the download page out of release JSON. The list is first
 * filtered and sorted, and a release to show is then picked from the result by channel. For a
 * download key, the release's tag and the file table give the expected asset name; the one asset
 * with that name is handed to the updater's parser, which has the last word. Doubt at any step,
 * such as an unreadable tag or a duplicate name, gives an empty result.
 */
#include "site_pages/download_catalogue.h"

#include "core/update/app_version.h"

#include <QRegularExpression>

#include <algorithm>

namespace site_pages {

namespace {

struct FileName
{
    const char *key;
    const char *name;
};

constexpr FileName kFileNames[] = {
    {"windows", "windows-x64-setup.exe"},
    {"windowsPortable", "windows-x64.zip"},
    {"macos", "macos-universal.dmg"},
    {"android", "android-arm64-v8a.apk"},
    {"androidEmulator", "android-x86_64.apk"},
    {"linux", "linux-x64.deb"},
    {"linuxPortable", "linux-x64.tar.gz"},
    {"ios", "ios-arm64-unsigned.ipa"},
    {"ohosInstall", "OHOS-INSTALL.md"},
    {"ohosChecksums", "OHOS-SHA256SUMS.txt"},
    {"checksums", "SHA256SUMS.txt"},
    {"install", "INSTALL.md"},
    {"notices", "THIRD_PARTY_NOTICES.md"},
};

std::optional<core::AppVersion> tagVersion(const core::Json &release)
{
    return core::AppVersion::parse(core::jsonText(release, "tag_name"));
}

bool isPrerelease(const core::Json &release)
{
    const core::Json &value = core::jsonMember(release, "prerelease");
    return core::isTrue(value);
}

} // namespace

core::Json validReleases(const core::Json &list, const core::BuildSettings &settings)
{
    // Keeps the parsed version beside its JSON, so that sorting need not parse the releases again.
    struct Valid
    {
        core::Json release;
        core::AppVersion version;
    };
    std::vector<Valid> kept;
    for (const core::Json &release : core::jsonRows(list)) {
        std::optional<core::AppUpdateRelease> parsed =
            core::AppUpdateRelease::parse(release, core::UpdatePlatform::AndroidArm64, settings);
        if (parsed)
            kept.push_back({release, parsed->version});
    }
    // The comparison puts higher versions first, and the stable sort leaves releases of equal
    // version in the order of the incoming list.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Valid &a, const Valid &b) { return a.version.compareTo(b.version) > 0; });
    core::Json sorted = core::Json::array();
    for (Valid &valid : kept)
        sorted.push_back(std::move(valid.release));
    return sorted;
}

// The first match counts as the newest, so releases must already be sorted as validReleases
// returns them. The pointer holds only while releases lives and is not changed.
const core::Json *shownRelease(const core::Json &releases, std::optional<bool> channel)
{
    if (!releases.is_array() || releases.empty())
        return nullptr;
    if (channel) {
        for (const core::Json &release : releases) {
            if (isPrerelease(release) == *channel)
                return &release;
        }
    }
    // Reached without a chosen channel, and also when no release belongs to the chosen one.
    return &releases.front();
}

bool hasBothChannels(const core::Json &releases)
{
    bool preview = false;
    bool stable = false;
    // Each release sets one of the two flags, so an empty list or a single release answers false.
    for (const core::Json &release : core::jsonRows(releases))
        (isPrerelease(release) ? preview : stable) = true;
    return preview && stable;
}

std::optional<QString> expectedDownloadName(const QString &key, const QString &coreVersion)
{
    for (const FileName &file : kFileNames) {
        if (key != QLatin1String(file.key))
            continue;
        const QString name = QString::fromLatin1(file.name);
        if (name.endsWith(u".md") || name.endsWith(u".txt"))
            return name;
        // With version "1.2.3", "windows" becomes "orvessa-space-1.2.3-windows-x64-setup.exe",
        // while "install" has already returned plain "INSTALL.md".
        return QStringLiteral("orvessa-space-") + coreVersion + QLatin1Char('-') + name;
    }
    return std::nullopt;
}

std::optional<core::UpdateAsset> downloadAsset(const core::Json &release, const QString &key,
                                               const core::BuildSettings &settings)
{
    const std::optional<core::AppVersion> version = tagVersion(release);
    if (!version)
        return std::nullopt;
    const QString tag = core::jsonText(release, "tag_name");
    // A local copy that found points into below, so it has to live until the asset is parsed.
    const core::Json assets = core::jsonRows(core::jsonMember(release, "assets"));
    std::optional<QString> name;
    if (key == u"ohos") {
        // The number after the version is not known beforehand, so this name is searched by
        // pattern. Escaping makes the version's dots literal: for "1.2.3",
        // "orvessa-space-1.2.3-45-ohos-arm64-unsigned.hap" matches, but "-045-" in place of "-45-"
        // does not.
        const QRegularExpression pattern(QStringLiteral("^orvessa-space-") + QRegularExpression::escape(version->base())
                                         + QStringLiteral("-[1-9][0-9]{0,8}-ohos-arm64-unsigned\\.hap$"));
        int matches = 0;
        for (const core::Json &asset : assets) {
            const QString assetName = core::jsonText(asset, "name");
            if (pattern.match(assetName).hasMatch()) {
                ++matches;
                name = assetName;
            }
        }
        // With two matches nothing tells which package is meant, so neither is offered.
        if (matches != 1)
            return std::nullopt;
    } else {
        name = expectedDownloadName(key, version->base());
    }
    if (!name)
        return std::nullopt;
    const core::Json *found = nullptr;
    for (const core::Json &asset : assets) {
        if (core::jsonText(asset, "name") != *name)
            continue;
        // A second asset of the same name makes the choice ambiguous and ends the search with
        // none.
        if (found)
            return std::nullopt;
        found = &asset;
    }
    if (!found)
        return std::nullopt;
    return core::UpdateAsset::parse(*found, tag, *name, settings);
}

QString secondDownloadKey(const QString &key)
{
    if (key == u"windows")
        return QStringLiteral("windowsPortable");
    if (key == u"android")
        return QStringLiteral("androidEmulator");
    if (key == u"linux")
        return QStringLiteral("linuxPortable");
    // Keys without a second package, the second packages' own keys included, give an empty string.
    return {};
}

QString downloadSizeText(qint64 bytes)
{
    // For example, 1572864 bytes divided by 1048576 give "1.5 MB".
    return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

QString devicePlatformKey()
{
    // The platform is fixed at build time. Both Android builds share one key, whose second package
    // is the emulator's.
    switch (core::kAppUpdatePlatform) {
    case core::UpdatePlatform::Linux:
        return QStringLiteral("linux");
    case core::UpdatePlatform::Windows:
        return QStringLiteral("windows");
    case core::UpdatePlatform::MacOS:
        return QStringLiteral("macos");
    case core::UpdatePlatform::IOS:
        return QStringLiteral("ios");
    case core::UpdatePlatform::AndroidArm64:
    case core::UpdatePlatform::AndroidX64:
        return QStringLiteral("android");
    }
    return QStringLiteral("linux");
}

} // namespace site_pages
