/*
 * Turns an address taken from article content into one that may be used, or into an empty string.
 * The text is trimmed and its escaped ampersands restored, then it is tried as an inline image, a
 * site path and a web address in that order. Whatever matches none of them is refused.
 */
#include "site_shell/native_article_url.h"

#include "core/js_regex.h"

#include <QUrl>

namespace site_shell {

namespace {

constexpr const char *kImageDataUrl = "^data:image/(?:png|jpe?g|gif|webp);base64,[a-z0-9+/=\\s]+$";

bool hasControlCharacter(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    }
    return false;
}

QString withoutWhitespace(const QString &text)
{
    static const core::JsRegExp whitespace(QStringLiteral("\\s"), QStringLiteral("g"));
    return whitespace.replace(text, QString());
}

} // namespace

QString nativeArticleUrl(const QString &value, bool image)
{
    QString text = value.trimmed().replace(QLatin1String("&amp;"), QLatin1String("&"));
    if (text.isEmpty() || hasControlCharacter(text))
        return {};
    // Done before the parse, so an address without a scheme but with a host is judged as https and
    // not as a site path.
    if (text.startsWith(QLatin1String("//")))
        text.prepend(QLatin1String("https:"));
    static const core::JsRegExp imageData(QString::fromLatin1(kImageDataUrl), QStringLiteral("i"));
    // Settled before QUrl, because the scheme test at the end would refuse a data address.
    if (image && imageData.test(text))
        return withoutWhitespace(text);
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || !url.userInfo().isEmpty())
        return {};
    if (url.scheme().isEmpty()) {
        const bool sitePath = (text.startsWith(QLatin1Char('/')) && !text.startsWith(QLatin1String("//")))
                              || text.startsWith(QLatin1String("./")) || text.startsWith(QLatin1String("../"))
                              || text.startsWith(QLatin1Char('#'));
        return sitePath ? text : QString();
    }
    const QString scheme = url.scheme().toLower();
    if ((scheme == QLatin1String("https") || scheme == QLatin1String("http")) && !url.host().isEmpty())
        return text;
    return {};
}

} // namespace site_shell
