/*
 * Builds, copies, compares and serialises the room's settings, and reads the open options map
 * through typed accessors. The named settings are plain members, while the options sit behind a
 * shared pointer to a const object that is only replaced whole, after a check that it is an
 * object. The accessors can therefore look up keys without checking the container again. Secrets
 * do not travel in the JSON: fromJson takes them as separate arguments, so a caller that reloads
 * saved settings must supply them again.
 */
#include "core/room_settings.h"

#include "core/build_settings.h"
#include "core/endpoints.h"
#include "core/failures.h"

#include <QUrl>

namespace core {
namespace {

// An absent or null member gives the fallback. An empty string is text like any other and is
// returned as it is, so a stored "" overrides a non-empty default.
QString textMember(const Json &object, const char *key, const QString &fallback)
{
    const Json &value = jsonMember(object, key);
    if (value.is_null())
        return fallback;
    if (!value.is_string())
        throw TypeError(QStringLiteral("RoomSettings.%1 must be text").arg(QLatin1String(key)));
    return fromUtf8(value.get_ref<const std::string &>());
}

bool boolMember(const Json &object, const char *key)
{
    const Json &value = jsonMember(object, key);
    if (value.is_null())
        return false;
    if (!value.is_boolean())
        throw TypeError(QStringLiteral("RoomSettings.%1 must be a bool").arg(QLatin1String(key)));
    return value.get<bool>();
}

// One empty object serves every instance built without options. It keeps m_options non-null from
// construction, which options() and the accessors rely on when they dereference it.
const std::shared_ptr<const Json> &emptyOptions()
{
    static const std::shared_ptr<const Json> empty = std::make_shared<const Json>(Json::object());
    return empty;
}

} // namespace

RoomSettings::RoomSettings()
    : siteUrl(buildSettings().productionOrigin)
    , m_options(emptyOptions())
{
}

void RoomSettings::setOptions(Json options)
{
    // Checked before the assignment, so a refused value leaves the earlier options in place.
    if (!options.is_object())
        throw TypeError(QStringLiteral("RoomSettings.options must be an object"));
    m_options = std::make_shared<const Json>(std::move(options));
}

RoomSettings RoomSettings::copyWith(const Changes &c) const
{
    // Starting from a full copy means a change that is not given keeps its value. An optional that
    // holds an empty string is a given value and clears the field.
    RoomSettings copy = *this;
    if (c.siteUrl) copy.siteUrl = *c.siteUrl;
    if (c.llmUrl) copy.llmUrl = *c.llmUrl;
    if (c.model) copy.model = *c.model;
    if (c.apiKey) copy.apiKey = *c.apiKey;
    if (c.ttsUrl) copy.ttsUrl = *c.ttsUrl;
    if (c.ttsKey) copy.ttsKey = *c.ttsKey;
    if (c.ttsModel) copy.ttsModel = *c.ttsModel;
    if (c.voice) copy.voice = *c.voice;
    if (c.ttsFormat) copy.ttsFormat = *c.ttsFormat;
    if (c.demo) copy.demo = *c.demo;
    if (c.speak) copy.speak = *c.speak;
    // Here a null pointer means "no change"; clearing the options takes a pointer to an empty
    // object. A throw leaves the source untouched, as only the local copy has been altered.
    if (c.options) {
        if (!c.options->is_object())
            throw TypeError(QStringLiteral("RoomSettings.options must be an object"));
        copy.m_options = c.options;
    }
    if (c.mcpKey) copy.mcpKey = *c.mcpKey;
    return copy;
}

Json RoomSettings::toJson() const
{
    Json object = Json::object();
    object["siteUrl"] = toUtf8(siteUrl);
    object["llmUrl"] = toUtf8(llmUrl);
    object["model"] = toUtf8(model);
    object["ttsUrl"] = toUtf8(ttsUrl);
    object["ttsModel"] = toUtf8(ttsModel);
    object["voice"] = toUtf8(voice);
    object["ttsFormat"] = toUtf8(ttsFormat);
    object["demo"] = demo;
    object["speak"] = speak;
    object["options"] = *m_options;
    return object;
}

RoomSettings RoomSettings::fromJson(const Json &object, const QString &apiKey, const QString &mcpKey,
                                    const QString &ttsKey)
{
    // Supplies the fallbacks, so an absent siteUrl becomes the production origin of the build and
    // not an empty text.
    const RoomSettings defaults;
    RoomSettings s;
    s.siteUrl = textMember(object, "siteUrl", defaults.siteUrl);
    s.llmUrl = textMember(object, "llmUrl", defaults.llmUrl);
    s.model = textMember(object, "model", defaults.model);
    s.ttsUrl = textMember(object, "ttsUrl", defaults.ttsUrl);
    s.ttsModel = textMember(object, "ttsModel", defaults.ttsModel);
    s.voice = textMember(object, "voice", defaults.voice);
    // Unlike the other text members this one never throws for a wrong type: whatever is not
    // exactly the text "mp3", a number or "MP3" included, becomes "wav".
    s.ttsFormat = jsonMember(object, "ttsFormat") == Json("mp3") ? QStringLiteral("mp3") : QStringLiteral("wav");
    s.demo = boolMember(object, "demo");
    s.speak = boolMember(object, "speak");
    const Json &options = jsonMember(object, "options");
    // Without an options member, s keeps the shared empty object its constructor gave it.
    if (!options.is_null()) {
        if (!options.is_object())
            throw TypeError(QStringLiteral("RoomSettings.options must be an object"));
        s.m_options = std::make_shared<const Json>(options);
    }
    s.apiKey = apiKey;
    s.mcpKey = mcpKey;
    s.ttsKey = ttsKey;
    return s;
}

QString RoomSettings::option(std::string_view key, const QString &fallback) const
{
    const Json &value = jsonMember(*m_options, key);
    return value.is_null() ? fallback : jsonScalarText(value);
}

bool RoomSettings::flag(std::string_view key, bool fallback) const
{
    const Json &value = jsonMember(*m_options, key);
    if (value.is_null())
        return fallback;
    // Nothing is converted: the text "true" or the number 1 throws here, although option() would
    // return either as text.
    if (!value.is_boolean())
        throw TypeError(QStringLiteral("option %1 must be a bool").arg(fromUtf8(std::string(key))));
    return value.get<bool>();
}

double RoomSettings::number(std::string_view key, double fallback) const
{
    const Json &value = jsonMember(*m_options, key);
    if (value.is_null())
        return fallback;
    // Integers count as numbers too, so a stored 3 is returned as 3.0, while the text "3" throws.
    if (!value.is_number())
        throw TypeError(QStringLiteral("option %1 must be a number").arg(fromUtf8(std::string(key))));
    return value.get<double>();
}

Json RoomSettings::rows() const
{
    const Json &value = jsonMember(*m_options, "knowledge");
    if (value.is_null())
        return Json::array();
    if (!value.is_array())
        throw TypeError(QStringLiteral("option knowledge must be a list"));
    return jsonRows(value);
}

std::optional<QUrl> RoomSettings::officialChatEndpoint() const
{
    // Strict mode makes malformed text an invalid URL instead of repairing it, so the validity
    // test below can reject it. Surrounding spaces are trimmed first and do no harm.
    const QUrl chat(llmUrl.trimmed(), QUrl::StrictMode);
    const QUrl site(siteUrl.trimmed(), QUrl::StrictMode);
    if (!chat.isValid() || !site.isValid())
        return std::nullopt;
    const QString scheme = site.scheme();
    if ((scheme != u"https" && scheme != u"http") || chat.scheme() != scheme)
        return std::nullopt;
    if (chat.host().isEmpty() || site.host().isEmpty())
        return std::nullopt;
    // An explicit default port equals a missing one: with https, port 443 in one address and no
    // port in the other both read as 443. With http both would read as 80.
    const int defaultPort = scheme == u"https" ? 443 : 80;
    if (chat.host() != site.host() || chat.port(defaultPort) != site.port(defaultPort))
        return std::nullopt;
    if (!chat.userInfo().isEmpty() || !site.userInfo().isEmpty())
        return std::nullopt;
    if (chat.hasQuery() || chat.hasFragment())
        return std::nullopt;
    // Drops a single trailing slash, so "/official-api/v1/" matches the first path below, while
    // "/official-api/v1//" still ends in a slash and matches none.
    QString path = chat.path();
    if (path.endsWith(u'/'))
        path.chop(1);
    if (path != u"/official-api/v1" && path != u"/official-api/v1/chat/completions"
        && path != u"/official-api/v1/deepseek/chat/completions")
        return std::nullopt;
    // Built from the site address alone: the chat address decides whether there is a result, not
    // which one.
    return core::officialChatEndpoint(site);
}

// Session::announce() relies on this to notice changed settings, so a field left out here would
// change without a signal. Comparing the pointers first spares the deep comparison for copies that
// share their options.
bool RoomSettings::operator==(const RoomSettings &o) const
{
    return siteUrl == o.siteUrl && llmUrl == o.llmUrl && model == o.model && apiKey == o.apiKey
        && ttsUrl == o.ttsUrl && ttsKey == o.ttsKey && ttsModel == o.ttsModel && voice == o.voice
        && ttsFormat == o.ttsFormat && demo == o.demo && speak == o.speak && mcpKey == o.mcpKey
        && (m_options == o.m_options || *m_options == *o.m_options);
}

} // namespace core
