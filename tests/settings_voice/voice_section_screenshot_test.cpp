#include "app_harness.h"
#include "core/app_context.h"
#include "core/page_registry.h"
#include "settings/page/room_settings_page.h"
#include "settings/voice/voice_section.h"
#include "shell/orvessa_app.h"
#include "shell/site_navigator.h"
#include "voice_test_fixture.h"

#include <QGuiApplication>
#include <QImage>
#include <QPushButton>
#include <QTest>

namespace {

// The application as it starts, with a bare widget for the room, whose own page is not looked at.
shell::StartOptions bareRoom()
{
    shell::StartOptions options;
    options.registerPages = [](core::PageRegistry &registry, const shell::RunObjects &) {
        registry.add(QStringLiteral("RoomPage"), [](core::AppContext &, const core::SiteRoute &) { return new QWidget; });
    };
    return options;
}

// Distinct colours among a sample of the image's pixels: an unpainted grab has one or two.
int colours(const QImage &shot)
{
    QSet<QRgb> seen;
    for (int y = 0; y < shot.height(); y += 3) {
        for (int x = 0; x < shot.width(); x += 3)
            seen.insert(shot.pixel(x, y));
    }
    return int(seen.size());
}

} // namespace

// The voice section in the real window on a virtual X server: the window as opened on "tts", and
// the whole section with the service card's details open; the PNGs stay beside the test.
TEST(VoiceSectionScreenshot, WindowAndWholeSection)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs in the settings_voice_screenshots entry, under xvfb-run";
    test_support::AppHarness app(bareRoom());
    voice_test::answerStatus(app.site, voice_test::officialStatus(true, core::Json{{"priceAtoms", 50000000}}));
    app.root()->context().navigate(QStringLiteral("/room/settings?section=tts"));
    settings::VoiceSection *section = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            section = app.window->findChild<settings::VoiceSection *>();
            return section && section->isVisible() && !section->officialStatus().empty();
        },
        5000));
    QTest::qWait(300);
    const QImage window = app.window->grab().toImage();
    ASSERT_TRUE(window.save(QStringLiteral(VOICE_SCREENSHOT_DIR "/voice-section-window.png")));
    EXPECT_GT(colours(window), 20);

    section->findChild<QPushButton *>(QStringLiteral("official-tts-details"))->click();
    QWidget *card = app.window->findChild<QWidget *>(QStringLiteral("settings-content-tts"));
    ASSERT_NE(card, nullptr);
    QTest::qWait(200);
    const QImage whole = card->grab().toImage();
    ASSERT_TRUE(whole.save(QStringLiteral(VOICE_SCREENSHOT_DIR "/voice-section-card.png")));
    EXPECT_GT(whole.height(), window.height() / 2);
    EXPECT_GT(colours(whole), 20);
}
