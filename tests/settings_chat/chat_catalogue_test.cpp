/*
 * Drives the chat settings page's model list from the refresh button to the picker and the runtime
 * configuration. The fixture fills in an endpoint, a key and a model name; with llmProxy set, a
 * refresh asks the room's relay page by page, otherwise it asks the provider itself. A finished
 * list goes into the page's state and the declarations, while a failed or outdated one leaves the
 * state empty. Relay answers have to be queued before the click. The last two tests call the
 * settings functions directly, with no room or page.
 */
#include "chat_section_fixture.h"
#include "loopback_routing.h"
#include "settings/chat/chat_catalogue.h"

#include <QComboBox>

namespace {

using namespace chat_section_test;
using room_send_test::Room;
using test_support::FakeSite;
using test_support::LoopbackHttpServer;
using test_support::RecordedRequest;
using test_support::ScriptedResponse;

const QString kOpenAi = QStringLiteral("https://api.openai.com/v1/chat/completions");

Json listedModels(const std::string &prefix, int count)
{
    Json list = Json::array();
    for (int i = 0; i < count; ++i)
        list.push_back(Json{{"id", prefix + std::to_string(i)}});
    return list;
}

// The ids run from m0 upwards, m0 being the one the eviction test expects to go first.
Json runtimeWithDeclarations(int count)
{
    Json declarations = Json::object();
    for (int i = 0; i < count; ++i)
        declarations["https://old.example/v1#m" + std::to_string(i)] = Json::object();
    return Json{{"version", 1}, {"providers", Json::object()}, {"models", Json::object()}, {"declarations", declarations}};
}

class ChatCatalogueTest : public ::testing::Test
{
protected:
    ChatCatalogueTest()
    {
        chat.form().setText(QStringLiteral("llmUrl"), kOpenAi);
        chat.form().setText(QStringLiteral("apiKey"), QStringLiteral("sk-list-1"));
        chat.form().setText(QStringLiteral("model"), QStringLiteral("gpt-4o-mini"));
    }

    // The relay answers pages in order: {"models", "nextCursor"} each.
    void relayPages(QList<Json> pages)
    {
        // For an empty list value(0) gives a null Json instead of failing. The other pages are
        // queued behind the first, in order.
        auto queue = std::make_shared<QList<Json>>(std::move(pages));
        room.site.respond("POST", "/api/room/models/list", FakeSite::ok(queue->value(0)));
        for (int i = 1; i < queue->size(); ++i)
            room.site.respond("POST", "/api/room/models/list", FakeSite::ok(queue->at(i)));
    }

    void refresh() { chat.click(QStringLiteral("chat-refresh-models")); }
    QString message() const { return chat.form().message(); }
    Json declarations() const
    {
        const Json configuration = chat.form().option("runtimeConfig");
        return core::jsonMember(configuration, "declarations");
    }

    // Members are built in this order: start() has to run before the page is made on the room, and
    // the page is destroyed before the room.
    Room room;
    room_engine::RoomController &controller = room.start(room.directSettings());
    ChatPage chat{room};
};

TEST_F(ChatCatalogueTest, RelayPagesAreReadUntilTheLastCursor)
{
    chat.form().setOption("llmProxy", true);
    chat.form().setText(QStringLiteral("aliyunWorkspaceId"), QStringLiteral("ws-unused"));
    // The string in the first page is skipped, so two models are counted. The numeric cursor 2
    // comes back as text in the next request, and null ends the reading.
    relayPages({Json{{"models", Json::array({Json{{"id", "gpt-a"}, {"capabilities", {{"image", true}}}}, "not an object"})},
                     {"nextCursor", 2}},
                Json{{"models", Json::array({Json{{"id", "gpt-b"}}})}, {"nextCursor", nullptr}}});
    refresh();
    EXPECT_EQ(message(), QStringLiteral("已同步 2 个模型，可选择或输入服务商的模型名"));
    const QList<RecordedRequest> sent = room.site.requests("/api/room/models/list");
    ASSERT_EQ(sent.size(), 2);
    const Json first = Json::parse(sent.at(0).body.toStdString());
    EXPECT_EQ(first, (Json{{"apiUrl", core::toUtf8(kOpenAi)}, {"apiKey", "sk-list-1"}, {"workspaceId", "ws-unused"}, {"cursor", ""}}));
    EXPECT_EQ(Json::parse(sent.at(1).body.toStdString()).at("cursor"), "2");
    // A key is the endpoint, a # and the model id; a model listed without capabilities gets an
    // empty object.
    EXPECT_EQ(declarations(), (Json{{"https://api.openai.com/v1/chat/completions#gpt-a", {{"image", true}}},
                                    {"https://api.openai.com/v1/chat/completions#gpt-b", Json::object()}}));
    // The picker offers the listed ids that contain the model field's text.
    auto *picker = chat.shown<QComboBox>(QStringLiteral("chat-model-picker"));
    ASSERT_NE(picker, nullptr);
    // The field still holds gpt-4o-mini, which is part of neither gpt-a nor gpt-b. GPT- below
    // matches both, as case is ignored.
    EXPECT_EQ(picker->count(), 0);
    chat.type(QStringLiteral("model"), QStringLiteral("GPT-"));
    EXPECT_EQ(picker->count(), 2);
    picker->setCurrentIndex(1);
    // setCurrentIndex() does not emit activated(), the signal of a user's choice, so the test
    // emits it.
    Q_EMIT picker->activated(1);
    chat.settle();
    EXPECT_EQ(chat.form().text(QStringLiteral("model")), QStringLiteral("gpt-b"));
}

TEST_F(ChatCatalogueTest, RelayThatNeverEndsOrListsTooMuchFails)
{
    chat.form().setOption("llmProxy", true);
    QList<Json> eight;
    // Page 8 still names a next cursor, c8, so reading stops with an error after eight requests.
    for (int page = 1; page <= 8; ++page)
        eight.append(Json{{"models", listedModels("p" + std::to_string(page) + "-", 1)}, {"nextCursor", "c" + std::to_string(page)}});
    struct Case
    {
        const char *name;
        QList<Json> pages;
        QString message;
        int requests;
    };
    // In the first case the requests carry an empty cursor, then a, then b; the third answer names
    // a again, which was already used, so no fourth request follows. Pages without a models member
    // do not stop the reading.
    const QList<Case> cases = {
        {"a repeated cursor",
         {Json{{"nextCursor", "a"}}, Json{{"nextCursor", "b"}}, Json{{"nextCursor", "a"}}},
         QStringLiteral("模型列表分页超过限制"), 3},
        {"a cursor after the eighth page", eight, QStringLiteral("模型列表分页超过限制"), 8},
        {"2,001 models on one page", {Json{{"models", listedModels("m", 2001)}}}, QStringLiteral("模型列表数量超过限制"), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Recorded requests add up over the cases, so the count before the refresh is subtracted.
        const int before = int(room.site.requests("/api/room/models/list").size());
        relayPages(c.pages);
        refresh();
        EXPECT_EQ(message(), c.message);
        EXPECT_EQ(int(room.site.requests("/api/room/models/list").size()) - before, c.requests);
        // No partial list is kept: models from pages read before the failure are not offered
        // either.
        EXPECT_TRUE(chat.state().models().empty());
    }
}

TEST_F(ChatCatalogueTest, ResultForAnotherScopeOrEndpointIsDropped)
{
    chat.form().setOption("llmProxy", true);
    ScriptedResponse slow = FakeSite::ok(Json{{"models", listedModels("m", 3)}});
    slow.headDelay(300);
    room.site.respond("POST", "/api/room/models/list", slow);
    // Cleared so that an empty message afterwards shows the late answer wrote nothing.
    chat.form().setMessage({});
    // The relay answers only after the key changed: the list belonged to the old one.
    auto *refreshButton = chat.shown<QPushButton>(QStringLiteral("chat-refresh-models"));
    refreshButton->click();
    QTest::qWait(50);
    // The key changes while the answer is held back for 300 ms. The wait after it must outlast
    // that delay, or the checks would run before the late list arrived and prove nothing.
    chat.form().setText(QStringLiteral("apiKey"), QStringLiteral("sk-other"));
    chat.settle(400);
    EXPECT_TRUE(chat.state().models().empty());
    EXPECT_EQ(message(), QString());
    EXPECT_TRUE(declarations().is_null());
}

TEST_F(ChatCatalogueTest, DirectListComesFromTheProviderThroughTheCatalogue)
{
    LoopbackHttpServer provider;
    provider.setHandler([](const RecordedRequest &) {
        return ScriptedResponse::json(200, R"({"object":"list","data":[{"id":"gpt-4o"},{"id":"gpt-4o-mini"}]})");
    });
    // Requests for the provider's host are led to the loopback server, so the form can keep the
    // public address without the test reaching the network.
    chat.state().setCatalogNetwork(test_support::LoopbackRouting::factory({{QStringLiteral("api.openai.com"), provider.port()}}));
    refresh();
    EXPECT_EQ(message(), QStringLiteral("已同步 2 个模型，可选择或输入服务商的模型名"));
    ASSERT_EQ(provider.requests().size(), 1);
    EXPECT_EQ(provider.requests().constFirst().header("authorization"), "Bearer sk-list-1");
    EXPECT_TRUE(room.site.requests("/api/room/models/list").isEmpty());

    // An edit of the endpoint, key or a workspace id forgets the list.
    ASSERT_EQ(chat.state().models().size(), 2u);
    chat.click(QStringLiteral("chat-advanced-header"));
    chat.type(QStringLiteral("aliyunWorkspaceId"), QStringLiteral("ws-1"));
    EXPECT_TRUE(chat.state().models().empty());
}

TEST_F(ChatCatalogueTest, NothingIsAskedForWhatCannotBeListed)
{
    chat.form().setText(QStringLiteral("llmUrl"), QStringLiteral("http://localhost:11434/api/chat"));
    refresh();
    // The user has to be told why nothing happened, but the wording is left open here.
    EXPECT_FALSE(message().isEmpty());
    EXPECT_TRUE(room.site.requests("/api/room/models/list").isEmpty());
    EXPECT_TRUE(chat.state().models().empty());
}

TEST(ChatCatalogueDeclarations, AtMost64AreKeptAndAPickEvictsTheOldest)
{
    const QString provider = QStringLiteral("https://api.openai.com/v1/chat/completions");
    // With 64 already stored, a listing adds nothing and evicts nothing.
    const Json full = settings::declareListedModels(runtimeWithDeclarations(64), provider, listedModels("new", 3));
    EXPECT_EQ(full.at("declarations"), runtimeWithDeclarations(64).at("declarations"));

    // 62 stored leave two places: new0 and new1 go in, new2 is left out.
    const Json room = settings::declareListedModels(runtimeWithDeclarations(62), provider, listedModels("new", 3));
    EXPECT_EQ(room.at("declarations").size(), 64u);
    EXPECT_TRUE(room.at("declarations").contains(core::toUtf8(provider) + "#new1"));
    EXPECT_FALSE(room.at("declarations").contains(core::toUtf8(provider) + "#new2"));

    const Json models = Json::array({Json{{"id", "pick"}, {"capabilities", {{"tools", false}}}}});
    // A pick is stored even when the table is full, so m0 makes way and the size stays 64. The
    // capabilities found under the picked id become its entry.
    const Json picked = settings::declarePickedModel(runtimeWithDeclarations(64), provider + QStringLiteral("#pick"), models,
                                                     QStringLiteral("pick"));
    EXPECT_EQ(picked.at("declarations").size(), 64u);
    EXPECT_FALSE(picked.at("declarations").contains("https://old.example/v1#m0"));
    EXPECT_TRUE(picked.at("declarations").contains("https://old.example/v1#m1"));
    EXPECT_EQ(picked.at("declarations").at(core::toUtf8(provider) + "#pick"), (Json{{"tools", false}}));
    // A key already declared is replaced in place, evicting nothing.
    const Json again = settings::declarePickedModel(picked, provider + QStringLiteral("#pick"), Json::array(), QStringLiteral("pick"));
    EXPECT_TRUE(again.at("declarations").contains("https://old.example/v1#m1"));
    EXPECT_EQ(again.at("declarations").at(core::toUtf8(provider) + "#pick"), Json::object());
}

TEST(ChatCatalogueDeclarations, PickerOffersTheFirst40MatchesIgnoringCase)
{
    Json models = listedModels("Model-", 60);
    models.push_back(Json{{"id", "other"}});
    EXPECT_EQ(settings::pickerModelIds(models, {}).size(), 40);
    EXPECT_EQ(settings::pickerModelIds(models, {}).constFirst(), QStringLiteral("Model-0"));
    // Eleven ids contain the text: Model-5 and Model-50 to Model-59, kept in list order.
    EXPECT_EQ(settings::pickerModelIds(models, QStringLiteral("model-5")),
              (QStringList{QStringLiteral("Model-5"), QStringLiteral("Model-50"), QStringLiteral("Model-51"),
                           QStringLiteral("Model-52"), QStringLiteral("Model-53"), QStringLiteral("Model-54"),
                           QStringLiteral("Model-55"), QStringLiteral("Model-56"), QStringLiteral("Model-57"),
                           QStringLiteral("Model-58"), QStringLiteral("Model-59")}));
    // This id is the 61st in the list, so the filter must run before the cut at 40.
    EXPECT_EQ(settings::pickerModelIds(models, QStringLiteral("OTHER")), QStringList{QStringLiteral("other")});
}

} // namespace
