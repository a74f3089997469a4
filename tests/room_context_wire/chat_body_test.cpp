/*
 * Pins the JSON that is sent to a chat service. Sample cases from a fixture file are turned into
 * settings and input and run through the body builder, while a fake runtime shows what the builder
 * asks for and that its result is what comes back. The last two tests check the options that
 * depend on host and model, for the chat and the messages form. Nothing here uses the network.
 */
#include "core/failures.h"
#include "core/room_settings.h"
#include "printers.h"
#include "room_context/wire/chat_body.h"
#include "room_context/wire/chat_request_runtime.h"

#include <QFile>

#include <gtest/gtest.h>

using core::Json;
using room_context::ChatBodyInput;

namespace {

// WIRE_FIXTURES has to expand to a string literal, since it is joined with "/" at compile time. A
// file that cannot be opened throws, so the cause is named instead of showing up as a parse error
// on empty text.
Json fixture(const char *name)
{
    QFile file(QStringLiteral(WIRE_FIXTURES "/") + QString::fromUtf8(name));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing fixture");
    return Json::parse(file.readAll().toStdString());
}

// Records what the builder asks and marks the body it was handed.
class FakeRuntime : public room_context::ChatRequestRuntime
{
public:
    // Capabilities for which require throws; the others pass.
    QStringList refused;
    bool streamingUnsupported = false;
    // Mutable because require is const in the interface but has to record each question.
    mutable QStringList required;

    void require(const QString &capability) const override
    {
        // Recorded before the refusal is checked, so a refused capability appears in the list as
        // well.
        required.append(capability);
        if (refused.contains(capability))
            throw core::ApiFailure(QStringLiteral("refused ") + capability, 400);
    }
    bool unsupported(const QString &capability) const override
    {
        // Streaming is the one capability this fake can report as unsupported, and it does so
        // without throwing.
        return capability == u"streaming" && streamingUnsupported;
    }
    Json apply(const Json &body) const override
    {
        Json copy = body;
        // The mark is put on a copy, so a test that finds it knows that the builder returned the
        // runtime's result and not its own body.
        copy["applied"] = true;
        return copy;
    }
};

core::RoomSettings settingsFor(const Json &c)
{
    core::RoomSettings settings;
    settings.llmUrl = core::jsonText(c, "llmUrl");
    settings.model = core::jsonText(c, "model");
    return settings;
}

ChatBodyInput inputFor(const Json &c)
{
    ChatBodyInput input;
    input.systemPrompt = core::jsonText(c, "systemPrompt");
    input.history = c.value("history", Json::array());
    input.userText = core::jsonText(c, "userText");
    input.image = core::jsonMember(c, "image");
    // A sample may leave these members out and then gets false, just as a missing history becomes
    // an empty list.
    input.jsonAnswer = c.value("jsonAnswer", false);
    input.respectRefusal = c.value("respectRefusal", false);
    return input;
}

} // namespace

// Member order and the integer/real distinction are part of the wire form, so bodies are compared
// as compact JSON text.
TEST(RoomChatBody, MatchesEveryProtocolSample)
{
    const Json cases = fixture("chat_bodies.json");
    // Without this check an empty or shortened fixture would let the loop pass while testing
    // little or nothing.
    ASSERT_GE(cases.size(), 9u);
    for (const Json &c : cases) {
        SCOPED_TRACE(c["name"].get<std::string>());
        // Uses the step before the runtime, so the comparison is free of anything a runtime would
        // change.
        const Json body = room_context::roomChatBodyBeforeRuntime(settingsFor(c), inputFor(c), true);
        EXPECT_EQ(core::jsonDump(body), core::jsonDump(c["body"]));
    }
}

TEST(RoomChatBody, AsksTheRuntimeAndReturnsWhatItApplied)
{
    // This sample has an image, which the second required capability below depends on; reordering
    // the fixture would break this test and the next.
    const Json c = fixture("chat_bodies.json")[1];
    FakeRuntime runtime;
    const Json body = room_context::roomChatBody(runtime, settingsFor(c), inputFor(c));
    EXPECT_EQ(runtime.required, (QStringList{QStringLiteral("text"), QStringLiteral("image")}));
    EXPECT_EQ(body["applied"], true);
    EXPECT_EQ(body["stream"], true);

    // The runtime is used again, so its list must be emptied or the second check would also see
    // the first call's questions.
    runtime.required.clear();
    // Missing streaming support is not an error: the body is still built, with stream set to
    // false.
    runtime.streamingUnsupported = true;
    ChatBodyInput textOnly = inputFor(c);
    textOnly.image = nullptr;
    textOnly.userText = QStringLiteral("hi");
    EXPECT_EQ(room_context::roomChatBody(runtime, settingsFor(c), textOnly)["stream"], false);
    EXPECT_EQ(runtime.required, QStringList{QStringLiteral("text")});
}

TEST(RoomChatBody, FailsBeforeBuildingAnything)
{
    const Json c = fixture("chat_bodies.json")[1];
    FakeRuntime runtime;
    runtime.refused = {QStringLiteral("image")};
    try {
        room_context::roomChatBody(runtime, settingsFor(c), inputFor(c));
        // Reached only when nothing was thrown. FAIL also leaves the test, so the speech address
        // below would then go unchecked.
        FAIL() << "an image was accepted by a runtime that refuses images";
    } catch (const core::ApiFailure &failure) {
        // Message and status are those thrown by the fake's require, so the builder must let the
        // failure through unchanged.
        EXPECT_EQ(failure.message(), QStringLiteral("refused image"));
        EXPECT_EQ(failure.statusCode(), 400);
    }

    core::RoomSettings speech = settingsFor(c);
    speech.llmUrl = QStringLiteral("https://llm.example/v1/audio/speech");
    // This runtime refuses nothing, so the failure can only come from the address.
    FakeRuntime accepting;
    try {
        room_context::roomChatBody(accepting, speech, inputFor(c));
        FAIL() << "a speech address was accepted for chat";
    } catch (const core::FormatError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("请填写Chat Completions 地址或服务 Base URL"));
    }
}

TEST(RoomChatOptions, ByHostAndModel)
{
    // Model names are matched without regard to case and version numbers are read whole: GPT-10
    // counts as 10 and gets no temperature, gpt-4.1 stays below 5 and gets 0.7, and o10 is not
    // taken for o1. For Kimi either the model name or the host is enough to give 1. The qwen3.8
    // options need both: qwen3.8-max at llm.example gets the plain 0.7. Addresses ending in
    // /responses or /messages get no options, with or without a closing slash.
    const struct { const char *endpoint; const char *model; const char *fields; } cases[] = {
        {"https://llm.example/v1/chat/completions", "gpt-4o", R"({"temperature":0.7})"},
        {"https://llm.example/v1/chat/completions", "Kimi-K2", R"({"temperature":1})"},
        {"https://api.moonshot.cn/v1/chat/completions", "anything", R"({"temperature":1})"},
        {"https://llm.example/v1/chat/completions", "o3-mini", "{}"},
        {"https://llm.example/v1/chat/completions", "o1", "{}"},
        {"https://llm.example/v1/chat/completions", "gpt-5.1", "{}"},
        {"https://llm.example/v1/chat/completions", "GPT-10", "{}"},
        {"https://llm.example/v1/chat/completions", "gpt-4.1", R"({"temperature":0.7})"},
        {"https://llm.example/v1/chat/completions", "o10", R"({"temperature":0.7})"},
        {"https://dashscope-intl.aliyuncs.com/compatible-mode/v1/chat/completions", "Qwen3.8-Flash",
         R"({"temperature":0.6,"preserve_thinking":false})"},
        {"https://dashscope-us.aliyuncs.com/compatible-mode/v1/chat/completions", "qwen3.8-max",
         R"({"temperature":0.6,"preserve_thinking":false})"},
        {"https://llm.example/v1/chat/completions", "qwen3.8-max", R"({"temperature":0.7})"},
        {"https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions", "qwen3.8-plus", R"({"temperature":0.7})"},
        {"https://llm.example/v1/responses", "gpt-4o", "{}"},
        {"https://llm.example/v1/messages/", "gpt-4o", "{}"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.endpoint) + " " + c.model);
        EXPECT_EQ(core::jsonDump(room_context::roomChatOptions(QUrl(QString::fromUtf8(c.endpoint)), QString::fromUtf8(c.model))),
                  std::string(c.fields));
    }
}

TEST(RoomMessagesOptions, MaxTokensTemperatureAndFallback)
{
    const QUrl anthropic(QStringLiteral("https://api.anthropic.com/v1/messages"));
    const QUrl other(QStringLiteral("https://llm.example/anthropic/v1/messages"));
    using room_context::MessagesOptions;
    // On api.anthropic.com max_tokens is raised to at least 16000, so 900 becomes 16000 and 20000
    // stays, and no temperature is sent. Another host gets 900 as given, plus temperature 1 unless
    // the options name a value; an explicit nullopt removes the member, which differs from leaving
    // the option unset. The fallbacks member needs both that host and claude-opus-5, and
    // respectRefusal turns it off.
    const struct { QUrl endpoint; const char *model; MessagesOptions options; const char *fields; } cases[] = {
        {anthropic, "claude-sonnet-4-6", {.maxTokens = 900}, R"({"max_tokens":16000})"},
        {anthropic, "claude-sonnet-4-6", {.maxTokens = 20000}, R"({"max_tokens":20000})"},
        {other, "claude-sonnet-4-6", {.maxTokens = 900}, R"({"max_tokens":900,"temperature":1})"},
        {other, "m", {.temperature = Json(0.3)}, R"({"temperature":0.3})"},
        {other, "m", {.temperature = std::nullopt}, "{}"},
        {anthropic, "claude-opus-5", {}, R"({"fallbacks":"default"})"},
        {anthropic, "claude-opus-5", {.respectRefusal = true}, "{}"},
        {other, "claude-opus-5", {}, R"({"temperature":1})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fields);
        // Compared as text, so a temperature written as 1.0 instead of 1 would fail.
        EXPECT_EQ(core::jsonDump(room_context::roomMessagesOptions(c.endpoint, QString::fromUtf8(c.model), c.options)),
                  std::string(c.fields));
    }
}
