#pragma once

#include <QString>

namespace platform {
class DamagedStoreError;
}

namespace shell {

// What the user chose about a preferences file that cannot be read.
enum class DamagedPreferencesChoice { SetAside, Quit };

// The prompt's body in language: what is wrong with the file, where it is and the two ways on.
QString damagedPreferencesMessage(const QString &language, const platform::DamagedStoreError &error);

// Asks in a modal box of its own (the main window is not built yet) whether to set the file aside
// and start fresh or to quit; closing the box quits. The file is not touched here.
DamagedPreferencesChoice askAboutDamagedPreferences(const QString &language, const platform::DamagedStoreError &error);

} // namespace shell
