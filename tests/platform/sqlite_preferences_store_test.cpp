#include "platform_error.h"
#include "printers.h"
#include "sqlite_write_refuser.h"
#include "wait_for.h"
#include "sqlite_preferences_store.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using platform::PreferenceValue;
using platform::SqlitePreferencesStore;

TEST(SqlitePreferencesStore, ValuesSurviveReopeningWithOddKeys)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nested/prefs.sqlite3"));
    const QStringList keys = {
        QStringLiteral("draft.https://s.example:8443/x?y=1"),
        QStringLiteral("history.demo"),
        QStringLiteral("a'); DROP TABLE preferences; --"),
        QStringLiteral("汐珀.😀/:?"),
        QStringLiteral("nul") + QChar(0) + QStringLiteral("key"),
        QString(),
    };
    {
        auto store = SqlitePreferencesStore::open(path);
        for (const QString &key : keys)
            EXPECT_TRUE(test_support::waitFor(store->setValue(key, key + QStringLiteral("=value"))));
        EXPECT_TRUE(test_support::waitFor(store->setValue(QStringLiteral("flag"), true)));
        EXPECT_TRUE(test_support::waitFor(store->setValue(QStringLiteral("count"), qint64(1) << 40)));
        EXPECT_TRUE(test_support::waitFor(store->setValue(QStringLiteral("real"), 0.25)));
        EXPECT_TRUE(test_support::waitFor(store->setValue(QStringLiteral("list"), QStringList{"a", "汐"})));
        EXPECT_TRUE(test_support::waitFor(store->setValue(QStringLiteral("gone"), QStringLiteral("x"))));
        EXPECT_TRUE(test_support::waitFor(store->remove(QStringLiteral("gone"))));
        EXPECT_TRUE(test_support::waitFor(store->setValue(QStringLiteral("empty"), QString())));
    }
    auto reopened = SqlitePreferencesStore::open(path);
    for (const QString &key : keys)
        EXPECT_EQ(reopened->text(key), key + QStringLiteral("=value")) << key.toStdString();
    EXPECT_EQ(reopened->flag(QStringLiteral("flag")), true);
    EXPECT_EQ(reopened->integer(QStringLiteral("count")), qint64(1) << 40);
    EXPECT_EQ(reopened->value(QStringLiteral("real")), PreferenceValue(0.25));
    EXPECT_EQ(reopened->value(QStringLiteral("list")), PreferenceValue(QStringList{"a", "汐"}));
    EXPECT_FALSE(reopened->contains(QStringLiteral("gone")));
    EXPECT_EQ(reopened->text(QStringLiteral("empty")), QString(""));
    EXPECT_EQ(reopened->text(QStringLiteral("flag")), std::nullopt);
    EXPECT_EQ(reopened->keys().size(), keys.size() + 5);
}

TEST(SqlitePreferencesStore, ReadsComeFromTheLoadedCopy)
{
    QTemporaryDir dir;
    auto store = SqlitePreferencesStore::open(dir.filePath(QStringLiteral("p.sqlite3")));
    auto write = store->setValue(QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_EQ(store->text(QStringLiteral("k")), QStringLiteral("v"));
    EXPECT_TRUE(test_support::waitFor(std::move(write)));
}

TEST(SqlitePreferencesStore, ReportsAFailedWriteAndKeepsEarlierValues)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.sqlite3"));
    auto store = SqlitePreferencesStore::open(path);
    ASSERT_TRUE(test_support::waitFor(store->setValue(QStringLiteral("before"), QStringLiteral("kept"))));
    // Another writer makes the file refuse every further change.
    ASSERT_TRUE(test_support::refuseFurtherSqliteInserts(path));
    EXPECT_FALSE(test_support::waitFor(store->setValue(QStringLiteral("after"), QStringLiteral("x"))));
    store.reset();
    auto reopened = SqlitePreferencesStore::open(path);
    EXPECT_EQ(reopened->text(QStringLiteral("before")), QStringLiteral("kept"));
    EXPECT_FALSE(reopened->contains(QStringLiteral("after")));
}

TEST(SqlitePreferencesStore, UnopenableFileIsAPlatformError)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken")));
    EXPECT_THROW(SqlitePreferencesStore::open(dir.filePath(QStringLiteral("taken"))), platform::PlatformError);
}
