/*
 * Checks the path of a language choice: the controller takes it at once, notifies, and queues it
 * for storage, while widgets find the controller through their ancestors and show catalogue text
 * in its language. The controller tests use a fake draft store to hold reads and to delay or fail
 * writes, and one test runs over the device storage with memory stores beneath it. The later tests
 * cover lookup by key, translation by wording, and a label that follows language changes.
 */
#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_text.h"
#include "core/device_room_storage.h"
#include "fake_drafts.h"
#include "memory_preferences_store.h"
#include "memory_secure_store.h"
#include "printers.h"
#include "wait_for.h"

#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

using appearance_test::FakeDrafts;
using core::LocaleController;

namespace {

QString utf8Text(const char *text)
{
    return QString::fromUtf8(text);
}

class LocaleControllerTest : public ::testing::Test
{
protected:
    std::shared_ptr<FakeDrafts> drafts = std::make_shared<FakeDrafts>();
    LocaleController controller{drafts};
};

TEST_F(LocaleControllerTest, RefusesUnknownCodesWithoutNotifying)
{
    QSignalSpy changes(&controller, &LocaleController::changed);
    EXPECT_FALSE(test_support::waitFor(controller.setLanguage(QStringLiteral("fr"))));
    // Codes are compared with their case, so "ZH" is as unknown as "fr". A refused code leaves no
    // trace: no signal, no counted choice and no write.
    EXPECT_FALSE(test_support::waitFor(controller.setLanguage(QStringLiteral("ZH"))));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(controller.choices(), 0);
    EXPECT_TRUE(drafts->writes.isEmpty());
}

TEST_F(LocaleControllerTest, ChoosingTheSameCodeTwiceNotifiesOnceAndStoresTwiceInOrder)
{
    QSignalSpy changes(&controller, &LocaleController::changed);
    // The first write takes longer than the later ones: the chain still keeps call order.
    drafts->writeDelaysMs = {30, 0, 0};
    QCoro::Task<bool> first = controller.setLanguage(QStringLiteral("ja"));
    EXPECT_EQ(controller.language(), QStringLiteral("ja"));
    EXPECT_EQ(changes.count(), 1); // before any write has happened
    EXPECT_TRUE(drafts->writes.isEmpty());
    // Choosing the language already in use emits nothing but still queues a write, hence two
    // signals and three writes by the end.
    QCoro::Task<bool> second = controller.setLanguage(QStringLiteral("ja"));
    QCoro::Task<bool> third = controller.setLanguage(QStringLiteral("en"));
    EXPECT_TRUE(test_support::waitFor(std::move(first)));
    EXPECT_TRUE(test_support::waitFor(std::move(second)));
    EXPECT_TRUE(test_support::waitFor(std::move(third)));
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(drafts->writes, (QStringList{utf8Text("site-language=ja"), utf8Text("site-language=ja"), utf8Text("site-language=en")}));
    EXPECT_EQ(controller.locale().language(), QLocale::English);
}

TEST_F(LocaleControllerTest, AFailedWriteKeepsTheChoiceAndLetsLaterWritesThrough)
{
    drafts->failWrites = true;
    EXPECT_FALSE(test_support::waitFor(controller.setLanguage(QStringLiteral("en"))));
    EXPECT_EQ(controller.language(), QStringLiteral("en"));
    // The earlier failure must not stay in the write queue, or this later choice would never be
    // stored.
    drafts->failWrites = false;
    EXPECT_TRUE(test_support::waitFor(controller.setLanguage(QStringLiteral("ja"))));
    EXPECT_EQ(drafts->values.value(QStringLiteral("site-language")), QStringLiteral("ja"));
}

TEST_F(LocaleControllerTest, RestoreAppliesOnlyAStoredCodeOfTheThree)
{
    struct Case
    {
        const char *stored;
        const char *expected;
        int notifications;
    };
    // "zh" is what a new controller starts with, so restoring it is no change and emits nothing;
    // an unknown or empty code leaves that default in place.
    for (const Case &c : {Case{"ja", "ja", 1}, Case{"jp", "zh", 0}, Case{"", "zh", 0}, Case{"zh", "zh", 0}}) {
        auto store = std::make_shared<FakeDrafts>();
        store->values.insert(QStringLiteral("site-language"), utf8Text(c.stored));
        LocaleController restored(store);
        QSignalSpy changes(&restored, &LocaleController::changed);
        test_support::waitFor(restored.restore());
        EXPECT_EQ(restored.language(), utf8Text(c.expected)) << c.stored;
        EXPECT_EQ(changes.count(), c.notifications) << c.stored;
    }
}

TEST_F(LocaleControllerTest, AFailedReadCountsAsNothingStored)
{
    drafts->failReads = true;
    // The fake throws from its read, so restore() has to absorb the exception for this wait to end
    // normally.
    test_support::waitFor(controller.restore());
    EXPECT_EQ(controller.language(), QStringLiteral("zh"));
}

TEST_F(LocaleControllerTest, AChoiceMadeWhileTheStoreIsReadWins)
{
    drafts->values.insert(QStringLiteral("site-language"), QStringLiteral("ja"));
    drafts->holdReads = true;
    QCoro::Task<void> restoring = controller.restore();
    QCoro::Task<void> again = controller.restore(); // the same restore, not a second read
    // The held read has already taken "ja", so once released it brings back an outdated value that
    // must not replace the newer choice. This write can finish because the fake holds only reads.
    EXPECT_TRUE(test_support::waitFor(controller.setLanguage(QStringLiteral("en"))));
    drafts->releaseReads();
    test_support::waitFor(std::move(restoring));
    test_support::waitFor(std::move(again));
    EXPECT_EQ(drafts->reads, 1);
    EXPECT_EQ(controller.language(), QStringLiteral("en"));
}

TEST_F(LocaleControllerTest, ARestoreEndingAfterDisposeChangesNothing)
{
    drafts->values.insert(QStringLiteral("site-language"), QStringLiteral("ja"));
    drafts->holdReads = true;
    QCoro::Task<void> restoring = controller.restore();
    // Disposal comes while the read is still waiting, so the restore has to check for it after
    // resuming, before it applies "ja".
    controller.dispose();
    drafts->releaseReads();
    test_support::waitFor(std::move(restoring));
    EXPECT_EQ(controller.language(), QStringLiteral("zh"));
    // The fake would accept this write, so the refusal comes from the disposed controller.
    EXPECT_FALSE(test_support::waitFor(controller.setLanguage(QStringLiteral("en"))));
}

TEST(LocaleControllerStorageTest, RestoresWhatTheDeviceStoreHolds)
{
    // Locals are destroyed in reverse order, so the controller goes first, then the storage, and
    // the stores beneath it last.
    test_support::MemoryPreferencesStore preferences;
    test_support::MemorySecureStore secrets;
    core::DeviceRoomStorage storage(preferences, secrets);
    test_support::waitFor(storage.saveDraft(QStringLiteral("site-language"), QStringLiteral("ja")));
    LocaleController controller(storage);
    test_support::waitFor(controller.restore());
    EXPECT_EQ(controller.language(), QStringLiteral("ja"));
    EXPECT_TRUE(test_support::waitFor(controller.setLanguage(QStringLiteral("en"))));
    // Reading back through the storage itself shows that the controller wrote under the same name
    // it restores from.
    EXPECT_EQ(test_support::waitFor(storage.draft(QStringLiteral("site-language"))), QStringLiteral("en"));
}

TEST(SiteTrTest, FollowsTheNearestScopeAndDefaultsToChinese)
{
    auto drafts = std::make_shared<FakeDrafts>();
    LocaleController english(drafts);
    test_support::waitFor(english.setLanguage(QStringLiteral("en")));
    QWidget root;
    QWidget child(&root);
    // A controller set to English already exists, but nothing links it to the widgets yet, so the
    // text is Chinese.
    EXPECT_EQ(core::siteTr(&child, QStringLiteral("login")), utf8Text("登录"));
    core::AppContext context;
    context.locale = &english;
    core::AppContext::install(&root, &context);
    // The context is installed on the parent only; the child reaches it by looking up through its
    // ancestors.
    EXPECT_EQ(core::SiteLocaleScope::maybeOf(&child), &english);
    EXPECT_EQ(core::siteTr(&child, QStringLiteral("login")), QStringLiteral("Sign in"));
    EXPECT_EQ(core::siteTr(&child, QStringLiteral("nowhere"), {.fallback = QStringLiteral("x")}), QStringLiteral("x"));
    EXPECT_EQ(core::siteTr(&child, QStringLiteral("nativeAuthResendSeconds"), {.params = {{QStringLiteral("count"), 5}}}),
              QStringLiteral("Resend in 5s"));
    // Without a widget there is no scope to search, and the default language applies instead of a
    // crash.
    EXPECT_EQ(core::siteTr(nullptr, QStringLiteral("login")), utf8Text("登录"));
}

TEST(SiteTranslateTest, BringsAnyCatalogueTextIntoTheCurrentLanguage)
{
    auto drafts = std::make_shared<FakeDrafts>();
    LocaleController locale(drafts);
    // Works from wording to key to text: the English wording leads to its catalogue row, whose
    // Chinese text is returned. The source may therefore be in any of the three languages, and
    // wording that no row has comes back unchanged.
    EXPECT_EQ(core::siteTranslate(&locale, QStringLiteral("Message actions")), utf8Text("留言操作"));
    EXPECT_EQ(core::siteTranslate(&locale, QStringLiteral("Not in any catalogue")), QStringLiteral("Not in any catalogue"));
    test_support::waitFor(locale.setLanguage(QStringLiteral("ja")));
    EXPECT_EQ(core::siteTranslate(&locale, utf8Text("留言操作")), utf8Text("メッセージの操作"));
    EXPECT_EQ(core::siteTranslate(&locale, QStringLiteral("Switch to Japanese")), utf8Text("日本語に切り替え"));
}

TEST(SiteTextTest, ShowsTheTranslationAndFollowsLanguageChanges)
{
    auto drafts = std::make_shared<FakeDrafts>();
    LocaleController locale(drafts);
    QWidget root;
    core::AppContext context;
    context.locale = &locale;
    core::AppContext::install(&root, &context);
    auto *label = new core::SiteText(utf8Text("留言操作"));
    EXPECT_EQ(label->text(), utf8Text("留言操作"));
    // Gives the label its owner too: root deletes it at the end of the test.
    label->setParent(&root); // finds the scope once it is in the tree
    test_support::waitFor(locale.setLanguage(QStringLiteral("en")));
    EXPECT_EQ(label->text(), QStringLiteral("Message actions"));
    // With translation off the label shows its source text exactly as given, although the language
    // is still English.
    label->setTranslate(false);
    EXPECT_EQ(label->text(), utf8Text("留言操作"));
    label->setTranslate(true);
    // The wording is in no catalogue, so it appears unchanged even with translation on again.
    label->setSourceText(QStringLiteral("Plain words"));
    EXPECT_EQ(label->text(), QStringLiteral("Plain words"));
}

} // namespace
