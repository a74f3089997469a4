#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

namespace agent {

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
