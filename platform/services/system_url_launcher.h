#pragma once

#include "url_launcher.h"

#include <QString>

#include <chrono>

namespace platform {

// Hands the address to the desktop's opener ("xdg-open") as one argument of its own, never
// through a shell. The opener either hands the address on and ends, or fails when the desktop
// has no program for it ("no method available", after trying every browser it knows: seconds on
// a busy machine); one still running after verdictWait runs the browser itself and has taken
// the address.
class SystemUrlLauncher final : public UrlLauncher
{
public:
    explicit SystemUrlLauncher(QString program = QStringLiteral("xdg-open"),
                               std::chrono::milliseconds verdictWait = std::chrono::seconds(15));
    QCoro::Task<bool> openUrl(QUrl url) override;
    QCoro::Task<bool> openMail(QString address, QString subject) override;

private:
    // True when the opener ended well or still runs after verdictWait.
    QCoro::Task<bool> open(QString argument);

    QString m_program;
    std::chrono::milliseconds m_verdictWait;
};

} // namespace platform
