/*
 * Turns a provider's decoded model list into uniform rows and works out the cursor of the
 * following page. normalizeCatalog first refuses answers that report an error, then finds the list
 * where the provider puts it, and passes each item through id reading, duplicate removal and the
 * chat-model filter before a row is built. A bad item is skipped, while a bad list or cursor fails
 * the whole page. The provider key must be the one the request was planned with, since it selects
 * the list's place, the id's form and the paging rule.
 */
#include "providers/catalog/catalog_page.h"

#include "core/date_time_value.h"
#include "core/failures.h"
#include "core/js_regex.h"
#include "core/text_measure.h"
#include "providers/catalog/catalog_common.h"
#include "providers/catalog/catalog_patterns.h"

#include <QSet>

#include <cmath>
#include <initializer_list>

namespace providers {
namespace {

using core::Json;

constexpr qsizetype kMaxCatalogItems = 2000;
constexpr qsizetype kMaxIdUnits = 240;
constexpr qsizetype kMaxLabelUnits = 160;
constexpr qsizetype kMaxCursorUnits = 1024;
// These two sizes must equal the page_size and limit that addPaging sends, because nextCursorOf
// decides from them whether another page exists.
constexpr int kAliyunPageSize = 100;
constexpr int kOpenRouterPageSize = 500;

const QString kInvalidList = QStringLiteral("服务商返回的模型列表无效。");
// A null value that lives as long as the program, so firstPresent can return a reference to it
// when no path matches.
const Json kAbsent;

// The first member of the path that is present and not null.
const Json &firstPresent(const Json &item, std::initializer_list<std::initializer_list<const char *>> paths)
{
    // The order of the paths is their priority, and a path that ends in null counts as missing, so
    // the next one is tried.
    for (const auto &path : paths) {
        const Json *value = &item;
        for (const char *key : path)
            value = &core::jsonMember(*value, key);
        if (!value->is_null())
            return *value;
    }
    return kAbsent;
}

bool listHolds(const Json &list, const char *text)
{
    if (!list.is_array())
        return false;
    for (const Json &member : list) {
        if (core::isText(member, text))
            return true;
    }
    return false;
}

// The item's id as given, or nothing when it is not a text.
std::optional<QString> idOf(const Json &item, const QString &provider)
{
    // A missing Gemini name gives an empty id rather than nothing; usableId refuses the empty id,
    // so the item is dropped either way.
    if (provider == u"gemini") {
        const Json &name = core::jsonMember(item, "name");
        if (name.is_null())
            return QString();
        if (!name.is_string())
            return std::nullopt;
        QString id = core::fromUtf8(name.get<std::string>());
        // The 7 is the length of "models/": "models/gemini-pro" becomes "gemini-pro", and a name
        // without the prefix stays whole.
        if (id.startsWith(u"models/"))
            id.remove(0, 7);
        return id;
    }
    const Json &id = firstPresent(item, {{"id"}, {"model"}});
    if (!id.is_string())
        return std::nullopt;
    return core::fromUtf8(id.get<std::string>());
}

bool usableId(const QString &id)
{
    // The limit 0x20 takes in the blank, so an id with a space inside is refused. Length counts
    // UTF-16 units: 240 pass, 241 do not.
    return !id.isEmpty() && id.size() <= kMaxIdUnits && !holdsControlCharacter(id, 0x20);
}

std::optional<qint64> secondsOfDate(const QString &text)
{
    const std::optional<core::DateTimeValue> date = core::DateTimeValue::parseIso8601(text);
    if (!date)
        return std::nullopt;
    // Milliseconds first, then whole seconds: the fraction goes toward zero.
    return date->microsecondsSinceEpoch() / 1000 / 1000;
}

// Whether the item is a chat model the user can still pick.
bool offered(const Json &item, const QString &id, const QString &provider, const QDateTime &now)
{
    // Only an explicit false or true drops the item; a member that is null or of another type
    // leaves it in.
    if (core::jsonMember(item, "active") == Json(false) || core::jsonMember(item, "archived") == Json(true))
        return false;
    const Json &shutdown = core::jsonMember(item, "shutdown_date");
    if (shutdown.is_string()) {
        const auto date = core::DateTimeValue::parseIso8601(core::fromUtf8(shutdown.get<std::string>()));
        // The clock's milliseconds are raised to microseconds to match the date. A shutdown at
        // exactly this moment counts as passed, and a date that cannot be parsed does not drop the
        // model.
        if (date && now.toMSecsSinceEpoch() * 1000 >= date->microsecondsSinceEpoch())
            return false;
    }
    // Gemini must name the method to be kept, so an absent list drops the item. The Mistral and
    // Together checks below work the other way: a missing flag or type lets the item through.
    if (provider == u"gemini" && !listHolds(core::jsonMember(item, "supportedGenerationMethods"), "generateContent"))
        return false;
    if (provider == u"mistral"
        && core::jsonMember(core::jsonMember(item, "capabilities"), "completion_chat") == Json(false))
        return false;
    if (provider == u"together") {
        const Json &type = core::jsonMember(item, "type");
        if (!type.is_null() && !core::isText(type, "chat"))
            return false;
    }
    const Json &outputs = firstPresent(item, {{"architecture", "output_modalities"},
                                              {"output_modalities"},
                                              {"inference_metadata", "response_modality"}});
    // An empty or absent list says nothing about the output, so only a filled one without "text"
    // drops the item.
    if (outputs.is_array() && !outputs.empty() && !listHolds(outputs, "text"))
        return false;
    // Compiled once, as it is tested for each item that gets this far. "tts-1" and
    // "text-embedding-3-small" match and are left out; "gpt-4o" does not match.
    static const core::JsRegExp nonChat(QString::fromLatin1(patterns::kCatalogNonChatModel), QStringLiteral("i"));
    return !nonChat.test(id);
}

// Tries "created" as a whole number, then as a real one, then a published or creation date, and
// ends at 0. A "created" of 0 counts as unknown and moves on to the dates. Reading through text
// lets a number written as a string work too.
Json createdOf(const Json &item)
{
    const QString text = core::jsonScalarText(core::jsonMember(item, "created")).trimmed();
    bool ok = false;
    const qint64 whole = text.toLongLong(&ok);
    if (ok && whole != 0)
        return whole;
    if (!ok) {
        const double real = text.toDouble(&ok);
        if (ok && real != 0 && std::isfinite(real))
            return real;
    }
    QString published = core::jsonText(item, "published_time");
    std::optional<qint64> seconds;
    if (!published.isEmpty()) {
        // The service writes Beijing time without an offset, a blank between date and time.
        const qsizetype blank = published.indexOf(u' ');
        if (blank >= 0)
            published[blank] = u'T';
        // "2024-05-01 08:00:00" becomes "2024-05-01T08:00:00+08:00", which is midnight UTC,
        // 1714521600. If the result cannot be parsed, created_at is not tried and the row gets 0.
        seconds = secondsOfDate(published + QStringLiteral("+08:00"));
    } else {
        seconds = secondsOfDate(core::jsonText(item, "created_at"));
    }
    return seconds.value_or(0);
}

Json rowOf(const Json &item, const QString &id)
{
    const Json &label = firstPresent(item, {{"displayName"}, {"display_name"}, {"name"}});
    const Json &context = firstPresent(item, {{"context_length"},
                                              {"context_window"},
                                              {"max_context_length"},
                                              {"inputTokenLimit"},
                                              {"max_input_tokens"},
                                              {"model_info", "max_input_tokens"}});
    // A missing label falls back to the id, and either is cut to 160 UTF-16 units. The context
    // length is passed on in the type the provider gave it, with 0 for unknown.
    return Json{{"id", core::toUtf8(id)},
                {"nativeId", core::toUtf8(id)},
                {"label", core::toUtf8(core::leftUtf16(label.is_null() ? id : core::jsonScalarText(label),
                                                       kMaxLabelUnits))},
                {"capabilities", catalogCapabilities(item)},
                {"contextLength", context.is_null() ? Json(0) : context},
                {"created", createdOf(item)}};
}

// A page number or offset of the cursor, or fallback for an empty or unreadable one.
qint64 cursorNumber(const QString &cursor, qint64 fallback)
{
    bool ok = false;
    const qint64 number = cursor.toLongLong(&ok);
    return ok ? number : fallback;
}

QString nextCursorOf(const Json &answer, const QString &provider, const QString &cursor, qsizetype itemCount)
{
    if (provider == u"gemini")
        return core::jsonScalarText(core::jsonMember(answer, "nextPageToken"));
    if (provider == u"aliyun") {
        const qint64 page = cursorNumber(cursor, 1);
        const Json &total = core::jsonMember(core::jsonMember(answer, "output"), "total");
        const double count = total.is_number() ? total.get<double>() : 0;
        // With a total of 250, page 1 covers 100 and gives "2", while page 3 covers 300 and ends
        // the list. A total that is not a number counts as 0 and ends it too.
        return count > double(page) * kAliyunPageSize ? QString::number(page + 1) : QString();
    }
    if (provider == u"openrouter") {
        // No total is read here, so a full page is taken to mean more: cursor "500" with 500 items
        // gives "1000". When the list ends exactly on a full page, one more request returns an
        // empty page, which ends it.
        return itemCount == kOpenRouterPageSize ? QString::number(cursorNumber(cursor, 0) + kOpenRouterPageSize)
                                                : QString();
    }
    if (provider == u"anthropic" && core::jsonMember(answer, "has_more") == Json(true))
        return core::jsonScalarText(core::jsonMember(answer, "last_id"));
    return {};
}

} // namespace

CatalogPage normalizeCatalog(const Json &answer, const QString &provider, const QString &cursor, const QDateTime &now)
{
    if (!answer.is_object() && !answer.is_array())
        throw core::ApiFailure(kInvalidList);
    if (answer.is_object()
        && (!core::jsonMember(answer, "error").is_null() || core::jsonMember(answer, "success") == Json(false)))
        throw core::ApiFailure(kInvalidList);

    // Points into answer rather than copying the list; answer outlives every use below.
    const Json *list = nullptr;
    if (provider == u"gemini")
        list = &core::jsonMember(answer, "models");
    else if (provider == u"aliyun")
        list = &core::jsonMember(core::jsonMember(answer, "output"), "models");
    else if (answer.is_array())
        list = &answer;
    else
        list = &core::jsonMember(answer, "data");
    // A list over the limit is refused whole, not cut short, so no models go missing unnoticed.
    if (!list->is_array() || qsizetype(list->size()) > kMaxCatalogItems)
        throw core::ApiFailure(QStringLiteral("服务商返回的模型列表格式或大小不符合要求。"));

    CatalogPage page;
    QSet<QString> seen;
    for (const Json &item : *list) {
        if (!item.is_object())
            continue;
        const std::optional<QString> id = idOf(item, provider);
        if (!id || !usableId(*id) || seen.contains(*id))
            continue;
        // The first item with an id claims it, even when it is then left out for another reason.
        seen.insert(*id);
        if (offered(item, *id, provider, now))
            page.rows.push_back(rowOf(item, *id));
    }
    // Counts the items received, not the rows kept: a page of 500 with 20 filtered out is still a
    // full page.
    page.nextCursor = nextCursorOf(answer, provider, cursor, qsizetype(list->size()));
    if (page.nextCursor.size() > kMaxCursorUnits)
        throw core::ApiFailure(QStringLiteral("服务商返回了无效的分页游标。"));
    return page;
}

Json catalogCapabilities(const Json &item)
{
    // Later sources overwrite earlier ones. For "image" the order is input modalities, then
    // "vision", then image_input.supported; for "tools" it is function_calling, then
    // supported_parameters. A key nobody mentions stays out, which keeps unknown apart from false.
    Json set = Json::object();
    const Json &inputs = firstPresent(item, {{"architecture", "input_modalities"}, {"input_modalities"}, {"inputModalities"}});
    if (inputs.is_array() && !inputs.empty())
        set["image"] = listHolds(inputs, "image");
    const Json &capabilities = core::jsonMember(item, "capabilities");
    for (const auto &[given, capability] : {std::pair{"vision", "image"}, std::pair{"completion_chat", "text"},
                                           std::pair{"function_calling", "tools"}, std::pair{"streaming", "streaming"}}) {
        const Json &value = core::jsonMember(capabilities, given);
        if (value.is_boolean())
            set[capability] = value;
    }
    const Json &imageInput = core::jsonMember(core::jsonMember(capabilities, "image_input"), "supported");
    if (imageInput.is_boolean())
        set["image"] = imageInput;
    const Json &parameters = core::jsonMember(item, "supported_parameters");
    // Unlike the modalities above, an empty array counts here: it sets "tools" to false.
    if (parameters.is_array())
        set["tools"] = listHolds(parameters, "tools");
    return set;
}

} // namespace providers
