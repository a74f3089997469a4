/*
 * Checks the season colours from the palette tables up to the animated switch between themes. The
 * palette tests compare upper-case hex strings, so a failure prints colours that can be read. The
 * transition tests change an appearance controller and a season controller that share one fake
 * draft store, and record each palette and scope handed to the apply callback. They move the
 * animation's clock by hand instead of waiting for it. The last test covers the environment
 * variable that brings the transition's duration down to zero.
 */
#include "core/appearance/app_theme_controller.h"
#include "core/appearance/season_theme_controller.h"
#include "core/appearance/site_palette.h"
#include "core/appearance/site_theme.h"
#include "core/appearance/theme_transition.h"
#include "fake_clock.h"
#include "fake_drafts.h"
#include "printers.h"
#include "wait_for.h"

#include <QTimeZone>
#include <QVariantAnimation>
#include <QWidget>

#include <cmath>

#include <gtest/gtest.h>

using appearance_test::FakeDrafts;
using core::SitePalette;
using core::SiteSeason;

namespace {

// HexRgb leaves the alpha channel out, so two colours that differ only in opacity look equal here.
QString hex(const QColor &color)
{
    return color.name(QColor::HexRgb).toUpper();
}

// The order is that of the columns in the season table below; a change to one has to be made in
// the other.
QStringList colours(const SitePalette &palette)
{
    return {hex(palette.background()), hex(palette.surface()), hex(palette.low()), hex(palette.soft()),
            hex(palette.ink()), hex(palette.muted()), hex(palette.line()), hex(palette.accent()),
            hex(palette.selected()), hex(palette.cyan()), hex(palette.primary()), hex(palette.primaryHover())};
}

QStringList split(const char *table)
{
    return QString::fromLatin1(table).split(QLatin1Char(' '));
}

TEST(SitePaletteTest, EverySeasonAndBrightnessHasItsTwelveColours)
{
    struct Case
    {
        SiteSeason season;
        bool dark;
        const char *colours;
    };
    const Case cases[] = {
        {SiteSeason::Spring, false, "#F7F9FC #FFFFFF #F8F9FC #EEF2F8 #202B46 #626E84 #DFE6F0 #AC4D6D #F4E6EC #386C85 #AC4D6D #923D5B"},
        {SiteSeason::Spring, true, "#151923 #222836 #1B202C #2C3342 #EDF0F7 #B5BCCB #394153 #E5A4BC #3A2B39 #A9CADC #AC4D6D #923D5B"},
        {SiteSeason::Summer, false, "#F3F8FA #FCFEFF #F4F8FB #E7F0F5 #203443 #526B7A #D4E2E9 #28647D #E0EDF4 #377781 #28647D #1B4B61"},
        {SiteSeason::Summer, true, "#111C25 #1C2B36 #16242E #263946 #E5F1F7 #ABC1CE #3A5263 #8BC0D5 #263F50 #9AD4D9 #316B86 #255B75"},
        {SiteSeason::Autumn, false, "#FBF7F1 #FFFDF9 #FAF6EF #F3EADE #43332A #706051 #E8DCCC #97562B #F5E7D8 #627258 #97562B #78421E"},
        {SiteSeason::Autumn, true, "#211B17 #302721 #27201B #40342A #F6EBDC #CFBCA5 #594839 #D89C72 #493425 #B7C8A8 #9D602F #885025"},
        {SiteSeason::Winter, false, "#F5F8FC #FDFEFF #F2F6FB #E8EDF6 #2A3550 #586A84 #D8E1EE #46628D #E5ECF8 #487487 #46628D #354F78"},
        {SiteSeason::Winter, true, "#151C2C #222C40 #1B2435 #2D3950 #EAF0FF #B2BFD8 #41516D #B4C9F4 #2C3C59 #A6CEDE #4F6897 #405784"},
    };
    for (const Case &c : cases) {
        const SitePalette palette(c.season, c.dark);
        // Both sides are lists, so a missing or extra colour in a row fails as surely as a wrong
        // one.
        EXPECT_EQ(colours(palette), split(c.colours)) << core::seasonName(c.season).toStdString() << (c.dark ? " dark" : " light");
        // The hex strings carry no alpha, so the background's opacity needs a check of its own.
        EXPECT_EQ(palette.background().alpha(), 255);
    }
}

TEST(SitePaletteTest, OverridesReplaceOnlyTheirOwnSlots)
{
    SitePalette::Overrides overrides;
    overrides[SitePalette::Accent] = QColor(0x12, 0x34, 0x56);
    const SitePalette palette(SiteSeason::Winter, true, overrides);
    EXPECT_EQ(hex(palette.accent()), QStringLiteral("#123456"));
    EXPECT_EQ(hex(palette.primary()), QStringLiteral("#4F6897"));
    // For winter, seasonal() ignores the colour passed in and gives the palette's slot; for light
    // spring it hands the caller's colour back, so red stays #FF0000.
    EXPECT_EQ(hex(palette.seasonal(QColor(Qt::red), SitePalette::Primary)), QStringLiteral("#4F6897"));
    EXPECT_EQ(hex(SitePalette(SiteSeason::Spring, false).seasonal(QColor(Qt::red), SitePalette::Primary)),
              QStringLiteral("#FF0000"));
}

TEST(SitePaletteTest, OfFallsBackToSpringInTheWidgetsBrightness)
{
    QWidget widget;
    QPalette dark = widget.palette();
    // No site palette has been applied to this widget, so its brightness can only come from its
    // QPalette; a window colour of #202020 counts as dark.
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    widget.setPalette(dark);
    const SitePalette fallback = SitePalette::of(&widget);
    EXPECT_EQ(fallback.season(), SiteSeason::Spring);
    EXPECT_TRUE(fallback.dark());
    EXPECT_EQ(hex(fallback.accent()), QStringLiteral("#E5A4BC"));
    EXPECT_EQ(hex(fallback.background()), QStringLiteral("#151923"));

    // The child gets no palette of its own, yet of() finds the one applied to its parent. It also
    // wins over the dark window colour set above.
    QWidget child(&widget);
    core::applySitePalette(&widget, SitePalette(SiteSeason::Autumn, false));
    EXPECT_EQ(SitePalette::of(&child), SitePalette(SiteSeason::Autumn, false));
}

TEST(SiteSeasonColorsTest, LerpNamesTheTargetSeasonAndSwitchesBrightnessHalfWay)
{
    const core::SiteSeasonColors springLight{SitePalette(SiteSeason::Spring, false)};
    const core::SiteSeasonColors winterDark{SitePalette(SiteSeason::Winter, true)};

    // The red channel goes from 247 towards 21: 247 - 226 * 0.25 = 190.5, which lround takes away
    // from zero to 191. The season is already winter here, while the brightness still belongs to
    // spring.
    const SitePalette quarter = springLight.lerp(&winterDark, 0.25).palette;
    EXPECT_EQ(quarter.season(), SiteSeason::Winter);
    EXPECT_FALSE(quarter.dark());
    // background #F7F9FC to #151C2C a quarter of the way: each channel moved by 0.25.
    EXPECT_EQ(hex(quarter.background()), hex(QColor(int(std::lround(0xF7 + (0x15 - 0xF7) * 0.25)),
                                                     int(std::lround(0xF9 + (0x1C - 0xF9) * 0.25)),
                                                     int(std::lround(0xFC + (0x2C - 0xFC) * 0.25)))));

    // Exactly half way counts as the target's side.
    EXPECT_TRUE(springLight.lerp(&winterDark, 0.5).palette.dark());
    // NaN gives the target's brightness too, as a test for t < 0.5 would, because comparisons with
    // NaN are false.
    EXPECT_TRUE(springLight.lerp(&winterDark, std::nan("")).palette.dark());
    // At both ends only the colours are compared, since a blend names the target's season even
    // while it shows colours close to the start.
    EXPECT_EQ(colours(springLight.lerp(&winterDark, 0.0).palette), colours(springLight.palette));
    EXPECT_EQ(colours(springLight.lerp(&winterDark, 1.0).palette), colours(winterDark.palette));
    // Without a target there is nothing to blend, and the start comes back unchanged whatever the
    // fraction.
    EXPECT_EQ(springLight.lerp(nullptr, 0.7), springLight);
}

TEST(SiteThemeTest, MapsThePaletteOntoTheColourRoles)
{
    const core::SiteTheme dark = core::siteTheme(true, SiteSeason::Winter);
    const core::SiteColorScheme &scheme = dark.colorScheme;
    // The primary role takes the palette's accent, #B4C9F4 in dark winter, and not its primary
    // slot, which is #4F6897.
    EXPECT_EQ(hex(scheme.primary), QStringLiteral("#B4C9F4"));
    EXPECT_EQ(hex(scheme.onPrimary), QStringLiteral("#30202A"));
    EXPECT_EQ(hex(scheme.primaryContainer), QStringLiteral("#2C3C59"));
    EXPECT_EQ(hex(scheme.secondary), QStringLiteral("#A6CEDE"));
    EXPECT_EQ(hex(scheme.surfaceContainerLowest), QStringLiteral("#151C2C"));
    // The container roles run from the page background at the lowest to the soft colour at the
    // highest.
    EXPECT_EQ(hex(scheme.surfaceContainerHighest), QStringLiteral("#2D3950"));
    EXPECT_EQ(hex(scheme.onSurfaceVariant), QStringLiteral("#B2BFD8"));
    // The error container made from this colour is truncated, not rounded: red is (255 * 31 + 34 *
    // 224) / 255 = 60.87, kept as 60, or 3C.
    EXPECT_EQ(hex(scheme.error), QStringLiteral("#FFACBA"));
    // #FFACBA at alpha 31 (12 %) over #222C40, channel = (top * 31 + bottom * 224) / 255.
    EXPECT_EQ(hex(scheme.errorContainer), QStringLiteral("#3C3B4E"));
    // 255 * 0.48 is 122.4, so the expected alpha is 122.
    EXPECT_EQ(dark.disabled.alpha(), int(std::lround(255 * 0.48)));
    EXPECT_EQ(dark.palette().color(QPalette::Window), dark.pageBackground);
    // Qt tries font families in order, so the last one is reached only for glyphs that the earlier
    // ones lack.
    EXPECT_EQ(dark.fontFamilies.constLast(), QStringLiteral("Noto Sans CJK SC"));

    const core::SiteTheme light = core::siteTheme(false, SiteSeason::Spring);
    EXPECT_EQ(hex(light.colorScheme.onPrimary), QStringLiteral("#FFFFFF"));
    EXPECT_EQ(hex(light.colorScheme.error), QStringLiteral("#AD344B"));
    EXPECT_EQ(light.extension.palette, SitePalette(SiteSeason::Spring, false));
}

// Members are built in the order they are declared. Both controllers take drafts and the season
// controller also takes the clock, so those two must stay above them.
class ThemeTransitionTest : public ::testing::Test
{
protected:
    std::shared_ptr<FakeDrafts> drafts = std::make_shared<FakeDrafts>();
    // Milliseconds times 1000 gives the clock microseconds. On 1 July the "auto" choice resolves
    // to summer, which the first transition test relies on.
    test_support::FakeClock clock{QDateTime(QDate(2025, 7, 1), QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch() * 1000};
    core::AppThemeController appearance{drafts};
    core::SeasonThemeController season{drafts, nullptr, clock, QTimeZone::utc()};
    QList<SitePalette> applied;
    QList<core::SiteThemeScope> scopes;
    // The two lists grow together, so the same index in both describes one call.
    core::ThemeTransition::Apply record = [this](const core::SiteTheme &theme, core::SiteThemeScope scope) {
        applied.append(theme.extension.palette);
        scopes.append(scope);
    };
};

TEST_F(ThemeTransitionTest, WithoutMotionAChangeAppliesAtOnce)
{
    // Constructing the transition already applies the current theme once, before either controller
    // changes.
    core::ThemeTransition transition(&appearance, &season, record, std::chrono::milliseconds(0));
    ASSERT_EQ(applied.size(), 1);
    EXPECT_EQ(applied[0], SitePalette(SiteSeason::Spring, false));
    test_support::waitFor(appearance.setDark(true));
    test_support::waitFor(season.select(QStringLiteral("auto")));
    // One call from the constructor and one for each change make three; a zero duration adds no
    // frames between them.
    EXPECT_EQ(applied.constLast(), SitePalette(SiteSeason::Summer, true));
    EXPECT_EQ(applied.size(), 3);
    EXPECT_EQ(scopes, QList<core::SiteThemeScope>(3, core::SiteThemeScope::Whole));
}

TEST_F(ThemeTransitionTest, AnimatesWithAnEaseOutCubicBlend)
{
    core::ThemeTransition transition(&appearance, &season, record, std::chrono::milliseconds(650));
    test_support::waitFor(season.select(QStringLiteral("winter")));
    ASSERT_TRUE(transition.isRunning());
    // The animation is looked up by its object name, so renaming it breaks this test.
    auto *animation = transition.findChild<QVariantAnimation *>(QStringLiteral("themeAnimation"));
    ASSERT_NE(animation, nullptr);
    // Setting the time directly computes the frame at 325 of 650 ms without depending on real
    // time.
    animation->setCurrentTime(325);
    // Half the time is 1 - 0.5^3 = 87.5 % of the way.
    const core::SiteSeasonColors from{SitePalette(SiteSeason::Spring, false)};
    const core::SiteSeasonColors to{SitePalette(SiteSeason::Winter, false)};
    EXPECT_EQ(colours(transition.shown()), colours(from.lerp(&to, 0.875).palette));
    EXPECT_EQ(transition.shown().season(), SiteSeason::Winter);
    // Frames set colours only: the style sheet re-polishes every widget.
    EXPECT_EQ(scopes.constLast(), core::SiteThemeScope::Colours);

    // A change in mid-flight starts from the colours on screen.
    const SitePalette midway = transition.shown();
    // The change retargets the same animation object, so the pointer found above still drives the
    // second run.
    test_support::waitFor(appearance.setDark(true));
    animation->setCurrentTime(650);
    EXPECT_FALSE(transition.isRunning());
    EXPECT_EQ(transition.shown(), SitePalette(SiteSeason::Winter, true));
    EXPECT_EQ(transition.target(), SitePalette(SiteSeason::Winter, true));
    EXPECT_EQ(applied.constLast(), SitePalette(SiteSeason::Winter, true));
    // The run ends on the exact target with a Whole application, unlike the frames before it.
    EXPECT_EQ(scopes.constLast(), core::SiteThemeScope::Whole);
    // Shows that the first run had left its starting colours when the second change came.
    EXPECT_NE(colours(midway), colours(SitePalette(SiteSeason::Spring, false)));
}

TEST(ReducedMotionTest, TheEnvironmentSettingTurnsTheTransitionOff)
{
    // The environment belongs to the whole process, so the value found here is written back at the
    // end for the tests that follow.
    const QByteArray before = qgetenv("ORVESSA_REDUCED_MOTION");
    qputenv("ORVESSA_REDUCED_MOTION", "1");
    EXPECT_EQ(core::themeTransitionDuration(), std::chrono::milliseconds(0));
    // A value of "0" leaves motion on, so it is not enough for the variable to be set.
    qputenv("ORVESSA_REDUCED_MOTION", "0");
    EXPECT_EQ(core::themeTransitionDuration(), std::chrono::milliseconds(650));
    qunsetenv("ORVESSA_REDUCED_MOTION");
    EXPECT_FALSE(core::prefersReducedMotion());
    qputenv("ORVESSA_REDUCED_MOTION", before);
}

} // namespace
