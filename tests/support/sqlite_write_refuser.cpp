/*
 * Installs the trigger in the database file itself, so it outlasts the connection that created it
 * and also stops inserts made through other connections.
 */
#include "sqlite_write_refuser.h"

#include <QSqlDatabase>
#include <QSqlQuery>

namespace test_support {

bool refuseFurtherSqliteInserts(const QString &path)
{
    const QString connection = QStringLiteral("refuser");
    bool installed = false;
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        other.setDatabaseName(path);
        if (other.open()) {
            QSqlQuery query(other);
            installed = query.exec(QStringLiteral(
                "CREATE TRIGGER refuse BEFORE INSERT ON preferences BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        }
        other.close();
    }
    // The handles above must be gone by now, because Qt warns when a connection is removed while
    // still in use.
    QSqlDatabase::removeDatabase(connection);
    return installed;
}

} // namespace test_support
