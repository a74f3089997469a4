/*
 * Turns the JSON of a gallery asset into what the gallery shows and requests: picture addresses,
 * title, tags, uploader name and avatar, and the cookie header. The functions keep no state and do
 * no network work. Addresses are resolved against the site address through siteBase, so a site
 * address that cannot be parsed leaves the pictures without addresses and requests without a
 * cookie.
 */
#include "asset_library/gallery/gallery_records.h"

#include "asset_library/native_asset_records.h"
#include "core/account.h"
#include "core/endpoints.h"
#include "core/failures.h"
#include "core/uri_components.h"

#include <QRegularExpression>
#include <QUrl>

namespace asset_library {

namespace {

std::optional<QUrl> siteBase(const QString &siteUrl)
{
    try {
        return core::endpointUri(siteUrl);
    } catch (const core::FormatError &) {
        return std::nullopt;
    }
}

// Takes the first key, in the order given, whose value resolves to an http or https address. Blank
// values and other schemes are passed over, so a bad entry does not hide a good one after it.
// "/files/a.png" takes the site's scheme and host. Gives "" when no key fits.
QString firstUsable(const core::Json &asset, const std::optional<QUrl> &base, std::initializer_list<const char *> keys)
{
    if (!base)
        return {};
    for (const char *key : keys) {
        const QString text = core::jsonScalarText(core::jsonMember(asset, key)).trimmed();
        if (text.isEmpty())
            continue;
        const QUrl resolved = base->resolved(QUrl(text));
        const QString scheme = resolved.scheme().toLower();
        if (resolved.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
            return resolved.toString(QUrl::FullyEncoded);
    }
    return {};
}

} // namespace

QStringList galleryImageUrls(const core::Json &asset, const QString &siteUrl, bool preview)
{
    const std::optional<QUrl> base = siteBase(siteUrl);
    QStringList urls;
    if (preview) {
        const QString previewUrl = firstUsable(asset, base, {"preview_url", "access_url", "display_url", "url"});
        if (!previewUrl.isEmpty())
            urls.append(previewUrl);
    }
    const QString fullUrl = firstUsable(asset, base, {"access_url", "display_url", "markdown_url", "url", "preview_url"});
    // An asset with nothing but "url" yields the same address for preview and full picture; it is
    // listed once, so a failed load is not repeated.
    if (!fullUrl.isEmpty() && !urls.contains(fullUrl))
        urls.append(fullUrl);
    return urls;
}

QString galleryImageTitle(const core::Json &asset)
{
    static const QRegularExpression extension(QStringLiteral("\\.(?:png|jpe?g|webp|gif|avif|heic)$"),
                                              QRegularExpression::CaseInsensitiveOption);
    return nativeAssetName(asset).replace(extension, QString());
}

QStringList galleryTags(const core::Json &asset)
{
    const core::Json &tags = core::jsonMember(core::jsonMember(asset, "metadata"), "tags");
    QStringList found;
    if (!tags.is_array())
        return found;
    for (const core::Json &tag : tags) {
        // Entries that are not text are skipped without counting towards the six: ["a", 1, "b"]
        // gives "a" and "b".
        if (tag.is_string())
            found.append(core::jsonString(tag));
        if (found.size() == 6)
            break;
    }
    return found;
}

QString galleryUploaderName(const core::Json &asset)
{
    return core::userDisplayName(asset, QStringLiteral("owner"), QStringLiteral("站点归档"));
}

QString galleryUploaderAvatar(const core::Json &asset, const QString &siteUrl)
{
    const QString own = core::jsonScalarText(core::jsonMember(asset, "owner_avatar_url")).trimmed();
    const QUrl ownUrl(own);
    // An own address over plain http or without a host is not used; the site's avatar path is
    // tried instead.
    if (!own.isEmpty() && ownUrl.scheme().toLower() == QLatin1String("https") && !ownUrl.host().isEmpty())
        return own;
    const QString username = core::jsonScalarText(core::jsonMember(asset, "owner_username")).trimmed();
    if (core::jsonMember(asset, "owner_has_avatar") != true || username.isEmpty())
        return {};
    const std::optional<QUrl> base = siteBase(siteUrl);
    if (!base)
        return {};
    QString path = QStringLiteral("/api/user/public/") + core::uriComponent(username) + QStringLiteral("/avatar");
    const QString updated = core::jsonScalarText(core::jsonMember(asset, "owner_avatar_updated_at")).trimmed();
    // The stamp makes the address change when the avatar does, so a copy cached under the old
    // address is not taken for the new one.
    if (!updated.isEmpty())
        path += QStringLiteral("?v=") + core::uriComponent(updated);
    return base->resolved(QUrl(path, QUrl::StrictMode)).toString(QUrl::FullyEncoded);
}

std::optional<QMap<QString, QString>> galleryMediaHeaders(const QString &url, const QString &siteUrl,
                                                          const std::optional<QString> &cookie)
{
    if (!cookie)
        return std::nullopt;
    const std::optional<QUrl> base = siteBase(siteUrl);
    // Resolving first lets a relative url count as the site's own. An unusable site address means
    // no cookie at all.
    if (!base || core::originOf(base->resolved(QUrl(url))) != core::originOf(*base))
        return std::nullopt;
    return QMap<QString, QString>{{QStringLiteral("Cookie"), *cookie}};
}

} // namespace asset_library
