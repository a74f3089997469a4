/*
 * Turns a parsed release list into at most one release to offer, and a checksum list into the
 * digest an installer has to match. selectAppUpdate parses entry by entry; each release looks up
 * its installer and checksum assets by exact name, and a broken rule at either level yields an
 * empty optional, which drops that entry while the rest of the list is still read. Exceptions are
 * left for a list that is not an array and for a checksum list that does not settle the digest.
 * updateChecksum needs an asset from an accepted release, because it also compares the digest
 * stored there.
 */
#include "core/update/app_update_release.h"

#include "core/js_regex.h"
#include "core/text_measure.h"
#include "core/update/update_failure.h"

#include <algorithm>

namespace core {
namespace {

constexpr qsizetype kMaxNotesLength = 20000;
constexpr std::size_t kMaxAssets = 100;
constexpr std::size_t kMaxReleases = 100;

// Addresses compare the way a URI parser normalises them: scheme and host case, the default
// port and dot segments make no difference.
QString normalizedAddress(const QUrl &url)
{
    // Callers must test for the empty result, since two unusable addresses would otherwise compare
    // equal.
    if (!url.isValid() || url.isRelative())
        return {};
    QUrl normal = url.adjusted(QUrl::NormalizePathSegments);
    const int defaultPort = normal.scheme() == QLatin1String("https") ? 443
                            : normal.scheme() == QLatin1String("http") ? 80
                                                                       : -1;
    if (defaultPort != -1 && normal.port() == defaultPort)
        normal.setPort(-1);
    return normal.toString(QUrl::FullyEncoded);
}

// The unsigned test has to come first: is_number_integer also holds for unsigned values, and one
// above the signed range would change its value when read as signed. Zero, negative and fractional
// numbers give no size.
std::optional<qint64> assetSize(const Json &value)
{
    if (value.is_number_unsigned()) {
        const auto size = value.get<std::uint64_t>();
        if (size >= 1 && size <= std::uint64_t(kMaxUpdateAssetSize))
            return qint64(size);
        return std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto size = value.get<std::int64_t>();
        if (size >= 1 && size <= kMaxUpdateAssetSize)
            return qint64(size);
    }
    return std::nullopt;
}

// Only the end is trimmed, so an indented checksum line still fails the anchored pattern in
// updateChecksum.
QString trimmedRight(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && isWhiteSpace(text.at(end - 1).unicode()))
        --end;
    return text.left(end);
}

// The one object of assets called name, when it passes the asset rules.
std::optional<UpdateAsset> findAsset(const Json &assets, const QString &tag, const QString &name,
                                     const BuildSettings &settings)
{
    const Json *found = nullptr;
    for (const Json &entry : assets) {
        const Json &entryName = jsonMember(entry, "name");
        if (!entryName.is_string() || fromUtf8(entryName.get<std::string>()) != name)
            continue;
        // A second entry with the same name makes the choice ambiguous and refuses both. Names are
        // compared before the other asset rules, so a duplicate counts even when it would fail
        // them.
        if (found)
            return std::nullopt;
        found = &entry;
    }
    if (!found)
        return std::nullopt;
    return UpdateAsset::parse(*found, tag, name, settings);
}

} // namespace

QString updatePlatformSuffix(UpdatePlatform platform)
{
    switch (platform) {
    case UpdatePlatform::AndroidArm64:
        return QStringLiteral("android-arm64-v8a.apk");
    case UpdatePlatform::AndroidX64:
        return QStringLiteral("android-x86_64.apk");
    case UpdatePlatform::Windows:
        return QStringLiteral("windows-x64-setup.exe");
    case UpdatePlatform::MacOS:
        return QStringLiteral("macos-universal.dmg");
    case UpdatePlatform::Linux:
        return QStringLiteral("linux-x64.deb");
    case UpdatePlatform::IOS:
        return QStringLiteral("ios-arm64-unsigned.ipa");
    }
    // Reached only by a value outside the enumeration. With no default label, a compiler can warn
    // when a new platform lacks a case.
    return {};
}

QString updateInstallerName(const AppVersion &version, UpdatePlatform platform)
{
    // The file name pattern in prune (app_update_service.cpp) repeats this prefix and the
    // suffixes; change them together, or old files under a new name are not pruned.
    return QStringLiteral("orvessa-space-") + version.base() + QLatin1Char('-') + updatePlatformSuffix(platform);
}

std::optional<UpdateAsset> UpdateAsset::parse(const Json &value, const QString &tag, const QString &name,
                                              const BuildSettings &settings)
{
    static const JsRegExp digestPattern(QStringLiteral("^sha256:[0-9a-f]{64}$"));
    if (!value.is_object())
        return std::nullopt;
    const Json &nameValue = jsonMember(value, "name");
    const Json &state = jsonMember(value, "state");
    if (!nameValue.is_string() || fromUtf8(nameValue.get<std::string>()) != name)
        return std::nullopt;
    if (!state.is_string() || state.get<std::string>() != "uploaded")
        return std::nullopt;
    const std::optional<qint64> size = assetSize(jsonMember(value, "size"));
    if (!size)
        return std::nullopt;

    const Json &address = jsonMember(value, "browser_download_url");
    if (!address.is_string())
        return std::nullopt;
    // Strict mode leaves a malformed address invalid instead of repairing it, and
    // normalizedAddress then returns the empty text refused below.
    const QUrl url(fromUtf8(address.get<std::string>()), QUrl::StrictMode);
    const QUrl expected(QStringLiteral("https://") + settings.downloadHost + QStringLiteral("/releases/") + tag
                        + QLatin1Char('/') + name);
    const QString normalUrl = normalizedAddress(url);
    if (normalUrl.isEmpty() || normalUrl != normalizedAddress(expected))
        return std::nullopt;

    std::optional<QString> sha256;
    const Json &digest = jsonMember(value, "digest");
    // A null digest leaves sha256 empty, so the checksum list alone decides later. A digest that
    // is present but malformed refuses the asset instead of being ignored.
    if (!digest.is_null()) {
        if (!digest.is_string())
            return std::nullopt;
        const QString text = fromUtf8(digest.get<std::string>());
        if (!digestPattern.test(text))
            return std::nullopt;
        // Skips the 7 characters of "sha256:" and keeps the 64 digits.
        sha256 = text.mid(7);
    }
    return UpdateAsset{name, QUrl(normalUrl, QUrl::StrictMode), *size, sha256};
}

QUrl AppUpdateRelease::url() const
{
    return QUrl(pageBase + QStringLiteral("/releases/tag/") + tag);
}

std::optional<AppUpdateRelease> AppUpdateRelease::parse(const Json &value, UpdatePlatform platform,
                                                        const BuildSettings &settings)
{
    // Accepts "v1.2.3" and "v1.2.3-beta.1" but not "1.2.3" or "v1.2". No slash can pass, so the
    // tag stays a single path segment in the addresses built from it.
    static const JsRegExp tagPattern(QStringLiteral("^v\\d+\\.\\d+\\.\\d+(?:-[0-9A-Za-z.-]+)?$"));
    if (!value.is_object())
        return std::nullopt;
    const Json &draft = jsonMember(value, "draft");
    const Json &prerelease = jsonMember(value, "prerelease");
    if (!draft.is_boolean() || draft.get<bool>() || !prerelease.is_boolean())
        return std::nullopt;

    const Json &tagValue = jsonMember(value, "tag_name");
    if (!tagValue.is_string())
        return std::nullopt;
    const QString tag = fromUtf8(tagValue.get<std::string>());
    if (!tagPattern.test(tag))
        return std::nullopt;
    std::optional<AppVersion> version = AppVersion::parse(tag);
    // The flag has to agree with the tag: "v1.2.0-beta.1" needs true and "v1.2.0" needs false.
    // selectAppUpdate later looks at the version alone.
    if (!version || prerelease.get<bool>() != !version->prerelease().isEmpty())
        return std::nullopt;

    const QString page = settings.releasePageBase + QStringLiteral("/releases/tag/") + tag;
    const Json &pageValue = jsonMember(value, "html_url");
    // Compared as plain text, without the normalising that asset addresses get.
    if (!pageValue.is_string() || fromUtf8(pageValue.get<std::string>()) != page)
        return std::nullopt;

    const Json &assets = jsonMember(value, "assets");
    // Too many assets refuse the release instead of being cut off, as a shortened list could hide
    // a duplicate name from findAsset.
    if (!assets.is_array() || assets.size() > kMaxAssets)
        return std::nullopt;
    std::optional<UpdateAsset> installer = findAsset(assets, tag, updateInstallerName(*version, platform), settings);
    std::optional<UpdateAsset> checksums = findAsset(assets, tag, kChecksumFileName, settings);
    if (!installer || !checksums || checksums->size > kChecksumFileLimit)
        return std::nullopt;

    // Overlong notes are cut; they do not cost the release.
    const QString notes = leftUtf16(jsonText(value, "body"), kMaxNotesLength);

    return AppUpdateRelease{tag, notes, *version, *installer, *checksums, settings.releasePageBase};
}

QUrl appReleasesApi(const BuildSettings &settings)
{
    return QUrl(QStringLiteral("https://") + settings.downloadHost + QStringLiteral("/releases.json"));
}

std::optional<AppUpdateRelease> selectAppUpdate(const Json &list, const AppVersion &installed, bool previews,
                                                const BuildSettings &settings)
{
    if (!list.is_array())
        throw UpdateFailure(QStringLiteral("metadata"));
    std::vector<AppUpdateRelease> offers;
    // Entries past the limit are not looked at, even if one is newer.
    const std::size_t count = std::min(list.size(), kMaxReleases);
    for (std::size_t i = 0; i < count; ++i) {
        std::optional<AppUpdateRelease> release = AppUpdateRelease::parse(list[i], kAppUpdatePlatform, settings);
        // An equal version is skipped too, so the installed release is not offered again.
        if (!release || release->version.compareTo(installed) <= 0)
            continue;
        if (!previews && !release->version.prerelease().isEmpty())
            continue;
        offers.push_back(std::move(*release));
    }
    if (offers.empty())
        return std::nullopt;
    // The list may come in any order; among equal versions the earliest entry wins.
    const auto newest = std::max_element(offers.begin(), offers.end(), [](const auto &a, const auto &b) {
        return a.version.compareTo(b.version) < 0;
    });
    return *newest;
}

QString updateChecksum(const QString &text, const UpdateAsset &asset)
{
    // One line is 64 hexadecimal digits, a space, then a space or "*", then the file name.
    static const JsRegExp linePattern(QStringLiteral("^([0-9a-fA-F]{64}) [ *](.+)$"));
    QStringList kept;
    for (const QString &rawLine : text.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = linePattern.match(trimmedRight(rawLine));
        if (match.hasMatch() && match.captured(2) == asset.name)
            kept.append(match.captured(1).toLower());
    }
    // Two lines for the file fail even when their digests agree.
    if (kept.size() != 1)
        throw UpdateFailure(QStringLiteral("integrity"));
    // Both sides are lower case by now, so plain comparison is enough.
    if (asset.sha256 && *asset.sha256 != kept.first())
        throw UpdateFailure(QStringLiteral("integrity"));
    return kept.first();
}

} // namespace core
