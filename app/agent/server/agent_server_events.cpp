/*
 * Turns the lines of a server's event stream into display events for one session and a record of
 * how its turn ended. handleLine unwraps and parses a line, handle drops what belongs to other
 * sessions and sorts the rest by type, and display sends a text part on once enough about it is
 * known. Part text, part data and message roles arrive in separate events, so they are kept in
 * maps by id and joined when a part is shown. After handleLine the caller asks ended and error.
 */
#include "agent/server/agent_server_events.h"

namespace agent {

namespace {

using core::Json;

// The type is checked first, so a missing or non-string member matches no id.
bool names(const Json &value, const QString &id)
{
    return value.is_string() && core::jsonString(value) == id;
}

} // namespace

AgentServerEvents::AgentServerEvents(QString sessionId, AgentEventSink onEvent)
    : m_sessionId(std::move(sessionId)), m_onEvent(std::move(onEvent))
{
}

void AgentServerEvents::handleLine(const QString &line)
{
    // The prefix is six characters long, which is what mid(6) cuts off below. Blank lines and
    // other fields of the stream end here.
    if (!line.startsWith(QLatin1String("data: ")))
        return;
    try {
        Json event = core::parseJson(core::toUtf8(line.mid(6)), QStringLiteral("event"));
        // An event may come bare or wrapped in a payload object; unwrapping it lets handle work
        // with one shape.
        if (core::jsonMember(event, "payload").is_object()) {
            Json payload = event["payload"];
            event = std::move(payload);
        }
        handle(event);
    } catch (...) {
        // A line the runtime cannot read is no event of its turn.
    }
}

void AgentServerEvents::handle(const Json &event)
{
    const Json &properties = core::jsonMember(event, "properties");
    const Json &part = core::jsonMember(properties, "part");
    const Json &info = core::jsonMember(properties, "info");
    // The session id can sit in the properties, the part or the message info, depending on the
    // event. An event with the id in none of these places is dropped.
    if (!names(core::jsonMember(properties, "sessionID"), m_sessionId) && !names(core::jsonMember(part, "sessionID"), m_sessionId)
        && !names(core::jsonMember(info, "sessionID"), m_sessionId))
        return;
    const QString type = core::jsonText(event, "type");
    if (type == u"message.updated") {
        const QString messageId = core::jsonText(info, "id");
        m_roles.insert(messageId, core::jsonText(info, "role"));
        // An update without a finish reason leaves a reason already stored in place.
        if (core::jsonMember(info, "finish").is_string())
            m_finishes.insert(messageId, core::jsonText(info, "finish"));
        // Role and finish reason can arrive after the text, so the message's known parts are shown
        // again with the new facts.
        for (auto known = m_parts.cbegin(); known != m_parts.cend(); ++known) {
            if (core::jsonText(known.value(), "messageID") == messageId)
                display(known.key());
        }
    } else if (type == u"message.part.updated") {
        const QString partId = core::jsonText(part, "id");
        m_parts.insert(partId, part);
        // A part update carries the whole text and replaces what the deltas built up.
        if (core::isText(core::jsonMember(part, "type"), "text") && core::jsonMember(part, "text").is_string()) {
            m_texts.insert(partId, core::jsonText(part, "text"));
            display(partId);
        }
    } else if (type == u"message.part.delta") {
        if (core::isText(core::jsonMember(properties, "field"), "text")) {
            const QString partId = core::jsonText(properties, "partID");
            // A delta for an unknown part starts from an empty text; display stays silent until
            // that part's own update arrives.
            m_texts[partId] += core::jsonText(properties, "delta");
            display(partId);
        }
    } else if (type == u"session.error") {
        end(core::jsonMember(properties, "error"));
    } else if (type == u"session.status") {
        const Json &status = core::jsonMember(properties, "status");
        const QString kind = core::jsonText(status, "type");
        if (kind == u"busy") {
            m_sawBusy = true;
        } else if (kind == u"retry") {
            if (m_onEvent)
                m_onEvent(AgentEvent(QStringLiteral("modelProgress"), QStringLiteral("模型服务正在重试"), {},
                                     {{"phase", "retry"}, {"attempt", core::jsonMember(status, "attempt")}}));
        } else if (kind == u"idle" && m_sawBusy) {
            // An idle status before any busy one is left over from an earlier turn.
            end(std::nullopt);
        }
    }
}

void AgentServerEvents::display(const QString &partId)
{
    const auto found = m_parts.constFind(partId);
    if (found == m_parts.cend() || !core::isText(core::jsonMember(*found, "type"), "text"))
        return;
    const QString messageId = core::jsonText(*found, "messageID");
    const QString text = m_texts.value(partId);
    if (m_roles.value(messageId) != u"assistant" || text.isEmpty() || !m_onEvent)
        return;
    // A part without an end time is still growing.
    const bool streaming = core::jsonMember(core::jsonMember(*found, "time"), "end").is_null();
    // Text counts as the answer until its message finishes with "tool-calls"; the repeat from
    // message.updated then relabels it as commentary.
    const char *kind = m_finishes.value(messageId) == u"tool-calls" ? "commentary" : "answer";
    m_onEvent(AgentEvent(QStringLiteral("assistant"), text, partId, {{"streaming", streaming}, {"kind", kind}}));
}

void AgentServerEvents::end(std::optional<Json> error)
{
    // An idle status that follows a session error therefore cannot wipe out that error.
    if (m_ended)
        return;
    m_ended = true;
    m_error = std::move(error);
}

} // namespace agent
