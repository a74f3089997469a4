/*
 * Drives the whole application window to the room settings and saves PNGs of the memory section
 * and then the knowledge section, one of the window and one of the section's card for each. Three
 * memories are stored through the room's workspace before the page opens, so the memory list has
 * something to paint. Each pair of grabs waits for its section to be visible. Every picture must
 * hold more than 20 distinct sampled colours, so a blank grab fails.
 */
#include "app_harness.h"
#include "core/app_context.h"
#include "core/page_registry.h"
#include "room_engine/room_controller.h"
#include "room_engine/room_workspace.h"
#include "settings/knowledge/room_knowledge_section.h"
#include "settings/memory/room_memory_manager.h"
#include "settings/page/room_settings_page.h"
#include "shell/orvessa_app.h"
#include "wait_for.h"

#include <QGuiApplication>
#include <QImage>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using core::Json;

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
    // Steps of 3 in both directions read about one pixel in nine: a 1280 by 900 image takes 427 x
    // 300 = 128100 reads instead of 1152000. A null image has no rows and gives 0.
    for (int y = 0; y < shot.height(); y += 3) {
        for (int x = 0; x < shot.width(); x += 3)
            seen.insert(shot.pixel(x, y));
    }
    return int(seen.size());
}

// Returns void because the ASSERT macros need it. They leave only this function, so after a failed
// picture the test goes on to the next one.
void save(QWidget *widget, const char *name)
{
    ASSERT_NE(widget, nullptr) << name;
    const QImage shot = widget->grab().toImage();
    ASSERT_TRUE(shot.save(QStringLiteral(SECTIONS_SCREENSHOT_DIR "/") + QLatin1String(name)));
    EXPECT_GT(colours(shot), 20) << name;
}

} // namespace

// The memory and knowledge sections in the real window on a virtual X server: the window on each,
// and each section's whole card; the PNGs stay beside the test.
TEST(SettingsSectionsScreenshot, MemoryAndKnowledge)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs in the settings_sections_screenshots entry, under xvfb-run";
    test_support::AppHarness app(bareRoom());
    room_engine::RoomWorkspace &workspace = app.room().workspace();
    const QList<std::pair<const char *, const char *>> memories = {
        {"preference", "喜欢手冲咖啡，不加糖"}, {"profile", "在海边小城做平面设计"}, {"project", "正在写一本关于灯塔的小说"}};
    for (const auto &[type, summary] : memories) {
        test_support::waitFor(workspace.saveMemory(Json{{"type", type}, {"summary", summary},
                                                        {"content", std::string(summary) + "。上周聊天时提到的。"},
                                                        {"tags", Json::array({"聊天", "日常"})},
                                                        {"importance", 0.7}, {"confidence", 0.9}}));
    }
    app.root()->context().navigate(QStringLiteral("/room/settings?section=memory"));
    settings::RoomMemoryManager *manager = nullptr;
    // The lookup is repeated in the predicate because the manager may not exist until the
    // navigation has built the page. The count of 3 matches the memories saved above, so the two
    // change together.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            manager = app.window->findChild<settings::RoomMemoryManager *>();
            return manager && manager->isVisible() && !manager->busy() && manager->items().size() == 3;
        },
        5000));
    // The predicate looks at state, not at painting, so the event loop runs a little longer before
    // the grab.
    QTest::qWait(300);
    save(app.window.get(), "memory-section-window.png");
    save(app.window->findChild<QWidget *>(QStringLiteral("settings-content-memory")), "memory-section-card.png");

    auto *page = app.window->findChild<settings::RoomSettingsPage *>();
    ASSERT_NE(page, nullptr);
    page->select(QStringLiteral("knowledge"));
    // Visibility is enough here: the test stores no knowledge entries whose arrival it could wait
    // for.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto *section = app.window->findChild<settings::RoomKnowledgeSection *>();
            return section && section->isVisible();
        },
        5000));
    QTest::qWait(300);
    save(app.window.get(), "knowledge-section-window.png");
    save(app.window->findChild<QWidget *>(QStringLiteral("settings-content-knowledge")), "knowledge-section-card.png");
}
