#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace core {

enum class UpdateInstallResult {
    // The system opener accepted the file.
    Opened,
};

// Hands a downloaded installer to the desktop's opener, which shows it to the user; the
// installation itself happens outside the application.
class NativeUpdateInstaller
{
public:
    explicit NativeUpdateInstaller(QString program = QStringLiteral("xdg-open")) : m_program(std::move(program)) {}

    const QString &program() const { return m_program; }

    // Runs the opener with the file's absolute path as its only argument (no shell, the
    // inherited environment) and waits for it to exit. Fails with UpdateFailure "installer"
    // unless it exits normally with code 0.
    QCoro::Task<UpdateInstallResult> install(QString file) const;

private:
    QString m_program;
};

} // namespace core
