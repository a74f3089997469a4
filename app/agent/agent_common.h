#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <exception>
#include <filesystem>

namespace agent {

// File names cross into std::filesystem in the local 8-bit encoding, as QFile does.
std::filesystem::path localPath(const QString &path);
QString fromLocalPath(const std::filesystem::path &path);

// The real path (every symbolic link resolved); throws std::filesystem::filesystem_error.
QString realPath(const QString &path);

struct ChildRun
{
    int exitCode = 0;
    bool crashed = false;
    QByteArray standardOutput;
};

// Runs a short-lived helper program with the application's environment and waits for it.
// Throws core::StateError when the program cannot be started.
QCoro::Task<ChildRun> runChild(QString program, QStringList arguments);

} // namespace agent

namespace agent {

// Throws core::ApiFailure with the message and no status code.
[[noreturn]] void failWith(const char *message);

// What the timeline and the model read for a failure that carries no message meant for them
// (core::failureMessage decides which do).
inline const QString kAgentFailureFallback = QStringLiteral("操作失败");

} // namespace agent
