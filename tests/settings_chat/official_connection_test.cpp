/*
 * Presses the site-connection button on the chat settings page and checks what ends up in the
 * form, the page state and the controller's settings. The fixture signs in, starts the controller
 * and opens the page; a test then scripts a dashboard answer, clicks, and reads the outcome.
 * Connecting filters the dashboard's models and writes endpoint, model, key and options into the
 * form, while the controller's settings change on save, which reads the dashboard again. Two tests
 * stand outside the fixture: one needs a signed-out room, the other calls the model filter
 * directly.
 */
#include "chat_section_fixture.h"
#include "settings/chat/official_connection.h"

#include <QComboBox>
#include <QLabel>

namespace {

using namespace chat_section_test;
using room_send_test::FakeModelProvider;
using room_send_test::Room;
using test_support::ScriptedResponse;

// id and limit are Json rather than a string and an integer, so a test can build entries of the
// wrong type, such as id 7 or limit 1024.5. apps is the opposite of vision, so one flag yields two
// kinds of model whose options can be told apart.
Json model(const Json &id, bool enabled, const Json &limit, bool vision = false, const char *provider = "deepseek")
{
    return Json{{"id", id}, {"enabled", enabled}, {"max_output_tokens", limit}, {"provider", provider},
                {"capabilities", {{"vision", vision}, {"apps", !vision}}}};
}

// Models the connection must skip, then two it may offer.
Json mixedModels()
{
    // Each of the first four entries breaks one rule: disabled, limit 15, a limit that is not
    // whole, an id that is not text. site-b comes before site-a so that keeping the dashboard's
    // order differs from sorting by id.
    return Json::array({model("off", false, 8192), model("tiny", true, 15), model("fractional", true, 1024.5),
                        model(7, true, 8192), model("site-b", true, 4096, false, "deepseek"),
                        model("site-a", true, 8192, true, "qwen")});
}

class OfficialConnectionTest : public ::testing::Test
{
public:
    // Replaces the sign-in dialog with a counter that returns at once, so a test can tell whether
    // connecting asked for a login.
    OfficialConnectionTest()
    {
        chat.context.showSiteLogin = [this](QWidget *) -> QCoro::Task<void> {
            ++signInDialogs;
            co_return;
        };
    }

    // enabled is the switch for the whole service, separate from the flag on each model. Tests
    // call this again between reads to change what the site says next.
    void dashboard(const Json &models, bool enabled = true, int headDelayMs = 0)
    {
        Json answer = FakeModelProvider::officialDashboard(QStringLiteral("42"), QStringLiteral("off-7"), models);
        answer["enabled"] = enabled;
        ScriptedResponse response = FakeModelProvider::json(200, answer);
        if (headDelayMs > 0)
            response.headDelay(headDelayMs);
        room.site.respond("GET", "/official-api/api/dashboard", response);
    }
    // Counts the reads since the room was created, so tests take the number beforehand and compare
    // the difference.
    int dashboardReads() const { return int(room.site.requests("/official-api/api/dashboard").size()); }
    void connect() { chat.click(QStringLiteral("chat-mode-site")); }
    QString message() const { return chat.form().message(); }
    QStringList listedIds() const
    {
        QStringList ids;
        for (const Json &entry : chat.state().models())
            ids << core::jsonText(entry, "id");
        return ids;
    }
    // Built from the scripted site's own origin; finding it in the form or the settings is how
    // tests recognise a connection to the site.
    QString officialEndpoint() const { return room.site.origin() + QStringLiteral("/official-api/v1/chat/completions"); }

    Room room;
    // Members are initialised in declaration order, and this one exists to run signIn() between
    // creating the room and starting the controller. Moved below controller, the controller would
    // start without a session.
    bool signedIn = (room.signIn(), true);
    room_engine::RoomController &controller = room.start(room.directSettings());
    ChatPage chat{room};
    int signInDialogs = 0;
};

// Both typed ids are in the dashboard, but only site-a is usable: it is kept, while tiny with its
// limit of 15 gives way to site-b, the first usable model.
TEST_F(OfficialConnectionTest, ConnectKeepsAUsableTypedModelElseTakesTheFirst)
{
    ASSERT_TRUE(controller.isSessionVerified());
    for (const QString &typed : {QStringLiteral("site-a"), QStringLiteral("tiny")}) {
        SCOPED_TRACE(typed.toStdString());
        // The second round begins with the form connected by the first, so the preset moves it off
        // the site again. The key and demo mode are then set to give connecting something to
        // clear.
        chat.state().applyPreset(settings::combinedChatPresets().at("deepseek"));
        chat.settle();
        chat.form().setText(QStringLiteral("apiKey"), QStringLiteral("sk-provider"));
        chat.form().setDemo(true);
        chat.form().setText(QStringLiteral("model"), typed);
        dashboard(mixedModels());
        connect();
        EXPECT_EQ(message(), QStringLiteral("使用当前登录账号，无需填写 API 密钥。保存后生效。"));
        EXPECT_EQ(listedIds(), (QStringList{QStringLiteral("site-b"), QStringLiteral("site-a")}));
        EXPECT_EQ(chat.form().text(QStringLiteral("model")), typed == u"site-a" ? typed : QStringLiteral("site-b"));
        EXPECT_EQ(chat.form().text(QStringLiteral("llmUrl")), officialEndpoint());
        EXPECT_EQ(chat.form().text(QStringLiteral("apiKey")), QString());
        EXPECT_FALSE(chat.form().demo());
        EXPECT_EQ(chat.form().option("llmConnection"), "site");
        EXPECT_NE(chat.shown(QStringLiteral("official-model-body")), nullptr);
    }
    EXPECT_EQ(signInDialogs, 0);
    // Nothing is stored until the page saves.
    EXPECT_NE(room.controller->settings().llmUrl, officialEndpoint());
}

TEST_F(OfficialConnectionTest, PickingAListedModelFollowsItsOptionsAtOnce)
{
    dashboard(mixedModels());
    connect();
    ASSERT_EQ(chat.form().text(QStringLiteral("model")), QStringLiteral("site-b"));
    EXPECT_EQ(chat.form().option("officialProvider"), "deepseek");
    EXPECT_EQ(chat.form().option("officialApps"), Json(true));
    // The same label is read again after the model changes, so the page has to update it in place;
    // rebuilding the row would leave this pointer dangling.
    auto *hint = chat.shown<QLabel>(QStringLiteral("official-image-hint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(), QStringLiteral("当前模型支持文字聊天和工具调用；发送图片请切换支持图片的模型，或选择 MCP 图片理解。"));

    chat.type(QStringLiteral("model"), QStringLiteral("site-a"));
    EXPECT_EQ(chat.form().option("officialProvider"), "qwen");
    EXPECT_EQ(chat.form().option("officialApps"), Json(false));
    const Json configuration = chat.form().option("runtimeConfig");
    // Runtime entries are keyed by endpoint, '#' and model id, here ending in
    // "/chat/completions#site-a". The dashboard's vision flag arrives there as the image
    // capability.
    const Json entry = core::jsonMember(core::jsonMember(configuration, "models"),
                                        core::toUtf8(officialEndpoint() + QStringLiteral("#site-a")));
    EXPECT_EQ(core::jsonMember(core::jsonMember(entry, "capabilities"), "image"), Json(true));
    EXPECT_EQ(hint->text(), QStringLiteral("支持文字、图片与工具调用。图片会自动压缩，图片与文字按实际 Token 用量统一计费。"));
    auto *choice = chat.shown<QComboBox>(QStringLiteral("official-model-choice"));
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->currentText(), QStringLiteral("site-a · 文字与图片"));

    // An unlisted id changes no option.
    const Json before = chat.form().options();
    chat.type(QStringLiteral("model"), QStringLiteral("unlisted"));
    EXPECT_EQ(chat.form().options(), before);
    // Index -1 is Qt's empty selection, so the list does not go on showing site-a for an id it
    // does not hold.
    EXPECT_EQ(choice->currentIndex(), -1);
}

TEST_F(OfficialConnectionTest, SavingReadsTheDashboardAgain)
{
    dashboard(mixedModels());
    connect();
    chat.type(QStringLiteral("model"), QStringLiteral("site-a"));
    // Taken after connecting, so the difference below is the save's own read.
    const int reads = dashboardReads();

    // The model was switched off meanwhile: the save stops with the reason.
    dashboard(Json::array({model("site-a", false, 8192), model("site-b", true, 4096)}));
    chat.click(QStringLiteral("settings-save"));
    EXPECT_EQ(dashboardReads(), reads + 1);
    EXPECT_EQ(message(), QStringLiteral("该站内模型暂不可用，请刷新模型列表"));
    EXPECT_NE(room.controller->settings().llmUrl, officialEndpoint());

    // The refused save left the edits in the form, so a second click stores them once the model is
    // usable again.
    dashboard(mixedModels());
    chat.click(QStringLiteral("settings-save"));
    EXPECT_EQ(message(), QStringLiteral("所有修改已保存"));
    EXPECT_EQ(room.controller->settings().llmUrl, officialEndpoint());
    EXPECT_EQ(room.controller->settings().model, QStringLiteral("site-a"));
    EXPECT_EQ(room.controller->settings().apiKey, QString());

    // A page on which the chat section was never opened checks the stored connection as well.
    ChatPage other(room, QStringLiteral("memory"));
    EXPECT_EQ(other.page->findChild<ChatModelSection *>(), nullptr);
    dashboard(Json::array({model("site-a", false, 8192), model("site-b", true, 4096)}));
    const int before = dashboardReads();
    // The edit has nothing to do with the connection, yet the save still has to check the stored
    // one.
    other.form().setOption("memoryEnabled", false);
    other.click(QStringLiteral("settings-save"));
    EXPECT_EQ(dashboardReads(), before + 1);
    EXPECT_EQ(other.form().message(), QStringLiteral("该站内模型暂不可用，请刷新模型列表"));
}

// The read count tells where the connection stopped: 1 means it was refused by what the dashboard
// said, 0 that it was refused before asking.
TEST_F(OfficialConnectionTest, ConnectFailsWithTheReason)
{
    struct Case
    {
        const char *name;
        std::function<void(OfficialConnectionTest &)> arrange;
        QString message;
        int dashboardReads;
    };
    const QList<Case> cases = {
        {"service closed", [](OfficialConnectionTest &t) { t.dashboard(mixedModels(), false); },
         QStringLiteral("站内直供暂未开放，请稍后再试"), 1},
        {"no usable model", [](OfficialConnectionTest &t) { t.dashboard(Json::array({model("tiny", true, 15)})); },
         QStringLiteral("站内直供暂未开放，请稍后再试"), 1},
        {"unsaved site on another origin",
         [](OfficialConnectionTest &t) {
             t.chat.form().setText(QStringLiteral("siteUrl"), QStringLiteral("https://elsewhere.example"));
         },
         QStringLiteral("请先保存站点地址并重新登录，再选择站内直供"), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the edits of the row before, so that a changed siteUrl cannot decide another
        // row's result.
        chat.form().restore();
        const int before = dashboardReads();
        c.arrange(*this);
        connect();
        EXPECT_EQ(message(), c.message);
        EXPECT_EQ(dashboardReads() - before, c.dashboardReads);
        EXPECT_NE(chat.form().text(QStringLiteral("llmUrl")), officialEndpoint());
        EXPECT_TRUE(chat.state().models().empty());
    }
}

// The answer is held for 300 ms and the session replaced after about 80, so the reply arrives
// under a different session than the one that asked. The new session belongs to account 42 again,
// so comparing account ids would not notice the switch.
TEST_F(OfficialConnectionTest, AccountSwitchDuringTheDashboardRefusesIt)
{
    dashboard(mixedModels(), true, 300);
    // Clicks the button directly instead of using connect(), because the test has to act while the
    // read is still pending.
    chat.shown<QAbstractButton>(QStringLiteral("chat-mode-site"))->click();
    QTest::qWait(80);
    ASSERT_TRUE(chat.page->busy());
    // Another sign-in replaced the session while the dashboard was on its way.
    room.client.setCookie(room.site.openSession(QStringLiteral("42")));
    // About 220 ms of the delay remain, so 400 leaves room for the reply and its handling.
    chat.settle(400);
    EXPECT_EQ(message(), QStringLiteral("账号已切换，请刷新后重试"));
    EXPECT_TRUE(chat.state().models().empty());
    EXPECT_NE(chat.form().text(QStringLiteral("llmUrl")), officialEndpoint());
}

TEST(OfficialConnectionSignedOut, SignInIsOfferedFirst)
{
    Room room;
    room.start(room.directSettings());
    ChatPage chat(room);
    int dialogs = 0;
    // Returns without signing in, as if the user had closed the dialog. Connecting must then stop
    // with the message and send no dashboard request.
    chat.context.showSiteLogin = [&dialogs](QWidget *) -> QCoro::Task<void> {
        ++dialogs;
        co_return;
    };
    chat.click(QStringLiteral("chat-mode-site"));
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(chat.form().message(), QStringLiteral("请先登录汐珀空间，再使用站内直供"));
    EXPECT_TRUE(room.site.requests("/official-api/api/dashboard").isEmpty());
}

TEST(OfficialConnectionModels, OnlyEnabledModelsWithATextIdAndAWholeLimitAreUsable)
{
    const Json usable = settings::usableOfficialModels(Json{{"models", mixedModels()}});
    ASSERT_EQ(usable.size(), 2u);
    EXPECT_EQ(usable.at(0).at("id"), "site-b");
    EXPECT_EQ(usable.at(1).at("id"), "site-a");
    // A models value that is not an array yields an empty list instead of an error.
    EXPECT_TRUE(settings::usableOfficialModels(Json{{"models", "none"}}).empty());
    // 16 is the lowest accepted limit; mixedModels() holds 15 as the value just below it.
    EXPECT_EQ(settings::usableOfficialModels(Json{{"models", Json::array({model("edge", true, 16)})}}).size(), 1u);
}

} // namespace
