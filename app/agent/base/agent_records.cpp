/*
 * Converts the agent's timeline, saved sessions and tool descriptions to JSON, and reads events
 * and sessions back. Decoding a session checks its own members and then passes each event object
 * to the event reader, which checks the rest. Wrong kinds throw core::TypeError, so a caller gets
 * either a complete record or an exception. The clock handed to the session reader also reaches
 * its events, where it supplies a time when none can be read.
 */
#include "agent/base/agent_records.h"

namespace agent {

namespace {

// The third argument names the member in the error message, as in "The event id must be text".
QString requiredText(const core::Json &object, std::string_view key, const char *what)
{
    const core::Json &value = core::jsonMember(object, key);
    if (!value.is_string())
        throw core::TypeError(QStringLiteral("%1 must be text").arg(QLatin1String(what)));
    return core::fromUtf8(value.get<std::string>());
}

} // namespace

AgentEvent::AgentEvent(QString type, QString text, QString id, core::Json data, const core::Clock &clock)
    : AgentEvent(std::move(type), std::move(text), std::move(id), std::move(data),
                 core::DateTimeValue::localFromMicroseconds(clock.microsecondsSinceEpoch()))
{
}

// Both construction paths end here, so data is an object whatever was passed: null or a list
// becomes {}. The JSON is const once shared, which lets copies of the event point to it.
AgentEvent::AgentEvent(QString type, QString text, QString id, core::Json data, core::DateTimeValue at)
    : m_type(std::move(type)), m_text(std::move(text)), m_id(std::move(id)),
      m_data(std::make_shared<const core::Json>(data.is_object() ? std::move(data) : core::Json::object())), m_at(at)
{
}

core::Json AgentEvent::toJson() const
{
    return core::Json{{"type", core::toUtf8(m_type)},
                      {"text", core::toUtf8(m_text)},
                      {"id", core::toUtf8(m_id)},
                      {"data", *m_data},
                      {"at", core::toUtf8(m_at.toLocal().toIso8601())}};
}

AgentEvent AgentEvent::fromJson(const core::Json &object, const core::Clock &clock)
{
    if (!object.is_object())
        throw core::TypeError(QStringLiteral("An agent event must be an object"));
    QString type = requiredText(object, "type", "The event type");
    QString text = requiredText(object, "text", "The event text");
    // A missing id reads as empty text, but one that is present must be text; null throws.
    QString id;
    if (object.contains("id"))
        id = requiredText(object, "id", "The event id");
    core::Json data = core::Json::object();
    if (object.contains("data")) {
        data = object.at("data");
        if (!data.is_object())
            throw core::TypeError(QStringLiteral("The event data must be an object"));
    }
    // Set first as the fallback: it stays when "at" is missing or does not parse, while an "at"
    // that is not text throws.
    auto at = core::DateTimeValue::localFromMicroseconds(clock.microsecondsSinceEpoch());
    if (object.contains("at")) {
        QString atText = requiredText(object, "at", "The event time");
        if (auto parsed = core::DateTimeValue::parseIso8601(atText))
            at = parsed->toLocal();
    }
    return AgentEvent(std::move(type), std::move(text), std::move(id), std::move(data), at);
}

core::Json AgentSession::toJson() const
{
    core::Json events = core::Json::array();
    // The qualifier is needed because the local JSON array hides the member of the same name.
    for (const AgentEvent &event : this->events)
        events.push_back(event.toJson());
    return core::Json{{"id", core::toUtf8(id)},
                      {"owner", core::toUtf8(owner)},
                      {"workspace", core::toUtf8(workspace)},
                      {"events", std::move(events)},
                      {"nativeId", nativeId ? core::Json(core::toUtf8(*nativeId)) : core::Json(nullptr)}};
}

AgentSession AgentSession::decode(const QString &text, const core::Clock &clock)
{
    const core::Json object = core::parseJson(core::toUtf8(text), QStringLiteral("The stored agent session is not JSON"));
    if (!object.is_object())
        throw core::TypeError(QStringLiteral("An agent session must be an object"));
    AgentSession session{requiredText(object, "id", "The session id"),
                         requiredText(object, "owner", "The session owner"),
                         requiredText(object, "workspace", "The session workspace"),
                         {},
                         std::nullopt};
    // Null leaves the optional empty, matching what toJson writes for a session without a server
    // id.
    const core::Json &nativeId = core::jsonMember(object, "nativeId");
    if (nativeId.is_string())
        session.nativeId = core::fromUtf8(nativeId.get<std::string>());
    else if (!nativeId.is_null())
        throw core::TypeError(QStringLiteral("The server session id must be text or null"));
    const core::Json &events = core::jsonMember(object, "events");
    if (!events.is_array())
        throw core::TypeError(QStringLiteral("The session events must be a list"));
    // Entries that are not objects are skipped, yet an object with a bad member throws and the
    // whole session fails to load. With [1, {"type": 5}] the 1 is passed over and the second entry
    // throws.
    for (const core::Json &event : events) {
        if (event.is_object())
            session.events.append(AgentEvent::fromJson(event, clock));
    }
    return session;
}

// The properties go out as they are, and additionalProperties false tells the model that arguments
// outside them are not accepted.
core::Json AgentTool::schema() const
{
    core::Json names = core::Json::array();
    for (const QString &name : required)
        names.push_back(core::toUtf8(name));
    return core::Json{{"type", "object"},
                      {"properties", properties},
                      {"required", std::move(names)},
                      {"additionalProperties", false}};
}

// Just these three members describe the tool; approval settings and handlers stay on this side.
core::Json AgentTool::toJson() const
{
    return core::Json{{"name", core::toUtf8(name)}, {"description", core::toUtf8(description)}, {"inputSchema", schema()}};
}

} // namespace agent
