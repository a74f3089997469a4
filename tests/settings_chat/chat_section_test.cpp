/*
 * Runs the chat model section against a fake provider and checks what reaches the form, the wire,
 * the stored settings and the screen. Most tests act through visible widgets; some call the form
 * or section state directly to set up values or reach cases the buttons do not offer. Edits live
 * in the form until saved, and the connection test uses those unsaved values. The guided, search
 * and translation tests build their own room and page instead of sharing the fixture.
 */
#include "chat_section_fixture.h"
#include "core/failures.h"
#include "settings/chat/chat_catalogue.h"
#include "settings/chat/chat_controls.h"
#include "settings/controls/settings_controls.h"
#include "settings/chat/chat_connection_test.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

namespace {

using namespace chat_section_test;
using room_send_test::chatPath;
using room_send_test::FakeModelProvider;
using room_send_test::Room;
using test_support::ScriptedResponse;

// Members are initialised in the order they are declared, and that order matters: the room exists
// first, start() then creates the controller, and only then can the page be built over it.
class ChatSectionTest : public ::testing::Test
{
protected:
    Room room;
    room_engine::RoomController &controller = room.start(room.directSettings());
    ChatPage chat{room};

    core::RoomSettings stored() { return test_support::waitFor(room.storage.settings()); }
    // The message line and the connection status are separate texts: a test can pass with one and
    // show the model's reply in the other.
    QString status() const { return chat.form().message(); }
    QString connection() const { return chat.form().connectionStatus(); }
};

// What a newcomer does: pick a provider, type the endpoint, key and model, test and save.
TEST_F(ChatSectionTest, EndpointKeyAndModelAreTestedAndSaved)
{
    chat.click(QStringLiteral("chat-preset-deepseek"));
    EXPECT_EQ(chat.form().text(QStringLiteral("llmUrl")), QStringLiteral("https://api.deepseek.com/chat/completions"));
    // type() finds visible fields only, so the advanced block is opened before the endpoint is
    // edited.
    chat.click(QStringLiteral("chat-advanced-header"));
    // The preset's public address is replaced by the fake provider's, so the test request below
    // stays local.
    const QString endpoint = room.provider.origin() + QStringLiteral("/v1/chat/completions");
    chat.type(QStringLiteral("llmUrl"), endpoint);
    chat.type(QStringLiteral("apiKey"), QStringLiteral("sk-new-key-77"));
    chat.type(QStringLiteral("model"), QStringLiteral("chat-small"));
    // The reply arrives in two parts, and the message checked below must join them: "连接" and "成功"
    // give "连接成功".
    room.provider.answer("/v1/chat/completions", FakeModelProvider::stream(QStringLiteral("openai"), {QStringLiteral("连接"), QStringLiteral("成功")}));

    chat.click(QStringLiteral("chat-test"));
    EXPECT_EQ(connection(), QStringLiteral("连接测试通过"));
    EXPECT_EQ(status(), QStringLiteral("模型回复：连接成功"));
    // Nothing has been saved yet, so finding the new model and key in this request shows that the
    // test reads the form and not the stored settings.
    const Json sent = room.provider.bodies("/v1/chat/completions").constLast();
    EXPECT_EQ(sent.at("model"), "chat-small");
    EXPECT_EQ(room.provider.requests("/v1/chat/completions").constLast().header("authorization"), "Bearer sk-new-key-77");

    chat.click(QStringLiteral("settings-save"));
    EXPECT_EQ(status(), QStringLiteral("所有修改已保存"));
    EXPECT_EQ(stored().llmUrl, endpoint);
    EXPECT_EQ(stored().apiKey, QStringLiteral("sk-new-key-77"));
    EXPECT_EQ(stored().model, QStringLiteral("chat-small"));
    EXPECT_FALSE(chat.state().testing());
}

TEST_F(ChatSectionTest, ModeCardsFollowTheEndpointText)
{
    auto marked = [this](const char *name) {
        return chat.shown<settings::ConnectionModeCard>(QString::fromLatin1(name))->selected();
    };
    chat.click(QStringLiteral("chat-advanced-header"));
    // The host is not localhost and the path is the OpenAI-style one, yet the Ollama card must be
    // marked. Recognition therefore cannot rest on the exact address that the card itself fills
    // in.
    chat.type(QStringLiteral("llmUrl"), QStringLiteral("http://gpu-box:11434/v1/chat/completions"));
    EXPECT_TRUE(marked("chat-mode-ollama"));
    EXPECT_FALSE(marked("chat-mode-cloud"));
    EXPECT_FALSE(marked("chat-mode-site"));
    chat.type(QStringLiteral("llmUrl"), QStringLiteral("https://api.example.com/v1/chat/completions"));
    EXPECT_FALSE(marked("chat-mode-ollama"));
    EXPECT_TRUE(marked("chat-mode-cloud"));

    // Now the other direction: pressing a card writes its default endpoint into the form.
    chat.click(QStringLiteral("chat-mode-ollama"));
    EXPECT_EQ(chat.form().text(QStringLiteral("llmUrl")), QStringLiteral("http://localhost:11434/api/chat"));
    chat.click(QStringLiteral("chat-mode-cloud"));
    EXPECT_EQ(chat.form().text(QStringLiteral("llmUrl")), QStringLiteral("https://api.openai.com/v1/chat/completions"));
}

// A preset keeps the key only for the host it was typed for, sets the proxy from the preset,
// leaves the official connection and forgets the listed models and the test outcome.
TEST_F(ChatSectionTest, PresetsKeepTheKeyOnlyForTheSameHost)
{
    struct Case
    {
        const char *name;
        QString endpointBefore;
        QString preset;
        // Whether "sk-kept" survives the preset; when it does not, the key must be empty.
        bool keyKept;
        bool proxy;
    };
    // Each case starts with the proxy on and expects it off, so none of these presets asks for it.
    // An endpoint without a readable host matches no preset's host, so its key is dropped like
    // that of a foreign host.
    const QList<Case> cases = {
        {"same Model Studio region", QStringLiteral("https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions"),
         QStringLiteral("aliyun:cnVision"), true, false},
        {"another host", QStringLiteral("https://api.deepseek.com/chat/completions"), QStringLiteral("openaiChat"), false, false},
        {"unparsable endpoint", QStringLiteral("::not a url::"), QStringLiteral("openaiChat"), false, false},
        {"the local preset turns the proxy off", QStringLiteral("https://api.deepseek.com/chat/completions"),
         QStringLiteral("ollama"), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        chat.form().setText(QStringLiteral("llmUrl"), c.endpointBefore);
        chat.form().setText(QStringLiteral("apiKey"), QStringLiteral("sk-kept"));
        // Gives a value to everything the preset must reset, so that a reset which does nothing
        // would show. The visionMode option is the counterpart: it must come through unchanged.
        chat.form().setOption("llmProxy", true);
        chat.form().setOption("llmConnection", "site");
        chat.form().setOption("officialProvider", "deepseek");
        chat.form().setOption("visionMode", "mcp");
        chat.form().setDemo(true);
        // The outcome is recorded together with a snapshot of the form it belongs to, as if a test
        // had just passed.
        chat.form().setConnection(QStringLiteral("连接测试通过"), chat.form().snapshot());
        chat.state().setModels(Json::array({Json{{"id", "listed"}}}));

        // Applied to the state directly, so presets without a visible button can be covered too.
        chat.state().applyPreset(settings::combinedChatPresets().at(core::toUtf8(c.preset)));
        EXPECT_EQ(chat.form().text(QStringLiteral("apiKey")), c.keyKept ? QStringLiteral("sk-kept") : QString());
        EXPECT_EQ(chat.form().option("llmProxy"), Json(c.proxy));
        // The keys must be gone from the options altogether; a false or empty value left behind
        // would fail here.
        EXPECT_FALSE(chat.form().options().contains("llmConnection"));
        EXPECT_FALSE(chat.form().options().contains("officialProvider"));
        EXPECT_EQ(chat.form().option("visionMode"), "mcp");
        EXPECT_FALSE(chat.form().demo());
        EXPECT_TRUE(chat.state().models().empty());
        EXPECT_EQ(connection(), QStringLiteral("尚未测试连接"));
    }
}

TEST_F(ChatSectionTest, OnlyPresetsThatAskForTheProxyTurnItOn)
{
    Json presets = settings::combinedChatPresets();
    // Pins the size of the combined list, so adding or removing a preset means changing this
    // number.
    EXPECT_EQ(presets.size(), 26u);
    Json proxied = presets.at("ollama");
    proxied["useProxy"] = true;
    chat.state().applyPreset(proxied);
    EXPECT_EQ(chat.form().option("llmProxy"), Json(true));
    Json textual = proxied;
    // The text "true" is not the boolean true and must not count. The previous step left the proxy
    // on, so reading false here proves that this preset switched it off.
    textual["useProxy"] = "true";
    chat.state().applyPreset(textual);
    EXPECT_EQ(chat.form().option("llmProxy"), Json(false));
}

TEST_F(ChatSectionTest, ConnectionTestShowsTheReplyOrTheFailure)
{
    // 500 characters sent as parts of 200 and 300. The message keeps the first 300, which is all
    // of the first part and 100 characters of the second, so the cut applies to the joined reply.
    const QString longReply(500, QLatin1Char('x'));
    struct Case
    {
        const char *name;
        ScriptedResponse answer;
        QString connection;
        // Empty means the exact wording is left open: the status must then say something, but must
        // not look like a model reply.
        QString message;
    };
    const QList<Case> cases = {
        {"long reply", FakeModelProvider::stream(QStringLiteral("openai"), {longReply.left(200), longReply.mid(200)}),
         QStringLiteral("连接测试通过"), QStringLiteral("模型回复：") + longReply.left(300)},
        {"blank reply", FakeModelProvider::stream(QStringLiteral("openai"), {QStringLiteral("  \n ")}),
         QStringLiteral("已响应，未返回文本"), QStringLiteral("模型回复：  \n ")},
        {"refused", FakeModelProvider::json(401, Json{{"error", {{"message", "invalid api key"}}}}),
         QStringLiteral("连接测试失败"), QString()},
    };
    // The test reaches the real service even in demo mode.
    chat.form().setDemo(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        room.provider.answer("/v1/chat/completions", c.answer);
        // The provider keeps its requests across cases, so the count is compared with the one
        // before the click. Exactly one more also means that the refused case is not retried.
        const int before = int(room.provider.requests("/v1/chat/completions").size());
        chat.click(QStringLiteral("chat-test"));
        EXPECT_EQ(int(room.provider.requests("/v1/chat/completions").size()), before + 1);
        EXPECT_EQ(connection(), c.connection);
        if (c.message.isEmpty()) {
            EXPECT_FALSE(status().isEmpty());
            EXPECT_FALSE(status().startsWith(QStringLiteral("模型回复")));
        } else {
            EXPECT_EQ(status(), c.message);
        }
        EXPECT_FALSE(chat.state().testing());
    }
    EXPECT_TRUE(chat.form().demo());
    // Any later edit shows the test as not done, without forgetting its outcome.
    chat.type(QStringLiteral("model"), QStringLiteral("other-model"));
    EXPECT_EQ(connection(), QStringLiteral("尚未测试连接"));
}

TEST_F(ChatSectionTest, ConnectionTestEndsAtItsTimeLimit)
{
    // The provider accepts the request and never answers, so nothing but the time limit can end
    // the test.
    room.provider.answer("/v1/chat/completions", ScriptedResponse::silence());
    settings::ChatSectionState &state = chat.state();
    test_support::waitFor(
        chat.page->run([&state] { return settings::testChatConnection(state, std::chrono::milliseconds(200)); }));
    chat.settle();
    EXPECT_EQ(connection(), QStringLiteral("连接测试失败"));
    EXPECT_EQ(status(), QStringLiteral("操作失败，请检查配置与网络后重试"));
    EXPECT_FALSE(state.testing());
}

// The drop-down keeps no choice; the provider in use is marked on its quick button however it
// was picked, and a second press on the marked button leaves it marked.
TEST_F(ChatSectionTest, QuickButtonsMarkTheProviderInUse)
{
    const QStringList names = {QStringLiteral("chat-preset-deepseek"), QStringLiteral("chat-preset-openaiChat"),
                               QStringLiteral("chat-preset-") + settings::firstAliyunPresetKey()};
    // Lists the marked buttons in the order of names, so one comparison shows both the expected
    // mark and the absence of others.
    auto markedButtons = [&] {
        QStringList marked;
        for (const QString &name : names) {
            if (chat.shown<QPushButton>(name)->isChecked())
                marked << name;
        }
        return marked;
    };
    auto *more = chat.shown<QComboBox>(QStringLiteral("chat-preset-more"));
    ASSERT_NE(more, nullptr);
    auto pickFromList = [&](const QString &label) {
        const int index = more->findText(label);
        ASSERT_GE(index, 0) << label.toStdString();
        // Setting the index from code does not emit activated(), which stands for a user's choice,
        // so the signal is emitted by hand.
        Q_EMIT more->activated(index);
        chat.settle();
    };

    EXPECT_EQ(markedButtons(), QStringList()) << "the fixture's endpoint is no preset";
    pickFromList(QStringLiteral("OpenAI Chat"));
    EXPECT_EQ(markedButtons(), QStringList{QStringLiteral("chat-preset-openaiChat")});
    // The list falls back to no selection after a choice, which lets the same entry be picked
    // again.
    EXPECT_EQ(more->currentIndex(), -1);
    pickFromList(QStringLiteral("OpenAI Responses"));
    EXPECT_EQ(markedButtons(), QStringList()) << "another endpoint of the same provider is not the quick button's";
    chat.click(QStringLiteral("chat-preset-deepseek"));
    // A plain checkable button would be unchecked by this second press.
    chat.click(QStringLiteral("chat-preset-deepseek"));
    EXPECT_EQ(markedButtons(), QStringList{QStringLiteral("chat-preset-deepseek")});
    chat.click(QStringLiteral("chat-advanced-header"));
    // The host is still DeepSeek's; the extra "/x" alone must clear the mark, so the whole
    // endpoint counts.
    chat.type(QStringLiteral("llmUrl"), QStringLiteral("https://api.deepseek.com/chat/completions/x"));
    EXPECT_EQ(markedButtons(), QStringList());
}

// A status line that appears moves nothing under the pointer, and it shows also when the button
// that set it lies at the bottom of a long, scrolled section.
TEST_F(ChatSectionTest, StatusLineMovesNothingAndStaysInView)
{
    chat.click(QStringLiteral("chat-advanced-header"));
    room.provider.answer("/v1/chat/completions", FakeModelProvider::stream(QStringLiteral("openai"), {QStringLiteral("好")}));
    auto *status = chat.page->findChild<QLabel *>(QStringLiteral("settings-status"));
    auto *scroll = chat.page->findChild<QScrollArea *>(QStringLiteral("settings-scroll"));
    ASSERT_NE(status, nullptr);
    ASSERT_NE(scroll, nullptr);
    QWidget *view = scroll->viewport();
    auto inView = [&] {
        // mapTo() needs view to be an ancestor of the status label. The label's whole rectangle
        // has to lie inside the viewport, so a partly cut off line fails.
        const QRect at(status->mapTo(view, QPoint(0, 0)), status->size());
        return status->isVisible() && view->rect().contains(at);
    };
    auto place = [&](const char *name) { return chat.shown(QString::fromLatin1(name))->mapTo(chat.page.get(), QPoint(0, 0)); };

    // The maximum is read once, before the first pass and with the advanced block already open, so
    // the second pass starts at the very bottom.
    for (const int scrolled : {0, scroll->verticalScrollBar()->maximum()}) {
        SCOPED_TRACE(scrolled);
        chat.page->select(QStringLiteral("llm"));
        chat.settle(250);
        scroll->verticalScrollBar()->setValue(scrolled);
        chat.settle();
        // The message from the first pass must be gone before positions are taken; otherwise the
        // second pass would not see the line appear.
        ASSERT_TRUE(status->isHidden());
        const QPoint endpoint = place("setting-llmUrl");
        const QPoint test = place("chat-test");
        chat.click(QStringLiteral("chat-test"));
        ASSERT_EQ(status->text(), QStringLiteral("模型回复：好"));
        EXPECT_EQ(place("setting-llmUrl"), endpoint);
        EXPECT_EQ(place("chat-test"), test);
        // Scrolling the line into view would also make it visible, but it would move the content
        // under the pointer.
        EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
        EXPECT_TRUE(inView());
    }

    // A message of several lines lies over the content instead of pushing it down.
    const QPoint endpoint = place("setting-llmUrl");
    // Six characters repeated 60 times give 360, enough to wrap; the height check below asks for
    // more than two lines of text.
    chat.form().setMessage(QStringLiteral("很长的状态。").repeated(60));
    chat.settle();
    EXPECT_EQ(place("setting-llmUrl"), endpoint);
    EXPECT_GT(status->height(), 2 * status->fontMetrics().height());
    EXPECT_TRUE(inView());
    // An empty message hides the line again instead of leaving an empty strip.
    chat.form().setMessage({});
    chat.settle();
    EXPECT_TRUE(status->isHidden());
}

} // namespace

namespace {

// Guided step 1 offers the cloud through DeepSeek, while the ordinary body's cloud card is OpenAI's.
TEST(ChatSectionGuided, StepOneCloudCardAppliesDeepSeekAndMovesOn)
{
    Room room;
    room.start(room.directSettings());
    // Guided setup is chosen when the page is built, so this test cannot use the shared fixture,
    // which opens the ordinary page.
    ChatPage chat(room, QStringLiteral("llm"), true);
    ASSERT_TRUE(chat.page->guided());
    ASSERT_NE(chat.shown(QStringLiteral("chat-guided-connection")), nullptr);
    EXPECT_EQ(chat.shown(QStringLiteral("chat-model-body")), nullptr);
    chat.click(QStringLiteral("guided-mode-cloud"));
    EXPECT_EQ(chat.form().text(QStringLiteral("llmUrl")), QStringLiteral("https://api.deepseek.com/chat/completions"));
    EXPECT_EQ(chat.page->step(), 2);
    ASSERT_NE(chat.shown(QStringLiteral("chat-model-body")), nullptr);
    // Step 2 leaves the test to step 3.
    EXPECT_EQ(chat.shown(QStringLiteral("chat-test-row")), nullptr);

    // Jumps straight to step 3 without running a test, so the status must read as untested and no
    // failure notice may show.
    chat.page->setupStep(3);
    chat.settle();
    auto *model = chat.shown<QLabel>(QStringLiteral("guided-current-model"));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->text(), QStringLiteral("当前模型：deepseek-flash"));
    EXPECT_EQ(chat.shown<QLabel>(QStringLiteral("setup-connection-status"))->text(), QStringLiteral("尚未测试连接"));
    EXPECT_EQ(chat.shown(QStringLiteral("guided-test-failed")), nullptr);

    chat.page->setupStep(1);
    chat.settle();
    // Keeping the connection also moves on to step 2, but must leave the endpoint chosen earlier
    // as it is.
    chat.click(QStringLiteral("guided-keep-connection"));
    EXPECT_EQ(chat.page->step(), 2);
    EXPECT_EQ(chat.form().text(QStringLiteral("llmUrl")), QStringLiteral("https://api.deepseek.com/chat/completions"));
}

TEST(ChatSectionSearch, SupplementaryInstructionsOpenTheAdvancedBlockFirst)
{
    Room room;
    room.start(room.directSettings());
    ChatPage chat(room);
    EXPECT_EQ(chat.shown(QStringLiteral("setting-systemPrompt")), nullptr);
    // True means that something had to be opened first, so the caller has to let the layout settle
    // before it scrolls to the field.
    EXPECT_TRUE(chat.page->controls().reveal(QStringLiteral("systemPrompt")));
    chat.settle();
    EXPECT_NE(chat.shown(QStringLiteral("setting-systemPrompt")), nullptr);
    // Already open: nothing more to do before scrolling.
    EXPECT_FALSE(chat.page->controls().reveal(QStringLiteral("systemPrompt")));
}

// The production site's translation switch is written in English; the interface shows it in its
// own language like every other label.
TEST(ChatSectionTranslationSwitch, LabelledInTheInterfaceLanguage)
{
    Room room;
    room.start(room.directSettings());
    ChatPage chat(room);
    // The advanced block has to be open, since shown() below ignores widgets inside a closed one.
    ASSERT_TRUE(chat.page->controls().reveal(QStringLiteral("systemPrompt")));
    chat.form().setText(QStringLiteral("siteUrl"), QStringLiteral("https://orvessa.example/"));
    chat.settle();
    auto *toggle = chat.shown<QCheckBox>(QStringLiteral("setting-contentTranslation"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(), QStringLiteral("翻译社区内容"));
    QStringList texts;
    // The caption is a label next to the switch and not part of it, so the search covers
    // everything under their common parent.
    for (const QLabel *label : toggle->parentWidget()->findChildren<QLabel *>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("英文译文 / 原文"))) << texts.join(u'|').toStdString();
}

} // namespace
