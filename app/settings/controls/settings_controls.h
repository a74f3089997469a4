#pragma once

#include "settings/controls/secret_field.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <functional>

class QColor;
class QLabel;
class QPushButton;
class QWidget;

namespace core {
class RoomStyle;
}

namespace settings {

// The colour of the page's explanatory hints (object name "settings-hint") in a theme.
QColor settingsHintInk(const core::RoomStyle &look);

class RoomSettingsForm;

// What the shared controls take beside their key and label (outside the class so that they can
// be defaulted in its declarations).
struct SettingsFieldOptions
{
    QString hint;
    // More than one line makes a multi-line field.
    int lines = 1;
    bool secret = false;
};
struct SettingsToggleOptions
{
    QString detail;
    bool fallback = false;
};
struct SettingsSelectOptions
{
    QString fallback;
    // Stores the choice as an integer, null when it is none.
    bool numeric = false;
};
struct SettingsButtonOptions
{
    // Asked at every refresh; none means always.
    std::function<bool()> enabled;
    bool primary = false;
};

// The shared controls of the settings page, bound to its form. Every control built here follows
// the page: it shows what the form holds after each change, is disabled while an operation runs
// and writes its edits back to the form, which refreshes the page. Labels marked as translated
// go through the page's interface language.
class SettingsControls : public QObject
{
    Q_OBJECT

public:
    using Action = std::function<QCoro::Task<void>()>;
    // Runs an action with the page busy; a failure's message lands in the page's status line.
    using Runner = std::function<QCoro::Task<void>(Action)>;

    using FieldOptions = SettingsFieldOptions;
    using ToggleOptions = SettingsToggleOptions;
    using SelectOptions = SettingsSelectOptions;
    using ButtonOptions = SettingsButtonOptions;

    // page: where translations and the secret switch belong; it owns the controls.
    SettingsControls(RoomSettingsForm &form, QWidget *page);

    RoomSettingsForm &form() const { return m_form; }
    QWidget *page() const { return m_page; }
    QString translate(const QString &text) const;

    bool busy() const { return m_busy; }
    void setBusy(bool busy);
    void setRunner(Runner runner) { m_runner = std::move(runner); }
    // Starts action through the runner without waiting for it.
    void run(Action action);

    // The one switch of all secret fields on the page.
    SecretVisibility &secrets() { return m_secrets; }

    // A labelled text field on the form's text for key ("setting-" + key). Label and hint are
    // translated.
    QWidget *field(const QString &key, const QString &label, const FieldOptions &options = {});
    // A switch on the option key read as true or false; title and detail are shown as given.
    QWidget *toggle(const QString &key, const QString &title, const ToggleOptions &options = {});
    // A drop-down over (value, label) choices on the option key; a stored value that is not
    // among them shows the first choice without writing it. Label and choice labels translated.
    QWidget *selectOption(const QString &key, const QString &label, const QList<QPair<QString, QString>> &choices,
                          const SelectOptions &options = {});
    // A filled (primary) or outlined button with a translated label that runs action.
    QPushButton *button(const QString &label, Action action, const ButtonOptions &options = {});
    // A muted explanatory paragraph, shown as given.
    QLabel *hint(const QString &text);

    // Disables control while an operation runs.
    void followBusy(QWidget *control);

    // The widget showing the field for key, for scrolling to it; nullptr before it is built.
    QWidget *anchor(const QString &key) const;
    void registerAnchor(const QString &key, QWidget *widget);
    // Something to open before the field of key can be seen (a collapsed block); reveal answers
    // whether it had to open anything.
    void setReveal(const QString &key, std::function<bool()> reveal);
    bool reveal(const QString &key) const;

    // Brings every control up to date; the page calls it after each change.
    void refresh();

Q_SIGNALS:
    // After the page refreshed: sections bring their own widgets up to date here.
    void refreshed();
    // The user edited the field for key.
    void fieldEdited(const QString &key);

private:
    RoomSettingsForm &m_form;
    QWidget *m_page;
    bool m_busy = false;
    Runner m_runner;
    SecretVisibility m_secrets;
    QList<QPointer<QWidget>> m_busyControls;
    QList<std::pair<QPointer<QPushButton>, std::function<bool()>>> m_buttons;
    QHash<QString, QPointer<QWidget>> m_anchors;
    QHash<QString, std::function<bool()>> m_reveals;
};

} // namespace settings
