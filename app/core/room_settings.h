#pragma once

#include "core/json.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace core {

// The whole configuration of the room. The three secrets never appear in toJson(); the device
// store keeps them in the keychain. Every further setting lives in the open options map.
class RoomSettings
{
public:
    QString siteUrl;
    QString llmUrl = QStringLiteral("http://localhost:11434/v1/chat/completions");
    QString model;
    QString apiKey;
    QString ttsUrl;
    QString ttsKey;
    QString ttsModel = QStringLiteral("tts-1");
    QString voice = QStringLiteral("alloy");
    QString ttsFormat = QStringLiteral("wav");
    bool demo = false;
    bool speak = false;
    QString mcpKey;

    // siteUrl defaults to the production origin of the build settings.
    RoomSettings();

    // The options object; always an object, shared between copies (never modified in place).
    const Json &options() const { return *m_options; }
    void setOptions(Json options);
    std::shared_ptr<const Json> sharedOptions() const { return m_options; }

    struct Changes
    {
        std::optional<QString> siteUrl;
        std::optional<QString> llmUrl;
        std::optional<QString> model;
        std::optional<QString> apiKey;
        std::optional<QString> ttsUrl;
        std::optional<QString> ttsKey;
        std::optional<QString> ttsModel;
        std::optional<QString> voice;
        std::optional<QString> ttsFormat;
        std::optional<bool> demo;
        std::optional<bool> speak;
        std::shared_ptr<const Json> options;
        std::optional<QString> mcpKey;
    };
    // A copy with each given field replaced; the given options object is shared, not copied.
    RoomSettings copyWith(const Changes &changes) const;

    Json toJson() const;
    // Throws TypeError when a text member is not text, "demo"/"speak" not a bool or "options"
    // not an object. Checks no address.
    static RoomSettings fromJson(const Json &object, const QString &apiKey, const QString &mcpKey,
                                 const QString &ttsKey);

    // The option as text (bools as "true"/"false", numbers in decimal), or the fallback when
    // absent or null. Never fails.
    QString option(std::string_view key, const QString &fallback = {}) const;
    // The option when it is a bool, the fallback when absent or null; TypeError otherwise.
    bool flag(std::string_view key, bool fallback = false) const;
    // The option when it is a number, the fallback when absent or null; TypeError otherwise.
    double number(std::string_view key, double fallback) const;
    // The object members of the option "knowledge", copied; TypeError when it is not a list.
    Json rows() const;

    // The chat endpoint when it points at the site's own hosted model service.
    std::optional<QUrl> officialChatEndpoint() const;
    bool usesOfficialApi() const { return officialChatEndpoint().has_value(); }

    bool operator==(const RoomSettings &other) const;

private:
    std::shared_ptr<const Json> m_options;
};

} // namespace core
