/*
 * Turns an asset record in JSON into a display name, an address and a piece of Markdown. Each
 * lookup goes through an ordered list of members and takes the first that is not null, so the
 * order of the keys is the order of preference. nativeAssetMarkdown builds on the other two and
 * picks its form by MIME type.
 */
#include "asset_library/native_asset_records.h"

#include <optional>
#include <string_view>

namespace asset_library {

namespace {

std::optional<QString> presentText(const core::Json &object, std::string_view key)
{
    const core::Json &value = core::jsonMember(object, key);
    if (value.is_null())
        return std::nullopt;
    return core::jsonScalarText(value);
}

// An empty text ends the search: with {"title": "", "alt": "Cat"} and the keys title, alt the
// result is "", not "Cat".
std::optional<QString> firstPresent(const core::Json &object, std::initializer_list<std::string_view> keys)
{
    for (std::string_view key : keys) {
        if (std::optional<QString> text = presentText(object, key))
            return text;
    }
    return std::nullopt;
}

// A label may not close the Markdown brackets or break the line.
QString markdownLabel(QString label)
{
    for (QChar &c : label) {
        if (c == u']' || c == u'\r' || c == u'\n')
            c = u' ';
    }
    return label;
}

} // namespace

QString nativeAssetName(const core::Json &asset)
{
    const core::Json &metadata = core::jsonMember(asset, "metadata");
    if (std::optional<QString> text = firstPresent(metadata, {"title", "fileName", "alt"}))
        return *text;
    // "pics/cat.png" gives "cat.png"; a key without a slash is returned whole.
    if (std::optional<QString> key = presentText(asset, "storage_key"))
        return key->section(u'/', -1);
    if (std::optional<QString> id = presentText(asset, "id"))
        return *id;
    return QStringLiteral("附件");
}

QString nativeAssetUrl(const core::Json &asset, bool markdown)
{
    std::optional<QString> url = markdown ? firstPresent(asset, {"markdown_url", "access_url", "display_url", "url"})
                                          : firstPresent(asset, {"access_url", "display_url", "url"});
    return url.value_or(QString());
}

QString nativeAssetMarkdown(const core::Json &asset)
{
    // Here the alt text wins over the title, unlike in nativeAssetName.
    const QString label = markdownLabel(
        presentText(core::jsonMember(asset, "metadata"), "alt").value_or(nativeAssetName(asset)));
    const QString url = nativeAssetUrl(asset, true);
    // Without a MIME type the empty text matches no prefix, so the result is a plain link.
    const QString mime = presentText(asset, "mime_type").value_or(QString());
    if (mime.startsWith(QLatin1String("image/")))
        return QStringLiteral("![") + label + QStringLiteral("](") + url + u')';
    if (mime.startsWith(QLatin1String("video/")))
        return QStringLiteral("\n::media[") + label + QStringLiteral("](") + url + QStringLiteral(" \"video\")\n");
    if (mime.startsWith(QLatin1String("audio/")))
        return QStringLiteral("\n::media[") + label + QStringLiteral("](") + url + QStringLiteral(" \"audio\")\n");
    return u'[' + label + QStringLiteral("](") + url + u')';
}

} // namespace asset_library
