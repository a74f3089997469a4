#pragma once

#include "core/clock.h"
#include "core/date_time_value.h"
#include "core/failures.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace agent {

// One entry of the agent's timeline. Immutable: a changed event is a new object that replaces the
// stored one with the same id and type.
class AgentEvent
{
public:
    AgentEvent(QString type, QString text, QString id = {}, core::Json data = core::Json::object(),
               const core::Clock &clock = core::Clock::system());

    const QString &type() const { return m_type; }
    const QString &text() const { return m_text; }
    const QString &id() const { return m_id; }
    // Copies of an event share it: the same object means the same data.
    const core::Json &data() const { return *m_data; }
    const core::DateTimeValue &at() const { return m_at; }

    // {"type", "text", "id", "data", "at"}; "at" is local time without an offset.
    core::Json toJson() const;
    // Throws core::TypeError for any member of the wrong kind; a missing or unreadable "at" reads
    // as the clock's current time.
    static AgentEvent fromJson(const core::Json &object, const core::Clock &clock = core::Clock::system());

private:
    AgentEvent(QString type, QString text, QString id, core::Json data, core::DateTimeValue at);

    QString m_type;
    QString m_text;
    QString m_id;
    // Shared: a session of 2,000 events is copied whole whenever its timeline is drawn.
    std::shared_ptr<const core::Json> m_data;
    core::DateTimeValue m_at;
};

using AgentEventSink = std::function<void(const AgentEvent &)>;

// The saved conversation of one workspace.
struct AgentSession
{
    QString id;
    // Site origin, ":", account id or "guest", ":", the expired-session flag.
    QString owner;
    // The workspace folder with symbolic links resolved.
    QString workspace;
    QList<AgentEvent> events;
    // The coding-agent server's own session id; none for the structured engine.
    std::optional<QString> nativeId;

    core::Json toJson() const;
    // Throws core::FormatError for text that is not JSON (the empty text included) and
    // core::TypeError for any other shape than a stored session.
    static AgentSession decode(const QString &text, const core::Clock &clock = core::Clock::system());
};

using AgentToolHandler = std::function<QCoro::Task<core::Json>(core::Json arguments)>;

// A tool offered to the model.
struct AgentTool
{
    QString name;
    // One sentence for the model.
    QString description;
    // Shown with an approval request.
    QString approvalSummary = QStringLiteral("此操作会写入外部服务");
    // The JSON-schema "properties" of the arguments.
    core::Json properties = core::Json::object();
    QStringList required;
    AgentToolHandler handler;
    bool requiresApproval = false;
    // When set, what an approval request shows in place of the raw arguments.
    AgentToolHandler preview;

    core::Json schema() const;
    // {"name", "description", "inputSchema"}
    core::Json toJson() const;
};

} // namespace agent
