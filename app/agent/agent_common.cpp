/*
 * Small helpers shared by the agent code: file names converted between Qt and std::filesystem, and
 * child processes awaited without blocking the event loop.
 */
#include "agent/agent_common.h"

#include "core/async.h"
#include "core/failures.h"

#include <QFile>
#include <QProcess>

namespace agent {

std::filesystem::path localPath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString fromLocalPath(const std::filesystem::path &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

QString realPath(const QString &path)
{
    // canonical needs an existing path, so a missing file throws here.
    return fromLocalPath(std::filesystem::canonical(localPath(path)));
}

QCoro::Task<ChildRun> runChild(QString program, QStringList arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // A child that reads its input gets end of file at once instead of waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    // Standard error goes to the application's own, leaving only standard output to be collected.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    core::Gate ended;
    bool failedToStart = false;
    QObject::connect(&process, &QProcess::finished, [&ended] { ended.open(); });
    // A program that never starts emits no finished signal, so this must open the gate. Other
    // errors, such as a crash, are left to finished.
    QObject::connect(&process, &QProcess::errorOccurred, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            failedToStart = true;
            ended.open();
        }
    });
    process.start();
    co_await ended;
    if (failedToStart)
        throw core::StateError(QStringLiteral("Cannot start %1: %2").arg(program, process.errorString()));
    co_return ChildRun{process.exitCode(), process.exitStatus() == QProcess::CrashExit, process.readAllStandardOutput()};
}

} // namespace agent

namespace agent {

void failWith(const char *message)
{
    throw core::ApiFailure(QString::fromUtf8(message));
}

} // namespace agent
