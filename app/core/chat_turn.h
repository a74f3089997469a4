#pragma once

#include "core/date_time_value.h"
#include "core/json.h"

#include <QString>

#include <memory>
#include <optional>

namespace core {

// One exchange of a room conversation. Immutable: copies share one record, and "changing" a
// turn means building a new one from fields().
class ChatTurn
{
public:
    struct Fields
    {
        QString id;
        QString user;
        QString assistant;
        DateTimeValue createdAt;
        bool pending = false;
        bool memoryEnabled = true;
        // "local" or "cloud", nothing else.
        QString memorySource = QStringLiteral("cloud");
        std::optional<QString> localMemoryKey;
        // Objects only (the attached picture; the file client's request details).
        std::optional<Json> image;
        std::optional<Json> deepseek;
    };

    explicit ChatTurn(Fields fields);

    const QString &id() const { return m_data->id; }
    const QString &user() const { return m_data->user; }
    const QString &assistant() const { return m_data->assistant; }
    const DateTimeValue &createdAt() const { return m_data->createdAt; }
    bool isPending() const { return m_data->pending; }
    bool isMemoryEnabled() const { return m_data->memoryEnabled; }
    const QString &memorySource() const { return m_data->memorySource; }
    const std::optional<QString> &localMemoryKey() const { return m_data->localMemoryKey; }
    const std::optional<Json> &image() const { return m_data->image; }
    const std::optional<Json> &deepseek() const { return m_data->deepseek; }
    const Fields &fields() const { return *m_data; }

    // A copy that is no longer waiting to be stored on the site.
    ChatTurn synced() const;

    Json toJson() const;
    // Throws TypeError for a missing or non-text "id", "user", "assistant", "createdAt" or
    // "localMemoryKey", FormatError for a "createdAt" that is not ISO-8601.
    static ChatTurn fromJson(const Json &object);

    bool operator==(const ChatTurn &other) const;
    // Both are copies of one record: the turn was not rebuilt in between. Views that keep what
    // they built for a turn compare this way, which stays cheap for long replies.
    bool sameRecord(const ChatTurn &other) const { return m_data == other.m_data; }

private:
    std::shared_ptr<const Fields> m_data;
};

} // namespace core
