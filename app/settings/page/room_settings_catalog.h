#pragma once

#include <QList>
#include <QString>

namespace settings {

// One section of the settings page as the side list, the overview and the search show it.
struct SettingsSection
{
    QString key;
    QString title;
    QString description;
    int group;
    // The line icon's name (settingsIcon).
    QString icon;
};

// One entry of the settings search: the section it opens and the field it scrolls to.
struct SettingsSearchEntry
{
    QString section;
    QString anchor;
    QString title;
    QString keywords;
    // Titles shown as they are, in every language.
    bool untranslated = false;
};

// The eight sections in page order.
const QList<SettingsSection> &settingsSections();
const SettingsSection *findSettingsSection(const QString &key);
// The three group names, group 1 first.
const QStringList &settingsGroups();
const QList<SettingsSearchEntry> &settingsSearchEntries();

} // namespace settings
