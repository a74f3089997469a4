#pragma once

#include <QString>

#include <optional>

class QObject;

namespace community {

// A fixed plaza text in the interface language of context: the plaza's own Japanese and English
// forms for its table's texts, else the application's catalogue (which leaves unknown text as it
// is).
QString plazaCopy(const QObject *context, const QString &source);

// The plaza table's own form of source in language ("ja", "en"; any other code reads as
// English, "zh" has none), or none for a text outside the table.
std::optional<QString> plazaOwnCopy(const QString &language, const QString &source);

} // namespace community
