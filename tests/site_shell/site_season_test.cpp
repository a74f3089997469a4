/*
 * Checks the season picker and the panel with seasonal ornaments. The picker tests click rows and
 * hemisphere chips, then compare the marks in the dialog with the controller's state; failed saves
 * are followed through the snack bars that the window records. The picker is shown by a coroutine
 * that ends when the dialog closes, so a test keeps its task and waits for it last. The surface
 * tests grab the painted panel and compare pixels, for different window widths and for high
 * contrast.
 */
#include "core/appearance/site_palette.h"
#include "core/bundle_assets.h"
#include "core/clock.h"
#include "core/window/snack_bar_host.h"
#include "site_shell/site_season_picker.h"
#include "site_shell/site_seasonal_surface.h"
#include "site_shell_fixture.h"

#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using site_shell_test::u8;

namespace {

// Stands in for an application window: it keeps the snack bar texts in a list, where both their
// wording and their number can be checked.
class Window final : public QWidget, public core::SnackBarHost
{
public:
    void showSnackBar(const QString &text) override { snackBars.append(text); }
    QStringList snackBars;
};

// Drafts whose writes wait for the test and then fail.
class HeldFailingDrafts final : public core::DraftAccess
{
public:
    QCoro::Task<QString> draft(QString) override { co_return QString(); }
    QCoro::Task<void> saveDraft(QString, QString) override
    {
        // The local copy keeps the gate alive while the coroutine is suspended on it, even if the
        // drafts object is destroyed meanwhile.
        std::shared_ptr<core::Gate> gate = release;
        co_await *gate;
        throw std::runtime_error("disk full");
    }
    std::shared_ptr<core::Gate> release = std::make_shared<core::Gate>();
};

class SeasonPickerTest : public ::testing::Test
{
protected:
    site_shell_test::SiteScopes scopes;
    Window window;
    QWidget *page = new QWidget(&window);
    std::optional<QCoro::Task<void>> shown;

    // The context gets its snack bar host before it is installed on the window. The page is a
    // plain child of the window, which deletes it.
    SeasonPickerTest()
    {
        scopes.context.snackBars = &window;
        scopes.installOn(&window);
        window.resize(900, 700);
        page->resize(900, 700);
        window.show();
    }

    // The task is stored because the picker stays open as long as it is unfinished. The dialog is
    // searched for under the window, since it is laid over the page and not put inside it.
    site_shell::SiteSeasonPicker *open()
    {
        shown.emplace(site_shell::showSiteSeasonPicker(page));
        return window.findChild<site_shell::SiteSeasonPicker *>();
    }

    // Collects whatever is checked instead of the first hit, so two checked rows give a list that
    // is too long. Chips that are both on or both off add a text that no expectation contains;
    // either way the comparison fails.
    QStringList marks(site_shell::SiteSeasonPicker *picker) const
    {
        QStringList checked;
        for (site_shell::SeasonModeRow *row : picker->modeRows()) {
            if (row->isChecked())
                checked << row->mode();
        }
        checked << (picker->southChip()->isChecked() ? QStringLiteral("south") : QStringLiteral("north"));
        if (picker->southChip()->isChecked() == picker->northChip()->isChecked())
            checked << QStringLiteral("both chips alike");
        return checked;
    }

    site_shell::SeasonModeRow *row(site_shell::SiteSeasonPicker *picker, const char *mode) const
    {
        for (site_shell::SeasonModeRow *candidate : picker->modeRows()) {
            if (candidate->mode() == QLatin1String(mode))
                return candidate;
        }
        return nullptr;
    }

    // Saving a choice is a coroutine that goes on in the event loop; this lets it finish, or fail,
    // before the marks and snack bars are read.
    void settle() { QTest::qWait(10); }
};

// The bare widget has no scopes installed, so no season controller is found. The task must still
// finish by itself, or a caller waiting for it would hang.
TEST_F(SeasonPickerTest, WithoutASeasonControllerNothingShows)
{
    QWidget bare;
    test_support::waitFor(site_shell::showSiteSeasonPicker(&bare));
    EXPECT_TRUE(bare.findChildren<QWidget *>().isEmpty());
}

TEST_F(SeasonPickerTest, MarksFollowEveryChoiceAndKeepTheOtherHalf)
{
    scopes.setLanguage("en");
    site_shell::SiteSeasonPicker *picker = open();
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->isVisible());
    EXPECT_EQ(picker->findChild<QLabel *>()->text(), QStringLiteral("Seasonal theme"));
    QStringList labels;
    for (site_shell::SeasonModeRow *candidate : picker->modeRows())
        labels << candidate->text();
    EXPECT_EQ(labels, (QStringList{"Automatic season", "Sakura", "Summer", "Autumn", "Winter"}));
    EXPECT_EQ(picker->southChip()->text(), QStringLiteral("Southern hemisphere"));
    EXPECT_EQ(marks(picker), (QStringList{"spring", "north"}));

    // A step changes the season or the hemisphere and must leave the other half alone. The second
    // "south" and the second "winter" click what is already chosen, which must stay checked and
    // not toggle off.
    const struct { const char *action; QStringList expected; } steps[] = {
        {"autumn", {"autumn", "north"}},
        {"south", {"autumn", "south"}},
        {"auto", {"auto", "south"}},
        {"south", {"auto", "south"}},
        {"north", {"auto", "north"}},
        {"winter", {"winter", "north"}},
        {"winter", {"winter", "north"}},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.action);
        const QString action = QString::fromLatin1(step.action);
        if (action == u"south")
            QTest::mouseClick(picker->southChip(), Qt::LeftButton);
        else if (action == u"north")
            QTest::mouseClick(picker->northChip(), Qt::LeftButton);
        else
            QTest::mouseClick(row(picker, step.action), Qt::LeftButton);
        settle();
        EXPECT_EQ(marks(picker), step.expected);
        EXPECT_EQ(QStringList({scopes.season.mode(), scopes.season.southern() ? "south" : "north"}), step.expected);
    }
    // Goes to the controller directly, past the dialog, and the open dialog has to follow.
    test_support::waitFor(scopes.season.select(QStringLiteral("summer"), true));
    EXPECT_EQ(marks(picker), (QStringList{"summer", "south"})) << "a change from elsewhere shows at once";
    EXPECT_TRUE(window.snackBars.isEmpty());
    EXPECT_FALSE(shown->isReady());
    QTest::mouseClick(picker->closeButton(), Qt::LeftButton);
    test_support::waitFor(std::move(*shown));
}

// Two choices with a failing store give two messages, one each. The choice itself is applied
// regardless of the store, so the theme changes for this session even if it cannot be kept.
TEST_F(SeasonPickerTest, AFailedStoreIsToldOncePerChoice)
{
    scopes.preferences.failWrites = true;
    site_shell::SiteSeasonPicker *picker = open();
    QTest::mouseClick(row(picker, "summer"), Qt::LeftButton);
    settle();
    QTest::mouseClick(picker->southChip(), Qt::LeftButton);
    settle();
    EXPECT_EQ(window.snackBars, QStringList(2, u8("主题已切换，暂时无法保存到本机")));
    EXPECT_EQ(scopes.season.mode(), QStringLiteral("summer")) << "the choice is in force anyway";
    EXPECT_TRUE(scopes.season.southern());
    QTest::keyClick(picker, Qt::Key_Escape);
    test_support::waitFor(std::move(*shown));
}

TEST_F(SeasonPickerTest, NothingIsToldAfterClosing)
{
    auto drafts = std::make_shared<HeldFailingDrafts>();
    core::SeasonThemeController slow(drafts, nullptr, core::Clock::system());
    // Has to be replaced before open(), so that the picker works with the controller whose writes
    // hang.
    scopes.context.season = &slow;
    site_shell::SiteSeasonPicker *picker = open();
    QTest::mouseClick(row(picker, "winter"), Qt::LeftButton);
    settle();
    // A click on the dimmed window outside the dialog closes it.
    QWidget *backdrop = picker->parentWidget();
    QTest::mouseClick(backdrop, Qt::LeftButton, {}, QPoint(5, 5));
    test_support::waitFor(std::move(*shown));
    // The write fails now, after the picker has closed. The failure must not produce a snack bar
    // or touch the closed dialog, and the choice stays in force.
    drafts->release->open();
    settle();
    EXPECT_EQ(slow.mode(), QStringLiteral("winter"));
    EXPECT_TRUE(window.snackBars.isEmpty());
}

TEST(SeasonalArtTest, TheOrnamentsAndTheLogoShip)
{
    for (const char *season : {"spring", "summer", "autumn", "winter"}) {
        QImageReader reader(core::bundleAssetPath(QStringLiteral("assets/images/navigation/seasons-v1/%1-ornament.webp").arg(season)));
        EXPECT_EQ(reader.size(), QSize(720, 360)) << season;
        EXPECT_TRUE(reader.read().hasAlphaChannel()) << season;
    }
    EXPECT_FALSE(QImage(core::bundleAssetPath(QStringLiteral("assets/images/sakura/sakura-moon-logo.webp"))).isNull());
}

class SeasonalSurfaceTest : public ::testing::Test
{
protected:
    QWidget window;
    // Owned by the window, which deletes it. Its geometry is fixed by hand, so resizing the window
    // later does not resize the surface.
    site_shell::SiteSeasonalSurface *surface = new site_shell::SiteSeasonalSurface(new QWidget, 24, &window);

    SeasonalSurfaceTest()
    {
        surface->setGeometry(20, 20, 400, 600);
        window.show();
    }

    // The variable belongs to the whole process. Removing it here also covers a test that stops
    // early; otherwise later tests would run in high contrast.
    ~SeasonalSurfaceTest() override { qunsetenv("ORVESSA_HIGH_CONTRAST"); }

    // Pixels of one row inside the surface that differ from the plain panel colour.
    int ornamentedPixels(const QImage &image, int y) const
    {
        // The middle of the 400 x 600 surface serves as the plain colour, as the strips do not
        // reach that far. The count covers x 30 to 369 and so leaves out the left and right edges.
        const QRgb plain = image.pixel(200, 300);
        int differing = 0;
        for (int x = 30; x < 370; ++x)
            differing += image.pixel(x, y) != plain;
        return differing;
    }
};

TEST_F(SeasonalSurfaceTest, StripsFollowTheWindowsWidthClass)
{
    // The limit lies between 860 and 861 and is that of the window: the surface itself stays 400
    // wide. What is left of a strip after its offset is 160 - 69 = 91 or 180 - 76 = 104.
    const struct { int width; qreal height; qreal offset; } cases[] = {{860, 160, 69}, {861, 180, 76}, {600, 160, 69}, {1280, 180, 76}};
    for (const auto &c : cases) {
        window.resize(c.width, 700);
        EXPECT_EQ(surface->stripHeight(), c.height) << c.width;
        EXPECT_EQ(surface->stripOffset(), c.offset) << c.width;
    }
    // The narrow strips reach 91 into the surface, the wide ones 104: a row between shows the
    // difference.
    window.resize(860, 700);
    const QImage narrow = surface->grab().toImage();
    window.resize(861, 700);
    const QImage wide = surface->grab().toImage();
    EXPECT_NE(narrow, wide);
    EXPECT_GT(ornamentedPixels(wide, 40), 0);
    EXPECT_EQ(ornamentedPixels(wide, 300), 0) << "the middle fades to the panel";
}

// High contrast is switched on while the surface already exists, and it must take effect at the
// next paint. The rows tested run from edge to edge, those under the strips included, and all must
// be plain. The middle must then equal the palette's colour exactly, which a translucent panel
// would not give.
TEST_F(SeasonalSurfaceTest, HighContrastIsAPlainOpaquePanel)
{
    const QRgb panel = core::SitePalette::of(surface).surface().rgb();
    EXPECT_TRUE(surface->showsOrnament());
    EXPECT_NE(surface->grab().toImage().pixel(200, 300), panel) << "translucent over the page";

    qputenv("ORVESSA_HIGH_CONTRAST", "1");
    EXPECT_FALSE(surface->showsOrnament());
    const QImage image = surface->grab().toImage();
    for (int y : {3, 40, 80, 300, 560, 596})
        EXPECT_EQ(ornamentedPixels(image, y), 0) << y;
    EXPECT_EQ(image.pixel(200, 300), panel);
}

} // namespace
