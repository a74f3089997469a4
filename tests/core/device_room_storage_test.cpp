/*
 * Checks how settings, history and drafts are divided between a preferences store and a secret
 * store, and how failures of either reach the caller. Most tests use in-memory stores that the
 * fixture joins to one DeviceRoomStorage, so they can read the stored text directly, list the
 * writes or make a write fail. The last test uses a SQLite file to cover a restart. Storage calls
 * return tasks, and waitFor must finish a task before the stores are inspected.
 */
#include "core/device_room_storage.h"
#include "core/failures.h"
#include "memory_preferences_store.h"
#include "memory_secure_store.h"
#include "platform_error.h"
#include "printers.h"
#include "sqlite_write_refuser.h"
#include "sqlite_preferences_store.h"

#include <QTemporaryDir>
#include "wait_for.h"

#include <gtest/gtest.h>

using core::ChatTurn;
using core::Json;
using core::RoomSettings;

namespace {

class DeviceRoomStorageTest : public ::testing::Test
{
protected:
    test_support::MemoryPreferencesStore preferences;
    test_support::MemorySecureStore secrets;
    // Declared after the two stores it is built on: members are created in this order and
    // destroyed in reverse, so the stores are there first and go last.
    core::DeviceRoomStorage storage{preferences, secrets};

    // Gives the message of the expected exception type. A task that succeeds gives a marker text
    // that matches no expected sentence, and an exception of another type passes through and fails
    // the test.
    template<typename Exception, typename Task>
    QString failureOf(Task task)
    {
        try {
            test_support::waitFor(std::move(task));
        } catch (const Exception &failure) {
            return failure.message();
        }
        return QStringLiteral("<no failure>");
    }
};

ChatTurn turn(const char *id)
{
    ChatTurn::Fields f;
    f.id = QString::fromUtf8(id);
    f.user = QStringLiteral("u");
    f.assistant = QStringLiteral("a");
    f.createdAt = core::DateTimeValue::localFromMicroseconds(1'700'000'000'000'000);
    return ChatTurn(f);
}

} // namespace

TEST_F(DeviceRoomStorageTest, FreshInstallationStoresDemoOffOnce)
{
    const RoomSettings settings = test_support::waitFor(storage.settings());
    EXPECT_EQ(settings, RoomSettings());
    // The first read also writes: the JSON with demo off, then the flag. The flag marks this step
    // as done, so it must come second; the other way round, a stop between the two would leave the
    // step marked but not carried out.
    EXPECT_EQ(preferences.text(QStringLiteral("settings")), QStringLiteral(R"({"demo":false})"));
    EXPECT_EQ(preferences.flag(QStringLiteral("room-first-v6")), true);
    EXPECT_EQ(preferences.writes, (QStringList{QStringLiteral("settings"), QStringLiteral("room-first-v6")}));
    // Emptied so that the list shows only what the second read writes, which must be nothing.
    preferences.writes.clear();
    test_support::waitFor(storage.settings());
    EXPECT_TRUE(preferences.writes.isEmpty());
}

TEST_F(DeviceRoomStorageTest, OldInstallationLosesDemoAndKeepsTheRest)
{
    // Stored settings without the room-first-v6 flag are what an older installation looks like.
    // Only demo is reset; the model and the nested options must still be in the stored text
    // afterwards.
    test_support::waitFor(preferences.setValue(QStringLiteral("settings"),
                                        QStringLiteral(R"({"demo":true,"model":"m","options":{"x":1}})")));
    const RoomSettings settings = test_support::waitFor(storage.settings());
    EXPECT_FALSE(settings.demo);
    EXPECT_EQ(settings.model, QStringLiteral("m"));
    EXPECT_EQ(preferences.text(QStringLiteral("settings")),
              QStringLiteral(R"({"demo":false,"model":"m","options":{"x":1}})"));
}

TEST_F(DeviceRoomStorageTest, SecretsLiveOnlyInTheKeychain)
{
    RoomSettings settings;
    settings.apiKey = QStringLiteral("sk-model");
    settings.ttsKey = QStringLiteral("sk-voice");
    settings.mcpKey = QStringLiteral("sk-tools");
    test_support::waitFor(storage.saveSettings(settings));
    EXPECT_EQ(secrets.items.value(QStringLiteral("orvessa.llmKey")), QStringLiteral("sk-model"));
    EXPECT_EQ(secrets.items.value(QStringLiteral("orvessa.ttsKey")), QStringLiteral("sk-voice"));
    EXPECT_EQ(secrets.items.value(QStringLiteral("orvessa.mcpKey")), QStringLiteral("sk-tools"));
    // All three test values begin with sk-, so this one search shows that none of them got into
    // the preferences.
    EXPECT_FALSE(preferences.text(QStringLiteral("settings"))->contains(QStringLiteral("sk-")));
    EXPECT_EQ(test_support::waitFor(storage.settings()), settings);

    // Saving an empty key removes its item from the secret store instead of keeping an empty text
    // there.
    settings.apiKey.clear();
    test_support::waitFor(storage.saveSettings(settings));
    EXPECT_FALSE(secrets.items.contains(QStringLiteral("orvessa.llmKey")));
    EXPECT_EQ(test_support::waitFor(storage.settings()).apiKey, QString());
}

TEST_F(DeviceRoomStorageTest, KeychainFailureStopsSaveSettingsBeforeTheJson)
{
    // The model key is written before the voice key, so it stays stored when the second write
    // fails; nothing is rolled back. The JSON comes after the secrets and is therefore not written
    // at all.
    secrets.failOnKey = QStringLiteral("orvessa.ttsKey");
    RoomSettings settings;
    settings.apiKey = QStringLiteral("a");
    settings.ttsKey = QStringLiteral("b");
    EXPECT_THROW(test_support::waitFor(storage.saveSettings(settings)), platform::PlatformError);
    EXPECT_EQ(secrets.items.value(QStringLiteral("orvessa.llmKey")), QStringLiteral("a"));
    EXPECT_FALSE(preferences.contains(QStringLiteral("settings")));
}

TEST_F(DeviceRoomStorageTest, FailedWritesReportTheirOwnSentence)
{
    // The error of the store itself is replaced by an ApiFailure whose sentence names what could
    // not be saved: settings, history or draft.
    preferences.failWrites = true;
    EXPECT_EQ(failureOf<core::ApiFailure>(storage.saveSettings(RoomSettings())), QStringLiteral("设置保存失败"));
    EXPECT_EQ(failureOf<core::ApiFailure>(storage.saveHistory(QStringLiteral("s"), {})), QStringLiteral("本地会话保存失败"));
    EXPECT_EQ(failureOf<core::ApiFailure>(storage.saveDraft(QStringLiteral("d"), QStringLiteral("x"))),
              QStringLiteral("草稿保存失败"));
}

TEST_F(DeviceRoomStorageTest, HistoryAndDraftsRoundTrip)
{
    EXPECT_TRUE(test_support::waitFor(storage.history(QStringLiteral("https://s.example:7"))).isEmpty());
    test_support::waitFor(storage.saveHistory(QStringLiteral("demo"), {}));
    // An empty history is stored as an empty array, not left out.
    EXPECT_EQ(preferences.text(QStringLiteral("history.demo")), QStringLiteral("[]"));
    // The ids are not in alphabetical order, so the comparison also shows that the given order is
    // kept.
    const QList<ChatTurn> turns{turn("b"), turn("a")};
    test_support::waitFor(storage.saveHistory(QStringLiteral("https://s.example:7"), turns));
    EXPECT_EQ(test_support::waitFor(storage.history(QStringLiteral("https://s.example:7"))), turns);

    EXPECT_EQ(test_support::waitFor(storage.draft(QStringLiteral("never"))), QString());
    test_support::waitFor(storage.saveDraft(QStringLiteral("composer:demo"), QStringLiteral("半句话")));
    EXPECT_EQ(test_support::waitFor(storage.draft(QStringLiteral("composer:demo"))), QStringLiteral("半句话"));
    test_support::waitFor(storage.saveDraft(QStringLiteral("composer:demo"), QString()));
    EXPECT_EQ(test_support::waitFor(storage.draft(QStringLiteral("composer:demo"))), QString());
}

TEST_F(DeviceRoomStorageTest, CorruptDataReachesTheCallerUntouched)
{
    // The history rows go wrong at different depths: text cut short, an object instead of an
    // array, an element that is no object, and a turn whose date cannot be read.
    const struct { const char *key; const char *stored; bool settings; } cases[] = {
        {"history.s", "[{\"id\":", false},
        {"history.s", "{}", false},
        {"history.s", "[1]", false},
        {"history.s", R"([{"id":"x","user":"","assistant":"","createdAt":"soon"}])", false},
        {"settings", "not json", true},
        {"settings", "[]", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        const QString key = QString::fromUtf8(c.key);
        test_support::waitFor(preferences.setValue(key, QString::fromUtf8(c.stored)));
        if (c.settings)
            EXPECT_ANY_THROW(test_support::waitFor(storage.settings()));
        else
            EXPECT_ANY_THROW(test_support::waitFor(storage.history(QStringLiteral("s"))));
        // A failed read must not replace the damaged text with defaults, or the user's data would
        // be lost for good.
        EXPECT_EQ(preferences.text(key), QString::fromUtf8(c.stored));
    }
}

// Read at every start: a value too deep to copy must fail as damaged, not take the process down.
TEST_F(DeviceRoomStorageTest, DeeplyNestedSettingsReadAsDamaged)
{
    // This is well-formed JSON, 60,000 arrays inside each other, so it can be refused only for its
    // depth.
    const QString stored = QStringLiteral(R"({"options":%1})")
                               .arg(QString(60'000, u'[') + QString(60'000, u']'));
    test_support::waitFor(preferences.setValue(QStringLiteral("settings"), stored));
    EXPECT_EQ(failureOf<core::FormatError>(storage.settings()), QStringLiteral("本地设置已损坏"));
    EXPECT_EQ(preferences.text(QStringLiteral("settings")), stored);
}

TEST(DeviceRoomStorageOnDisk, KeepsDataAcrossRestartsAndReportsRefusedWrites)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.sqlite3"));
    test_support::MemorySecureStore secrets;
    {
        // The end of this scope destroys the storage and then the store, before the same path is
        // opened again as after a restart. The secret store lives outside it and is used by both.
        auto preferences = platform::SqlitePreferencesStore::open(path);
        core::DeviceRoomStorage storage(*preferences, secrets);
        test_support::waitFor(storage.settings());
        test_support::waitFor(storage.saveHistory(QStringLiteral("https://s.example:guest"), {turn("t1")}));
        test_support::waitFor(storage.saveDraft(QStringLiteral("composer:https://s.example:guest"), QStringLiteral("草稿")));
    }
    auto preferences = platform::SqlitePreferencesStore::open(path);
    core::DeviceRoomStorage storage(*preferences, secrets);
    EXPECT_EQ(test_support::waitFor(storage.history(QStringLiteral("https://s.example:guest"))), QList<ChatTurn>{turn("t1")});
    EXPECT_EQ(test_support::waitFor(storage.draft(QStringLiteral("composer:https://s.example:guest"))), QStringLiteral("草稿"));
    EXPECT_EQ(preferences->flag(QStringLiteral("room-first-v6")), true);

    // The store is already open when SQLite starts to refuse inserts, so the failure appears at
    // the write itself and has to reach the caller.
    ASSERT_TRUE(test_support::refuseFurtherSqliteInserts(path));
    try {
        test_support::waitFor(storage.saveDraft(QStringLiteral("d"), QStringLiteral("x")));
        FAIL() << "the refused write was reported as stored";
    } catch (const core::ApiFailure &failure) {
        EXPECT_EQ(failure.message(), QStringLiteral("草稿保存失败"));
        // The failure is local and no server answered, so there is no status to report.
        EXPECT_EQ(failure.statusCode(), std::nullopt);
    }
}
