/*
 * Keeps preferences in a one-table SQLite file with a full copy in memory. open() prepares the
 * connection and table, then reads the rows through decode() into m_values, and value() and keys()
 * answer from that map alone. setValue() and remove() change the map first and the file second, so
 * their result tells whether the file took the change, while readers see it either way. A file
 * SQLite reports as garbled or as no database raises DamagedStoreError; setAside() moves such a
 * file away so that open() can start a fresh one.
 */
#include "sqlite_preferences_store.h"

#include "damaged_store_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUuid>

namespace platform {
namespace {

// Stored kind of each row; the numbers are part of the file format.
enum class Kind { Bool = 0, Integer = 1, Real = 2, Text = 3, TextList = 4 };

// The false keeps this lookup from opening a closed connection, which matters when the destructor
// runs after a failed open.
QSqlDatabase database(const QString &connectionName)
{
    return QSqlDatabase::database(connectionName, false);
}

QVariant encode(const PreferenceValue &value, Kind &kind)
{
    return std::visit([&kind](const auto &v) -> QVariant {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) {
            kind = Kind::Bool;
            // Stored as a number, 1 or 0; only the kind tells it from an Integer.
            return qint64(v ? 1 : 0);
        } else if constexpr (std::is_same_v<T, qint64>) {
            kind = Kind::Integer;
            return v;
        } else if constexpr (std::is_same_v<T, double>) {
            kind = Kind::Real;
            return v;
        } else if constexpr (std::is_same_v<T, QString>) {
            kind = Kind::Text;
            // A null string would be stored as SQL NULL, so it is written as empty text and reads
            // back as an empty string.
            return v.isNull() ? QStringLiteral("") : v;
        } else {
            kind = Kind::TextList;
            // JSON keeps the item borders whatever the items contain: the items "a,b" and "c"
            // become ["a,b","c"].
            return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(v)).toJson(QJsonDocument::Compact));
        }
    }, value);
}

std::optional<PreferenceValue> decode(int kind, const QVariant &stored)
{
    // Any int may be cast, as the enum's underlying type is int. An unknown number matches no case
    // and yields nullopt; open() then skips that row but leaves it in the file.
    switch (Kind(kind)) {
    case Kind::Bool:
        return PreferenceValue(stored.toLongLong() != 0);
    case Kind::Integer:
        return PreferenceValue(stored.toLongLong());
    case Kind::Real:
        return PreferenceValue(stored.toDouble());
    case Kind::Text:
        return PreferenceValue(stored.toString());
    case Kind::TextList: {
        QStringList list;
        // Text that is not a JSON array gives an empty list rather than an error.
        for (const QJsonValue &item : QJsonDocument::fromJson(stored.toString().toUtf8()).array())
            list.append(item.toString());
        return PreferenceValue(list);
    }
    }
    return std::nullopt;
}

// SQLite's result codes for a file that is garbled or cut short, and for one that is not a
// database at all.
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;

// The files SQLite may keep beside a database, by suffix.
const char *const kCompanionSuffixes[] = {"-wal", "-shm", "-journal"};

[[noreturn]] void throwOpenFailure(const QString &step, const QSqlError &error, const QString &filePath)
{
    // The error text is appended after arg(), so a "%1" inside it is not replaced.
    const QString message = QStringLiteral("cannot %1 preferences: ").arg(step) + error.text();
    // Code 267, for example, masks to 11 and counts as garbled. Text that is not a number clears
    // isCode, so it ends in the plain PlatformError.
    bool isCode = false;
    // Extended codes keep the primary code in their low byte.
    const int code = error.nativeErrorCode().toInt(&isCode) & 0xff;
    if (isCode && code == kSqliteCorrupt)
        throw DamagedStoreError(message, filePath, DamagedStoreError::Damage::Garbled);
    if (isCode && code == kSqliteNotADatabase)
        throw DamagedStoreError(message, filePath, DamagedStoreError::Damage::NotAStore);
    throw PlatformError(message);
}

} // namespace

QString SqlitePreferencesStore::defaultFilePath()
{
    // Qt builds this location from the organization and application names, so both must be set
    // before the first call.
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/preferences.sqlite3");
}

std::unique_ptr<SqlitePreferencesStore> SqlitePreferencesStore::open(const QString &filePath)
{
    // SQLite creates a missing file but not a missing directory.
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    // Connection names are global to the process; a unique one lets several stores exist without
    // replacing each other's connection.
    const QString connectionName = QStringLiteral("preferences-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Declared before db and query so that it is destroyed after them: when a step below throws,
    // its destructor removes the connection once no other handle uses it.
    std::unique_ptr<SqlitePreferencesStore> store(new SqlitePreferencesStore(connectionName));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(filePath);
    if (!db.open())
        throwOpenFailure(QStringLiteral("open"), db.lastError(), filePath);
    QSqlQuery query(db);
    // SQLite reads the file lazily, so one that is not a database can pass db.open() and fail
    // here. With WAL, synchronous=FULL syncs the log at each commit, so a reported write survives
    // a power loss.
    for (const char *statement : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL",
                                  "CREATE TABLE IF NOT EXISTS preferences (key TEXT PRIMARY KEY NOT NULL, "
                                  "kind INTEGER NOT NULL, value)"}) {
        if (!query.exec(QString::fromLatin1(statement)))
            throwOpenFailure(QStringLiteral("prepare"), query.lastError(), filePath);
    }
    if (!query.exec(QStringLiteral("SELECT key, kind, value FROM preferences")))
        throwOpenFailure(QStringLiteral("read"), query.lastError(), filePath);
    while (query.next()) {
        if (auto value = decode(query.value(1).toInt(), query.value(2)))
            store->m_values.insert(query.value(0).toString(), *value);
    }
    // A file cut short can fail only at its later rows: a part of the preferences is no start.
    if (query.lastError().isValid())
        throwOpenFailure(QStringLiteral("read"), query.lastError(), filePath);
    return store;
}

// Needs the database closed. After a throw from open() it already is, since unwinding destroyed
// the store and its connection.
QString SqlitePreferencesStore::setAside(const QString &filePath, const QDateTime &when)
{
    const QString stamp = when.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = filePath + QStringLiteral(".damaged-") + stamp;
    // Two files set aside within the same second share a stamp; the second gets "-2", the next
    // "-3".
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = filePath + QStringLiteral(".damaged-") + stamp + u'-' + QString::number(n);
    if (!QFile::rename(filePath, target))
        throw PlatformError(QStringLiteral("cannot move the damaged preferences to ") + target);
    // A write-ahead log left beside the fresh file would be replayed into it.
    for (const char *suffix : kCompanionSuffixes) {
        // The suffix goes after the whole new name, because SQLite looks for a log under the
        // database's name plus "-wal"; the moved files still belong together.
        const QString companion = filePath + QLatin1String(suffix);
        if (QFileInfo::exists(companion) && !QFile::rename(companion, target + QLatin1String(suffix)))
            throw PlatformError(QStringLiteral("cannot move the damaged preferences' ") + companion);
    }
    return target;
}

SqlitePreferencesStore::SqlitePreferencesStore(QString connectionName)
    : m_connectionName(std::move(connectionName))
{
}

SqlitePreferencesStore::~SqlitePreferencesStore()
{
    {
        // The block ends this handle's life before removeDatabase(), which must not run while a
        // QSqlDatabase for the connection still exists.
        QSqlDatabase db = database(m_connectionName);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

std::optional<PreferenceValue> SqlitePreferencesStore::value(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.cend())
        return std::nullopt;
    return *it;
}

QStringList SqlitePreferencesStore::keys() const
{
    return m_values.keys();
}

bool SqlitePreferencesStore::write(const QString &key, const PreferenceValue &value)
{
    Kind kind = Kind::Text;
    const QVariant stored = encode(value, kind);
    QSqlQuery query(database(m_connectionName));
    // The key is the primary key, so an existing row is replaced as a whole and a preference may
    // change its kind.
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO preferences (key, kind, value) VALUES (?, ?, ?)"));
    // A null QString binds as SQL NULL; the empty key is an ordinary key.
    query.addBindValue(key.isNull() ? QStringLiteral("") : key);
    query.addBindValue(int(kind));
    query.addBindValue(stored);
    return query.exec();
}

bool SqlitePreferencesStore::erase(const QString &key)
{
    QSqlQuery query(database(m_connectionName));
    query.prepare(QStringLiteral("DELETE FROM preferences WHERE key = ?"));
    // Must match write(), or a row stored under a null key could not be deleted. Deleting an
    // absent key also succeeds, so remove() returns true for it.
    query.addBindValue(key.isNull() ? QStringLiteral("") : key);
    return query.exec();
}

QCoro::Task<bool> SqlitePreferencesStore::setValue(const QString &key, PreferenceValue value)
{
    // The key is a reference to the caller's string, used up before any suspension; a co_await
    // placed ahead of the write could leave it dangling.
    m_values.insert(key, value);
    co_return write(key, value);
}

QCoro::Task<bool> SqlitePreferencesStore::remove(const QString &key)
{
    m_values.remove(key);
    co_return erase(key);
}

} // namespace platform
