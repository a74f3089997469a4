/*
 * Checks that the theme controller changes its appearance at once, stores the choice afterwards,
 * and restores only a stored value it recognises. The fixture joins a controller to an in-memory
 * draft store whose reads can be held and whose writes can be delayed or made to fail. Tests keep
 * the returned tasks to act between the start and the end of an operation.
 */
#include "core/appearance/app_theme_controller.h"
#include "fake_drafts.h"
#include "printers.h"
#include "wait_for.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using appearance_test::FakeDrafts;
using core::AppThemeController;

namespace {

class AppThemeControllerTest : public ::testing::Test
{
protected:
    std::shared_ptr<FakeDrafts> drafts = std::make_shared<FakeDrafts>();
    AppThemeController controller{drafts};
};

TEST_F(AppThemeControllerTest, OnlyExactlyDarkRestoresDark)
{
    struct Case
    {
        const char *stored;
        bool dark;
    };
    // A new controller is light, so only the exact "dark" changes it and emits one signal; case
    // and leading spaces are not forgiven.
    for (const Case &c : {Case{"dark", true}, Case{"Dark", false}, Case{"light", false}, Case{"", false}, Case{" dark", false}}) {
        auto store = std::make_shared<FakeDrafts>();
        store->values.insert(QStringLiteral("app-theme"), QString::fromUtf8(c.stored));
        AppThemeController restored(store);
        QSignalSpy changes(&restored, &AppThemeController::changed);
        test_support::waitFor(restored.restore());
        EXPECT_EQ(restored.dark(), c.dark) << c.stored;
        EXPECT_EQ(changes.count(), c.dark ? 1 : 0) << c.stored;
    }
}

TEST_F(AppThemeControllerTest, TogglingTwiceStoresDarkThenLightAndNotifiesTwice)
{
    QSignalSpy changes(&controller, &AppThemeController::changed);
    // The first write takes 30 ms and the second none, so without queueing "light" would be stored
    // before "dark".
    drafts->writeDelaysMs = {30, 0};
    QCoro::Task<bool> first = controller.toggle();
    EXPECT_TRUE(controller.dark());
    QCoro::Task<bool> second = controller.toggle();
    EXPECT_FALSE(controller.dark());
    EXPECT_TRUE(test_support::waitFor(std::move(first)));
    EXPECT_TRUE(test_support::waitFor(std::move(second)));
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(drafts->writes, (QStringList{QStringLiteral("app-theme=dark"), QStringLiteral("app-theme=light")}));
}

TEST_F(AppThemeControllerTest, AnUnchangedValueIsStoredWithoutNotifying)
{
    QSignalSpy changes(&controller, &AppThemeController::changed);
    // The controller already is light, so nothing is emitted, yet the choice must still reach the
    // store.
    EXPECT_TRUE(test_support::waitFor(controller.setDark(false)));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(drafts->writes, QStringList{QStringLiteral("app-theme=light")});
}

TEST_F(AppThemeControllerTest, AToggleWhileTheStoredChoiceIsReadWins)
{
    drafts->values.insert(QStringLiteral("app-theme"), QStringLiteral("dark"));
    drafts->holdReads = true;
    QCoro::Task<void> restoring = controller.restore();
    // Two toggles end on the starting value, so comparing values before and after the read would
    // miss them; the held read, which already took "dark", must still be dropped.
    EXPECT_TRUE(test_support::waitFor(controller.toggle())); // dark
    EXPECT_TRUE(test_support::waitFor(controller.toggle())); // light again
    drafts->releaseReads();
    test_support::waitFor(std::move(restoring));
    EXPECT_FALSE(controller.dark());
}

TEST_F(AppThemeControllerTest, AFailedWriteReturnsFalseAndKeepsTheAppearance)
{
    drafts->failWrites = true;
    EXPECT_FALSE(test_support::waitFor(controller.setDark(true)));
    EXPECT_TRUE(controller.dark());
    controller.dispose();
    // Writes still fail here, so false alone proves little; that the appearance stays dark is what
    // shows a disposed controller ignoring the call.
    EXPECT_FALSE(test_support::waitFor(controller.setDark(false)));
    EXPECT_TRUE(controller.dark());
}

} // namespace
