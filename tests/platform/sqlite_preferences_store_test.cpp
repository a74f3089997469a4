/*
 * Tests a preferences store that keeps its values in an SQLite file and answers reads from a copy
 * in memory. Writes return a result to wait for, true or false, so persistence is checked by
 * destroying the store and opening a second one on the same path. The damage tests build a real
 * store file, spoil its bytes and require open to name the kind of damage without changing the
 * file. Setting such a file aside then frees the path for a new, empty store.
 */
#include "damaged_store_error.h"
#include "platform_error.h"
#include "printers.h"
#include "sqlite_write_refuser.h"
#include "wait_for.h"
#include "sqlite_preferences_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using platform::PreferenceValue;
using platform::SqlitePreferencesStore;

TEST(SqlitePreferencesStore, ValuesSurviveReopeningWithOddKeys)
{
    QTemporaryDir dir;
    // The directory "nested" does not exist yet, so open has to create it.
    const QString path = dir.filePath(QStringLiteral("nested/prefs.sqlite3"));
    // Keys that go wrong if they are pasted into SQL text, cut at a NUL character or treated as
    // missing: a quote, text beyond Latin, an embedded NUL and a null string.
    const QStringList keys = {
        QStringLiteral("draft.https://s.example:8443/x?y=1"),
        QStringLiteral("history.demo"),
        QStringLiteral("a'); DROP TABLE preferences; --"),
        QStringLiteral("汐珀.😀/:?"),
        QStringLiteral("nul") + QChar(0) + QStringLiteral("key"),
        QString(),
    };
    {
        // The block closes this store before the next one opens, so the values checked below come
        // from the file and not from memory.
        auto store = SqlitePreferencesStore::open(path);
        for (const QString &key : keys)
            EXPECT_TRUE(test_support::waitFor(store->setValue(key, key + QStringLiteral("=value"))));
        EXPECT_TRUE(test_support::waitFor(store->setValue(QStringLiteral("flag"), true)));
        // 2 to the power of 40 needs more than 32 bits; cut down to 32 it would come back as 0.
        EXPECT_TRUE(test_support::waitFor(store->setValue(QStringLiteral("count"), qint64(1) << 40)));
        EXPECT_TRUE(test_support::waitFor(store->setValue(QStringLiteral("real"), 0.25)));
        EXPECT_TRUE(test_support::waitFor(store->setValue(QStringLiteral("list"), QStringList{"a", "汐"})));
        EXPECT_TRUE(test_support::waitFor(store->setValue(QStringLiteral("gone"), QStringLiteral("x"))));
        EXPECT_TRUE(test_support::waitFor(store->remove(QStringLiteral("gone"))));
        // A null string is a value like any other: after reopening, the key is present with empty
        // text.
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
    // Asking for a value as the wrong type gives nothing; the flag is not converted to text.
    EXPECT_EQ(reopened->text(QStringLiteral("flag")), std::nullopt);
    // Six odd keys plus flag, count, real, list and empty make 11; the removed key does not count.
    EXPECT_EQ(reopened->keys().size(), keys.size() + 5);
}

TEST(SqlitePreferencesStore, ReadsComeFromTheLoadedCopy)
{
    QTemporaryDir dir;
    auto store = SqlitePreferencesStore::open(dir.filePath(QStringLiteral("p.sqlite3")));
    // The result is deliberately not awaited yet: the read on the next line must see the new value
    // before the write is known to be finished.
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
    // A refused write is reported as false through the result, not as an exception.
    EXPECT_FALSE(test_support::waitFor(store->setValue(QStringLiteral("after"), QStringLiteral("x"))));
    // Dropping the store drops its copy in memory, so the reopened one shows what the file really
    // holds.
    store.reset();
    auto reopened = SqlitePreferencesStore::open(path);
    EXPECT_EQ(reopened->text(QStringLiteral("before")), QStringLiteral("kept"));
    EXPECT_FALSE(reopened->contains(QStringLiteral("after")));
}

TEST(SqlitePreferencesStore, UnopenableFileIsAPlatformError)
{
    QTemporaryDir dir;
    // A directory under the store's name exists but cannot be opened as a database file.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken")));
    EXPECT_THROW(SqlitePreferencesStore::open(dir.filePath(QStringLiteral("taken"))), platform::PlatformError);
}

namespace {

// A closed store of a few pages, so that a cut can fall inside the header or among the rows.
QByteArray storeOfManyRows(const QString &path)
{
    {
        auto store = SqlitePreferencesStore::open(path);
        // Thirty values of 2000 characters come to 60,000, enough to spread the rows over many
        // pages of 4096 bytes.
        for (int i = 0; i < 30; ++i)
            EXPECT_TRUE(test_support::waitFor(store->setValue(QStringLiteral("k%1").arg(i), QString(2000, u'x'))));
    }
    // Read only after the block above has closed the store, so that no open connection still holds
    // changes outside the file.
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // Truncating matters because the damaged bytes may be shorter than the file they replace. A
    // failed ASSERT leaves only this helper; the calling test goes on.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString &path)
{
    // A file that cannot be opened reads as empty, so a caller cannot tell it from an empty one.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(SqlitePreferencesStore, DamagedFileIsReportedAndLeftAsItWas)
{
    using Damage = platform::DamagedStoreError::Damage;
    // Each row turns the bytes of an intact store into damaged ones and names the kind of damage
    // that open must report for them.
    const struct {
        const char *name;
        std::function<QByteArray(const QByteArray &)> damage;
        Damage expected;
    } rows[] = {
        {"cut among the rows", [](const QByteArray &b) { return b.left(b.size() / 2); }, Damage::Garbled},
        {"cut after the first page", [](const QByteArray &b) { return b.left(4096); }, Damage::Garbled},
        {"cut inside the header", [](const QByteArray &b) { return b.left(50); }, Damage::Garbled},
        // The rows before it read well: the store must not start with a part of them.
        {"garbled page among the rows",
         [](const QByteArray &b) {
             const qsizetype page = 4096;
             // Start of the last whole page: a file of 40,960 bytes has ten, so (10 - 1) * 4096 =
             // 36,864. The page is overwritten in place and the file keeps its length.
             const qsizetype lastLeaf = (b.size() / page - 1) * page;
             return b.left(lastLeaf) + QByteArray(page, '\xff') + b.mid(lastLeaf + page);
         },
         Damage::Garbled},
        {"foreign header", [](const QByteArray &b) { return QByteArray("GARBAGE!").repeated(4) + b.mid(32); }, Damage::NotAStore},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A new directory for each row, so that the listing at the end of the loop sees the files
        // of this row alone.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.sqlite3"));
        const QByteArray damaged = row.damage(storeOfManyRows(path));
        writeFile(path, damaged);
        try {
            SqlitePreferencesStore::open(path);
            ADD_FAILURE() << "a damaged file opened";
        } catch (const platform::DamagedStoreError &error) {
            EXPECT_EQ(error.filePath(), path);
            EXPECT_EQ(error.damage(), row.expected) << error.message().toStdString();
        }
        // Open must neither repair nor rewrite what it refuses, so the bytes are compared in full.
        EXPECT_EQ(readFile(path), damaged);
        // The failed open must not leave a log or journal beside the file either.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"prefs.sqlite3"});
    }
}

TEST(SqlitePreferencesStore, SettingADamagedFileAsideMakesRoomForAFreshStore)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.sqlite3"));
    const QByteArray damaged = storeOfManyRows(path).left(4096);
    writeFile(path, damaged);
    // A log left beside the damaged file must not be replayed into the fresh one.
    writeFile(path + QStringLiteral("-wal"), QByteArray("old log"));
    // The time is passed in, which makes the new name predictable: 20:52:21 ends up as 205221 in
    // the suffix.
    const QDateTime when(QDate(2026, 12, 17), QTime(20, 52, 21), Qt::UTC);

    // Moves the file and its log together. The returned path is that of the main file, and the log
    // keeps its "-wal" ending after the new name.
    const QString keptAs = SqlitePreferencesStore::setAside(path, when);
    EXPECT_EQ(keptAs, path + QStringLiteral(".damaged-20261217-205221"));
    EXPECT_EQ(readFile(keptAs), damaged);
    EXPECT_EQ(readFile(keptAs + QStringLiteral("-wal")), QByteArray("old log"));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("-wal")));

    {
        // Opening the freed path gives an empty store that accepts writes.
        auto fresh = SqlitePreferencesStore::open(path);
        EXPECT_TRUE(fresh->keys().isEmpty());
        EXPECT_TRUE(test_support::waitFor(fresh->setValue(QStringLiteral("k"), QStringLiteral("v"))));
    }
    // A second damage within the same second keeps the first copy.
    writeFile(path, QByteArray("not a store"));
    // The same time would give the same name, so a "-2" is added instead of replacing the copy
    // already there.
    EXPECT_EQ(SqlitePreferencesStore::setAside(path, when), path + QStringLiteral(".damaged-20261217-205221-2"));
    EXPECT_EQ(readFile(keptAs), damaged);

    // With no file at the path there is nothing to move, and that is an error instead of a silent
    // success.
    EXPECT_THROW(SqlitePreferencesStore::setAside(dir.filePath(QStringLiteral("missing")), when), platform::PlatformError);
}
