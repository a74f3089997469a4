/*
 * Checks how RoomSettings is read from stored JSON, written back, copied and asked for its options
 * and its official chat address. The secrets never travel in the JSON: read() passes them to
 * fromJson as separate arguments, and toJson() leaves them out. Missing and null members fall back
 * to defaults, while a member of the wrong type is refused with TypeError.
 */
#include "core/build_settings.h"
#include "core/failures.h"
#include "core/room_settings.h"
#include "printers.h"

#include <gtest/gtest.h>

using core::Json;
using core::RoomSettings;

namespace {

RoomSettings read(const char *json)
{
    // The arguments run API key, MCP key, speech key, which is why k3 comes before k2; swapping
    // them would still compile, since all three are strings.
    return RoomSettings::fromJson(Json::parse(json), QStringLiteral("k1"), QStringLiteral("k3"), QStringLiteral("k2"));
}

} // namespace

TEST(RoomSettings, EmptyObjectGivesDefaultsWithSecrets)
{
    const RoomSettings s = read("{}");
    RoomSettings expected;
    expected.apiKey = QStringLiteral("k1");
    expected.ttsKey = QStringLiteral("k2");
    expected.mcpKey = QStringLiteral("k3");
    EXPECT_EQ(s, expected);
    EXPECT_EQ(s.siteUrl, core::buildSettings().productionOrigin);
    EXPECT_EQ(s.llmUrl, QStringLiteral("http://localhost:11434/v1/chat/completions"));
}

TEST(RoomSettings, ReadsMembersLeniently)
{
    // The format is matched exactly, in lower case; an unknown name falls back to wav without an
    // error.
    EXPECT_EQ(read(R"({"ttsFormat":"MP3"})").ttsFormat, QStringLiteral("wav"));
    EXPECT_EQ(read(R"({"ttsFormat":"ogg"})").ttsFormat, QStringLiteral("wav"));
    EXPECT_EQ(read(R"({"ttsFormat":"mp3"})").ttsFormat, QStringLiteral("mp3"));
    // Empty text is a value of its own and is kept, whereas null counts as absent and gives the
    // default.
    EXPECT_EQ(read(R"({"llmUrl":""})").llmUrl, QString(""));
    EXPECT_EQ(read(R"({"llmUrl":null,"demo":null})").llmUrl, RoomSettings().llmUrl);
    // Reading does not check the address, so malformed text is kept as it was stored.
    EXPECT_EQ(read(R"({"siteUrl":"not an address"})").siteUrl, QStringLiteral("not an address"));
    // Nothing is converted between types here: even 1 is refused where a boolean is expected.
    for (const char *bad : {R"({"model":3})", R"({"demo":"yes"})", R"({"options":[]})", R"({"speak":1})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(read(bad), core::TypeError);
    }
}

TEST(RoomSettings, JsonHasExactlyTheStoredMembersAndNoSecrets)
{
    RoomSettings s = read(R"({"options":{"b":1,"a":true}})");
    // Comparing the dumped text fixes the order of the members as well as the set of them, and
    // shows none of k1, k2 or k3. The options keep their own order, b before a.
    EXPECT_EQ(core::jsonDump(s.toJson()),
              R"({"siteUrl":"https://orvessa.example","llmUrl":"http://localhost:11434/v1/chat/completions",)"
              R"("model":"","ttsUrl":"","ttsModel":"tts-1","voice":"alloy","ttsFormat":"wav","demo":false,)"
              R"("speak":false,"options":{"b":1,"a":true}})");
}

TEST(RoomSettings, OptionReaders)
{
    const RoomSettings s = read(R"({"options":{"n":12,"r":0.5,"t":true,"s":"x","nul":null,"knowledge":[{"a":1},2,{"b":2}]}})");
    // option() turns a number or boolean into its text, and treats null like a missing member by
    // giving the fallback.
    EXPECT_EQ(s.option("n"), QStringLiteral("12"));
    EXPECT_EQ(s.option("t"), QStringLiteral("true"));
    EXPECT_EQ(s.option("nul", QStringLiteral("fb")), QStringLiteral("fb"));
    EXPECT_EQ(s.option("missing"), QString());
    EXPECT_TRUE(s.flag("t"));
    EXPECT_TRUE(s.flag("missing", true));
    // flag() and number() are stricter than option(): text is not a boolean, and true is not a
    // number.
    EXPECT_THROW(s.flag("s"), core::TypeError);
    EXPECT_DOUBLE_EQ(s.number("n", 1), 12.0);
    EXPECT_DOUBLE_EQ(s.number("nul", 7), 7.0);
    EXPECT_THROW(s.number("t", 0), core::TypeError);
    // The rows come from the "knowledge" option, with the element that is not an object dropped. A
    // missing option gives an empty list, but one that is not an array throws.
    EXPECT_EQ(s.rows(), Json::parse(R"([{"a":1},{"b":2}])"));
    EXPECT_EQ(read("{}").rows(), Json::array());
    EXPECT_THROW(read(R"({"options":{"knowledge":{}}})").rows(), core::TypeError);
}

TEST(RoomSettings, CopyWithReplacesOnlyGivenFieldsAndSharesOptions)
{
    const RoomSettings s = read(R"({"model":"m","options":{"a":1}})");
    auto options = std::make_shared<const Json>(Json::parse(R"({"z":2})"));
    // Only the named fields are replaced; the secrets and the rest carry over from s.
    const RoomSettings copy = s.copyWith({.model = QStringLiteral("m2"), .demo = true, .options = options});
    EXPECT_EQ(copy.model, QStringLiteral("m2"));
    EXPECT_TRUE(copy.demo);
    EXPECT_EQ(copy.apiKey, s.apiKey);
    // Comparing shared pointers compares addresses, so this holds only if the copy shares the very
    // same options object.
    EXPECT_EQ(copy.sharedOptions(), options);
    EXPECT_EQ(s.copyWith({}), s);
}

TEST(RoomSettings, OfficialChatEndpoint)
{
    // The accepted spellings all lead to one address: with or without the chat path, a trailing
    // slash, surrounding spaces, the deepseek segment or an explicit default port. The rows with
    // nullptr differ in scheme, port, query, version or host, and the last matches its site but is
    // not a web address.
    const struct { const char *site; const char *llm; const char *result; } cases[] = {
        {"https://s.example", "https://s.example/official-api/v1", "https://s.example/official-api/v1/chat/completions"},
        {"https://s.example/", "https://s.example/official-api/v1/chat/completions/",
         "https://s.example/official-api/v1/chat/completions"},
        {"https://s.example", " https://s.example/official-api/v1/deepseek/chat/completions ",
         "https://s.example/official-api/v1/chat/completions"},
        {"https://s.example", "https://s.example:443/official-api/v1", "https://s.example/official-api/v1/chat/completions"},
        {"https://s.example", "http://s.example/official-api/v1", nullptr},
        {"https://s.example", "https://s.example:8443/official-api/v1", nullptr},
        {"https://s.example", "https://s.example/official-api/v1?x=1", nullptr},
        {"https://s.example", "https://s.example/official-api/v2", nullptr},
        {"https://s.example", "https://other.example/official-api/v1", nullptr},
        {"ftp://s.example", "ftp://s.example/official-api/v1", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.llm);
        RoomSettings s;
        s.siteUrl = QString::fromUtf8(c.site);
        s.llmUrl = QString::fromUtf8(c.llm);
        const auto endpoint = s.officialChatEndpoint();
        if (c.result) {
            ASSERT_TRUE(endpoint.has_value());
            EXPECT_EQ(endpoint->toString(), QString::fromUtf8(c.result));
            EXPECT_TRUE(s.usesOfficialApi());
        } else {
            // The streamed text is evaluated only when the check fails, which is exactly when
            // endpoint holds a value to print.
            EXPECT_FALSE(endpoint.has_value()) << endpoint->toString().toStdString();
        }
    }
}
