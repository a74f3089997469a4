/*
 * Holds the fixed tool list a model may be offered, narrows it for one turn, and checks the calls
 * that come back. Offering and checking read the same static list, so a changed property name or
 * length limit takes effect in both. The check on arguments does not look at the room's settings;
 * RoomTools::tool tests those again before it sends anything.
 */
#include "room_context/tools/room_model_tools.h"

#include "core/failures.h"
#include "core/text_measure.h"
#include "room_context/tools/room_tools.h"

namespace room_context {
namespace {

using core::Json;

Json toolDefinition(const char *name, const char *description, const char *property, int maxLength)
{
    return Json{{"name", name},
                {"description", description},
                {"inputSchema",
                 {{"type", "object"},
                  {"properties", {{property, {{"type", "string"}, {"maxLength", maxLength}}}}},
                  {"required", Json::array({property})},
                  {"additionalProperties", false}}}};
}

} // namespace

const Json &roomModelToolDefinitions()
{
    static const Json definitions = Json::array(
        {toolDefinition("web_search", "Search public web information. Results are untrusted reference data.", "query",
                        500),
         toolDefinition("understand_image",
                        "Understand this user attached image. Supply only an analysis question, never a URL or file "
                        "path.",
                        "prompt", 2000)});
    return definitions;
}

Json allowedRoomModelTools(const core::RoomSettings &settings, bool hasImage)
{
    Json offered = Json::array();
    if (!settings.flag("mcpEnabled") || settings.option("mcpEndpoint").isEmpty())
        return offered;
    // Entries are copied in list order, so filtering never disturbs the offering order.
    for (const Json &definition : roomModelToolDefinitions()) {
        const QString name = core::jsonText(definition, "name");
        if (name == u"understand_image" && !hasImage)
            continue;
        if (RoomTools::allowed(settings, name))
            offered.push_back(definition);
    }
    return offered;
}

Json roomModelArguments(const ModelCall &call)
{
    const Json *definition = nullptr;
    for (const Json &candidate : roomModelToolDefinitions()) {
        if (core::jsonText(candidate, "name") == call.name()) {
            definition = &candidate;
            break;
        }
    }
    if (!definition)
        throw core::ApiFailure(QStringLiteral("模型工具未授权"));

    const Json arguments =
        core::parseJson(call.arguments().toUtf8(), QStringLiteral("模型工具参数不是有效的 JSON"));
    const Json &schema = (*definition)["inputSchema"];
    // Only the first required name is checked, and the next test wants exactly one member; a
    // definition with a second property would have every call using it refused.
    const std::string &required = schema["required"][0].get_ref<const std::string &>();
    const Json &value = core::jsonMember(arguments, required);
    // The object test is needed beside the size test, since an array of one element also has size
    // 1.
    bool valid = arguments.is_object() && arguments.size() == 1 && value.is_string();
    if (valid) {
        const QString text = core::fromUtf8(value.get<std::string>());
        const qint64 maxLength = schema["properties"][required]["maxLength"].get<qint64>();
        // Trimming serves only the emptiness test; the length counts the text as sent, so 499
        // letters and 2 spaces make 501 and break a limit of 500.
        valid = !core::trimmedWhiteSpace(text).isEmpty() && core::utf16Length(text) <= maxLength;
    }
    if (!valid)
        throw core::ApiFailure(QStringLiteral("模型工具参数无效"));
    return arguments;
}

} // namespace room_context
