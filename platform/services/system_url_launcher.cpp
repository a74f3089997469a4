#include "system_url_launcher.h"

#include <QProcess>

namespace platform {

bool UrlLauncher::isOpenable(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

SystemUrlLauncher::SystemUrlLauncher(QString program) : m_program(std::move(program))
{
}

QCoro::Task<bool> SystemUrlLauncher::openUrl(QUrl url)
{
    if (!isOpenable(url))
        co_return false;
    // Fully encoded, the argument starts with the scheme: the opener cannot read it as an option.
    co_return QProcess::startDetached(m_program, {QString::fromLatin1(url.toEncoded(QUrl::FullyEncoded))});
}

} // namespace platform
