#include "chrome_fixture.h"
#include "site_shell/guide/site_guide_button.h"
#include "site_shell/guide/site_guide_controller.h"
#include "site_shell/guide/site_guide_dialog.h"
#include "site_shell/site_list_row.h"
#include "site_shell/site_notice.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using core::Json;
using site_shell::SiteGuideController;
using site_shell::SiteGuideDialog;
using site_shell_test::u8;
using test_support::ScriptedResponse;

namespace {

class SiteGuideDialogTest : public site_shell_test::ChromeFixture
{
protected:
    test_support::LoopbackHttpServer provider;
    QWidget window;
    QStringList navigated;
    std::unique_ptr<SiteGuideController> controller;

    SiteGuideDialogTest()
    {
        window.resize(1000, 820);
        scopes.installOn(&window);
        window.show();
        room.settings.llmUrl = provider.origin() + QStringLiteral("/v1/chat/completions");
        room.settings.model = QStringLiteral("guide-model");
        room.settings.apiKey = QStringLiteral("sk-guide");
        controller = std::make_unique<SiteGuideController>(room.access(), QStringLiteral("/hub"));
    }

    SiteGuideDialog *open(const QString &path = QStringLiteral("/hub"))
    {
        site_shell::showSiteGuide(&window, path, [this](const QString &target) { navigated.append(target); }, controller.get());
        return window.findChild<SiteGuideDialog *>();
    }

    void answer(const QString &text, int delayMs = 0)
    {
        provider.respond("POST", "/v1/chat/completions",
                         ScriptedResponse::json(200, QByteArray::fromStdString(core::jsonDump(
                                                         {{"choices", {{{"message", {{"content", core::toUtf8(text)}}}}}}})))
                             .headDelay(delayMs));
    }

    bool settled() { return QTest::qWaitFor([&] { return !controller->isBusy(); }, 5000); }
};

TEST_F(SiteGuideDialogTest, WithoutAModelShowsStatusSetupAndEntriesOnly)
{
    room.settings.apiKey.clear();
    SiteGuideDialog *dialog = open(QStringLiteral("/gallery/manage"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->statusTitle()->text(), u8("尚未接入聊天模型"));
    ASSERT_NE(dialog->setupButton(), nullptr);
    EXPECT_EQ(dialog->setupButton()->text(), u8("前往 Room 设置"));
    EXPECT_EQ(dialog->questionArea()->parent(), nullptr);
    EXPECT_TRUE(dialog->suggestionButtons().isEmpty());
    ASSERT_EQ(dialog->helpRows().size(), 8);
    EXPECT_EQ(dialog->helpRows()[0]->text(), u8("图库与附件"));
    EXPECT_EQ(dialog->pageLabel()->text(), u8("当前页面 · 图库与附件"));
    EXPECT_LE(dialog->width(), 760);
    EXPECT_LE(dialog->height(), 820 * 0.9);

    dialog->setupButton()->click();
    EXPECT_EQ(navigated, QStringList{QStringLiteral("/room/settings?setup=1")});
    QTest::qWait(0);
    EXPECT_EQ(window.findChild<SiteGuideDialog *>(), nullptr);
}

TEST_F(SiteGuideDialogTest, LabelsThePageInTheLanguage)
{
    const struct { const char *language; const char *path; const char *label; } cases[] = {
        {"zh", "/hub", "当前页面 · 大厅"},
        {"ja", "/hub", "現在のページ · ロビー"},
        {"en", "/hub", "Current page · Hub"},
        {"en", "/editor", "Current page · Publish articles"},
        {"zh", "/drift", "当前页面 · drift"},
    };
    for (const auto &c : cases) {
        scopes.setLanguage(c.language);
        SiteGuideDialog *dialog = open(QString::fromLatin1(c.path));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->pageLabel()->text(), u8(c.label)) << c.language << c.path;
        dialog->reject();
        QTest::qWait(0);
    }
}

TEST_F(SiteGuideDialogTest, AsksAndFollowsOnlySitePathsInAnswers)
{
    answer(QStringLiteral("看看[广场](/plaza)、[外站](https://x.example/)和[双斜](//evil.example/p)"));
    SiteGuideDialog *dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->statusTitle()->text(), u8("已连接 Room 模型"));
    EXPECT_EQ(dialog->sendButton()->objectName(), QStringLiteral("site-guide-send"));
    EXPECT_EQ(dialog->questionField()->objectName(), QStringLiteral("site-guide-question"));
    EXPECT_FALSE(dialog->sendButton()->isEnabled());
    dialog->questionField()->setPlainText(QStringLiteral("   "));
    EXPECT_FALSE(dialog->sendButton()->isEnabled());
    ASSERT_EQ(dialog->suggestionButtons().size(), 4);
    dialog->suggestionButtons()[0]->click();
    EXPECT_TRUE(controller->isBusy());
    ASSERT_TRUE(settled());
    QTest::qWait(0);
    ASSERT_EQ(controller->messages().size(), 2u);
    EXPECT_EQ(controller->messages()[0]["content"], "如何发布文章？");
    const Json sent = Json::parse(provider.requests()[0].body.toStdString());
    EXPECT_TRUE(sent["messages"][0]["content"].get<std::string>().find("route: hub.") != std::string::npos);

    ASSERT_EQ(dialog->messageViews().size(), 2);
    site_shell::SiteNotice *reply = dialog->messageViews()[1];
    ASSERT_EQ(reply->links().size(), 3);
    reply->activateLink(1);
    reply->activateLink(2);
    EXPECT_TRUE(navigated.isEmpty());
    EXPECT_TRUE(scopes.launcher->opened.isEmpty());
    reply->activateLink(0);
    EXPECT_EQ(navigated, QStringList{QStringLiteral("/plaza")});
}

TEST_F(SiteGuideDialogTest, AChangeOfOwnerEmptiesTheConversationWhileOpen)
{
    answer(QStringLiteral("答"));
    SiteGuideDialog *dialog = open();
    const auto ask = [&] {
        dialog->questionField()->setPlainText(QStringLiteral("问"));
        dialog->sendButton()->click();
        EXPECT_TRUE(dialog->questionField()->toPlainText().isEmpty());
        EXPECT_TRUE(settled());
        EXPECT_EQ(controller->messages().size(), 2u);
    };
    ask();
    room.settings.model = QStringLiteral("other-model");
    room.notify();
    EXPECT_TRUE(controller->messages().empty());
    QTest::qWait(0);
    EXPECT_TRUE(dialog->messageViews().isEmpty());

    ask();
    room.signIn(QStringLiteral("7"));
    EXPECT_TRUE(controller->messages().empty());
    ask();
    room.expired = true;
    room.notify();
    EXPECT_TRUE(controller->messages().empty());

    // A failure shows its message until the next question.
    provider.respond("POST", "/v1/chat/completions", ScriptedResponse::json(500, "{}"));
    dialog->questionField()->setPlainText(QStringLiteral("问"));
    dialog->ask();
    ASSERT_TRUE(settled());
    QTest::qWait(0);
    ASSERT_NE(dialog->errorLabel(), nullptr);
    EXPECT_EQ(dialog->errorLabel()->text(), QStringLiteral("Model request failed (HTTP 500)"));
    room.settings.demo = true;
    room.notify();
    EXPECT_TRUE(controller->error().isEmpty());
}

TEST_F(SiteGuideDialogTest, ClosingStopsTheQuestionAndReopeningShowsItUnanswered)
{
    answer(QStringLiteral("too late"), 1500);
    SiteGuideDialog *dialog = open();
    dialog->questionField()->setPlainText(QStringLiteral("还在吗"));
    dialog->ask();
    ASSERT_TRUE(provider.waitForRequests(1));
    EXPECT_TRUE(controller->isBusy());
    EXPECT_FALSE(dialog->questionField()->isEnabled());
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->isBusy(); }, 1000));
    QTest::qWait(0);
    EXPECT_EQ(window.findChild<SiteGuideDialog *>(), nullptr);

    SiteGuideDialog *again = open();
    ASSERT_EQ(controller->messages().size(), 1u);
    EXPECT_EQ(again->messageViews().size(), 1);
    EXPECT_TRUE(again->questionField()->isEnabled());
    EXPECT_TRUE(controller->error().isEmpty());
    QTest::qWait(1700);
    EXPECT_EQ(controller->messages().size(), 1u) << "the stopped answer never lands";
}

TEST_F(SiteGuideDialogTest, ASecondTapOnThePetOpensNothing)
{
    site_shell::SiteGuideButton button(room.access(), QStringLiteral("/plaza"), [this](const QString &path) { navigated.append(path); },
                                       [this] { return &window; });
    button.setParent(&window);
    button.show();
    EXPECT_EQ(button.pet()->toolTip(), u8("打开绮沙罗 AI 使用向导"));
    button.pet()->click();
    EXPECT_TRUE(button.isOpen());
    button.pet()->click();
    EXPECT_EQ(window.findChildren<SiteGuideDialog *>().size(), 1);
    EXPECT_EQ(button.controller()->path(), QStringLiteral("/plaza"));
    window.findChild<SiteGuideDialog *>()->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !button.isOpen(); }, 1000));
    button.pet()->click();
    EXPECT_EQ(window.findChildren<SiteGuideDialog *>().size(), 1);
}

} // namespace
