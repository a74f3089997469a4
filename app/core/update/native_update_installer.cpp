/*
 * Starts the opener as a child process and suspends until its signals open a gate, then turns the
 * way it ended into a result or a failure.
 */
#include "core/update/native_update_installer.h"

#include "core/async.h"
#include "core/update/update_failure.h"

#include <QFileInfo>
#include <QProcess>

#include <memory>

namespace core {
namespace {

struct OpenerState
{
    Gate ended;
    bool started = true;
};

QCoro::Task<UpdateInstallResult> runOpener(QString program, QString file)
{
    auto process = std::make_unique<QProcess>();
    // Both signal handlers hold the state by shared pointer, so it lives as long as either
    // connection does.
    auto state = std::make_shared<OpenerState>();
    process->setProgram(program);
    // An absolute path never reads as an option of the opener.
    process->setArguments({QFileInfo(file).absoluteFilePath()});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process.get(), &QProcess::finished, [state] { state->ended.open(); });
    QObject::connect(process.get(), &QProcess::errorOccurred, [state](QProcess::ProcessError error) {
        // QProcess emits no finished signal when the program cannot start, so without this the
        // wait would never end. Other errors leave the gate alone.
        if (error == QProcess::FailedToStart) {
            state->started = false;
            state->ended.open();
        }
    });
    process->start();
    co_await state->ended;
    // The exit code means something only after a normal exit, so it is tested last.
    if (!state->started || process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0)
        throw UpdateFailure(QStringLiteral("installer"));
    co_return UpdateInstallResult::Opened;
}

} // namespace

QCoro::Task<UpdateInstallResult> NativeUpdateInstaller::install(QString file) const
{
    return runOpener(m_program, std::move(file));
}

} // namespace core
