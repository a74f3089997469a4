#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace agent {

// The verified runtime bundle of the desktop agent: the coding-agent server, the sandbox tool,
// the command launcher and their licences, one folder per processor. Nothing is remembered
// between checks: every task locates and verifies the bundle again.
struct AgentBinaries
{
    // Real path of the verified bundle folder.
    QString root;

    QString codex() const { return root + QStringLiteral("/bin/codex"); }
    QString opencode() const { return root + QStringLiteral("/opencode"); }

    struct LocateOptions
    {
        // Empty: the running application's executable.
        QString executablePath;
        QString unameProgram = QStringLiteral("/usr/bin/uname");
    };

    // Finds the bundle for this processor beside the installed resources (the executable's
    // folder's parent) or beside the executable, and verifies it off the UI thread.
    // Throws core::ApiFailure "当前安装包缺少桌面 Agent 运行时" or
    // "Agent 运行时校验失败，请重新安装完整应用"; file-system errors, a manifest that cannot be read
    // or parsed (core::FormatError, core::TypeError) and a uname that cannot start propagate.
    static QCoro::Task<AgentBinaries> locate(LocateOptions options);
    static QCoro::Task<AgentBinaries> locate() { return locate(LocateOptions{}); }
};

// "linux-arm64" for "aarch64" or "arm64" (white space trimmed), "linux-x64" for anything else.
QString bundleFolderName(const QByteArray &machine);

// Checks runtime-manifest.json of root: the interface versions, the required entries and the
// SHA-256 of every listed file, which must lie inside the bundle. Synchronous; files are hashed
// as streams. Throws for a manifest that cannot be read or is not a JSON object, and for
// file-system errors.
bool verifyBundle(const QString &root);

} // namespace agent
