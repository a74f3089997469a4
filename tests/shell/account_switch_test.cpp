/*
 * Runs the whole application against a fake site and a fake model provider, to check that a page
 * visited under one account does not spoil the later sign-ins or sending from the room. SetUp()
 * creates two accounts and points the room at the provider, and the single test is repeated for
 * every link in the list at the end. The order matters: the page is opened while signed in and
 * left for the hub before the account changes, and only the last account sends a message.
 */
#include "app_harness.h"
#include "core/app_context.h"
#include "fake_model_provider.h"
#include "printers.h"
#include "qt_warning_log.h"
#include "room_engine/room_controller.h"
#include "shell/orvessa_app.h"
#include "shell/site_navigator.h"
#include "wait_for.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using core::Json;
using test_support::AppHarness;
using test_support::FakeModelProvider;

// The settings and the lookup of requests both use this path, so the provider is asked for the
// same address that the room was given.
constexpr QByteArrayView kChatPath = "/v1/chat/completions";

class AccountSwitch : public ::testing::TestWithParam<const char *>
{
protected:
    void SetUp() override
    {
        app.site.addAccount(Json{{"id", "7"}, {"username", "mira"}, {"nickname", "Mira"}}, "correct-horse");
        app.site.addAccount(Json{{"id", "8"}, {"username", "luna"}, {"nickname", "露娜"}}, "moon-pass");
        // These messages come from account 8 and give the lobby some content before anyone signs
        // in.
        for (const char *text : {"早安", "今天的茶会几点开始？", "晚上八点。"})
            app.site.chatroom().add(QStringLiteral("lobby"), Json{{"content", text}, {"userId", 8}});
        core::RoomSettings settings = app.room().settings();
        // With demo off and an address, model and key set, a sent message goes to the fake
        // provider, where the test can count it.
        settings.demo = false;
        settings.llmUrl = provider.origin() + QString::fromLatin1(kChatPath);
        settings.model = QStringLiteral("test-model");
        settings.apiKey = QStringLiteral("sk-test-key-4411");
        test_support::waitFor(app.room().configure(settings));
    }

    // A failed ASSERT leaves only this helper, so the test wraps its calls in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    void signIn(const char *username, const char *password)
    {
        test_support::waitFor(app.room().login(QStringLiteral("/api/auth/login"),
                                               Json{{"username", username}, {"password", password}}));
        // The login call may end before the room has settled, and the next change of account
        // should not overlap with its syncing.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !app.room().isBusy() && !app.room().isSyncing(); }, 5000));
    }

    void open(const QString &link)
    {
        app.root()->context().navigate(link);
        // Only the path is compared with the route, so a link may carry a query.
        ASSERT_TRUE(app.waitForRoute(QUrl(link).path()));
    }

    // Declared before the application, so the provider is destroyed after the room that sends to
    // it.
    FakeModelProvider provider;
    AppHarness app;
};

// Every page that keeps something of the signed-in account, then a sign-out and two sign-ins on
// the hub: the room ends up on the second account and sends from its composer.
TEST_P(AccountSwitch, SigningOutAndInAgainLeavesTheRoomSending)
{
    // Opened before the first sign-in, so that the check at the end covers warnings from the whole
    // run.
    test_support::QtWarningLog log;
    ASSERT_NO_FATAL_FAILURE(signIn("mira", "correct-horse"));
    ASSERT_NO_FATAL_FAILURE(open(QString::fromLatin1(GetParam())));
    // Whatever the page asked the site for arrives while it is on show.
    QTest::qWait(400);
    ASSERT_NO_FATAL_FAILURE(open(QStringLiteral("/hub")));
    QTest::qWait(50);

    test_support::waitFor(app.room().logout());
    ASSERT_NO_FATAL_FAILURE(signIn("mira", "correct-horse"));
    EXPECT_EQ(app.room().account()->id, u"7");
    // The second account signs in without a sign-out in between, so the test covers both ways of
    // changing accounts.
    ASSERT_NO_FATAL_FAILURE(signIn("luna", "moon-pass"));
    EXPECT_EQ(app.room().account()->id, u"8");

    ASSERT_NO_FATAL_FAILURE(open(QStringLiteral("/room")));
    ASSERT_TRUE(QTest::qWaitFor([this] { return app.room().canSend(); }, 5000)) << app.room().error().toStdString();
    // The answer is registered before the button is clicked, so the first request already finds
    // it.
    provider.answer(QByteArray(kChatPath.data(), kChatPath.size()),
                    FakeModelProvider::stream(QStringLiteral("openai"), {QStringLiteral("晚上好，露娜。")}));
    auto *field = app.window->findChild<QPlainTextEdit *>(QStringLiteral("message-input"));
    auto *send = app.window->findChild<QPushButton *>(QStringLiteral("composer-send"));
    ASSERT_NE(field, nullptr);
    ASSERT_NE(send, nullptr);
    field->setPlainText(QStringLiteral("我回来了"));
    QTest::mouseClick(send, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !provider.requests(QByteArray(kChatPath.data(), kChatPath.size())).isEmpty(); },
                                5000));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !app.room().isSending(); }, 5000));
    EXPECT_TRUE(app.room().error().isEmpty()) << app.room().error().toStdString();
    EXPECT_EQ(app.room().history().size(), 1);

    // These are parts of warning texts. A matching warning fails the test even when the message
    // was sent and the room reports no error.
    for (const char *failure : {"detached work", "listener failed", "not reloaded"})
        EXPECT_EQ(log.matching(QString::fromLatin1(failure)), QStringList()) << failure;
}

INSTANTIATE_TEST_SUITE_P(Pages, AccountSwitch,
                         ::testing::Values("/chatroom", "/plaza", "/stage", "/growth", "/conversations",
                                           "/notifications", "/drift", "/gallery", "/attachments", "/payments",
                                           "/pixel", "/game/gomoku", "/game/miralen-run", "/live2d", "/user",
                                           "/wiki"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "/game/miralen-run" becomes "game_miralen_run".
                             QString name = QString::fromLatin1(info.param).mid(1);
                             name.replace(u'/', u'_').replace(u'-', u'_');
                             return name.toStdString();
                         });

} // namespace
