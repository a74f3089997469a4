#pragma once

#include <QString>

namespace test_support {

// Makes the SQLite file at path refuse every further insert (as a full or broken disk would),
// through a second connection that installs a trigger. Returns false when that failed.
bool refuseFurtherSqliteInserts(const QString &path);

} // namespace test_support
