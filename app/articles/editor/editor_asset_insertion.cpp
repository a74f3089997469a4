/*
 * Builds the text that puts a picked asset into an article body, choosing the HTML element by the
 * asset's MIME type and escaping the values set into it.
 */
#include "articles/editor/editor_asset_insertion.h"

#include "asset_library/native_asset_records.h"

namespace articles {

namespace {

QString escapeAddress(QString text)
{
    // The ampersand must go first; replaced later, it would also hit the entities made here and
    // turn "&lt;" into "&amp;lt;".
    return text.replace(u'&', QStringLiteral("&amp;"))
        .replace(u'<', QStringLiteral("&lt;"))
        .replace(u'>', QStringLiteral("&gt;"))
        .replace(u'"', QStringLiteral("&quot;"));
}

QString escapeName(const QString &text)
{
    return escapeAddress(text).replace(u'\'', QStringLiteral("&#39;")).replace(u'/', QStringLiteral("&#x2F;"));
}

} // namespace

QString assetInsertionText(const core::Json &asset, const QString &format)
{
    if (format != u"html")
        return u'\n' + asset_library::nativeAssetMarkdown(asset) + u'\n';
    const QString url = escapeAddress(asset_library::nativeAssetUrl(asset, true));
    const QString type = core::jsonText(asset, "mime_type");
    // One arg call with both values fills the places in a single pass, so "%20" inside the address
    // is not taken for the second place.
    if (type.startsWith(u"image/"))
        return QStringLiteral("\n<img src=\"%1\" alt=\"%2\">\n").arg(url, escapeName(asset_library::nativeAssetName(asset)));
    if (type.startsWith(u"video/"))
        return QStringLiteral("\n<video src=\"%1\" controls></video>\n").arg(url);
    if (type.startsWith(u"audio/"))
        return QStringLiteral("\n<audio src=\"%1\" controls></audio>\n").arg(url);
    // Any type that is no picture, video or audio ends up as a link.
    return QStringLiteral("\n<a href=\"%1\">%2</a>\n").arg(url, escapeName(asset_library::nativeAssetName(asset)));
}

} // namespace articles
