#include "core/device_room_storage.h"
#include "fake_model_provider.h"
#include "fake_site.h"
#include "memory_secure_store.h"
#include "runner_session.h"
#include "sqlite_preferences_store.h"
#include "wait_for.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Pixels of shot inside rect (window coordinates) that differ from the rect's top-left pixel:
// an empty bubble is one flat fill.
int inkInside(const QImage &shot, const QRect &rect)
{
    const qreal ratio = shot.devicePixelRatio();
    const QRect pixels(rect.topLeft() * ratio, rect.size() * ratio);
    const QRgb fill = shot.pixel(pixels.topLeft() + QPoint(int(6 * ratio), int(6 * ratio)));
    int count = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); y += 2) {
        for (int x = pixels.left(); x <= pixels.right(); x += 2)
            count += shot.pixel(x, y) != fill;
    }
    return count;
}

QWidget *visibleChild(QWidget &window, const QString &name)
{
    for (QWidget *widget : window.findChildren<QWidget *>(name))
        if (widget->isVisible())
            return widget;
    return nullptr;
}

// The settings a first start finds: the loopback site, and a model on the loopback provider.
void storeSettings(const QString &siteUrl, const QString &modelUrl)
{
    std::unique_ptr<platform::SqlitePreferencesStore> preferences =
        platform::SqlitePreferencesStore::open(platform::SqlitePreferencesStore::defaultFilePath());
    test_support::MemorySecureStore secrets;
    core::DeviceRoomStorage storage(*preferences, secrets);
    // Past the first run, which would switch demo mode on for a new device.
    test_support::waitFor(storage.settings());
    core::RoomSettings settings;
    settings.siteUrl = siteUrl;
    settings.llmUrl = modelUrl;
    settings.model = QStringLiteral("test-model");
    test_support::waitFor(storage.saveSettings(settings));
}

} // namespace

// The real runner, plug-ins and App on a virtual X server, the room talking to a loopback site
// and model provider: a message sent from the composer, its reply held half-way through its
// stream, shot at the window's own 1280 x 820 and at 800 x 820 (the touch layout).
TEST(RoomScreenshots, ReplyStreamingInBothLayouts)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs in the room_screenshots entry, under xvfb-run";
    test_support::FakeSite site(80000);
    test_support::FakeModelProvider provider(80000);
    auto answer = std::make_shared<test_support::LiveChannel>();
    provider.http().respond("POST", "/v1/chat/completions", test_support::ScriptedResponse::live(answer));
    storeSettings(site.origin(), provider.origin() + QStringLiteral("/v1/chat/completions"));

    runner::RunnerSession session;
    ASSERT_TRUE(session.start()) << session.errorText().toStdString();
    runner::MainWindow &window = session.window();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QPlainTextEdit *input = nullptr;
    QPushButton *send = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        input = qobject_cast<QPlainTextEdit *>(visibleChild(window, QStringLiteral("message-input")));
        send = qobject_cast<QPushButton *>(visibleChild(window, QStringLiteral("composer-send")));
        return input && send && input->isEnabled();
    }, 5000));
    input->setPlainText(QStringLiteral("你好"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return send->isEnabled(); }, 3000));
    send->click();
    ASSERT_TRUE(answer->waitForOpen(1));
    answer->send("data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"在的，我一直都在这里。今天想先聊点什么呢\"}}]}\n\n");

    QWidget *bubble = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        bubble = visibleChild(window, QStringLiteral("stream-part-0"));
        return bubble != nullptr;
    }, 5000)) << "no streaming bubble";

    for (const int width : {1280, 800}) {
        SCOPED_TRACE(width);
        window.resize(width, 820);
        ASSERT_TRUE(QTest::qWaitFor([&] {
            QApplication::processEvents();
            QWidget *page = visibleChild(window, QStringLiteral("room-page"));
            return page && page->width() == width;
        }, 3000));
        QTest::qWait(300);
        const QImage shot = window.grab().toImage();
        ASSERT_TRUE(shot.save(QStringLiteral(APP_SCREENSHOT_DIR "/room-streaming-%1.png").arg(width)));
        QWidget *page = visibleChild(window, QStringLiteral("room-page"));
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->size(), QSize(width, 820)) << "the page fills the window";

        auto *header = visibleChild(window, QStringLiteral("room-navigation"));
        ASSERT_NE(header, nullptr);
        bubble = visibleChild(window, QStringLiteral("stream-part-0"));
        ASSERT_NE(bubble, nullptr);
        // The part of the bubble on screen, not cut off by the transcript's viewport.
        const QRect shown = bubble->visibleRegion().boundingRect();
        const QRect bubbleRect(bubble->mapTo(&window, shown.topLeft()), shown.size());
        EXPECT_GE(shown.height(), bubble->height() / 2) << "the streaming bubble is out of sight";
        EXPECT_GT(inkInside(shot, bubbleRect.adjusted(4, 4, -4, -4)), 20) << "a blank streaming bubble";
        if (width == 1280) {
            // Header 24 in from both sides at 16 down, 68 high; the stage and the card share the
            // row below it 138 : 100 with a gap of 17.
            EXPECT_EQ(QRect(header->mapTo(page, QPoint()), header->size()), QRect(24, 16, 1232, 68));
            QWidget *card = visibleChild(window, QStringLiteral("desktop-workspace"));
            ASSERT_NE(card, nullptr);
            const QRect cardRect(card->mapTo(page, QPoint()), card->size());
            EXPECT_NEAR(cardRect.left(), 24 + (1232 - 17) * 138.0 / 238 + 17, 1);
            EXPECT_EQ(cardRect.top(), 104);
            EXPECT_NEAR(cardRect.right() + 1, 1256, 1);
            EXPECT_EQ(cardRect.bottom() + 1, 800);
            EXPECT_TRUE(bubbleRect.intersects(QRect(card->mapTo(&window, QPoint()), card->size())));
            auto *status = qobject_cast<QLabel *>(visibleChild(window, QStringLiteral("room-companion-status")));
            ASSERT_NE(status, nullptr);
            EXPECT_EQ(status->text(), QStringLiteral("正在认真回应你…"));
        } else {
            EXPECT_EQ(visibleChild(window, QStringLiteral("desktop-workspace")), nullptr);
            QWidget *card = visibleChild(window, QStringLiteral("mobile-conversation"));
            ASSERT_NE(card, nullptr);
            // The conversation card takes the lower part from 44 % of the height down to 12
            // above the bottom; the composer keeps its own height inside it.
            EXPECT_EQ(QRect(card->mapTo(page, QPoint()), card->size()), QRectF(0, 0.44 * 820, 800, 820 - 12 - 0.44 * 820).toRect());
            QWidget *composer = visibleChild(window, QStringLiteral("room-composer"));
            ASSERT_NE(composer, nullptr);
            EXPECT_LE(composer->height(), composer->sizeHint().height());
        }
    }

    answer->send("data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"？\"}}]}\n\ndata: [DONE]\n\n");
    answer->end();
    window.resize(1280, 820);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        auto *status = qobject_cast<QLabel *>(visibleChild(window, QStringLiteral("room-companion-status")));
        return status && status->text() == QStringLiteral("在这里，陪着你");
    }, 5000));
    window.close();
}
