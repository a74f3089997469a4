/*
 * Checks the requests built for Deepseek and the records kept from its answers. Room settings
 * decide whether the feature applies, which address a path leads to and which model name and
 * options go into the body. Records from earlier messages are cleaned by metadata() and sent again
 * by body() only if they belong to the endpoint in use. Most cases are tables of settings with an
 * expected result, and refusals are compared as the error kind and message.
 */
#include "providers/deepseek.h"
#include "printers.h"
#include "failure_text.h"
#include "stream_helpers.h"

#include <gtest/gtest.h>

using namespace stream_helpers;
using test_support::failureText;
using test_support::kNoFailure;
using core::Json;
using providers::Deepseek;

namespace {

const char *kDirect = "https://api.deepseek.com/chat/completions";

core::RoomSettings deepseekSettings(const char *llmUrl, const char *model, Json options = Json::object())
{
    core::RoomSettings settings;
    settings.siteUrl = QStringLiteral("https://site.example");
    settings.llmUrl = QString::fromUtf8(llmUrl);
    settings.model = QString::fromUtf8(model);
    settings.setOptions(std::move(options));
    return settings;
}

Json parts(const char *json)
{
    return Json::parse(json);
}

} // namespace

// The model name is matched with case: an extra part needs a hyphen, so "deepseek-flash-2026"
// passes and "deepseek-v4-flasher" does not. The direct host needs no option, another gateway
// needs deepseekApps, and the site's own address works unless officialApps is false, which
// deepseekApps cannot overrule. Demo rooms and addresses that cannot be parsed are refused.
TEST(DeepseekSupported, FlashModelsOnTheirHostsOnly)
{
    const struct
    {
        const char *llmUrl;
        const char *model;
        Json options;
        bool demo;
        bool supported;
    } cases[] = {
        {kDirect, "deepseek-flash", {}, false, true},
        {kDirect, "deepseek-flash-2026", {}, false, true},
        {kDirect, "deepseek-v4-flash", {}, false, true},
        {kDirect, "deepseek-v4.1-flash", {}, false, true},
        {kDirect, "deepseek-chat", {}, false, false},
        {kDirect, "deepseek-v4-flasher", {}, false, false},
        {kDirect, "DeepSeek-flash", {}, false, false},
        {kDirect, "deepseek-flash", {}, true, false},
        {"https://[::1", "deepseek-flash", {{"deepseekApps", true}}, false, false},
        {"https://gateway.example/v1", "deepseek-flash", {}, false, false},
        {"https://gateway.example/v1", "deepseek-flash", {{"deepseekApps", true}}, false, true},
        {"https://site.example/official-api/v1", "deepseek-flash", {}, false, true},
        {"https://site.example/official-api/v1", "deepseek-flash", {{"officialApps", false}}, false, false},
        {"https://site.example/official-api/v1", "deepseek-flash", {{"officialApps", false}, {"deepseekApps", true}},
         false, false},
        {"https://site.example/official-api/v1", "qwen-max", {}, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.llmUrl) + " " + c.model + " " + c.options.dump());
        // An empty {} in the table becomes a null JSON value, so it is replaced by an empty object
        // before it is used as options.
        core::RoomSettings settings = deepseekSettings(c.llmUrl, c.model, c.options.is_null() ? Json::object() : c.options);
        // Set separately because the helper has no parameter for it.
        settings.demo = c.demo;
        EXPECT_EQ(Deepseek::supported(settings), c.supported);
    }
}

// The known ending of the configured address is removed before the path is added. On the direct
// host the path follows the host name at once. On a gateway "/files" turns
// ".../v1/chat/completions" into ".../v1/files", and a path that begins with /v1 does not repeat
// it. A bare host gets /v1, and a query such as tenant=7 is kept. The site's own address gets one
// "deepseek" part, even if it already has one, and there a /v1 in the path stays.
TEST(DeepseekEndpoint, PathsPerConnection)
{
    const struct
    {
        const char *llmUrl;
        const char *path;
        const char *endpoint;
    } cases[] = {
        {kDirect, "/chat/completions", "https://api.deepseek.com/chat/completions"},
        {"https://api.deepseek.com/v1", "/files", "https://api.deepseek.com/files"},
        {kDirect, "/v1/tools/ocr", "https://api.deepseek.com/v1/tools/ocr"},
        {kDirect, "/v1/tools/asr", "https://api.deepseek.com/v1/tools/asr"},
        {"https://gateway.example/v1/chat/completions/", "/chat/completions", "https://gateway.example/v1/chat/completions"},
        {"https://gateway.example/v1/chat/completions", "/files", "https://gateway.example/v1/files"},
        {"https://gateway.example/v1/chat/completions", "/v1/tools/ocr", "https://gateway.example/v1/tools/ocr"},
        {"https://gateway.example/deepseek/anthropic/v1/messages", "/chat/completions",
         "https://gateway.example/deepseek/chat/completions"},
        {"https://gateway.example/deepseek/anthropic/v1/messages", "/v1/tools/asr",
         "https://gateway.example/deepseek/v1/tools/asr"},
        {"https://gateway.example/api/responses?tenant=7", "/files", "https://gateway.example/api/files?tenant=7"},
        {"https://gateway.example", "/chat/completions", "https://gateway.example/v1/chat/completions"},
        {"https://site.example/official-api/v1/", "/chat/completions",
         "https://site.example/official-api/v1/deepseek/chat/completions"},
        {"https://site.example/official-api/v1/deepseek/chat/completions", "/v1/tools/ocr",
         "https://site.example/official-api/v1/deepseek/v1/tools/ocr"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.llmUrl) + " " + c.path);
        EXPECT_EQ(Deepseek::endpoint(deepseekSettings(c.llmUrl, "deepseek-flash"), QString::fromUtf8(c.path)).toString(),
                  QString::fromUtf8(c.endpoint));
    }
}

TEST(DeepseekBody, KeysInOrderAndTheModelOfTheHost)
{
    // On the direct host the dated model name is sent as plain "deepseek-flash"; the gateway case
    // below keeps the configured name.
    const Json direct = Deepseek::body(deepseekSettings(kDirect, "deepseek-v4.1-flash-0520", {{"deepseekThinking", true}}),
                                       QStringLiteral("系统"), Json::array(), QStringLiteral("你好"), Json::array(), Json());
    EXPECT_EQ(direct, parts(R"({"model":"deepseek-flash",
        "messages":[{"role":"system","content":"系统"},{"role":"user","content":"你好"}],
        "max_tokens":4096,"stream":true,"stream_options":{"include_usage":true},"thinking":{"type":"enabled"},
        "safety_check":{"level":"high"},"title":{"enabled":true}})"));
    // Walks through the members as they are stored, so this checks their order in addition to
    // their values.
    std::vector<std::string> keys;
    for (const auto &member : direct.items())
        keys.push_back(member.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"model", "messages", "max_tokens", "stream", "stream_options", "thinking",
                                              "safety_check", "title"}));

    // The key is the full chat address, then "#" and the model. The settings below hold just
    // ".../v1", so the lookup must use the completed address to find 2048 in place of the default
    // 4096.
    const Json runtime = parts(R"({"models":{"https://gateway.example/v1/chat/completions#deepseek-flash-x":
        {"parameters":{"maxOutputTokens":2048}}}})");
    const Json gateway =
        Deepseek::body(deepseekSettings("https://gateway.example/v1", "deepseek-flash-x",
                                   {{"deepseekApps", true}, {"runtimeConfig", runtime}}),
                       QString(), Json::array(), QStringLiteral("hi"), Json::array(), Json());
    EXPECT_EQ(gateway["model"], "deepseek-flash-x");
    EXPECT_EQ(gateway["max_tokens"], 2048);
    // The option is not set here, and thinking is then switched off explicitly instead of being
    // left out.
    EXPECT_EQ(gateway["thinking"], parts(R"({"type":"disabled"})"));
}

// A stored record is useful only where its file ids are known, so its endpoint must equal the
// current one. For a match, user messages get their files as parts ahead of the text, and
// assistant messages get their server tool calls back. Messages with a foreign or null record are
// sent as plain text, so the conversation itself stays whole.
TEST(DeepseekBody, ReplaysRecordsOfThisEndpointOnly)
{
    const char *file = R"({"id":"file-1","name":"a.pdf","size":10,"purpose":"text_recognition"})";
    // The same record goes on a user and an assistant message below, which shows that the role
    // decides which half of it is sent.
    Json mine = parts(R"({"provider":"deepseek","endpoint":"https://api.deepseek.com/chat/completions"})");
    mine["files"] = Json::array({parts(file)});
    mine["server_tool_calls"] = parts(R"([{"id":"s1","type":"deepseek_web_search"}])");
    Json foreign = mine;
    foreign["endpoint"] = "https://gateway.example/v1/chat/completions";
    const Json conversation = Json::array({
        Json{{"role", "user"}, {"content", "看这个"}, {"deepseek", mine}},
        Json{{"role", "assistant"}, {"content", "好的"}, {"deepseek", mine}},
        Json{{"role", "user"}, {"content", "旧的"}, {"deepseek", foreign}},
        Json{{"role", "assistant"}, {"content", "旧答"}, {"deepseek", foreign}},
        Json{{"role", "user"}, {"content", "无"}, {"deepseek", nullptr}},
    });
    const Json body = Deepseek::body(deepseekSettings(kDirect, "deepseek-flash"), QStringLiteral("s"), conversation,
                                     QStringLiteral("新"), Json::array(), Json());
    EXPECT_EQ(body["messages"], parts(R"([{"role":"system","content":"s"},
        {"role":"user","content":[{"type":"file","file_id":"file-1"},{"type":"text","text":"看这个"}]},
        {"role":"assistant","content":"好的","server_tool_calls":[{"id":"s1","type":"deepseek_web_search"}]},
        {"role":"user","content":"旧的"},{"role":"assistant","content":"旧答"},{"role":"user","content":"无"},
        {"role":"user","content":"新"}])"));
}

TEST(DeepseekBody, AttachedFilesAndImage)
{
    const core::RoomSettings settings = deepseekSettings(kDirect, "deepseek-flash");
    const auto attached = [](const char *id, const char *endpoint = "https://api.deepseek.com/chat/completions") {
        return Json{{"id", id}, {"name", "n"}, {"size", 1}, {"purpose", "user_data"}, {"endpoint", endpoint}};
    };
    const Json image = parts(R"({"dataUrl":"data:image/png;base64,AAAA"})");
    const auto userContent = [&](const Json &files, const Json &picture) {
        // The new message is the last one in the list. The lambda returns its content by value, so
        // nothing refers to the temporary body afterwards.
        return Deepseek::body(settings, QString(), Json::array(), QStringLiteral("t"), files, picture)["messages"].back()["content"];
    };
    EXPECT_EQ(userContent(Json::array(), image),
              parts(R"([{"type":"image_url","image_url":{"url":"data:image/png;base64,AAAA"}},{"type":"text","text":"t"}])"));
    // Order of the parts: files as they were attached, then the picture, then the text.
    EXPECT_EQ(userContent(Json::array({attached("f-1"), attached("f_2")}), image),
              parts(R"([{"type":"file","file_id":"f-1"},{"type":"file","file_id":"f_2"},
                  {"type":"image_url","image_url":{"url":"data:image/png;base64,AAAA"}},{"type":"text","text":"t"}])"));
    // With nothing attached, and an empty picture address counts as nothing, the content is a
    // plain string and not a list of parts.
    EXPECT_EQ(userContent(Json::array(), parts(R"({"dataUrl":""})")), "t");

    // Five files are allowed. The six entries here share one id, so the limit counts entries and
    // not different files.
    Json six = Json::array();
    for (int i = 0; i < 6; ++i)
        six.push_back(attached("f"));
    EXPECT_EQ(failureText([&] { userContent(six, Json()); }), QStringLiteral("ApiFailure: 每次最多附加 5 个文件"));
    const QString foreign = QStringLiteral("ApiFailure: 附件属于其他模型连接，请重新上传");
    EXPECT_EQ(failureText([&] { userContent(Json::array({attached("f", "https://gateway.example/v1/chat/completions")}), Json()); }),
              foreign);
    // An id with a slash and an entry that is not an object get the same message as a file from
    // another connection.
    EXPECT_EQ(failureText([&] { userContent(Json::array({attached("a/b")}), Json()); }), foreign);
    EXPECT_EQ(failureText([&] { userContent(Json::array({Json("f-1")}), Json()); }), foreign);
}

// Reading links is on unless it is turned off, while searching has to be turned on. When both are
// active, search comes first.
TEST(DeepseekServerTools, SearchThenLinkReading)
{
    const struct
    {
        Json options;
        const char *tools;
    } cases[] = {
        {Json::object(), R"([{"type":"deepseek_read_url"}])"},
        {{{"deepseekSearch", true}}, R"([{"type":"deepseek_web_search"},{"type":"deepseek_read_url"}])"},
        {{{"deepseekSearch", true}, {"deepseekReadUrl", false}}, R"([{"type":"deepseek_web_search"}])"},
        {{{"deepseekReadUrl", false}}, "[]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options.dump());
        EXPECT_EQ(Deepseek::serverTools(deepseekSettings(kDirect, "deepseek-flash", c.options)), parts(c.tools));
    }
}

TEST(DeepseekMetadata, NormalisesTheRecord)
{
    // A record that names another provider, or is no object at all, gives an empty result and not
    // an error.
    EXPECT_FALSE(Deepseek::metadata(Json()));
    EXPECT_FALSE(Deepseek::metadata(parts(R"({"provider":"openai"})")));
    EXPECT_FALSE(Deepseek::metadata(parts(R"(["deepseek"])")));

    // The first two entries have no usable id and are dropped. The others check the repair of
    // sizes: a negative one or one given as text becomes 0, and a huge one is lowered to
    // 104,857,600. A numeric id is kept as a number.
    Json files = Json::array({parts(R"({"id":"a/b","name":"slash"})"), Json("not a record"),
                              parts(R"({"id":"f0","size":-5})"), parts(R"({"id":"f1","size":2000000000})"),
                              parts(R"({"id":"f2","size":"12"})"), parts(R"({"id":42,"name":"number id","purpose":"p"})")});
    // Adds g3 to g11, so that more usable files exist than a record may hold.
    for (int i = 3; i < 12; ++i)
        files.push_back(Json{{"id", "g" + std::to_string(i)}, {"size", i}});
    Json calls = Json::array();
    for (int i = 0; i < 70; ++i)
        calls.push_back(Json{{"n", i}});
    const Json source{{"provider", "deepseek"}, {"truncated", "true"}, {"title", std::string(200, 'x')},
                      {"files", files}, {"server_tool_calls", calls}};
    const Json record = *Deepseek::metadata(source);

    std::vector<std::string> keys;
    for (const auto &member : record.items())
        keys.push_back(member.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"provider", "endpoint", "files", "server_tool_calls", "annotations",
                                              "title", "truncated"}));
    EXPECT_EQ(record["endpoint"], "");
    EXPECT_EQ(record["files"].size(), 10u);
    EXPECT_EQ(record["files"][0], parts(R"({"id":"f0","name":"文件","size":0,"purpose":"user_data"})"));
    EXPECT_EQ(record["files"][1]["size"], 104857600);
    EXPECT_EQ(record["files"][2]["size"], 0);
    EXPECT_EQ(record["files"][3], parts(R"({"id":42,"name":"number id","size":0,"purpose":"p"})"));
    // The limit of ten applies after bad entries are removed: f0, f1, f2 and 42 are followed by g3
    // to g8, which makes g8 the tenth.
    EXPECT_EQ(record["files"][9]["id"], "g8");
    EXPECT_EQ(record["server_tool_calls"].size(), 64u);
    // The first 64 of the 70 calls are kept, so the last one is number 63.
    EXPECT_EQ(record["server_tool_calls"][63], parts(R"({"n":63})"));
    EXPECT_EQ(record["annotations"], Json::array());
    EXPECT_EQ(record["title"].get<std::string>().size(), 160u);
    // The source holds the text "true", which does not count; only a real boolean sets the flag,
    // as the next check shows.
    EXPECT_EQ(record["truncated"], false);
    EXPECT_EQ((*Deepseek::metadata(parts(R"({"provider":"deepseek","truncated":true})")))["truncated"], true);

    // A title is otherwise cut to 160 characters, which would make this record tiny. That it fails
    // shows that the size is judged before anything is shortened.
    Json large{{"provider", "deepseek"}, {"title", std::string(512'000, 'x')}};
    EXPECT_EQ(failureText([&] { Deepseek::metadata(large); }), QStringLiteral("ApiFailure: 模型协议内容超过安全上限"));
    // A list member of the wrong kind is an error, unlike a bad entry inside a list, which is just
    // left out.
    for (const char *member : {"files", "server_tool_calls", "annotations"}) {
        SCOPED_TRACE(member);
        Json wrong{{"provider", "deepseek"}, {member, Json::object()}};
        EXPECT_TRUE(failureText([&] { Deepseek::metadata(wrong); }).startsWith(u"FormatError"));
    }
}

// Citations are merged by address: the first one fixes the position and a later one may replace
// the title. Addresses must be http or https, have a host and carry no user name or password,
// which leaves two of the seven entries. The address may stand in the entry itself or inside
// url_citation.
TEST(DeepseekSources, OneEntryPerAddressInOrderOfFirstCitation)
{
    const Json record = parts(R"({"annotations":[
        {"url_citation":{"url":"https://a.example/x","title":"first title"}},
        {"url":"ftp://files.example/f","title":"ftp"},
        {"url":"https://user:pw@b.example/","title":"secret"},
        {"url":"https:///nohost"},
        "not an object",
        {"url":"http://c.example/page"},
        {"url":"https://a.example/x","title":"later title"}]})");
    // a.example stays in first place but shows the title of the last entry. c.example has no
    // title, so its address is used instead.
    Json expected = parts(R"([{"url":"https://a.example/x","title":"later title"},
                              {"url":"http://c.example/page","title":"http://c.example/page"}])");
    EXPECT_EQ(Deepseek::sources(record), expected);

    const Json longTitle{{"annotations", Json::array({Json{{"url", "https://d.example"}, {"title", std::string(300, 'y')}}})}};
    // The title of 300 characters is cut to 240, a longer limit than the one for the title of a
    // record.
    EXPECT_EQ(Deepseek::sources(longTitle)[0]["title"].get<std::string>().size(), 240u);
    // A message without a record gives an empty list, so callers can pass an empty optional
    // directly.
    EXPECT_EQ(Deepseek::sources(std::nullopt), Json::array());
}
