#pragma once

#include "core/async.h"
#include "core/json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

class QProcess;

namespace agent {

// Runs one shell command of the agent inside the bundle's sandbox tool. The command launcher
// starts it as the leader of a new process group and becomes the sandbox tool, so the whole tree
// can be killed as one group. Each run gets a fresh temporary home with the sandbox's
// configuration, an environment of its own making and a bounded share of the output; the home
// is removed when the run ends, whatever the outcome.
class SandboxCommandRunner
{
public:
    struct Options
    {
        // The variables handed on (PATH, LANG, LC_ALL and the Windows names) come from here.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        std::chrono::milliseconds timeLimit{120000};
        // Between the terminate and the kill signal.
        std::chrono::milliseconds killGrace{150};
    };

    // codex: the sandbox tool, bin/codex of the verified bundle; the launcher lies beside bin/.
    explicit SandboxCommandRunner(QString codex);
    SandboxCommandRunner(QString codex, Options options);
    ~SandboxCommandRunner();

    const QString &codex() const { return m_codex; }

    // {"exitCode", "stdout", "stderr", "truncated"}: the launcher's exit status (minus the signal
    // number when a signal ended it) and at most 65,536 bytes of both streams together.
    // Throws core::ApiFailure "命令沙箱未安装，操作已停止", "命令监督程序未安装，执行已停止",
    // "Agent 操作已取消", "命令超过 120 秒，已终止" or "命令已取消"; file-system and process-start
    // errors propagate.
    QCoro::Task<core::Json> run(QString workspace, QString command, bool network, QStringList readRoots,
                                QStringList writeRoots);

    // Kills the running command's process group (terminate, a short grace, kill); completes at
    // once when nothing runs.
    QCoro::Task<void> cancel();

private:
    struct Running;
    QCoro::Task<core::Json> runInHome(std::shared_ptr<Running> running, QString home, QString workspace, QString command, bool network,
                                      QStringList readRoots, QStringList writeRoots);

    QString m_codex;
    Options m_options;
    std::shared_ptr<Running> m_running;
    bool m_cancelled = false;
    core::AliveGuard m_alive;
};

// The sandbox tool's config.toml: the "orvessa" permission profile with its folders and the
// network switch. Paths are given resolved; a folder named again keeps its first place and
// takes the later access.
QByteArray sandboxConfigToml(const QString &bundleRealPath, const QString &temporaryHome,
                             const QStringList &readRootsReal, const QStringList &writeRootsReal, bool network);

// Removes the folder and everything in it when it exists; throws
// std::filesystem::filesystem_error when that fails.
void deleteAgentTemporaryDirectory(const QString &folder);

} // namespace agent
