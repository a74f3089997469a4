/*
 * Builds the reference block for a turn directly through the workspace and checks which sources
 * end up in it, what they say and which requests they cost. The helpers run the build with a cache
 * key, reduce the resulting pack to its sources and trace ids, and script the site's answers. The
 * tests vary the session, settings, protocol and the behaviour of site and tool server, then
 * compare the pack with the requests those fakes recorded. Scripted answers have to be in place
 * before the build, and some before the room starts.
 */
#include "room_send_fixture.h"

#include "core/failures.h"
#include "failure_text.h"
#include "room_context/context/room_context_pack.h"
#include "room_context/wire/model_call.h"
#include "room_engine/room_chat_protocol.h"
#include "room_engine/room_context_references.h"

#include <QSet>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace room_send_test;

namespace {

// The tests compare the whole data URL with what the tool server receives, so it must arrive
// unchanged.
const Json kImage{{"name", "cat.png"}, {"dataUrl", "data:image/png;base64,iVBORw0KGgo="}};

// Waits for the build to finish. Calls in one room that leave key at its default count as the same
// turn and may be served from the cache; pass another key to build a different turn.
room_context::RoomContextPack contextOf(Room &room, const QString &question, const QStringList &excluded = {},
                                        std::optional<Json> image = {}, const QString &key = QStringLiteral("key-1"))
{
    return test_support::waitFor(
        room.controller->workspace().context(question, excluded, std::move(image), [] { return true; }, key,
                                             room_engine::turnProtocol(room.controller->settings())));
}

// Uses a key of its own, so nothing cached under key-1 can stand in for the failing build. A build
// that succeeds gives the text "no failure", which makes the comparison fail readably; exceptions
// of other types pass through and fail the test.
QString contextFailure(Room &room, const QString &question, std::optional<Json> image = {})
{
    try {
        contextOf(room, question, {}, std::move(image), QStringLiteral("key-of-a-failing-turn"));
    } catch (const core::ApiFailure &failure) {
        return failure.message();
    }
    return QStringLiteral("no failure");
}

// Drops order and repeats; use traceIdsOf where either matters.
QSet<QString> sourcesOf(const room_context::RoomContextPack &pack)
{
    QSet<QString> sources;
    for (const room_context::RoomContextTrace &trace : pack.trace())
        sources.insert(trace.source);
    return sources;
}

// Keeps the order of the pack's trace, which some tests check, such as the site status coming
// before the items.
QStringList traceIdsOf(const room_context::RoomContextPack &pack, const QString &source)
{
    QStringList ids;
    for (const room_context::RoomContextTrace &trace : pack.trace()) {
        if (trace.source == source)
            ids.append(trace.id);
    }
    return ids;
}

// Lays the body's fields beside success and message, so that selection or retrieval can stand next
// to data at the top level. A field of the same name in the body wins.
ScriptedResponse envelope(const Json &body)
{
    Json all{{"success", true}, {"message", ""}};
    for (const auto &[key, value] : body.items())
        all[key] = value;
    return ScriptedResponse::json(200, QByteArray::fromStdString(core::jsonDump(all)));
}

// Items get the ids a0, a1 and so on. Of the statistics only the articles are given, so the text
// built from them has to fill in 0 for the rest.
Json feed(int items)
{
    Json rows = Json::array();
    for (int i = 0; i < items; ++i)
        rows.push_back(Json{{"id", "a" + std::to_string(i)}, {"title", "文章" + std::to_string(i)}, {"summary", "摘要"}});
    return Json{{"site", {{"status", "online"}}}, {"updatedAt", "2025-03-04"}, {"stats", {{"articles", 3}}}, {"items", rows}};
}

// The memory reads, apart from the room's event stream under the same path.
QList<test_support::RecordedRequest> memoryReads(Room &room)
{
    QList<test_support::RecordedRequest> reads;
    for (const test_support::RecordedRequest &request : room.site.requests("/api/room/memory")) {
        if (request.path() == "/api/room/memory")
            reads.append(request);
    }
    return reads;
}

// Decodes the whole query first, so the JSON list of turn ids can be compared as plain text.
// Values must therefore hold no ampersand, which would split them.
QUrlQuery queryOf(const test_support::RecordedRequest &request)
{
    return QUrlQuery(QString::fromUtf8(QByteArray::fromPercentEncoding(request.query())));
}

} // namespace

TEST(RoomTurnContext, DemoModeAsksNoSiteAndNoTool)
{
    Room room;
    // The strict image policy only matters for the last check of this test; the text questions
    // before it are not affected.
    core::RoomSettings settings = room.directSettings(QStringLiteral("openai"), Json{{"visionMode", "mcp"}});
    settings.demo = true;
    room.start(settings);
    // A demo turn leaves a device memory behind.
    room.send(QStringLiteral("我养了一只橘猫"));
    ASSERT_EQ(room.controller->error(), QString());
    const room_context::RoomContextPack pack = contextOf(room, QStringLiteral("橘猫还好吗"));
    const QSet<QString> allowed{QStringLiteral("time"), QStringLiteral("environment"), QStringLiteral("knowledge"),
                                QStringLiteral("memories")};
    EXPECT_TRUE(sourcesOf(pack).contains(QStringLiteral("memories")));
    EXPECT_TRUE(sourcesOf(pack).contains(QStringLiteral("time")));
    // Asks whether the pack's sources are a subset of the allowed ones, so knowledge or
    // environment may be absent without failing the test.
    EXPECT_TRUE(allowed.contains(sourcesOf(pack))) << pack.text().toStdString();
    // The recorded requests are not cleared in between, so this covers the start, the demo turn
    // and the context build together.
    EXPECT_TRUE(room.site.requests().isEmpty());
    EXPECT_EQ(pack.maxChars(), 8000);
    // The mcp policy makes the image tool compulsory, so the build fails instead of going on
    // without the picture.
    EXPECT_EQ(contextFailure(room, QStringLiteral("看图"), kImage), QStringLiteral("请先启用 MCP 图片理解，或将图片理解策略改为自动"));
}

TEST(RoomTurnContext, GuestGetsTheSiteFeedButNoAccountSources)
{
    Room room;
    room.site.respond("GET", "/api/site-feed", FakeSite::ok(feed(20)));
    room.start(room.directSettings(QStringLiteral("ollama")));
    const room_context::RoomContextPack pack = contextOf(room, QStringLiteral("今天怎么样"));
    // The limit depends on the protocol: 4000 characters for ollama here, 8000 for openai in the
    // demo test.
    EXPECT_EQ(pack.maxChars(), 4000);
    const QStringList site = traceIdsOf(pack, QStringLiteral("site"));
    ASSERT_FALSE(site.isEmpty());
    EXPECT_EQ(site.constFirst(), QStringLiteral("site-status"));
    ASSERT_EQ(room.site.requests("/api/site-feed").size(), 1);
    // Twenty items are requested although at most fourteen are used as references.
    EXPECT_EQ(room.site.requests("/api/site-feed")[0].target, "/api/site-feed?limit=20");
    EXPECT_TRUE(memoryReads(room).isEmpty());
    EXPECT_TRUE(room.site.requests("/api/room/relationship").isEmpty());
    EXPECT_TRUE(room.site.requests("/api/growth").isEmpty());
    EXPECT_FALSE(sourcesOf(pack).contains(QStringLiteral("relationship")));
}

// In the plain list at the end the string "x" is dropped, the item's text is trimmed and used as
// content, the numeric id stays a number and the absent title becomes null.
TEST(RoomTurnContext, SiteReferencesHoldTheStatusAndAtMostFourteenItems)
{
    const Json references = room_engine::siteReferences(feed(20));
    // One entry for the status and fourteen of the twenty items, so the last index, 14, holds a13.
    ASSERT_EQ(references.size(), 15u);
    EXPECT_EQ(references[0], Json::parse(R"({"id":"site-status","content":"汐珀空间最新公开状况：\n站点状态：online；动态更新时间：2025-03-04。\n公开统计：文章 3，图库 0，像素画 0，广场留言 0。"})"));
    EXPECT_EQ(references[14], Json::parse(R"({"id":"a13","title":"文章13","content":"摘要"})"));
    // A plain list of items, no status.
    EXPECT_EQ(room_engine::siteReferences(Json::array({Json{{"id", 1}, {"text", " 文 "}}, "x"})),
              Json::parse(R"([{"id":1,"title":null,"content":"文"}])"));
}

// Two builds share key-1 and a third uses key-2. The request counts tell which sources were cached
// and the texts tell which excerpt was used.
TEST(RoomTurnContext, AccountSourcesAndTheCacheOfARepeatedTurn)
{
    Room room;
    room.signIn();
    // m1 comes from an old turn and has a context besides its content; m2 comes from recent-turn,
    // which the build excludes.
    const Json memories = Json::array(
        {Json{{"id", "m1"}, {"content", "用户喜欢猫"}, {"context", "喜欢猫（第一次摘录）"}, {"retrievalRevision", "r1"},
              {"sourceTurnId", "old-turn"}, {"createdAt", "2025-01-01"}},
         Json{{"id", "m2"}, {"content", "刚才说到猫"}, {"retrievalRevision", "r2"}, {"sourceTurnId", "recent-turn"}}});
    room.site.respond("GET", "/api/room/memory", envelope(Json{{"data", memories}, {"selection", "semantic"}}));
    // Answers the second read with the same id, content and retrievalRevision but another context.
    // Equal text further down therefore means that the earlier excerpt was used and not this one.
    const Json changed = Json::array({Json{{"id", "m1"}, {"content", "用户喜欢猫"}, {"context", "第二次摘录"},
                                           {"retrievalRevision", "r1"}, {"sourceTurnId", "old-turn"}}});
    room.site.respond("GET", "/api/room/memory", envelope(Json{{"data", changed}}));
    room.site.respond("GET", "/api/room/relationship", FakeSite::ok(Json{{"enabled", true}, {"stage", "熟悉"}, {"score", 300}}));
    // Only the first task is marked completed; the two without the field count as open and are the
    // ones named in the text. No streak is given, so it reads as 0 days.
    room.site.respond("GET", "/api/growth/me",
                      FakeSite::ok(Json{{"level", {{"level", 3}, {"title", "新人"}, {"totalXp", 120}}},
                                        {"today", {{"tasks", Json::array({Json{{"label", "签到"}, {"completed", true}},
                                                                          Json{{"label", "分享"}}, Json{{"label", "像素画"}}})}}}}));
    room.site.respond("GET", "/api/site-feed", FakeSite::ok(feed(2)));
    room.start(room.directSettings());

    const room_context::RoomContextPack first = contextOf(room, QStringLiteral("猫"), {QStringLiteral("t-now"), QStringLiteral("recent-turn")});
    EXPECT_EQ(traceIdsOf(first, QStringLiteral("memories")), QStringList{QStringLiteral("m1")}) << "the recent conversation's memory is left out";
    // The context takes the place of the plain content, with the creation date in brackets before
    // it.
    EXPECT_TRUE(first.text().contains(QStringLiteral("[2025-01-01] 喜欢猫（第一次摘录）")));
    EXPECT_TRUE(sourcesOf(first).contains(QStringLiteral("relationship")));
    EXPECT_TRUE(first.text().contains(QStringLiteral("角色互动进度：熟悉，300/1000。")));
    EXPECT_TRUE(first.text().contains(QStringLiteral("当前用户的zu成长状态")));
    EXPECT_TRUE(first.text().contains(QStringLiteral("今日尚未完成：分享、像素画。")));
    EXPECT_TRUE(first.text().contains(QStringLiteral("连续相伴 0 天。")));
    const QList<test_support::RecordedRequest> asked = memoryReads(room);
    ASSERT_EQ(asked.size(), 1);
    const QUrlQuery query = queryOf(asked[0]);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("purpose")), QStringLiteral("chat"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("limit")), QStringLiteral("12"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("q")), QStringLiteral("猫"));
    // The excluded turns also go to the site, as JSON text and in the order given. The fake site
    // returns m2 all the same, so its absence above shows that the room filters the answer too.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("excludeTurnIds")), QStringLiteral(R"(["t-now","recent-turn"])"));
    // A first build has no earlier selection to keep to, so the parameter appears only when the
    // turn is repeated.
    EXPECT_FALSE(query.hasQueryItem(QStringLiteral("memoryIds")));
    EXPECT_TRUE(asked[0].header("Cookie").contains("orvessa_session="));

    // The same turn again: only the memories are read, restricted to the earlier ones, and an
    // unchanged memory keeps its first excerpt.
    const room_context::RoomContextPack again = contextOf(room, QStringLiteral("猫"), {QStringLiteral("t-now"), QStringLiteral("recent-turn")});
    EXPECT_EQ(again.text(), first.text());
    ASSERT_EQ(memoryReads(room).size(), 2);
    // Only m1 made it into the first pack; m2 was filtered out and is not asked for again.
    EXPECT_EQ(queryOf(memoryReads(room)[1]).queryItemValue(QStringLiteral("memoryIds")), QStringLiteral(R"(["m1"])"));
    EXPECT_EQ(room.site.requests("/api/site-feed").size(), 1);
    EXPECT_EQ(room.site.requests("/api/room/relationship").size(), 1);
    EXPECT_EQ(room.site.requests("/api/growth/me").size(), 1);

    // Another turn builds everything again.
    contextOf(room, QStringLiteral("猫"), {}, {}, QStringLiteral("key-2"));
    EXPECT_EQ(room.site.requests("/api/site-feed").size(), 2);
}

// Both answers carry m1 with matching content, yet neither may put it in the pack: one was
// selected by recency, the other comes with an unavailable backend. They differ in the status
// shown and in whether the build is cached.
TEST(RoomTurnContext, MemoriesThatTheSiteCannotGive)
{
    struct Row
    {
        const char *name;
        Json answer;
        const char *status;
    };
    const Row rows[] = {
        {"recent", Json{{"selection", "recent"}, {"data", Json::array({Json{{"id", "m1"}, {"content", "猫"}}})}}, "已与汐珀空间同步"},
        {"unavailable", Json{{"retrieval", {{"backend", "unavailable"}}}, {"data", Json::array({Json{{"id", "m1"}, {"content", "猫"}}})}},
         "记忆暂不可用，本轮仍可对话"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Room room;
        room.signIn();
        room.site.respond("GET", "/api/room/memory", envelope(row.answer));
        room.start(room.directSettings());
        const room_context::RoomContextPack pack = contextOf(room, QStringLiteral("猫"));
        EXPECT_TRUE(traceIdsOf(pack, QStringLiteral("memories")).isEmpty());
        EXPECT_EQ(room.controller->syncStatus(), QString::fromUtf8(row.status));
        // Nothing is cached after a failure: the same key reads the site feed again.
        contextOf(room, QStringLiteral("猫"));
        // A recent selection counts as a successful read, so the second call takes the feed from
        // the cache and the count stays 1. An unavailable backend counts as a failure, so the feed
        // is read twice.
        EXPECT_EQ(room.site.requests("/api/site-feed").size(), std::string(row.name) == "recent" ? 1 : 2);
    }
}

TEST(RoomTurnContext, ExpiredSessionAndMemoriesOffLeaveAccountSourcesOut)
{
    {
        Room room;
        room.signIn();
        room.start(room.directSettings());
        room.controller->expireSession();
        // Read after the session has expired, so the later comparison shows that building the
        // context leaves that status alone.
        const QString status = room.controller->syncStatus();
        contextOf(room, QStringLiteral("猫"));
        EXPECT_TRUE(memoryReads(room).isEmpty());
        EXPECT_TRUE(room.site.requests("/api/room/relationship").isEmpty());
        EXPECT_TRUE(room.site.requests("/api/growth/me").isEmpty());
        EXPECT_EQ(room.controller->syncStatus(), status);
    }
    {
        Room room;
        room.signIn();
        room.start(room.directSettings(QStringLiteral("openai"), Json{{"memoryEnabled", false}}));
        contextOf(room, QStringLiteral("猫"));
        EXPECT_TRUE(memoryReads(room).isEmpty());
        EXPECT_TRUE(room.site.requests("/api/room/relationship").isEmpty());
        // Turning memories off also drops the relationship, but the growth state does not depend
        // on that setting and is still read once.
        EXPECT_EQ(room.site.requests("/api/growth/me").size(), 1);
    }
}

TEST(RoomTurnContext, SlowSourcesAreLeftOutAfterTheirLimit)
{
    Room room;
    // The feed would answer after 2000 ms. A build that ends within 1500 ms cannot have waited for
    // it, and it has to succeed without the site source.
    room.site.respond("GET", "/api/site-feed", FakeSite::ok(feed(2)).headDelay(2000));
    room.start(room.directSettings());
    QElapsedTimer timer;
    timer.start();
    const room_context::RoomContextPack pack = contextOf(room, QStringLiteral("今天"));
    EXPECT_LT(timer.elapsed(), 1500);
    EXPECT_FALSE(sourcesOf(pack).contains(QStringLiteral("site")));
}

TEST(RoomTurnContext, DeviceMemoriesOfTheRecentConversationAreNeverOffered)
{
    Room room;
    room.start(room.directSettings());
    room.provider.answer("/v1/chat/completions", FakeModelProvider::stream(QStringLiteral("openai"), {QStringLiteral("好的")}));
    room.send(QStringLiteral("我的猫叫年糕"));
    room.send(QStringLiteral("我的猫爱吃鱼"));
    ASSERT_EQ(room.controller->history().size(), 2);
    const QString older = room.controller->history()[0].id();
    // The history runs from oldest to newest, so index 1 is the turn about fish. Its id is taken
    // from there to be excluded below.
    const QString recent = room.controller->history()[1].id();
    // The question fits both memories equally, so only the exclusion can explain why a single one
    // is left.
    const room_context::RoomContextPack pack = contextOf(room, QStringLiteral("我的猫"), {QStringLiteral("now"), recent});
    const QStringList ids = traceIdsOf(pack, QStringLiteral("memories"));
    ASSERT_EQ(ids.size(), 1);
    EXPECT_TRUE(pack.text().contains(QStringLiteral("年糕")));
    EXPECT_FALSE(pack.text().contains(QStringLiteral("爱吃鱼")));
    Q_UNUSED(older);
}

TEST(RoomTurnContext, ImageAndSearchToolsOfTheToolServer)
{
    // An empty allowlist leaves both tools usable, as the first block shows; naming tools
    // restricts the room to those.
    const auto settingsOf = [](Room &room, const char *visionMode, const char *allowlist = "") {
        core::RoomSettings settings = room.directSettings(
            QStringLiteral("openai"), Json{{"mcpEnabled", true}, {"mcpEndpoint", core::toUtf8(room.tools.endpoint())},
                                           {"visionMode", visionMode}, {"mcpAllowlist", allowlist}});
        settings.mcpKey = QStringLiteral("tool-key-5521");
        return settings;
    };
    {
        Room room;
        room.start(settingsOf(room, "mcp"));
        // The word Search in the question brings in the web search next to the image tool. The
        // block with the auto policy asks a plain question and sees a single call.
        const room_context::RoomContextPack pack = contextOf(room, QStringLiteral("Search 这张图"), {}, kImage);
        EXPECT_EQ(traceIdsOf(pack, QStringLiteral("toolResults")), (QStringList{QStringLiteral("understand_image"), QStringLiteral("web_search")}));
        const QList<Json> calls = room.tools.messages();
        // The image is described first and the search follows; the checks below rely on that
        // order.
        ASSERT_EQ(calls.size(), 2);
        EXPECT_EQ(calls[0]["params"]["name"], "understand_image");
        EXPECT_EQ(calls[0]["params"]["arguments"]["image_url"], kImage["dataUrl"]);
        EXPECT_EQ(calls[0]["params"]["arguments"]["prompt"], "Search 这张图");
        EXPECT_EQ(calls[1]["params"]["arguments"], Json::parse(R"({"query":"Search 这张图"})"));
    }
    {
        Room room;
        room.tools.setAnswer("tools/call", [](const Json &) { return ScriptedResponse::text(500, "down"); });
        room.start(settingsOf(room, "mcp"));
        // Under the mcp policy a broken tool fails the whole build, even with an empty question.
        EXPECT_EQ(contextFailure(room, QString(), kImage), QStringLiteral("图片理解服务不可用，请检查 MCP 后重试"));
    }
    {
        Room room;
        room.start(settingsOf(room, "mcp", "web_search"));
        // The allowlist names only web_search, so the message says the image tool is not enabled,
        // unlike the one for a service that is down.
        EXPECT_EQ(contextFailure(room, QStringLiteral("看"), kImage), QStringLiteral("MCP 图片理解工具未启用"));
    }
    {
        // In "auto" a failing image tool is only left out; "model" never asks it.
        Room room;
        room.tools.setAnswer("tools/call", [](const Json &) { return ScriptedResponse::text(500, "down"); });
        room.start(settingsOf(room, "auto"));
        EXPECT_TRUE(traceIdsOf(contextOf(room, QStringLiteral("看"), {}, kImage), QStringLiteral("toolResults")).isEmpty());
        // The tool was asked once, so the empty trace comes from its failure and not from skipping
        // it.
        EXPECT_EQ(room.tools.messages().size(), 1);
        // A second room brings its own tool server, whose message count starts at zero.
        Room model;
        model.start(settingsOf(model, "model"));
        contextOf(model, QStringLiteral("看"), {}, kImage);
        EXPECT_TRUE(model.tools.messages().isEmpty());
    }
}

TEST(RoomTurnContext, ModelToolsOnlyRunWhenOffered)
{
    Room room;
    core::RoomSettings settings = room.directSettings(
        QStringLiteral("openai"), Json{{"mcpEnabled", true}, {"mcpEndpoint", core::toUtf8(room.tools.endpoint())}});
    settings.mcpKey = QStringLiteral("tool-key-5521");
    room.start(settings);
    room_engine::RoomWorkspace &workspace = room.controller->workspace();
    // Turns the outcome into text, so a refusal can be compared by its type and message.
    const auto run = [&](const QString &name, const QString &arguments, std::optional<Json> image) {
        return test_support::failureText(
            workspace.executeModelTool(room_context::ModelCall::make(QStringLiteral("c1"), name, arguments), image));
    };
    // Without an image in the turn the image tool is not offered to the model, so a call to it is
    // refused before anything reaches the tool server.
    EXPECT_EQ(run(QStringLiteral("understand_image"), QStringLiteral(R"({"prompt":"p"})"), std::nullopt),
              QStringLiteral("ApiFailure: 模型工具未授权"));
    EXPECT_TRUE(room.tools.messages().isEmpty());
    // The same call with an image is allowed. The model supplies only the prompt; the image_url
    // that the server receives is filled in from the turn's own image.
    const Json result = test_support::waitFor(workspace.executeModelTool(
        room_context::ModelCall::make(QStringLiteral("c2"), QStringLiteral("understand_image"), QStringLiteral(R"({"prompt":"看"})")),
        kImage));
    EXPECT_EQ(result, Json::parse(R"({"content":"fake tool answer","isError":false})"));
    ASSERT_EQ(room.tools.messages().size(), 1);
    EXPECT_EQ(room.tools.messages()[0]["params"]["arguments"]["image_url"], kImage["dataUrl"]);
}
