#include "site_shell/native_article_url.h"

#include <QUrl>

namespace site_shell {

namespace {

bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

} // namespace

QString nativeArticleUrl(const QString &link)
{
    QString text = link.trimmed();
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    if (text.isEmpty() || hasControlCharacter(text))
        return {};
    if (text.startsWith(u"//"))
        text.prepend(QStringLiteral("https:"));
    else if (text.startsWith(u'/') || text.startsWith(u"./") || text.startsWith(u"../") || text.startsWith(u'#'))
        return text;
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty()
        || !url.userInfo().isEmpty())
        return {};
    return text;
}

} // namespace site_shell
