#include "core/appearance/site_theme.h"
#include "navigation_fixture.h"
#include "site_shell/frame/native_site_section.h"
#include "site_shell/frame/site_page_hero.h"
#include "site_shell/frame/site_responsive_grid.h"
#include "site_shell/native_site_shell.h"
#include "site_shell/navigation/site_explore_menu.h"
#include "site_shell/navigation/site_header.h"
#include "site_shell/navigation/site_nav_button.h"
#include "site_shell/navigation/site_panel_dialog.h"
#include "site_shell/navigation/site_mobile_dock.h"
#include "site_shell/site_label.h"

#include <QDir>
#include <QPushButton>
#include <QVBoxLayout>

namespace site_shell_test {
namespace {

using namespace site_shell;

// A hub-like page: a hero, a grid of sections.
QWidget *samplePage()
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new SitePageHero(u8("中枢大厅"), QStringLiteral("ORVESSA"), u8("在湖畔的小房间里聊天、写作、创作。"),
                                       {new QPushButton(u8("进入房间"))}));
    auto *grid = new SiteResponsiveGrid(280, 16, 3);
    for (const char *title : {"汐珀广场", "百科", "图库", "游戏中心", "主舞台", "像素画"})
        grid->addItem(new NativeSiteSection(u8(title), u8("副标题"), new SiteLabel(u8("内容"), SiteLabel::Tone::Ink)));
    column->addWidget(grid);
    return page;
}

class SiteFrameRenderTest : public NavigationFixture
{
protected:
    void TearDown() override
    {
        qApp->setStyleSheet(QString());
        QApplication::setPalette(QPalette());
        qApp->setProperty("_orvessa_site_palette", QVariant());
    }
};

// Renders the frame on "/hub" in both widths and brightnesses, checks the bar across the top
// and the dock card at the bottom by their pixels, and keeps the pictures when
// ORVESSA_SCREENSHOT_DIR names a folder.
TEST_F(SiteFrameRenderTest, HubFrameShowsTheBarAndOnlyNarrowTheDock)
{
    const QString folder = qEnvironmentVariable("ORVESSA_SCREENSHOT_DIR");
    room.signInAs(QStringLiteral("7"), QStringLiteral("user"));
    for (const bool dark : {false, true}) {
        const core::SitePalette palette(core::SiteSeason::Spring, dark);
        core::applySiteTheme(core::siteTheme(palette));
        for (const int width : {1280, 800, 420}) {
            SCOPED_TRACE(std::to_string(width) + (dark ? " dark" : " light"));
            showWindow(width);
            NativeSiteShellConfig config;
            config.routeName = QStringLiteral("/hub");
            config.onNavigate = recordNavigation();
            auto *shell = new NativeSiteShell(context, config, samplePage(), &window);
            shell->setGeometry(window.rect());
            shell->show();
            settle(10);
            const QImage shot = window.grab().toImage();
            if (!folder.isEmpty())
                shot.save(QDir(folder).filePath(QStringLiteral("site-frame-%1-%2.png").arg(width).arg(dark ? "dark" : "light")));
            // The bar: the surface colour across the top rows, away from its buttons.
            const QColor bar = shot.pixelColor(width / 2 + (width > 860 ? 20 : 40), 3);
            EXPECT_EQ(bar.name(), palette.surface().name());
            EXPECT_EQ(shell->header()->isCompact(), width < 1160);
            const bool narrow = width <= 860;
            ASSERT_EQ(shell->dock() != nullptr, narrow);
            // The dock card: its border at the card's bottom edge, its surface inside.
            const QRect card = narrow ? shell->dock()->cardRect().translated(shell->dock()->pos()) : QRect();
            const QColor inside = shot.pixelColor(narrow ? card.center().x() + 2 : width / 2, 820 - 10);
            if (narrow) {
                EXPECT_EQ(shell->dock()->geometry().bottom(), 820 - 9);
                EXPECT_EQ(shot.pixelColor(card.left() + 30, card.bottom()).name(), palette.line().name());
            } else {
                EXPECT_NE(inside.name(), palette.surface().name());
            }
            // The menus over the frame: the wide explore panel, or the mobile panel of the dock.
            if (width == 1280)
                shell->header()->exploreMenu()->click();
            else if (width == 420)
                shell->dock()->item(QStringLiteral("/more"))->click();
            if (width != 800) {
                settle(250);
                auto *panel = window.findChild<SitePanelDialog *>();
                ASSERT_NE(panel, nullptr);
                EXPECT_TRUE(panel->isVisible());
                const QImage menu = window.grab().toImage();
                if (!folder.isEmpty())
                    menu.save(QDir(folder).filePath(QStringLiteral("site-menu-%1-%2.png").arg(width).arg(dark ? "dark" : "light")));
                panel->closeWith(std::nullopt);
                settle(20);
            }
            delete shell;
        }
    }
}

} // namespace
} // namespace site_shell_test
