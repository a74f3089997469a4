/*
 * Maps the agent's records to keys of the device's draft storage and reads or writes them as text.
 * Every key contains the owner, so accounts do not see each other's drafts. Workspace and engine
 * are passed straight to the storage, while sessions are encoded as JSON and go through a write
 * chain.
 */
#include "agent/controller/agent_session_store.h"

#include "core/device_room_storage.h"
#include "core/failures.h"

#include <QCryptographicHash>

namespace agent {
namespace {

QString workspaceKey(const QString &owner)
{
    return QStringLiteral("agent-workspace:") + owner;
}

QString engineKey(const QString &owner, const QString &configuration)
{
    return QStringLiteral("agent-engine:") + owner + u':' + configuration;
}

} // namespace

AgentSessionStore::AgentSessionStore(core::DeviceRoomStorage &storage) : m_storage(storage) {}

QString AgentSessionStore::sessionKey(const QString &owner, const QString &workspace)
{
    // The digest is always 64 characters, so a long path does not lengthen the key and the
    // folder's name does not appear in it.
    const QByteArray digest = QCryptographicHash::hash(workspace.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("agent-session:") + owner + u':' + QString::fromLatin1(digest);
}

QCoro::Task<QString> AgentSessionStore::workspace(QString owner)
{
    return m_storage.draft(workspaceKey(owner));
}

QCoro::Task<void> AgentSessionStore::saveWorkspace(QString owner, QString path)
{
    return m_storage.saveDraft(workspaceKey(owner), std::move(path));
}

QCoro::Task<std::optional<AgentSession>> AgentSessionStore::session(QString owner, QString workspace,
                                                                    const core::Clock &clock)
{
    const QString key = sessionKey(owner, workspace);
    const QString text = co_await m_storage.draft(key);
    try {
        AgentSession decoded = AgentSession::decode(text, clock);
        // The record must name the same owner and workspace it was looked up by; otherwise the
        // caller gets none and starts a new session.
        if (decoded.owner == owner && decoded.workspace == workspace)
            co_return decoded;
    } catch (const platform::Failure &) {
        // An unreadable session starts over, without a message.
    }
    co_return std::nullopt;
}

QCoro::Task<void> AgentSessionStore::saveSession(const AgentSession &session)
{
    const QString key = sessionKey(session.owner, session.workspace);
    const QString text = core::jsonDumpText(session.toJson());
    core::DeviceRoomStorage *storage = &m_storage;
    // One chain key for all sessions, so writes for different workspaces queue behind each other
    // too.
    const QString chainKey = QStringLiteral("session");
    // Key and text are captured by value: the session may change before this write's turn comes.
    auto write = [storage, key, text]() -> QCoro::Task<void> { return storage->saveDraft(key, text); };
    return m_chain.run(chainKey, std::move(write));
}

QCoro::Task<QString> AgentSessionStore::engine(QString owner, QString configuration)
{
    return m_storage.draft(engineKey(owner, configuration));
}

QCoro::Task<void> AgentSessionStore::saveEngine(QString owner, QString configuration, QString engine)
{
    return m_storage.saveDraft(engineKey(owner, configuration), std::move(engine));
}

} // namespace agent
