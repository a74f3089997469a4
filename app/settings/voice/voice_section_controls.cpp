/*
 * Builds labelled widgets tied in both directions to a RoomSettingsForm. Each field builder makes
 * a control, names it, fills it through a local sync lambda, runs that lambda again on the form's
 * changed signal, and sends the user's edits back through a form setter. The sync lambdas block
 * the control's signals while they write, so a value arriving from the form is not sent back to
 * it. The connections use the control as context and end with it; the form is captured by
 * reference and must outlive the control.
 */
#include "settings/voice/voice_section_controls.h"

#include "core/appearance/locale_controller.h"
#include "core/json.h"
#include "settings/form/room_settings_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace settings {

using core::Json;

namespace {

QLabel *wrapped(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// Returns a row without a parent, so whoever places it takes ownership. The control becomes a
// child of the row and is deleted with it.
QWidget *labelled(const QString &label, QWidget *control)
{
    auto *row = new QWidget;
    auto *layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(wrapped(label, row));
    control->setParent(row);
    layout->addWidget(control);
    return row;
}

QString settingName(const QString &key)
{
    return QStringLiteral("setting-") + key;
}

QWidget *lineField(RoomSettingsForm &form, const QString &key, const QString &label, bool secret)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(settingName(key));
    if (secret)
        edit->setEchoMode(QLineEdit::Password);
    // The comparison matters while the user types: setText moves the cursor to the end and drops
    // the undo history, so an edit that comes back through changed must leave equal text alone.
    auto sync = [&form, edit, key] {
        const QString text = form.text(key);
        if (edit->text() != text) {
            const QSignalBlocker block(edit);
            edit->setText(text);
        }
    };
    sync();
    QObject::connect(&form, &RoomSettingsForm::changed, edit, sync);
    QObject::connect(edit, &QLineEdit::textChanged, edit, [&form, key](const QString &text) { form.setText(key, text); });
    return labelled(label, edit);
}

} // namespace

QWidget *settingField(RoomSettingsForm &form, const QString &key, const QString &label, int lines)
{
    if (lines == 1)
        return lineField(form, key, label, false);
    auto *edit = new QPlainTextEdit;
    edit->setObjectName(settingName(key));
    // The height is fixed from the line count plus 14 pixels: 3 lines at a spacing of 16 give 62.
    // Longer text scrolls.
    edit->setFixedHeight(edit->fontMetrics().lineSpacing() * lines + 14);
    auto sync = [&form, edit, key] {
        const QString text = form.text(key);
        if (edit->toPlainText() != text) {
            const QSignalBlocker block(edit);
            edit->setPlainText(text);
        }
    };
    sync();
    QObject::connect(&form, &RoomSettingsForm::changed, edit, sync);
    // This textChanged signal carries no text, so the slot reads it from the control.
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [&form, edit, key] { form.setText(key, edit->toPlainText()); });
    return labelled(label, edit);
}

QWidget *settingSecretField(RoomSettingsForm &form, const QString &key, const QString &label)
{
    return lineField(form, key, label, true);
}

// The lambdas keep key as a bare pointer, so it must stay valid as long as the control does; a
// string literal qualifies.
QWidget *settingOptionList(RoomSettingsForm &form, const char *key, const QString &label, const SettingChoices &choices,
                           const QString &fallback)
{
    auto *box = new QComboBox;
    box->setObjectName(settingName(QString::fromLatin1(key)));
    QWidget *row = labelled(label, box);
    for (const auto &[value, text] : choices)
        box->addItem(core::siteTranslate(row, text), value);
    auto sync = [&form, box, key, fallback] {
        const Json stored = form.option(key);
        // findData gives -1 for a value outside the choices, and the max below turns that into 0,
        // the first choice.
        const int index = box->findData(stored.is_null() ? fallback : core::jsonScalarText(stored));
        const QSignalBlocker block(box);
        box->setCurrentIndex(std::max(index, 0));
    };
    sync();
    QObject::connect(&form, &RoomSettingsForm::changed, box, sync);
    // activated fires on a user's pick, even of the item already shown, and not on
    // setCurrentIndex. So a first choice displayed for an unknown value can still be picked and
    // written.
    QObject::connect(box, &QComboBox::activated, box, [&form, box, key](int index) {
        form.setOption(key, core::toUtf8(box->itemData(index).toString()));
    });
    return row;
}

// As in settingOptionList, key is kept as a pointer and must outlive the switch.
QWidget *settingOptionSwitch(RoomSettingsForm &form, const char *key, const QString &title, bool fallback)
{
    auto *check = new QCheckBox(title);
    check->setObjectName(settingName(QString::fromLatin1(key)));
    auto sync = [&form, check, key, fallback] {
        const Json stored = form.option(key);
        const QSignalBlocker block(check);
        // A stored value of another type, such as the text "true", also shows the fallback.
        check->setChecked(stored.is_boolean() ? stored.get<bool>() : fallback);
    };
    sync();
    QObject::connect(&form, &RoomSettingsForm::changed, check, sync);
    QObject::connect(check, &QCheckBox::toggled, check, [&form, key](bool on) { form.setOption(key, on); });
    return check;
}

QWidget *settingTextChoice(RoomSettingsForm &form, const QString &key, const QString &label, const SettingChoices &choices,
                           const QString &name)
{
    auto *box = new QComboBox;
    box->setObjectName(name);
    QWidget *row = labelled(label, box);
    for (const auto &[value, text] : choices)
        box->addItem(core::siteTranslate(row, text), value);
    auto sync = [&form, box, key] {
        const QSignalBlocker block(box);
        // Here -1 is passed on as it is, which leaves the box with no selection.
        box->setCurrentIndex(box->findData(form.text(key)));
    };
    sync();
    QObject::connect(&form, &RoomSettingsForm::changed, box, sync);
    QObject::connect(box, &QComboBox::activated, box,
                     [&form, box, key](int index) { form.setText(key, box->itemData(index).toString()); });
    return row;
}

QWidget *settingHint(const QString &text, QWidget *parent)
{
    auto *hint = wrapped(text, parent);
    QFont font = hint->font();
    font.setPixelSize(12);
    hint->setFont(font);
    hint->setContentsMargins(0, 0, 0, 6);
    // The muted tone comes from the palette's own placeholder colour, so it fits the theme in use
    // when the hint is made.
    QPalette muted = hint->palette();
    muted.setColor(QPalette::WindowText, muted.color(QPalette::PlaceholderText));
    hint->setPalette(muted);
    return hint;
}

} // namespace settings
