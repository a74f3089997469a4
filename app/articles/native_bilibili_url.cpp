/*
 * Rewrites a video link as a player address, preferring a textual id over a number when the link
 * has both.
 */
#include "articles/native_bilibili_url.h"

#include "articles/article_patterns.h"
#include "core/build_settings.h"
#include "core/js_regex.h"

#include <QUrl>
#include <QUrlQuery>

namespace articles {

QString nativeBilibiliUrl(const QString &link)
{
    // The patterns are static, so they are built once, on the first call.
    static const core::JsRegExp pagePattern(QString::fromLatin1(patterns::kBilibiliPage), QStringLiteral("i"));
    static const core::JsRegExp idPattern(QString::fromLatin1(patterns::kBilibiliVideoId), QStringLiteral("i"));
    static const core::JsRegExp numberPattern(QString::fromLatin1(patterns::kBilibiliVideoNumber), QStringLiteral("i"));
    // Both spellings of the separator are matched alike; the caller's string is untouched.
    const QString text = QString(link).replace(QLatin1String("&amp;"), QLatin1String("&"));
    const auto page = pagePattern.match(text);
    // Without regard to case the id pattern also takes the query name "bvid" of a player link
    // ("?bvid=BV1..."), which names no video: that match is passed over.
    QRegularExpressionMatch id = idPattern.match(text);
    // In "?bvid=BV1..." the first match is "bvid" followed by "=", so the search resumes at
    // "=BV1...". It starts after the previous match, so the loop moves forward and ends.
    while (id.hasMatch() && id.captured(0).compare(QLatin1String("bvid"), Qt::CaseInsensitive) == 0
           && text.mid(id.capturedEnd(0), 1) == QLatin1String("="))
        id = idPattern.match(text, id.capturedEnd(0));
    const auto number = numberPattern.match(text);
    if (!id.hasMatch() && !number.hasMatch())
        return {};
    QUrlQuery query;
    // A link without a page match plays page 1.
    query.addQueryItem(QStringLiteral("page"), page.hasMatch() ? page.captured(1) : QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("high_quality"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("danmaku"), QStringLiteral("0"));
    // The whole match serves as bvid, but only the first captured group of the number pattern as
    // aid.
    if (id.hasMatch())
        query.addQueryItem(QStringLiteral("bvid"), id.captured(0));
    else
        query.addQueryItem(QStringLiteral("aid"), number.captured(1));
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(core::buildSettings().bilibiliPlayerHost);
    url.setPath(QStringLiteral("/player.html"));
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

} // namespace articles
