#pragma once

#include <QList>
#include <QPair>
#include <QString>

class QComboBox;
class QWidget;

namespace settings {

class RoomSettingsForm;

// Values and their labels, in the order shown.
using SettingChoices = QList<QPair<QString, QString>>;

// The controls of the voice section over the form. Each one is named "setting-" and its key,
// shows what the form holds now and follows every later change of it; labels are shown as given.

// A labelled text field; more than one line makes it a multi-line input.
QWidget *settingField(RoomSettingsForm &form, const QString &key, const QString &label, int lines = 1);
// A labelled one-line field whose text stays hidden: a key.
QWidget *settingSecretField(RoomSettingsForm &form, const QString &key, const QString &label);
// A drop-down over the option key; an absent option shows fallback, a value outside the choices
// shows the first choice without writing it. Choice labels pass through the catalogue.
QWidget *settingOptionList(RoomSettingsForm &form, const char *key, const QString &label,
                           const SettingChoices &choices, const QString &fallback);
// A switch over a true/false option; absent reads as fallback.
QWidget *settingOptionSwitch(RoomSettingsForm &form, const char *key, const QString &title, bool fallback = false);
// A drop-down over the text of a field: shows nothing selected when the text is none of the
// choices; a choice writes the text.
QWidget *settingTextChoice(RoomSettingsForm &form, const QString &key, const QString &label,
                           const SettingChoices &choices, const QString &name);
// A muted explanatory paragraph, shown as given.
QWidget *settingHint(const QString &text, QWidget *parent = nullptr);

} // namespace settings
