#pragma once

#include "url_launcher.h"

#include <QString>

namespace platform {

// Hands the address to the desktop's opener ("xdg-open") as one argument of its own, never
// through a shell.
class SystemUrlLauncher final : public UrlLauncher
{
public:
    explicit SystemUrlLauncher(QString program = QStringLiteral("xdg-open"));
    QCoro::Task<bool> openUrl(QUrl url) override;
    QCoro::Task<bool> openMail(QString address, QString subject) override;

private:
    QString m_program;
};

} // namespace platform
