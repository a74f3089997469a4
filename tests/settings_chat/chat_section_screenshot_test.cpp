/*
 * Drives the whole application window through four views of the chat model section and saves each
 * as a picture. Routes are opened by link, so navigation and page creation run as they do in the
 * application. The checks are coarse: enough colours, a card taller than the window, and a layout
 * that fits a narrow width. The views share one window, so each step starts from the size and page
 * the one before it left.
 */
#include "app_harness.h"
#include "core/app_context.h"
#include "core/page_registry.h"
#include "image_colours.h"
#include "settings/chat/chat_model_section.h"
#include "settings/chat/chat_section_state.h"
#include "shell/orvessa_app.h"
#include "shell/site_navigator.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// An empty widget stands in for the room page, so the settings open without the real one.
shell::StartOptions bareRoom()
{
    shell::StartOptions options;
    options.registerPages = [](core::PageRegistry &registry, const shell::RunObjects &) {
        registry.add(QStringLiteral("RoomPage"), [](core::AppContext &, const core::SiteRoute &) { return new QWidget; });
    };
    return options;
}

settings::ChatModelSection *openSection(test_support::AppHarness &app, const QString &link)
{
    app.root()->context().navigate(link);
    // After five seconds the result may be null or a section that is not visible; callers check
    // for null.
    settings::ChatModelSection *section = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            section = app.window->findChild<settings::ChatModelSection *>();
            return section && section->isVisible();
        },
        5000);
    QTest::qWait(300);
    return section;
}

void save(const QImage &shot, const char *name)
{
    ASSERT_TRUE(shot.save(QStringLiteral(CHAT_SCREENSHOT_DIR "/") + QString::fromLatin1(name)));
    // A blank or barely painted window yields few colours, which a successful save alone would not
    // reveal.
    EXPECT_GT(test_support::sampledColours(shot), 20) << name;
}

} // namespace

// The chat model section in the real window on a virtual X server: as opened, the whole section
// with its advanced block and runtime panel open, a narrow window, and the guided first step.
TEST(ChatSectionScreenshot, WindowWholeSectionNarrowAndGuided)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs in the settings_chat_screenshots entry, under xvfb-run";
    test_support::AppHarness app(bareRoom());
    settings::ChatModelSection *section = openSection(app, QStringLiteral("/room/settings?section=llm"));
    ASSERT_NE(section, nullptr);
    save(app.window->grab().toImage(), "chat-section-window.png");

    section->openAdvanced();
    section->findChild<QAbstractButton *>(QStringLiteral("model-runtime-header"))->click();
    QTest::qWait(300);
    QWidget *card = app.window->findChild<QWidget *>(QStringLiteral("settings-content-llm"));
    ASSERT_NE(card, nullptr);
    const QImage whole = card->grab().toImage();
    save(whole, "chat-section-card.png");
    EXPECT_GT(whole.height(), app.window->height());

    app.window->resize(560, 820);
    QTest::qWait(400);
    save(app.window->grab().toImage(), "chat-section-narrow.png");
    // Two cards a row and no sideways scrolling at this width.
    EXPECT_LE(card->minimumSizeHint().width(), card->width());

    app.window->resize(1280, 820);
    // Leaves the first settings page, as openSection() could otherwise find its section instead of
    // the guided one.
    app.navigator()->pop();
    QTest::qWait(200);
    section = openSection(app, QStringLiteral("/room/settings?section=llm&setup=1"));
    ASSERT_NE(section, nullptr);
    save(app.window->grab().toImage(), "chat-section-guided.png");
}
