/*
 * Runs a helper program to its end inside a coroutine. The signals of a local QProcess open a
 * gate, and the code behind the gate throws or packs up the exit data and output.
 */
#include "agent/bundle/child_run.h"

#include "core/async.h"
#include "core/failures.h"

#include <QProcess>

namespace agent {

QCoro::Task<ChildRun> runChild(QString program, QStringList arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    core::Gate ended;
    bool failedToStart = false;
    QObject::connect(&process, &QProcess::finished, [&ended] { ended.open(); });
    QObject::connect(&process, &QProcess::errorOccurred, [&](QProcess::ProcessError error) {
        // QProcess does not emit finished for a program that never started, so without this the
        // wait would not end.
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
