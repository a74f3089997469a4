#include "system_url_launcher.h"

#include <QCoroProcess>
#include <QProcess>

namespace platform {

bool UrlLauncher::isOpenable(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

std::optional<QString> UrlLauncher::mailLink(const QString &address, const QString &subject)
{
    const qsizetype at = address.indexOf(u'@');
    if (at <= 0 || at == address.size() - 1 || address.indexOf(u'@', at + 1) >= 0)
        return std::nullopt;
    for (const QChar c : address) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c == u'?' || c == u'&' || c == u','
            || c == u'#' || c == u'%')
            return std::nullopt;
    }
    return QStringLiteral("mailto:") + address + QStringLiteral("?subject=")
        + QString::fromLatin1(QUrl::toPercentEncoding(subject));
}

SystemUrlLauncher::SystemUrlLauncher(QString program, std::chrono::milliseconds verdictWait)
    : m_program(std::move(program)), m_verdictWait(verdictWait)
{
}

QCoro::Task<bool> SystemUrlLauncher::openUrl(QUrl url)
{
    if (!isOpenable(url))
        co_return false;
    // Fully encoded, the argument starts with the scheme: the opener cannot read it as an option.
    co_return co_await open(QString::fromLatin1(url.toEncoded(QUrl::FullyEncoded)));
}

QCoro::Task<bool> SystemUrlLauncher::openMail(QString address, QString subject)
{
    const std::optional<QString> link = mailLink(address, subject);
    if (!link)
        co_return false;
    // Starts with "mailto:", so the opener cannot read it as an option.
    co_return co_await open(*link);
}

QCoro::Task<bool> SystemUrlLauncher::open(QString argument)
{
    auto *process = new QProcess;
    process->setProgram(m_program);
    process->setArguments({argument});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();
    const bool started = co_await qCoro(process).waitForStarted();
    bool finished = false;
    if (started)
        finished = co_await qCoro(process).waitForFinished(m_verdictWait);
    if (!started || finished || process->state() == QProcess::NotRunning) {
        const bool opened = started && process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
        process->deleteLater();
        co_return opened;
    }
    // A browser the opener runs in the foreground: it must outlive whoever asked, since a
    // QProcess ends its program when it is deleted.
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    co_return true;
}

} // namespace platform
