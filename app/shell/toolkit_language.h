#pragma once

#include <QString>

namespace shell {

// Qt's own strings (standard dialogs, context menus) and number formats in language ("zh", "ja"
// or "en"); the translation is loaded only when the language changes.
void applyToolkitLanguage(const QString &language);

} // namespace shell
