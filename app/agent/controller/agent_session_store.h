#pragma once

#include "agent/base/agent_records.h"
#include "core/async.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace core {
class Clock;
class DeviceRoomStorage;
} // namespace core

namespace agent {

// The agent's three device drafts: the last workspace of each owner ("agent-workspace:"), the
// session of each owner and workspace ("agent-session:") and the engine a fall-back chose for an
// owner and configuration ("agent-engine:"). Sessions are written one at a time in call order.
class AgentSessionStore
{
public:
    // storage must outlive the store and every write it started.
    explicit AgentSessionStore(core::DeviceRoomStorage &storage);

    // "agent-session:", the owner, ":" and the SHA-256 of the workspace path in hexadecimal.
    static QString sessionKey(const QString &owner, const QString &workspace);

    QCoro::Task<QString> workspace(QString owner);
    QCoro::Task<void> saveWorkspace(QString owner, QString path);
    // The stored session of owner and workspace; none when missing, unreadable or another's.
    QCoro::Task<std::optional<AgentSession>> session(QString owner, QString workspace, const core::Clock &clock);
    // Takes the key and the text now and writes them behind every earlier session write; an
    // earlier failure does not stop this one, and this one reports only its own.
    QCoro::Task<void> saveSession(const AgentSession &session);
    QCoro::Task<QString> engine(QString owner, QString configuration);
    QCoro::Task<void> saveEngine(QString owner, QString configuration, QString engine);

private:
    core::DeviceRoomStorage &m_storage;
    core::WriteChain m_chain;
};

} // namespace agent
