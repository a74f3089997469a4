/*
 * Runs the whole room page through a chat turn whose reply is held open, and saves pictures of it
 * at desktop and touch sizes. The test keeps its end of the reply stream, so the page stays in its
 * sending state until the stream is closed at the end. Between the pictures it checks that the
 * visible widgets agree with the computed layout.
 */
#include "room_screens/page/room_page.h"
#include "room_send_fixture.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTest>

namespace {

using test_support::ScriptedResponse;

// The page at the window sizes people use, saved beside the test's output, with a reply held
// half-way through its stream.
TEST(RoomPageShots, DesktopAndTouchLayoutsWhileAReplyStreams)
{
    room_send_test::Room room;
    room.start(room.directSettings());
    auto answer = std::make_shared<test_support::LiveChannel>();
    room.provider.http().respond("POST", "/v1/chat/completions", ScriptedResponse::live(answer));
    platform_fakes::FakeAudioPlayers players;
    room_screens::RoomPageOptions options;
    // The options keep only a pointer, so the players are declared before the page and outlive it.
    options.players = &players;
    room_screens::RoomPage page(*room.controller, std::move(options));
    page.resize(1280, 820);
    page.show();

    // The task is kept and waited for at the end, because the turn cannot finish while the stream
    // is open.
    QCoro::Task<void> turn = room.controller->send(QStringLiteral("你好"));
    ASSERT_TRUE(answer->waitForOpen(1));
    // One piece of the answer without an end marker puts the page in the middle of a reply.
    answer->send("data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"在的，我一直\"}}]}\n\n");
    QTest::qWait(100);
    ASSERT_TRUE(room.controller->isSending());

    auto *status = page.findChild<QLabel *>(QStringLiteral("room-companion-status"));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->text(), QStringLiteral("正在认真回应你…"));
    QWidget *card = page.findChild<QWidget *>(QStringLiteral("desktop-workspace"));
    ASSERT_TRUE(card && card->isVisible());
    EXPECT_EQ(card->geometry(), page.layoutNow().workspace.toRect());
    // The window of 1280 less a margin of 24 on both sides leaves a header of 1232.
    EXPECT_EQ(page.layoutNow().header, QRectF(24, 16, 1232, 68));

    const QString folder = QDir::current().filePath(QStringLiteral("room-page-shots"));
    QDir().mkpath(folder);
    for (const QSize size : {QSize(1280, 820), QSize(800, 820), QSize(420, 820)}) {
        page.resize(size);
        QTest::qWait(50);
        const QImage shot = page.grab().toImage();
        // The picture is measured in device pixels, so it is divided by the pixel ratio before the
        // comparison with the widget size.
        EXPECT_EQ(shot.size() / shot.devicePixelRatio(), size);
        EXPECT_TRUE(shot.save(folder + QStringLiteral("/room-%1x%2.png").arg(size.width()).arg(size.height())));
        EXPECT_EQ(page.layoutNow().mobile, size.width() <= 860);
    }
    // The loop ended at a width of 420, so the touch layout must have replaced the desktop card.
    EXPECT_FALSE(card->isVisible());
    EXPECT_TRUE(page.findChild<QWidget *>(QStringLiteral("mobile-conversation"))->isVisible());

    // The side panels in both layouts.
    for (const QString &tab : {QStringLiteral("日记"), QStringLiteral("便签")}) {
        page.selectPanel(tab);
        for (const QSize size : {QSize(1280, 820), QSize(420, 820)}) {
            page.resize(size);
            QTest::qWait(50);
            EXPECT_TRUE(page.grab().save(folder + QStringLiteral("/room-%1-%2.png").arg(tab == u"日记" ? "diary" : "note").arg(size.width())));
        }
    }
    page.selectPanel(QStringLiteral("聊天"));

    // The end marker and the closed stream let the turn complete, and only then does the status
    // leave its replying text.
    answer->send("data: [DONE]\n\n");
    answer->end();
    test_support::waitFor(std::move(turn));
    EXPECT_EQ(status->text(), QStringLiteral("在这里，陪着你"));
}

} // namespace
