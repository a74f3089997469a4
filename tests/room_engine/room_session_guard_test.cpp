/*
 * Holds a model answer back for three seconds and, while that turn is still being sent, checks
 * that logging in, taking over a site session and reconfiguring are refused with one and the same
 * failure. Signing out then goes through, ends the sending and leaves the controller in the guest
 * scope without an account.
 */
#include "failure_text.h"
#include "room_send_fixture.h"

#include <gtest/gtest.h>

using core::Json;
using room_send_test::FakeModelProvider;
using test_support::failureText;

// A turn being generated holds off every session operation but sign-out, which stops it.
TEST(RoomSessionGuard, TurnUnderWayRefusesSessionChangesButNotSignOut)
{
    room_send_test::Room room;
    room.signIn();
    room_engine::RoomController &controller = room.start(room.directSettings());
    room.provider.answer("/v1/chat/completions",
                         FakeModelProvider::whole(QStringLiteral("openai"), QStringLiteral("晚点回答")).headDelay(3000));
    QCoro::Task<void> sending = controller.send(QStringLiteral("你好"));
    // The provider has the request but its headers are 3000 ms away, so the checks below fall
    // inside the turn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return room.provider.http().requests().size() == 1; }, 5000));
    ASSERT_TRUE(controller.isSending());

    const QString waiting = QStringLiteral("ApiFailure: 请等待当前操作完成");
    EXPECT_EQ(failureText(controller.login(QStringLiteral("/api/auth/login"), Json::object())), waiting);
    EXPECT_EQ(failureText(controller.acceptSiteSession(room.site.origin(), room.site.openSession("42"))), waiting);
    EXPECT_EQ(failureText(controller.configure(room.directSettings())), waiting);

    test_support::waitFor(controller.logout());
    EXPECT_FALSE(controller.isSending());
    EXPECT_EQ(controller.account(), std::nullopt);
    EXPECT_EQ(controller.scope(), room.site.origin() + ":guest");
    // Awaited although the sign-out has stopped it, so the coroutine is finished before the locals
    // it works on go away.
    test_support::waitFor(std::move(sending));
}
