#pragma once

#include "agent/base/agent_records.h"
#include "core/json.h"

#include <QHash>
#include <QString>

#include <optional>

namespace agent {

// What the coding-agent server's event stream says about one turn of one session: the assistant's
// text parts as they grow, and how the turn ends. Lines of other sessions and lines that are not
// events change nothing.
class AgentServerEvents
{
public:
    explicit AgentServerEvents(QString sessionId, AgentEventSink onEvent);

    // One line of the stream, without its line break. A line that cannot be read is dropped.
    void handleLine(const QString &line);

    // The turn ended: normally once the session went busy and then idle, or with the error the
    // server reported ("session.error"). The first end counts.
    bool ended() const { return m_ended; }
    const std::optional<core::Json> &error() const { return m_error; }

private:
    void handle(const core::Json &event);
    void display(const QString &partId);
    void end(std::optional<core::Json> error);

    QString m_sessionId;
    AgentEventSink m_onEvent;
    QHash<QString, QString> m_texts;
    QHash<QString, core::Json> m_parts;
    QHash<QString, QString> m_roles;
    QHash<QString, QString> m_finishes;
    bool m_sawBusy = false;
    bool m_ended = false;
    std::optional<core::Json> m_error;
};

} // namespace agent
