#pragma once

#include "core/build_settings.h"
#include "core/json.h"
#include "core/update/app_version.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace core {

// The platforms that releases carry an installer for, in the release list's order.
enum class UpdatePlatform { AndroidArm64, AndroidX64, Windows, MacOS, Linux, IOS };

// The platform this build installs: a Debian package.
inline constexpr UpdatePlatform kAppUpdatePlatform = UpdatePlatform::Linux;

// "linux-x64.deb" and the like: the end of each platform's installer name.
QString updatePlatformSuffix(UpdatePlatform platform);
// "orvessa-space-" + base + "-" + suffix; a pre-release's files differ only by their tag folder.
QString updateInstallerName(const AppVersion &version, UpdatePlatform platform);

inline const QString kChecksumFileName = QStringLiteral("SHA256SUMS.txt");
inline constexpr qint64 kChecksumFileLimit = 65536;
inline constexpr qint64 kMaxUpdateAssetSize = 2147483648LL;

// One file of a release as the release list describes it.
struct UpdateAsset
{
    QString name;
    QUrl url;
    // Bytes, 1 to 2,147,483,648.
    qint64 size = 0;
    // 64 lower-case hexadecimal digits when the list gave a digest.
    std::optional<QString> sha256;

    // The asset when value is an uploaded file called name whose download address is exactly
    // "https://<download host>/releases/<tag>/<name>"; none otherwise.
    static std::optional<UpdateAsset> parse(const Json &value, const QString &tag, const QString &name,
                                            const BuildSettings &settings = buildSettings());

    bool operator==(const UpdateAsset &) const = default;
};

// One accepted release: its installer for this platform and its checksum list.
struct AppUpdateRelease
{
    QString tag;
    // At most 20,000 characters.
    QString notes;
    AppVersion version;
    UpdateAsset asset;
    UpdateAsset checksums;
    // The release page base it was accepted under.
    QString pageBase;

    // The release page: the page base + "/releases/tag/" + tag.
    QUrl url() const;

    // The release when value passes every rule of the release list; none otherwise. Never throws.
    static std::optional<AppUpdateRelease> parse(const Json &value, UpdatePlatform platform,
                                                 const BuildSettings &settings = buildSettings());
};

// "https://<download host>/releases.json".
QUrl appReleasesApi(const BuildSettings &settings = buildSettings());

// The newest acceptable release above installed among the first 100 of list, pre-releases only
// with previews on. Throws UpdateFailure "metadata" when list is not an array.
std::optional<AppUpdateRelease> selectAppUpdate(const Json &list, const AppVersion &installed, bool previews,
                                                const BuildSettings &settings = buildSettings());

// The expected SHA-256 of asset from the text of "SHA256SUMS.txt", in lower case. Throws
// UpdateFailure "integrity" unless exactly one line names the file, or when it contradicts the
// digest of the release list.
QString updateChecksum(const QString &text, const UpdateAsset &asset);

} // namespace core
