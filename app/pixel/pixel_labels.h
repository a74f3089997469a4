#pragma once

#include <QString>

class QObject;

namespace pixel {

// The editor's fixed texts in the language of context ("zh" without a scope or a table for its
// language). key must be one of the table's keys.
QString pixelLabel(const QObject *context, const char *key);
QString pixelLabel(const QString &language, const char *key);

} // namespace pixel
