/*
 * Turns the stored per-provider and per-model settings into request fields and capability answers
 * for one endpoint and model. The constructor normalizes the configuration, so later lookups meet
 * only checked entries. The endpoint decides the protocol and the keys under which entries are
 * found; resolveParameters then picks a value and a field for each parameter, from the model entry
 * first, the provider entry next and the built-in defaults last, and apply rewrites a request body
 * by that result. Capabilities are resolved in a similar way from manual, declared and built-in
 * answers. Settings that break the rules end in a failure with status 400.
 */
#include "providers/model_runtime.h"

#include "core/failures.h"
#include "core/js_regex.h"
#include "core/text_measure.h"
#include "room_context/wire/chat_endpoint.h"
#include "room_context/wire/provider_hosts.h"

#include <array>
#include <cmath>
#include <optional>

namespace providers {
namespace {

using core::Json;

// One setting and the request fields that can carry it in the different protocols. A dotted field
// names a member of a nested object: "options.top_p" is top_p inside options. The order of
// candidates counts, because apply inherits from the first one that is set in the body.
struct Parameter
{
    const char *name;
    const char *label;
    std::vector<const char *> candidates;
};

// The names are also spelled out in acceptsValue and defaultMappings, so a new row needs a rule in
// both: without one its value is taken for a boolean, and resolveParameters has no default mapping
// to fall back on.
const std::array<Parameter, 5> &parameters()
{
    static const std::array<Parameter, 5> table = {{
        {"temperature", "温度", {"temperature", "options.temperature"}},
        {"topP", "Top P", {"top_p", "options.top_p"}},
        {"maxOutputTokens", "最大输出 Token", {"max_tokens", "max_completion_tokens", "max_output_tokens", "options.num_predict"}},
        {"reasoningEffort", "推理强度", {"reasoning_effort", "reasoning.effort", "output_config.effort"}},
        {"reasoningEnabled", "思考模式", {"think", "enable_thinking"}},
    }};
    return table;
}

constexpr int kMaxSectionMembers = 64;
// Counted in UTF-16 units, as QString::size does, not in bytes of the UTF-8 key.
constexpr int kMaxMemberNameUnits = 640;

[[noreturn]] void refuse(const QString &message)
{
    throw core::ApiFailure(message, 400);
}

QString label(const Parameter &parameter)
{
    return QString::fromUtf8(parameter.label);
}

// The type is tested first because get<double> throws on a value that is not a number.
bool finiteNumber(const Json &value)
{
    return value.is_number() && std::isfinite(value.get<double>());
}

// Ranges include both ends, so temperature 0 passes while topP 0 is refused. The name picks the
// rule, and the last return serves reasoningEnabled, the one parameter without a branch of its
// own.
bool acceptsValue(const Parameter &parameter, const Json &value)
{
    const std::string_view name = parameter.name;
    if (name == "temperature")
        return finiteNumber(value) && value.get<double>() >= 0 && value.get<double>() <= 2;
    if (name == "topP")
        return finiteNumber(value) && value.get<double>() >= 0.001 && value.get<double>() <= 1;
    if (name == "maxOutputTokens") {
        if (!finiteNumber(value))
            return false;
        const double tokens = value.get<double>();
        // Compared by value, not by JSON type: 4096.0 is a whole number and passes, 4096.5 differs
        // from its floor of 4096 and fails.
        return tokens == std::floor(tokens) && tokens >= 16 && tokens <= 131'072;
    }
    if (name == "reasoningEffort")
        return value.is_string() && (value == "low" || value == "medium" || value == "high");
    return value.is_boolean();
}

// Accepts a field of any protocol, since the configuration is checked without knowing the
// endpoint. Whether the field suits the protocol in use is decided later, in resolveParameters.
bool isCandidate(const Parameter &parameter, const std::string &field)
{
    for (const char *candidate : parameter.candidates) {
        if (field == candidate)
            return true;
    }
    return false;
}

bool validMemberName(const std::string &utf8)
{
    const QString name = core::fromUtf8(utf8);
    if (name.isEmpty() || name.size() > kMaxMemberNameUnits)
        return false;
    for (const QChar c : name) {
        if (c.unicode() < 0x20)
            return false;
    }
    // These names reach the prototype chain when used as keys of a JavaScript object, so they are
    // refused as configuration keys.
    return name != u"__proto__" && name != u"constructor" && name != u"prototype";
}

// Keeps the known capabilities that are given as booleans and silently drops the rest, unlike
// overrideEntry, which refuses a bad parameter. A dropped capability counts as not stated, so a
// lower source can still answer for it.
Json capabilitySet(const Json &value)
{
    Json set = Json::object();
    for (const ModelCapability &capability : kModelCapabilities) {
        const Json &member = core::jsonMember(value, capability.name);
        if (member.is_boolean())
            set[capability.name] = member;
    }
    return set;
}

// Rebuilds one provider or model entry from the known parameters alone, so unknown members do not
// survive. One bad value or mapping refuses the whole configuration.
Json overrideEntry(const Json &value)
{
    if (!value.is_object())
        refuse(QStringLiteral("模型配置格式无效"));
    const Json values = core::jsonMap(core::jsonMember(value, "parameters"));
    const Json mappings = core::jsonMap(core::jsonMember(value, "mappings"));
    Json keptValues = Json::object();
    Json keptMappings = Json::object();
    for (const Parameter &parameter : parameters()) {
        const Json &given = core::jsonMember(values, parameter.name);
        // Null and the empty string mean that this layer sets no value; the parameter is left out
        // so that the next layer is asked.
        if (!given.is_null() && given != "") {
            if (!acceptsValue(parameter, given))
                refuse(label(parameter) + QStringLiteral("的值无效"));
            keptValues[parameter.name] = given;
        }
        const Json &mapping = core::jsonMember(mappings, parameter.name);
        // "inherit" is stored as absence, which is how resolveParameters recognizes a layer
        // without a mapping. "omit" is kept below, because it is a decision that hides the lower
        // layers.
        if (mapping.is_null() || mapping == "" || mapping == "inherit")
            continue;
        if (mapping != "omit" && !(mapping.is_string() && isCandidate(parameter, mapping.get<std::string>())))
            refuse(label(parameter) + QStringLiteral("的映射字段无效"));
        keptMappings[parameter.name] = mapping;
    }
    return Json{{"parameters", std::move(keptValues)},
                {"mappings", std::move(keptMappings)},
                {"capabilities", capabilitySet(core::jsonMember(value, "capabilities"))}};
}

// Whether the protocol takes the request field at all.
bool protocolAccepts(const QString &protocol, std::string_view field)
{
    // Only the "options." fields count as nested here; "reasoning.effort" and
    // "output_config.effort" also have a dot but are matched by their full names.
    const bool nested = field.starts_with("options.");
    if (protocol == u"ollama")
        return nested || field == "think";
    if (protocol == u"responses")
        return field == "temperature" || field == "top_p" || field == "max_output_tokens" || field == "reasoning.effort";
    if (protocol == u"anthropic")
        return field == "temperature" || field == "top_p" || field == "max_tokens" || field == "output_config.effort";
    // Any other protocol is treated as chat completions, described by what it does not take. What
    // remains of the candidates is temperature, top_p, max_tokens, max_completion_tokens,
    // reasoning_effort and enable_thinking.
    return !nested && field != "max_output_tokens" && field != "reasoning.effort" && field != "output_config.effort"
        && field != "think";
}

// Splits at the first dot: "options.top_p" gives {"options", "top_p"} and "think" gives {"think",
// ""}. An empty second part tells the three field functions below that the field sits at the top
// level.
std::pair<std::string, std::string> splitField(const std::string &field)
{
    const auto dot = field.find('.');
    if (dot == std::string::npos)
        return {field, {}};
    return {field.substr(0, dot), field.substr(dot + 1)};
}

// The result refers into body, so a caller must copy it before removing or writing fields there.
const Json &readField(const Json &body, const std::string &field)
{
    const auto [outer, inner] = splitField(field);
    const Json &value = core::jsonMember(body, outer);
    return inner.empty() ? value : core::jsonMember(value, inner);
}

// Takes out only the inner member of a dotted field. Its neighbours stay, and so does the outer
// object, even when it ends up empty.
void removeField(Json &body, const std::string &field)
{
    const auto [outer, inner] = splitField(field);
    if (inner.empty()) {
        body.erase(outer);
        return;
    }
    auto it = body.find(outer);
    if (it != body.end() && it->is_object())
        it->erase(inner);
}

void writeField(Json &body, const std::string &field, const Json &value)
{
    const auto [outer, inner] = splitField(field);
    if (inner.empty()) {
        body[outer] = value;
        return;
    }
    // operator[] adds a null member when there is none, which then becomes an object, so a missing
    // and a null outer member are handled alike. Any other kind is an error rather than being
    // overwritten.
    Json &object = body[outer];
    if (object.is_null())
        object = Json::object();
    if (!object.is_object())
        throw core::TypeError(QStringLiteral("request member %1 must be an object").arg(core::fromUtf8(outer)));
    object[inner] = value;
}

// Looks only at the part after the last slash, so "openai/gpt-5-mini" is tested as "gpt-5-mini"
// and matches. "gpt-4o" and "gpt-4.1" do not: the version must be 5 to 9 or have two digits,
// followed by a dot, a hyphen or the end.
bool reasoningModel(const QString &model)
{
    static const core::JsRegExp pattern(QStringLiteral("^(?:o[1-9](?:-|$)|gpt-(?:[5-9]|[1-9]\\d)(?:[.-]|$))"),
                                        QStringLiteral("i"));
    return pattern.test(model.section(u'/', -1));
}

// The minimum version depends on the family: "claude-opus-4-5" matches, "claude-sonnet-4-5" does
// not and "claude-sonnet-4-6" does. Unlike reasoningModel, it is case-sensitive and does not strip
// a prefix before a slash.
bool effortCapableClaude(const QString &model)
{
    static const core::JsRegExp pattern(QStringLiteral(
        "^claude-(?:(?:fable|mythos)-|opus-(?:4-[5-9]|[5-9])|sonnet-(?:4-[6-9]|[5-9])|haiku-[5-9])"));
    return pattern.test(model);
}

} // namespace

// Builds a fresh result instead of editing the input, so it holds version 1 and the three sections
// whatever was given, and other top-level members are dropped. Null gives the empty configuration;
// a missing version is read as 1.
Json normalizeModelRuntime(const Json &value)
{
    Json result = Json{{"version", 1}, {"providers", Json::object()}, {"models", Json::object()},
                       {"declarations", Json::object()}};
    if (value.is_null())
        return result;
    const Json &version = core::jsonMember(value, "version");
    if (!value.is_object() || !(version.is_null() || (version.is_number() && version == 1)))
        refuse(QStringLiteral("模型配置版本无效"));
    for (const char *section : {"providers", "models", "declarations"}) {
        const Json &members = core::jsonMember(value, section);
        if (members.is_null())
            continue;
        if (!members.is_object() || members.size() > kMaxSectionMembers)
            refuse(QStringLiteral("模型配置条目过多或格式无效"));
        Json &normalized = result[section];
        for (auto it = members.begin(); it != members.end(); ++it) {
            if (!validMemberName(it.key()))
                refuse(QStringLiteral("模型配置标识无效"));
            // Declarations hold bare capability sets; the other two sections hold entries with
            // parameters, mappings and capabilities.
            normalized[it.key()] = std::string_view(section) == "declarations" ? capabilitySet(it.value())
                                                                                 : overrideEntry(it.value());
        }
    }
    return result;
}

// Throws when the stored configuration is invalid, so an existing object has a normalized one. The
// second initializer reads m_settings, which therefore has to be declared before m_configuration.
ModelRuntime::ModelRuntime(core::RoomSettings settings)
    : m_settings(std::move(settings))
    , m_configuration(normalizeModelRuntime(core::jsonMember(m_settings.options(), "runtimeConfig")))
{
}

QUrl ModelRuntime::endpoint() const
{
    return room_context::roomChatEndpoint(m_settings.llmUrl);
}

QString ModelRuntime::protocol() const
{
    return room_context::roomProtocol(endpoint());
}

// The key under which a provider's settings are stored. User info, query, fragment, the scheme's
// default port and one trailing slash are left out, so spellings of an endpoint that differ only
// in these share an entry. Changing this form would orphan the entries already saved under it.
QString ModelRuntime::providerKey() const
{
    const QUrl url = endpoint();
    QUrl origin = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    if (origin.port() == (origin.scheme() == u"https" ? 443 : 80))
        origin.setPort(-1);
    QString path = url.path();
    if (path.endsWith(u'/'))
        path.chop(1);
    return origin.toString(QUrl::FullyEncoded) + path;
}

// Includes the provider key, so the same model name at two endpoints has two separate entries.
QString ModelRuntime::modelKey() const
{
    return providerKey() + u'#' + core::trimmedWhiteSpace(m_settings.model);
}

Json ModelRuntime::layer(std::string_view section, const QString &key) const
{
    return core::jsonMap(core::jsonMember(core::jsonMember(m_configuration, section), core::toUtf8(key)));
}

Json ModelRuntime::provider() const
{
    return layer("providers", providerKey());
}

Json ModelRuntime::model() const
{
    return layer("models", modelKey());
}

// The built-in field for each parameter, used where neither layer gives a mapping. With the openai
// protocol, "gpt-5-mini" gets "omit" for temperature and topP, max_completion_tokens for the
// output limit and reasoning_effort for the effort.
Json ModelRuntime::defaultMappings() const
{
    const QString kind = protocol();
    const QString host = endpoint().host();
    const bool anthropicHost = host == room_context::kAnthropicApiHost;
    const bool reasoning = reasoningModel(m_settings.model);
    const bool chatLike = kind == u"openai" || kind == u"responses";

    Json mappings = Json::object();
    if (kind == u"ollama") {
        mappings["temperature"] = "options.temperature";
        mappings["topP"] = "options.top_p";
        mappings["maxOutputTokens"] = "options.num_predict";
        mappings["reasoningEffort"] = "omit";
        mappings["reasoningEnabled"] = "think";
        return mappings;
    }
    // For chat completions and Responses the model name decides; for Messages it is the host, so
    // another host that speaks that protocol still gets temperature and top_p.
    const bool omitSampling = chatLike ? reasoning : anthropicHost;
    mappings["temperature"] = omitSampling ? "omit" : "temperature";
    mappings["topP"] = omitSampling ? "omit" : "top_p";
    if (kind == u"responses")
        mappings["maxOutputTokens"] = "max_output_tokens";
    else if (kind == u"anthropic")
        mappings["maxOutputTokens"] = "max_tokens";
    else
        mappings["maxOutputTokens"] = reasoning ? "max_completion_tokens" : "max_tokens";
    if (kind == u"responses")
        mappings["reasoningEffort"] = "reasoning.effort";
    else if (kind == u"anthropic")
        mappings["reasoningEffort"] = anthropicHost && effortCapableClaude(m_settings.model) ? "output_config.effort" : "omit";
    else
        mappings["reasoningEffort"] = "reasoning_effort";
    mappings["reasoningEnabled"] = kind == u"openai" && room_context::isDashScopeHost(host) ? "enable_thinking" : "omit";
    return mappings;
}

// The choices for one parameter under the current protocol. For reasoningEffort with Responses
// they are "inherit", "omit" and "reasoning.effort"; an unknown parameter name gives just the
// first two.
QStringList ModelRuntime::allowedMappings(const QString &parameterName) const
{
    QStringList allowed = {QStringLiteral("inherit"), QStringLiteral("omit")};
    const QString kind = protocol();
    for (const Parameter &parameter : parameters()) {
        if (parameterName != QLatin1String(parameter.name))
            continue;
        for (const char *candidate : parameter.candidates) {
            if (protocolAccepts(kind, candidate))
                allowed.append(QString::fromLatin1(candidate));
        }
    }
    return allowed;
}

// Value and mapping are chosen independently, so a model entry can supply the value while the
// provider entry supplies the field.
Json ModelRuntime::resolveParameters() const
{
    // Kept in locals because the references taken in the loop point into them.
    const Json providerLayer = provider();
    const Json modelLayer = model();
    const Json defaults = defaultMappings();
    const bool messages = protocol() == u"anthropic";

    Json resolved = Json::object();
    for (const Parameter &parameter : parameters()) {
        const Json &modelValue = core::jsonMember(core::jsonMember(modelLayer, "parameters"), parameter.name);
        const Json &providerValue = core::jsonMember(core::jsonMember(providerLayer, "parameters"), parameter.name);
        const Json &modelMapping = core::jsonMember(core::jsonMember(modelLayer, "mappings"), parameter.name);
        const Json &providerMapping = core::jsonMember(core::jsonMember(providerLayer, "mappings"), parameter.name);
        const Json &mapping = !modelMapping.is_null() ? modelMapping
            : !providerMapping.is_null()              ? providerMapping
                                                      : core::jsonMember(defaults, parameter.name);
        const QString field = core::fromUtf8(mapping.get<std::string>());
        // Normalization let through candidates of every protocol, so a mapping saved earlier can
        // be wrong for the present endpoint and is refused here.
        if (!allowedMappings(QString::fromLatin1(parameter.name)).contains(field))
            refuse(label(parameter) + QStringLiteral("的映射不适用于当前协议"));
        // max_tokens is a required member of a Messages request, so leaving it out is refused
        // before anything is sent.
        if (messages && std::string_view(parameter.name) == "maxOutputTokens" && field == u"omit")
            refuse(QStringLiteral("Messages 协议必须发送最大输出 Token"));

        Json entry = Json::object();
        entry["field"] = mapping;
        // With no value in either layer the entry has no "value" member, although valueSource says
        // "builtin"; apply then keeps the value the body already carries.
        if (!modelValue.is_null())
            entry["value"] = modelValue;
        else if (!providerValue.is_null())
            entry["value"] = providerValue;
        entry["valueSource"] = !modelValue.is_null() ? "model" : !providerValue.is_null() ? "provider" : "builtin";
        entry["mappingSource"] = !modelMapping.is_null() ? "model" : !providerMapping.is_null() ? "provider" : "builtin";
        resolved[parameter.name] = std::move(entry);
    }
    return resolved;
}

// The first source that is not null wins, in the order manual, declared, built-in. The test is for
// null and not for truth, so a manual false overrides a declared true. Without any answer the
// value stays null and the source is "unknown".
Json ModelRuntime::resolveCapabilities() const
{
    static const core::JsRegExp openAiAllRound(QStringLiteral("^gpt-4o(?:-mini)?(?:-\\d{4}-\\d{2}-\\d{2})?$"),
                                               QStringLiteral("i"));
    static const core::JsRegExp claudeAllRound(QStringLiteral("^claude-(?:fable|mythos|opus|sonnet|haiku)-\\d"));

    const QString host = endpoint().host();
    Json builtin = Json::object();
    auto allTrue = [&builtin] {
        for (const ModelCapability &capability : kModelCapabilities)
            builtin[capability.name] = true;
    };
    // The built-in answers depend on the host as well as the name: the same model name behind
    // another host stays unknown unless it is declared or set by hand.
    if (host == room_context::kOpenAiApiHost && openAiAllRound.test(m_settings.model))
        allTrue();
    if (host == room_context::kAnthropicApiHost && claudeAllRound.test(m_settings.model))
        allTrue();
    if (host == room_context::kMiniMaxMainlandApiHost && protocol() == u"anthropic")
        builtin["image"] = false;

    const Json declaration = core::jsonMap(core::jsonMember(core::jsonMember(m_configuration, "declarations"), core::toUtf8(modelKey())));
    const Json entry = model();
    const Json manual = core::jsonMap(core::jsonMember(entry, "capabilities"));

    Json resolved = Json::object();
    for (const ModelCapability &capability : kModelCapabilities) {
        const Json &manualValue = core::jsonMember(manual, capability.name);
        const Json &declaredValue = core::jsonMember(declaration, capability.name);
        const Json &builtinValue = core::jsonMember(builtin, capability.name);
        Json entry = Json::object();
        entry["value"] = !manualValue.is_null() ? manualValue : !declaredValue.is_null() ? declaredValue : builtinValue;
        entry["source"] = !manualValue.is_null() ? "manual"
            : !declaredValue.is_null()           ? "provider"
            : !builtinValue.is_null()            ? "builtin"
                                                 : "unknown";
        entry["declared"] = declaredValue;
        entry["builtin"] = builtinValue;
        resolved[capability.name] = std::move(entry);
    }
    return resolved;
}

// Only a definite false counts; an unknown capability is not reported as unsupported.
bool ModelRuntime::unsupported(const QString &capability) const
{
    const Json resolved = resolveCapabilities();
    const Json &value = core::jsonMember(core::jsonMember(resolved, core::toUtf8(capability)), "value");
    return value.is_boolean() && !value.get<bool>();
}

void ModelRuntime::require(const QString &capability) const
{
    if (!unsupported(capability))
        return;
    // The loop only finds the display label for the message; refuse throws at the match.
    for (const ModelCapability &known : kModelCapabilities) {
        if (capability == QLatin1String(known.name))
            refuse(QStringLiteral("当前模型声明不支持") + QString::fromUtf8(known.label)
                   + QStringLiteral("，请更换模型或调整能力覆盖"));
    }
}

// Moves each parameter to its mapped field, with a configured value taking precedence over the one
// in the body. For "gpt-5-mini" with the openai protocol and no settings, a body with max_tokens
// 800 comes back with max_completion_tokens 800 instead.
Json ModelRuntime::apply(const Json &body) const
{
    // Json copies deeply, so nothing the caller holds changes.
    Json copy = body;
    const Json resolved = resolveParameters();
    for (const Parameter &parameter : parameters()) {
        const Json &entry = core::jsonMember(resolved, parameter.name);
        std::optional<Json> value;
        if (entry.contains("value"))
            value = core::jsonMember(entry, "value");
        for (const char *candidate : parameter.candidates) {
            const Json &inherited = readField(copy, candidate);
            if (!inherited.is_null()) {
                if (!value)
                    value = inherited;
                break;
            }
        }
        for (const char *candidate : parameter.candidates)
            removeField(copy, candidate);
        const std::string field = core::jsonMember(entry, "field").get<std::string>();
        if (field != "omit" && value)
            writeField(copy, field, *value);
    }
    return copy;
}

Json ModelRuntime::transport() const
{
    const std::string provider = core::toUtf8(providerKey());
    const std::string model = core::toUtf8(modelKey());
    Json reduced = Json{{"version", 1}, {"providers", Json::object()}, {"models", Json::object()},
                        {"declarations", Json::object()}};
    auto copyMember = [&](const char *section, const std::string &key) {
        const Json &member = core::jsonMember(core::jsonMember(m_configuration, section), key);
        if (!member.is_null())
            reduced[section][key] = member;
    };
    copyMember("providers", provider);
    copyMember("models", model);
    copyMember("declarations", model);
    return reduced;
}

} // namespace providers
