#pragma once

#include <QString>

class QObject;

namespace core {

// The self-update's text of key in the interface language of context ("en", "ja", Chinese for
// anything else or without a language). A key the table does not have reads as "installer"'s.
QString updateText(const QObject *context, const QString &key);
// The same for an explicit language.
QString updateTextIn(const QString &language, const QString &key);

} // namespace core
