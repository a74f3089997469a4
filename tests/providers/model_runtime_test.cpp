/*
 * Checks how stored model settings become the parameters, capabilities and request body for one
 * endpoint and model. A settings object built by runtimeSettings() goes into ModelRuntime, which
 * derives a provider key from the address and a model key by adding "#" and the model name; those
 * keys select the entries of the stored configuration. Values and mappings then resolve in layers,
 * model over provider over built-in, and apply() writes them into a body. The last test runs the
 * same path through roomChatBody(). Results are mostly compared as dumped text, so member order
 * and number form count as well as content.
 */
#include "core/failures.h"
#include "providers/model_runtime.h"
#include "providers/room_chat_body.h"
#include "printers.h"
#include "stream_helpers.h"

#include <gtest/gtest.h>

using namespace stream_helpers;
using core::Json;
using providers::ModelRuntime;

namespace {

// A null config leaves the runtimeConfig option out altogether, which is how the tests ask for
// built-in behaviour.
core::RoomSettings runtimeSettings(const char *llmUrl, const char *model, const Json &runtimeConfig = nullptr)
{
    core::RoomSettings settings;
    settings.llmUrl = QString::fromUtf8(llmUrl);
    settings.model = QString::fromUtf8(model);
    Json options = Json::object();
    if (!runtimeConfig.is_null())
        options["runtimeConfig"] = runtimeConfig;
    settings.setOptions(options);
    return settings;
}

// The message of the ApiFailure the call throws (checking its status 400), or "".
template<typename Call>
std::string refusal(Call call)
{
    try {
        // Other exception types are not caught here, so they escape to the test framework instead
        // of being mistaken for a refusal.
        call();
    } catch (const core::ApiFailure &failure) {
        // A non-fatal check: a wrong status is reported and the message is still returned for
        // comparison.
        EXPECT_EQ(failure.statusCode(), 400);
        return failure.message().toStdString();
    }
    return {};
}

Json entry(const char *json)
{
    return Json::parse(json);
}

// The first is what a user enters, the second the full endpoint derived from it. Stored entries
// are looked up by the second, so a config keyed by the short address would not match.
const char *kRuntimeOpenAiUrl = "https://llm.example/v1";
const char *kOpenAiKey = "https://llm.example/v1/chat/completions";

} // namespace

TEST(NormalizeModelRuntime, ValidatesTheStoredDocument)
{
    // Puts the given parameters and mappings under a single provider "p", so that a row can vary
    // one field of an otherwise valid document.
    auto providers = [](const Json &parameters, const Json &mappings = Json::object()) {
        return Json{{"providers", Json{{"p", Json{{"parameters", parameters}, {"mappings", mappings}}}}}};
    };
    // An empty failure means the document is accepted. The rows sit on both sides of the limits: a
    // key of 640 characters passes and 641 fails, a space is allowed and a tab is not, temperature
    // takes 2 but not 2.01, topP takes 0.001 but not 0, and the token limit takes 131072 but not
    // 131073. A whole number written as 1024.0 passes, while 1024.5 does not. Empty text and null
    // count as not set, so they are no error. A malformed model entry is refused, but a malformed
    // declaration is tolerated.
    const struct { Json document; std::string failure; } cases[] = {
        {nullptr, ""},
        {Json::object(), ""},
        {Json{{"version", 1.0}}, ""},
        {Json{{"version", 2}}, "模型配置版本无效"},
        {Json("text"), "模型配置版本无效"},
        {Json{{"models", Json::array()}}, "模型配置条目过多或格式无效"},
        {Json{{"models", Json{{"a b", Json::object()}}}}, ""},
        {Json{{"models", Json{{std::string(641, 'm'), Json::object()}}}}, "模型配置标识无效"},
        {Json{{"models", Json{{std::string(640, 'm'), Json::object()}}}}, ""},
        {Json{{"models", Json{{"a\tb", Json::object()}}}}, "模型配置标识无效"},
        {Json{{"models", Json{{"__proto__", Json::object()}}}}, "模型配置标识无效"},
        {Json{{"models", Json{{"", Json::object()}}}}, "模型配置标识无效"},
        {Json{{"models", Json{{"m", "x"}}}}, "模型配置格式无效"},
        {Json{{"declarations", Json{{"m", "x"}}}}, ""},
        {providers(Json{{"temperature", 0}, {"topP", 1}, {"maxOutputTokens", 16}}), ""},
        {providers(Json{{"temperature", 2}, {"topP", 0.001}, {"maxOutputTokens", 131'072}}), ""},
        {providers(Json{{"temperature", 2.01}}), "温度的值无效"},
        {providers(Json{{"temperature", "0.5"}}), "温度的值无效"},
        {providers(Json{{"topP", 0}}), "Top P的值无效"},
        {providers(Json{{"maxOutputTokens", 131'073}}), "最大输出 Token的值无效"},
        {providers(Json{{"maxOutputTokens", 1024.5}}), "最大输出 Token的值无效"},
        {providers(Json{{"maxOutputTokens", 1024.0}}), ""},
        {providers(Json{{"reasoningEffort", "max"}}), "推理强度的值无效"},
        {providers(Json{{"reasoningEnabled", "true"}}), "思考模式的值无效"},
        {providers(Json{{"temperature", ""}, {"topP", nullptr}}), ""},
        {providers(Json::object(), Json{{"temperature", "options.temperature"}, {"topP", "omit"}, {"maxOutputTokens", "inherit"}}), ""},
        {providers(Json::object(), Json{{"temperature", "top_p"}}), "温度的映射字段无效"},
        {providers(Json::object(), Json{{"reasoningEnabled", 1}}), "思考模式的映射字段无效"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.document.dump());
        // The normalized result is dropped on purpose; this table is about refusals, and the next
        // test checks the content.
        EXPECT_EQ(refusal([&] { providers::normalizeModelRuntime(c.document); }), c.failure);
    }

    // Keys p0 to p64 make 65 entries, one too many. Erasing p64 leaves 64, which pass, so the
    // count is the cause of the refusal and not the empty entries.
    Json many = Json{{"providers", Json::object()}};
    for (int i = 0; i < 65; ++i)
        many["providers"]["p" + std::to_string(i)] = Json::object();
    EXPECT_EQ(refusal([&] { providers::normalizeModelRuntime(many); }), "模型配置条目过多或格式无效");
    many["providers"].erase("p64");
    EXPECT_EQ(refusal([&] { providers::normalizeModelRuntime(many); }), "");
}

TEST(NormalizeModelRuntime, KeepsOnlyWhatItUnderstands)
{
    // Each unwanted member stands for one way of being dropped: unknown names such as "seed" and
    // "note", a capability given as text instead of a boolean, an empty value, and the mapping
    // "inherit", which says the same as having no mapping.
    const Json normalized = providers::normalizeModelRuntime(entry(R"({
        "extra": 1,
        "declarations": {"m": {"image": false, "tools": "yes", "audio": true}},
        "models": {"m": {"parameters": {"temperature": 0.5, "seed": 4, "topP": ""},
                         "mappings": {"temperature": "inherit", "topP": "omit"},
                         "capabilities": {"streaming": false}, "note": "x"}}
    })"));
    // The version and the empty providers object are filled in although the input has neither, so
    // later readers find these sections present.
    EXPECT_EQ(normalized.dump(), entry(R"({"version":1,"providers":{},
        "models":{"m":{"parameters":{"temperature":0.5},"mappings":{"topP":"omit"},"capabilities":{"streaming":false}}},
        "declarations":{"m":{"image":false}}})").dump());
}

TEST(ModelRuntime, KeysAndDefaultMappings)
{
    // The default port, the trailing slash and the spaces around the model name must all
    // disappear, or the same endpoint and model would end up under several keys.
    const ModelRuntime runtime(runtimeSettings("https://llm.example:443/v1/", " gpt-4o "));
    EXPECT_EQ(runtime.providerKey(), QString::fromUtf8(kOpenAiKey));
    EXPECT_EQ(runtime.modelKey(), QString::fromUtf8(kOpenAiKey) + QStringLiteral("#gpt-4o"));
    // A bare local address gets the Ollama chat path, so the key also tells the protocols apart.
    EXPECT_EQ(ModelRuntime(runtimeSettings("http://localhost:11434", "m")).providerKey(), QStringLiteral("http://localhost:11434/api/chat"));

    // Defaults depend on protocol, host and model name together. The vendor prefix in
    // "openai/gpt-5-mini" and the capital in "O3" do not hide a reasoning model, which loses
    // temperature and topP and uses max_completion_tokens. Another host with an /anthropic path
    // keeps the sampling fields that Anthropic's own host omits, and gets no effort field even for
    // claude-opus-5. Among the two Claude models on the official host, only claude-opus-4-6 gets
    // one.
    const struct { const char *llmUrl; const char *model; const char *defaults; } cases[] = {
        {kRuntimeOpenAiUrl, "gpt-4o",
         R"({"temperature":"temperature","topP":"top_p","maxOutputTokens":"max_tokens","reasoningEffort":"reasoning_effort","reasoningEnabled":"omit"})"},
        {kRuntimeOpenAiUrl, "openai/gpt-5-mini",
         R"({"temperature":"omit","topP":"omit","maxOutputTokens":"max_completion_tokens","reasoningEffort":"reasoning_effort","reasoningEnabled":"omit"})"},
        {kRuntimeOpenAiUrl, "O3",
         R"({"temperature":"omit","topP":"omit","maxOutputTokens":"max_completion_tokens","reasoningEffort":"reasoning_effort","reasoningEnabled":"omit"})"},
        {"https://dashscope.aliyuncs.com/compatible-mode/v1", "gpt-4.1",
         R"({"temperature":"temperature","topP":"top_p","maxOutputTokens":"max_tokens","reasoningEffort":"reasoning_effort","reasoningEnabled":"enable_thinking"})"},
        {"https://llm.example/v1/responses", "gpt-5",
         R"({"temperature":"omit","topP":"omit","maxOutputTokens":"max_output_tokens","reasoningEffort":"reasoning.effort","reasoningEnabled":"omit"})"},
        {"https://api.anthropic.com", "claude-opus-4-6",
         R"({"temperature":"omit","topP":"omit","maxOutputTokens":"max_tokens","reasoningEffort":"output_config.effort","reasoningEnabled":"omit"})"},
        {"https://api.anthropic.com", "claude-sonnet-4-5",
         R"({"temperature":"omit","topP":"omit","maxOutputTokens":"max_tokens","reasoningEffort":"omit","reasoningEnabled":"omit"})"},
        {"https://llm.example/anthropic", "claude-opus-5",
         R"({"temperature":"temperature","topP":"top_p","maxOutputTokens":"max_tokens","reasoningEffort":"omit","reasoningEnabled":"omit"})"},
        {"http://localhost:11434", "qwen3",
         R"({"temperature":"options.temperature","topP":"options.top_p","maxOutputTokens":"options.num_predict","reasoningEffort":"omit","reasoningEnabled":"think"})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.llmUrl) + " " + c.model);
        EXPECT_EQ(ModelRuntime(runtimeSettings(c.llmUrl, c.model)).defaultMappings().dump(), entry(c.defaults).dump());
    }
}

TEST(ModelRuntime, AllowedMappingsPerProtocol)
{
    // What may be chosen is wider than what is chosen by default: enable_thinking is allowed on a
    // plain OpenAI-style host although its default there is "omit". An unknown parameter is no
    // error and still offers "inherit" and "omit". The order of the list is checked too.
    const struct { const char *llmUrl; const char *parameter; QStringList allowed; } cases[] = {
        {kRuntimeOpenAiUrl, "maxOutputTokens", {"inherit", "omit", "max_tokens", "max_completion_tokens"}},
        {kRuntimeOpenAiUrl, "reasoningEnabled", {"inherit", "omit", "enable_thinking"}},
        {"https://llm.example/v1/responses", "reasoningEffort", {"inherit", "omit", "reasoning.effort"}},
        {"https://llm.example/v1/responses", "reasoningEnabled", {"inherit", "omit"}},
        {"https://api.anthropic.com", "reasoningEffort", {"inherit", "omit", "output_config.effort"}},
        {"http://localhost:11434", "temperature", {"inherit", "omit", "options.temperature"}},
        {"http://localhost:11434", "reasoningEffort", {"inherit", "omit"}},
        {"http://localhost:11434", "unknown", {"inherit", "omit"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.llmUrl) + " " + c.parameter);
        EXPECT_EQ(ModelRuntime(runtimeSettings(c.llmUrl, "m")).allowedMappings(QString::fromUtf8(c.parameter)), c.allowed);
    }
}

TEST(ModelRuntime, ResolvesLayersAndRefusesMappingsTheProtocolCannotTake)
{
    // The model key is the provider key, "#" and the model name, the same form that modelKey()
    // returns.
    const std::string model = std::string(kOpenAiKey) + "#gpt-4o";
    // The two layers overlap on purpose: both set temperature, while topP has its value in one
    // layer and its mapping in the other.
    const Json config = {
        {"providers", {{kOpenAiKey, entry(R"({"parameters":{"temperature":0.3,"topP":0.5},"mappings":{"maxOutputTokens":"max_completion_tokens"}})")}}},
        {"models", {{model, entry(R"({"parameters":{"temperature":0.9},"mappings":{"topP":"omit"}})")}}},
    };
    const Json resolved = ModelRuntime(runtimeSettings(kRuntimeOpenAiUrl, "gpt-4o", config)).resolveParameters();
    // Value and mapping are resolved separately, each with its own source. Temperature takes 0.9
    // from the model over the provider's 0.3; topP keeps the provider's 0.5 although the model's
    // mapping omits it from the request. A parameter that no layer sets has no "value" member, and
    // its valueSource reads "builtin".
    EXPECT_EQ(resolved.dump(), entry(R"({
        "temperature":{"field":"temperature","value":0.9,"valueSource":"model","mappingSource":"builtin"},
        "topP":{"field":"omit","value":0.5,"valueSource":"provider","mappingSource":"model"},
        "maxOutputTokens":{"field":"max_completion_tokens","valueSource":"builtin","mappingSource":"provider"},
        "reasoningEffort":{"field":"reasoning_effort","valueSource":"builtin","mappingSource":"builtin"},
        "reasoningEnabled":{"field":"omit","valueSource":"builtin","mappingSource":"builtin"}})").dump());

    // The key must carry the full /v1/messages path even though the settings hold just the host.
    // Omitting a parameter is a legal mapping in general; this protocol makes an exception for the
    // token limit.
    const Json omitMaxTokens = {{"models", {{"https://api.anthropic.com/v1/messages#claude-opus-5", entry(R"({"mappings":{"maxOutputTokens":"omit"}})")}}}};
    EXPECT_EQ(refusal([&] { ModelRuntime(runtimeSettings("https://api.anthropic.com", "claude-opus-5", omitMaxTokens)).resolveParameters(); }),
              "Messages 协议必须发送最大输出 Token");
    // Normalizing sees the document without an endpoint, so it cannot judge whether a field suits
    // the protocol. That check comes when the mappings are resolved, here by way of apply().
    const Json ollamaField = {{"providers", {{kOpenAiKey, entry(R"({"mappings":{"maxOutputTokens":"options.num_predict"}})")}}}};
    EXPECT_EQ(refusal([&] { ModelRuntime(runtimeSettings(kRuntimeOpenAiUrl, "gpt-4o", ollamaField)).apply(Json::object()); }),
              "最大输出 Token的映射不适用于当前协议");
}

TEST(ModelRuntime, ApplyMovesValuesToTheirFields)
{
    // apply() picks up a value wherever the builder left it, takes it out and writes it at its
    // mapped field. In the first row max_tokens 100 returns as max_completion_tokens, while
    // temperature and top_p go because they map to "omit". A moved value lands after the members
    // that stay, even if its field name is unchanged, which is why max_tokens follows messages in
    // the Anthropic rows. In the last row "reasoning" is text, so it is kept, whereas the effort
    // inside output_config is removed and leaves an empty object.
    const struct { const char *name; const char *llmUrl; const char *model; Json config; const char *body; const char *expected; } cases[] = {
        {"a reasoning model drops sampling and renames the token limit", kRuntimeOpenAiUrl, "openai/gpt-5-mini", nullptr,
         R"({"model":"m","stream":true,"temperature":0.7,"top_p":0.9,"max_tokens":100,"messages":[]})",
         R"({"model":"m","stream":true,"messages":[],"max_completion_tokens":100})"},
        {"an ollama body without overrides is unchanged", "http://localhost:11434", "qwen3", nullptr,
         R"({"model":"m","stream":true,"options":{"temperature":0.4},"messages":[]})",
         R"({"model":"m","stream":true,"options":{"temperature":0.4},"messages":[]})"},
        {"a configured value replaces the builder's and keeps its kind", kRuntimeOpenAiUrl, "gpt-4o",
         {{"providers", {{kOpenAiKey, entry(R"({"parameters":{"temperature":1,"maxOutputTokens":2048}})")}}}},
         R"({"model":"m","temperature":0.7,"messages":[]})",
         R"({"model":"m","messages":[],"temperature":1,"max_tokens":2048})"},
        {"effort goes into an existing reasoning object", "https://llm.example/v1/responses", "gpt-5",
         {{"providers", {{"https://llm.example/v1/responses", entry(R"({"parameters":{"reasoningEffort":"high"}})")}}}},
         R"({"model":"m","reasoning":{"summary":"auto"},"input":[]})",
         R"({"model":"m","reasoning":{"summary":"auto","effort":"high"},"input":[]})"},
        {"effort creates the reasoning object", "https://llm.example/v1/responses", "gpt-5",
         {{"providers", {{"https://llm.example/v1/responses", entry(R"({"parameters":{"reasoningEffort":"low"}})")}}}},
         R"({"model":"m","input":[]})", R"({"model":"m","input":[],"reasoning":{"effort":"low"}})"},
        {"Anthropic's host leaves sampling out unless a layer maps it", "https://api.anthropic.com", "claude-opus-5",
         {{"providers", {{"https://api.anthropic.com/v1/messages", entry(R"({"parameters":{"temperature":0.5,"topP":0.8}})")}}}},
         R"({"model":"m","max_tokens":16384,"messages":[]})", R"({"model":"m","messages":[],"max_tokens":16384})"},
        {"...and sends them when mapped", "https://api.anthropic.com", "claude-opus-5",
         {{"providers", {{"https://api.anthropic.com/v1/messages",
                          entry(R"({"parameters":{"temperature":0.5,"topP":0.8},"mappings":{"temperature":"temperature","topP":"top_p"}})")}}}},
         R"({"model":"m","max_tokens":16384,"messages":[]})",
         R"({"model":"m","messages":[],"temperature":0.5,"top_p":0.8,"max_tokens":16384})"},
        {"a value at a foreign field moves; an object may be left empty", "http://localhost:11434", "qwen3", nullptr,
         R"({"model":"m","temperature":0.2,"options":{"num_predict":64},"enable_thinking":false})",
         R"({"model":"m","options":{"temperature":0.2,"num_predict":64},"think":false})"},
        {"a path through a member that is not an object reads nothing", "http://localhost:11434", "qwen3", nullptr,
         R"({"model":"m","reasoning":"x","output_config":{"effort":"high"}})",
         R"({"model":"m","reasoning":"x","output_config":{}})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Json body = entry(c.body);
        // A copy to compare with afterwards: apply() must return a new body and leave its argument
        // as it was.
        const Json before = body;
        // Compared as text because a configured 1 has to stay 1 and not turn into 1.0, and because
        // the order of members is part of the expectation.
        EXPECT_EQ(ModelRuntime(runtimeSettings(c.llmUrl, c.model, c.config)).apply(body).dump(), entry(c.expected).dump());
        EXPECT_EQ(body, before);
    }
}

TEST(ModelRuntime, CapabilitiesFromManualDeclaredAndBuiltInValues)
{
    const std::string key = std::string(kOpenAiKey) + "#vision-x";
    // Declarations are stored per model key and form the layer below the manual capabilities used
    // further down.
    const Json declared = {{"declarations", {{key, entry(R"({"image":false,"tools":true})")}}}};
    const ModelRuntime declaredOnly(runtimeSettings(kRuntimeOpenAiUrl, "vision-x", declared));
    // A capability counts as unsupported when its resolved value is false; true does not.
    EXPECT_TRUE(declaredOnly.unsupported(QStringLiteral("image")));
    EXPECT_FALSE(declaredOnly.unsupported(QStringLiteral("tools")));
    EXPECT_EQ(refusal([&] { declaredOnly.require(QStringLiteral("image")); }), "当前模型声明不支持图片输入，请更换模型或调整能力覆盖");
    // Nothing is known about "text" for this model, and unknown must not block a request.
    EXPECT_EQ(refusal([&] { declaredOnly.require(QStringLiteral("text")); }), "");

    Json overridden = declared;
    // The manual entry contradicts the declaration for image and adds streaming, but says nothing
    // about tools.
    overridden["models"][key] = entry(R"({"capabilities":{"image":true,"streaming":false}})");
    const Json capabilities = ModelRuntime(runtimeSettings(kRuntimeOpenAiUrl, "vision-x", overridden)).resolveCapabilities();
    // Manual wins over declared: image becomes true while "declared" still shows the false beneath
    // it. Tools falls through to the declaration, whose source is called "provider", and text has
    // no value from any layer, so it stays null with the source "unknown".
    EXPECT_EQ(capabilities.dump(), entry(R"({
        "text":{"value":null,"source":"unknown","declared":null,"builtin":null},
        "image":{"value":true,"source":"manual","declared":false,"builtin":null},
        "tools":{"value":true,"source":"provider","declared":true,"builtin":null},
        "streaming":{"value":false,"source":"manual","declared":null,"builtin":null}})").dump());
    // A manual false refuses in the same way as a declared one.
    EXPECT_EQ(refusal([&] { ModelRuntime(runtimeSettings(kRuntimeOpenAiUrl, "vision-x", overridden)).require(QStringLiteral("streaming")); }),
              "当前模型声明不支持流式输出，请更换模型或调整能力覆盖");

    // The words stand for text, image, tools and streaming, in that order. Built-in knowledge
    // needs both the host and the model to match: gpt-4o is known on the official host and unknown
    // on another. The dated GPT-4o name matches in spite of its capitals, "gpt-4o-audio" does not
    // match by its beginning, and the Claude name is sensitive to case. The MiniMax row knows a
    // single fact, that images are unsupported, and just on the /anthropic path.
    const struct { const char *llmUrl; const char *model; const char *values; } builtins[] = {
        {"https://api.openai.com/v1", "GPT-4o-2024-08-06", "true true true true"},
        {"https://api.openai.com/v1", "gpt-4o-mini", "true true true true"},
        {"https://api.openai.com/v1", "gpt-4o-audio", "null null null null"},
        {"https://llm.example/v1", "gpt-4o", "null null null null"},
        {"https://api.anthropic.com", "claude-haiku-4-5", "true true true true"},
        {"https://api.anthropic.com", "Claude-haiku-4-5", "null null null null"},
        {"https://api.minimaxi.com/anthropic", "MiniMax-M2", "null false null null"},
        {"https://api.minimaxi.com/v1", "MiniMax-M2", "null null null null"},
    };
    for (const auto &c : builtins) {
        SCOPED_TRACE(std::string(c.llmUrl) + " " + c.model);
        const Json resolved = ModelRuntime(runtimeSettings(c.llmUrl, c.model)).resolveCapabilities();
        QStringList values;
        // "builtin" is read instead of "value" so that the other layers play no part; null is
        // dumped as a word and stays visible in the joined text.
        for (const char *capability : {"text", "image", "tools", "streaming"})
            values.append(core::fromUtf8(resolved[capability]["builtin"].dump()));
        EXPECT_EQ(values.join(u' '), QString::fromUtf8(c.values));
    }
}

TEST(ModelRuntime, TransportCarriesOnlyThisEndpointAndModel)
{
    const std::string model = std::string(kOpenAiKey) + "#m";
    // Entries for another endpoint are mixed in, one of them for a model of the same name "m", to
    // show that the full key decides and not the model name alone.
    const Json config = {
        {"providers", {{kOpenAiKey, entry(R"({"parameters":{"topP":0.5}})")}, {"https://other.example/v1/chat/completions", Json::object()}}},
        {"models", {{"https://other.example/v1/chat/completions#m", Json::object()}}},
        {"declarations", {{model, entry(R"({"tools":false})")}}},
    };
    // The foreign entries are gone. The provider entry comes back with empty mappings and
    // capabilities added, whereas the declaration keeps just its one member.
    const Json expected = {
        {"version", 1},
        {"providers", {{kOpenAiKey, entry(R"({"parameters":{"topP":0.5},"mappings":{},"capabilities":{}})")}}},
        {"models", Json::object()},
        {"declarations", {{model, entry(R"({"tools":false})")}}},
    };
    EXPECT_EQ(ModelRuntime(runtimeSettings(kRuntimeOpenAiUrl, "m", config)).transport().dump(), expected.dump());
    // Without any configuration the transport is still a complete document with a version and
    // empty sections.
    EXPECT_EQ(ModelRuntime(runtimeSettings(kRuntimeOpenAiUrl, "m")).transport().dump(),
              R"({"version":1,"providers":{},"models":{},"declarations":{}})");
}

TEST(ModelRuntime, AnUnusableAddressFailsOnlyWhereTheEndpointIsNeeded)
{
    // Plain http to a remote host is refused, but building the runtime does not fail yet; the
    // address is examined once a call needs the endpoint.
    const ModelRuntime runtime(runtimeSettings("http://remote.example/v1", "m"));
    EXPECT_THROW(runtime.protocol(), core::FormatError);
    // Even "text", which no declaration forbids, fails here, because the capabilities cannot be
    // looked up without the endpoint.
    EXPECT_THROW(runtime.require(QStringLiteral("text")), core::FormatError);
    // A malformed configuration is different: it fails in the constructor, and as an ApiFailure
    // instead of a FormatError.
    EXPECT_THROW(ModelRuntime(runtimeSettings(kRuntimeOpenAiUrl, "m", Json("broken"))), core::ApiFailure);
}

TEST(RoomChatBodyWithRuntime, TheSettingsOwnRuntimeShapesTheBody)
{
    room_context::ChatBodyInput input;
    input.systemPrompt = QStringLiteral("S");
    input.userText = QStringLiteral("hi");
    // No runtime is passed in, so the body has to be shaped from the settings alone. For this
    // reasoning model that means no temperature member.
    EXPECT_EQ(providers::roomChatBody(runtimeSettings(kRuntimeOpenAiUrl, "gpt-5-mini"), input).dump(),
              R"({"model":"gpt-5-mini","stream":true,"messages":[{"role":"system","content":"S"},{"role":"user","content":"hi"}]})");

    const std::string key = std::string(kOpenAiKey) + "#plain";
    // Streaming and image are both declared false, but they act differently: the first changes the
    // body, the second matters when there is an image to send.
    const Json noStream = {{"declarations", {{key, entry(R"({"streaming":false,"image":false})")}}}};
    // A missing streaming capability turns "stream" to false instead of refusing the request. For
    // this ordinary model the temperature stays, placed after the messages as apply() leaves it.
    EXPECT_EQ(providers::roomChatBody(runtimeSettings(kRuntimeOpenAiUrl, "plain", noStream), input).dump(),
              R"({"model":"plain","stream":false,"messages":[{"role":"system","content":"S"},{"role":"user","content":"hi"}],"temperature":0.7})");

    // The same settings and text as before; the image alone turns the accepted request into a
    // refused one.
    input.image = Json{{"type", "image/png"}, {"dataUrl", "data:image/png;base64,AA=="}};
    EXPECT_EQ(refusal([&] { providers::roomChatBody(runtimeSettings(kRuntimeOpenAiUrl, "plain", noStream), input); }),
              "当前模型声明不支持图片输入，请更换模型或调整能力覆盖");
}
