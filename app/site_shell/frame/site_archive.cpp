#include "site_shell/frame/site_archive.h"

#include <QRegularExpression>

namespace site_shell {

std::optional<QString> SiteArchive::imageAsset(const QString &path)
{
    static const QRegularExpression wikiPicture(
        QStringLiteral(R"(^/assets/images/wiki/(?:[a-z0-9_-]+/)*[a-z0-9_.-]+\.(?:gif|jpe?g|png|webp)$)"),
        QRegularExpression::CaseInsensitiveOption);
    if (path.contains(QStringLiteral("..")) || !wikiPicture.match(path).hasMatch())
        return std::nullopt;
    const QString prefix = QStringLiteral("/assets/images/");
    return QStringLiteral("assets/images/") + path.mid(prefix.size()).replace(QLatin1Char('/'), QLatin1Char('_'));
}

} // namespace site_shell
