/*
 * Checks how the model list of a provider is loaded, page by page, and how each limit or bad
 * answer ends the load. Every test builds a Providers, which sends the known https hosts to one
 * loopback server, scripts that server and then loads with settings that name a chat endpoint. The
 * catalog picks the list address and paging style from that endpoint. Requests pile up on the
 * server over all loads of a test, so later indexes and counts include the earlier ones. Failures
 * are compared as text made of kind, status if there is one, and message.
 */
#include "failure_text.h"
#include "loopback_http_server.h"
#include "loopback_routing.h"
#include "printers.h"
#include "providers/catalog/model_catalog.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

using core::Json;
using providers::ModelCatalog;
using test_support::failureText;
using test_support::LoopbackHttpServer;
using test_support::RecordedRequest;
using test_support::ScriptedResponse;
using namespace std::chrono_literals;

namespace {

// These are chat endpoints, as a user would enter them. The catalog turns this one into a request
// for /v1/models on the same host.
const QString kOpenAi = QStringLiteral("https://api.openai.com/v1/chat/completions");
const QString kOpenRouter = QStringLiteral("https://openrouter.ai/api/v1/chat/completions");
const QString kAnthropic = QStringLiteral("https://api.anthropic.com/v1/messages");
// The list is not below this path: the catalog asks /api/v1/models on the same host.
const QString kAliyun = QStringLiteral("https://dashscope-intl.aliyuncs.com/compatible-mode/v1/chat/completions");

ScriptedResponse jsonAnswer(const Json &body)
{
    return ScriptedResponse::json(200, QByteArray::fromStdString(core::jsonDump(body)));
}

// Ids run from prefix + from to prefix + (from + count - 1), so models("m", 0, 2) gives m0 and m1.
// Handlers pass the page offset as from to keep ids distinct over pages.
Json models(const std::string &prefix, int from, int count)
{
    Json list = Json::array();
    for (int i = from; i < from + count; ++i)
        list.push_back(Json{{"id", prefix + std::to_string(i)}});
    return list;
}

// A missing parameter gives an empty string, which toInt() turns into 0. Handlers rely on that for
// a first page asked without an offset or cursor.
QString queryValue(const RecordedRequest &request, const char *name)
{
    return QUrlQuery(QString::fromUtf8(request.query())).queryItemValue(QString::fromLatin1(name));
}

// The providers' hosts, all served by one loopback server through the client's own https rules.
struct Providers
{
    // Must stay declared before the catalog, whose construction asks the server for its port.
    LoopbackHttpServer server;
    ModelCatalog catalog;

    // The budget is the time a load may take; tests of slow answers pass a short one.
    explicit Providers(std::chrono::milliseconds budget = 15000ms)
        : catalog(budget, test_support::LoopbackRouting::factory({{QStringLiteral("api.openai.com"), server.port()},
                                                                   {QStringLiteral("openrouter.ai"), server.port()},
                                                                   {QStringLiteral("api.anthropic.com"), server.port()},
                                                                   {QStringLiteral("dashscope-intl.aliyuncs.com"), server.port()}}))
    {
    }

    // An empty key stands for a user without credentials, which can change the list that is asked
    // for.
    static core::RoomSettings settings(const QString &endpoint, const QString &key = QStringLiteral("sk-list-1"))
    {
        core::RoomSettings settings;
        settings.llmUrl = endpoint;
        settings.apiKey = key;
        return settings;
    }

    Json load(const core::RoomSettings &settings) { return test_support::waitFor(catalog.load(settings)); }
    // Hands the unfinished task to failureText, so that the failure comes back as text instead of
    // being thrown into the test.
    QString failureOf(const core::RoomSettings &settings) { return failureText(catalog.load(settings)); }
};

// Keeps the order of the rows, so a comparison also checks their sequence.
QStringList rowIds(const Json &rows)
{
    QStringList ids;
    for (const Json &row : rows)
        ids.append(core::jsonText(row, "id"));
    return ids;
}

} // namespace

TEST(ModelCatalog, AliyunPagesUntilTheTotalAndReplacesRepeatedIdsInPlace)
{
    Providers providers;
    providers.server.setHandler([](const RecordedRequest &request) {
        // Pages count from 1: page 1 gives qwen-0 to qwen-99, page 2 qwen-100 to qwen-199 and page
        // 3 the last 50. Page 2 also repeats qwen-5, with its id under "model" instead of "id".
        const int page = queryValue(request, "page_no").toInt();
        Json list = models("qwen-", (page - 1) * 100, page == 3 ? 50 : 100);
        if (page == 2)
            list.push_back(Json{{"model", "qwen-5"}, {"name", "renamed on page 2"}});
        // The total counts distinct models. 251 rows are sent in all, and the repeated one brings
        // them down to 250.
        return jsonAnswer(Json{{"output", {{"total", 250}, {"models", list}}}});
    });
    const Json rows = providers.load(Providers::settings(kAliyun));

    ASSERT_EQ(providers.server.requests().size(), 3);
    for (int page = 1; page <= 3; ++page) {
        // Requests are stored from 0 and pages start at 1, hence the shift.
        const RecordedRequest &request = providers.server.requests()[page - 1];
        EXPECT_EQ(request.path(), "/api/v1/models");
        EXPECT_EQ(queryValue(request, "page_no"), QString::number(page));
        EXPECT_EQ(queryValue(request, "page_size"), QStringLiteral("100"));
        EXPECT_EQ(queryValue(request, "capabilities"), QStringLiteral("TG"));
        EXPECT_EQ(request.header("Authorization"), "Bearer sk-list-1");
        EXPECT_EQ(request.header("Accept"), "application/json");
        // A null header means it was not sent at all, unlike one sent empty.
        EXPECT_TRUE(request.header("Cookie").isNull());
    }
    ASSERT_EQ(rows.size(), 250u);
    // The later row wins but stays at the place of the first, so qwen-5 is still at index 5 and
    // qwen-249 at the end.
    EXPECT_EQ(rows[5]["label"], "renamed on page 2");
    EXPECT_EQ(rows[249]["id"], "qwen-249");
}

TEST(ModelCatalog, OpenRouterAsksForMoreAfterAFullPageOnly)
{
    Providers providers;
    providers.server.setHandler([](const RecordedRequest &request) {
        const int offset = queryValue(request, "offset").toInt();
        // The first page is full with 500 rows, so a second is asked from offset 500. Its 499 rows
        // are one short of full and end the load, 999 rows in total.
        return jsonAnswer(Json{{"data", models("or-", offset, offset == 0 ? 500 : 499)}});
    });
    const Json rows = providers.load(Providers::settings(kOpenRouter));
    ASSERT_EQ(providers.server.requests().size(), 2);
    EXPECT_EQ(providers.server.requests()[0].path(), "/api/v1/models/user");
    EXPECT_EQ(queryValue(providers.server.requests()[1], "offset"), QStringLiteral("500"));
    EXPECT_EQ(rows.size(), 999u);

    // Without a key the public list is asked, with no credentials at all.
    providers.load(Providers::settings(kOpenRouter, QString()));
    // Index 2 is the first request of the second load, because the load with a key made two.
    const RecordedRequest &anonymous = providers.server.requests()[2];
    EXPECT_EQ(anonymous.path(), "/api/v1/models");
    EXPECT_TRUE(anonymous.header("Authorization").isNull());
}

TEST(ModelCatalog, PagingAndSizeLimits)
{
    struct Case
    {
        const char *name;
        QString endpoint;
        std::function<ScriptedResponse(const RecordedRequest &)> answer;
        // The number of requests sent before the load gave up, which shows that it stopped at the
        // limit and did not go on or retry.
        qsizetype requests;
        QString failure;
    };
    // Every page says there is more. With a lastId the cursor stays the same; with null it grows
    // from "" to "cx" to "ccxx", so that only the page limit can end the load. Row ids contain the
    // cursor and differ from page to page.
    const auto anthropicPage = [](const char *lastId) {
        return [lastId](const RecordedRequest &request) {
            const QString after = queryValue(request, "after_id");
            return jsonAnswer(Json{{"data", models(after.toStdString() + "-m", 0, 2)},
                                   {"has_more", true},
                                   {"last_id", lastId ? std::string(lastId) : "c" + after.toStdString() + "x"}});
        };
    };
    // A repeated cursor is noticed on the second page, when "same" comes back in answer to "same".
    // Eight pages are the most that are asked for. Four pages of 500 rows just fit the 2,000
    // allowed, so it is the fifth request that fails. A 400 gets its own hint about the workspace
    // for one provider and the general text for others.
    const Case cases[] = {
        {"anthropic repeats its last id", kAnthropic, anthropicPage("same"), 2,
         QStringLiteral("ApiFailure: 模型列表分页超过限制")},
        {"an 8th page that names a next one", kAnthropic, anthropicPage(nullptr), 8,
         QStringLiteral("ApiFailure: 模型列表分页超过限制")},
        {"more than 2,000 rows", kOpenRouter,
         [](const RecordedRequest &request) {
             return jsonAnswer(Json{{"data", models("or-", queryValue(request, "offset").toInt(), 500)}});
         },
         5, QStringLiteral("ApiFailure: 模型列表数量超过限制")},
        {"anthropic refuses", kAnthropic,
         [](const RecordedRequest &) { return ScriptedResponse::json(400, R"({"type":"error"})"); }, 1,
         QStringLiteral("ApiFailure 400: Claude 拒绝了模型列表请求；如果密钥未绑定工作区，请在高级连接设置填写 Anthropic 工作区 "
                        "ID（wrkspc_…）。")},
        {"another provider's 400", kOpenAi,
         [](const RecordedRequest &) { return ScriptedResponse::json(400, "{}"); }, 1,
         QStringLiteral("ApiFailure 400: 模型列表失败（HTTP 400）：服务不接受当前参数，请检查接口地址和请求参数")},
        {"a server failure", kOpenAi, [](const RecordedRequest &) { return ScriptedResponse::json(500, "{}"); }, 1,
         QStringLiteral("ApiFailure 500: 模型列表失败（HTTP 500）：服务暂时不可用，请稍后重试")},
        {"a redirect is not followed", kOpenAi,
         [](const RecordedRequest &) {
             // The target is on a host that is routed to this server, so following it would show
             // up as a second request.
             ScriptedResponse moved(302);
             moved.header("Location", "https://api.openai.com/v2/models");
             return moved;
         },
         1, QStringLiteral("ApiFailure 302: 模型列表失败（HTTP 302）：接口发生重定向，请直接填写最终 HTTPS 地址")},
        {"a body that is no JSON", kOpenAi,
         [](const RecordedRequest &) { return ScriptedResponse::text(200, "<html>login</html>"); }, 1,
         QStringLiteral("ApiFailure: 服务商返回的模型列表不是有效 JSON")},
        {"a body that is no UTF-8", kOpenAi,
         [](const RecordedRequest &) { return ScriptedResponse::json(200, "{\"data\":[{\"id\":\"m\xff\"}]}"); }, 1,
         QStringLiteral("ApiFailure: 服务商返回的模型列表不是有效 JSON")},
        {"an answer that is no list", kOpenAi,
         [](const RecordedRequest &) { return ScriptedResponse::json(200, R"({"error":{"message":"no"}})"); }, 1,
         QStringLiteral("ApiFailure: 服务商返回的模型列表无效。")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new server and catalog for each case, so that both counts start from zero.
        Providers providers;
        providers.server.setHandler(c.answer);
        EXPECT_EQ(providers.failureOf(Providers::settings(c.endpoint)), c.failure);
        EXPECT_EQ(providers.server.requests().size(), c.requests);
        // A failed load must leave no record behind.
        EXPECT_EQ(providers.catalog.recordCount(), 0);
    }
}

TEST(ModelCatalog, ReadsAPageOfExactlyTheCapAndNotOneByteMore)
{
    const QByteArray list = R"({"data":[{"id":"gpt-4o"}]})";
    // The cap itself is allowed, and one byte more makes the load fail.
    for (const qint64 size : {ModelCatalog::kMaxPageBytes, ModelCatalog::kMaxPageBytes + 1}) {
        SCOPED_TRACE(size);
        Providers providers;
        // Trailing blanks keep the JSON valid at any size; the body comes in many chunks.
        ScriptedResponse answer(200);
        // Chunked framing announces no length, so the limit has to be applied to the bytes as they
        // arrive.
        answer.header("Content-Type", "application/json").framing(ScriptedResponse::Framing::Chunked);
        // The blanks fill the body up to exactly size bytes after the list.
        const QByteArray body = list + QByteArray(size - list.size(), ' ');
        for (qsizetype at = 0; at < body.size(); at += 262'144)
            answer.piece(body.mid(at, 262'144));
        providers.server.respond("GET", "/v1/models", answer);
        if (size == ModelCatalog::kMaxPageBytes)
            EXPECT_EQ(rowIds(providers.load(Providers::settings(kOpenAi))), QStringList{"gpt-4o"});
        else
            EXPECT_EQ(providers.failureOf(Providers::settings(kOpenAi)),
                      QStringLiteral("ApiFailure: 服务商返回的模型列表过大或超时"));
    }
}

TEST(ModelCatalog, BudgetLimitsTheHeadEachChunkAndTheWholeLoad)
{
    struct Case
    {
        const char *name;
        ScriptedResponse answer;
        QString failure;
    };
    ScriptedResponse lateHead = ScriptedResponse::json(200, R"({"data":[]})");
    // The head is held back for 1500 against a budget of 600 ms.
    lateHead.headDelay(1500);
    ScriptedResponse quietBody(200);
    // Promises 40 bytes, sends 9 and keeps the connection open, so the reader waits for a rest
    // that does not come.
    quietBody.header("Content-Type", "application/json").header("Content-Length", "40").piece(R"({"data":[)").stayOpen();
    ScriptedResponse slowBody(200);
    slowBody.header("Content-Type", "application/json").framing(ScriptedResponse::Framing::Chunked);
    // No gap of 250 comes near the 600 ms, but the four together make 1000. Only a limit on the
    // whole load catches this, and it reports another message than a single wait that runs out.
    slowBody.piece(R"({"data":[)").piece(" ", 250).piece(" ", 250).piece(" ", 250).piece("]}", 250);
    const Case cases[] = {
        {"the head comes after the budget", lateHead, QStringLiteral("ApiFailure: 模型列表请求超时，请重试")},
        {"the body stops", quietBody, QStringLiteral("ApiFailure: 模型列表请求超时，请重试")},
        {"the body trickles past the budget", slowBody, QStringLiteral("ApiFailure: 服务商返回的模型列表过大或超时")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Providers providers(600ms);
        providers.server.respond("GET", "/v1/models", c.answer);
        EXPECT_EQ(providers.failureOf(Providers::settings(kOpenAi)), c.failure);
    }
}

TEST(ModelCatalog, CancelAndCloseEndALoadInFlight)
{
    Providers providers;
    providers.server.respond("GET", "/v1/models", ScriptedResponse::silence());
    // A QCoro task starts running when it is called, so the request goes out before anything waits
    // for the result.
    QCoro::Task<Json> cancelled = providers.catalog.load(Providers::settings(kOpenAi));
    // Without this wait the cancel could come before the request is in flight and would not test
    // what it should.
    ASSERT_TRUE(providers.server.waitForRequests(1));
    providers.catalog.cancel();
    EXPECT_EQ(failureText(std::move(cancelled)), QStringLiteral("TransportError: 网络连接失败，请检查网络后重试"));

    // The catalog stays usable after a cancel.
    providers.server.respond("GET", "/v1/models", jsonAnswer(Json{{"data", models("m", 0, 2)}}));
    // This load is the server's second request, which is why the next wait is for three.
    EXPECT_EQ(rowIds(providers.load(Providers::settings(kOpenAi))), (QStringList{"m0", "m1"}));

    // The same settings were just loaded with success, yet the catalog asks the server again.
    providers.server.respond("GET", "/v1/models", ScriptedResponse::silence());
    QCoro::Task<Json> closed = providers.catalog.load(Providers::settings(kOpenAi));
    ASSERT_TRUE(providers.server.waitForRequests(3));
    providers.catalog.close();
    // The load in flight ends as it does on cancel. After close, though, a new load is refused
    // with its own message and sends nothing, so the count stays at three.
    EXPECT_EQ(failureText(std::move(closed)), QStringLiteral("TransportError: 网络连接失败，请检查网络后重试"));
    EXPECT_EQ(providers.failureOf(Providers::settings(kOpenAi)), QStringLiteral("ApiFailure: 模型列表请求已取消或超时"));
    EXPECT_EQ(providers.server.requests().size(), 3);
}

TEST(ModelCatalog, RefusedSettingsSendNothing)
{
    Providers providers;
    // An unknown host, a local address with this chat path, and a known host on another port. Only
    // the fact of a failure is checked here, not its text.
    for (const QString &endpoint : {QStringLiteral("https://gateway.example/v1/chat/completions"),
                                    QStringLiteral("http://localhost:11434/v1/chat/completions"),
                                    QStringLiteral("https://api.openai.com:8443/v1/chat/completions")}) {
        SCOPED_TRACE(endpoint.toStdString());
        EXPECT_NE(providers.failureOf(Providers::settings(endpoint)), test_support::kNoFailure);
    }
    EXPECT_EQ(providers.failureOf(Providers::settings(QStringLiteral("http://localhost:11434/api/chat"))),
              QStringLiteral("ApiFailure: 本机模型请填写已下载的模型名称。"));
    // Counts connections and not only requests, so even one opened and left unused would be
    // noticed.
    EXPECT_EQ(providers.server.connectionCount(), 0);
}

TEST(ModelCatalog, KeepsTheLastEightRecordsUntilCancelled)
{
    Providers providers;
    providers.server.respond("GET", "/v1/models", jsonAnswer(Json{{"data", models("m", 0, 1)}}));
    // i % 9 gives the keys sk-0 to sk-8 and then sk-0 again: nine different settings, one more
    // than the records kept.
    for (int i = 0; i < 10; ++i)
        providers.load(Providers::settings(kOpenAi, QStringLiteral("sk-%1").arg(i % 9)));
    EXPECT_EQ(providers.catalog.recordCount(), ModelCatalog::kMaxRecords);
    // Cancel also drops the records of finished loads, not only loads under way.
    providers.catalog.cancel();
    EXPECT_EQ(providers.catalog.recordCount(), 0);
}
