/*
 * Builds the settings page's input widgets and ties each one to a RoomSettingsForm. A builder
 * fills its widget from the form, writes what the user enters back into it, and reads the form
 * again on changed(), so the form stays the one source of values. The write and read paths meet in
 * the same widget, so each pair is arranged not to answer itself. Busy state takes two steps:
 * setBusy() records it and refresh() applies it to the controls and buttons collected so far.
 * Button clicks go through run() to the runner the page supplies.
 */
#include "settings/controls/settings_controls.h"

#include "core/appearance/locale_controller.h"
#include "core/appearance/room_style.h"
#include "core/async.h"
#include "core/failures.h"
#include "core/json.h"
#include "settings/controls/settings_text.h"
#include "settings/form/room_settings_form.h"
#include "settings/form/settings_logging.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace settings {

using core::Json;

namespace {

// Returned without a parent, so the caller owns it until a layout or parent widget takes it.
QWidget *column(int spacing = 4)
{
    auto *row = new QWidget;
    auto *layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return row;
}

std::string optionKey(const QString &key)
{
    return core::toUtf8(key);
}

} // namespace

SettingsControls::SettingsControls(RoomSettingsForm &form, QWidget *page) : QObject(page), m_form(form), m_page(page)
{
}

QString SettingsControls::translate(const QString &text) const
{
    return core::siteTranslate(m_page, text);
}

// Only records the flag. Controls that already exist change at the next refresh(), while those
// built in between read it as they are created.
void SettingsControls::setBusy(bool busy)
{
    m_busy = busy;
}

// Nothing waits for the detached task, so a failure that escapes the runner is logged here. Until
// a runner is set, actions are dropped.
void SettingsControls::run(Action action)
{
    if (m_runner)
        core::runDetached(m_runner(std::move(action)), core::logDroppedFailure(lcSettings(), "settings action failed"));
}

QWidget *SettingsControls::field(const QString &key, const QString &label, const FieldOptions &options)
{
    QWidget *row = column();
    row->layout()->addWidget(settingsText(translate(label), 13, row));
    const QString name = QStringLiteral("setting-") + key;
    // Secret wins over lines: a secret field asking for 5 lines is still a single-line one.
    if (options.secret || options.lines <= 1) {
        QLineEdit *edit = options.secret ? new SecretField(m_secrets, row) : new QLineEdit(row);
        edit->setObjectName(name);
        edit->setPlaceholderText(options.hint.isEmpty() ? QString() : translate(options.hint));
        edit->setText(m_form.text(key));
        // textEdited fires for the user's input but not for setText(), so the update from the form
        // below cannot come back as an edit.
        connect(edit, &QLineEdit::textEdited, this, [this, key](const QString &text) {
            m_form.setText(key, text);
            emit fieldEdited(key);
        });
        // The editor is the connection's context, so the captured pointer is not used after it is
        // destroyed. Setting equal text is avoided because setText() moves the cursor to the end,
        // which would disturb typing in the middle.
        connect(&m_form, &RoomSettingsForm::changed, edit, [this, edit, key] {
            const QString text = m_form.text(key);
            if (edit->text() != text)
                edit->setText(text);
        });
        row->layout()->addWidget(edit);
        followBusy(edit);
    } else {
        auto *edit = new QPlainTextEdit(row);
        edit->setObjectName(name);
        edit->setPlaceholderText(options.hint.isEmpty() ? QString() : translate(options.hint));
        edit->setPlainText(m_form.text(key));
        const int lineHeight = QFontMetrics(edit->font()).lineSpacing();
        // Room for the lines, both frame edges and 12 pixels to spare: 4 lines at a spacing of 16
        // with a frame of 1 give 64 + 2 + 12 = 78.
        edit->setFixedHeight(lineHeight * options.lines + 2 * edit->frameWidth() + 12);
        // textChanged does not tell typing from setPlainText(), so text the form already holds is
        // not taken as an edit. The form is updated before fieldEdited goes out, so its listeners
        // read the new text.
        connect(edit, &QPlainTextEdit::textChanged, this, [this, edit, key] {
            const QString text = edit->toPlainText();
            if (text == m_form.text(key))
                return;
            m_form.setText(key, text);
            emit fieldEdited(key);
        });
        connect(&m_form, &RoomSettingsForm::changed, edit, [this, edit, key] {
            const QString text = m_form.text(key);
            if (edit->toPlainText() != text) {
                const QSignalBlocker block(edit);
                edit->setPlainText(text);
            }
        });
        row->layout()->addWidget(edit);
        followBusy(edit);
    }
    // The first live anchor wins, so one registered beforehand is kept. A destroyed one reads as
    // nullptr and is replaced when the field is built again.
    if (!anchor(key))
        registerAnchor(key, row);
    return row;
}

QWidget *SettingsControls::toggle(const QString &key, const QString &title, const ToggleOptions &options)
{
    QWidget *row = column(2);
    auto *box = new QCheckBox(translate(title), row);
    box->setObjectName(QStringLiteral("setting-") + key);
    row->layout()->addWidget(box);
    if (!options.detail.isEmpty())
        row->layout()->addWidget(settingsText(translate(options.detail), 12, row));
    // Anything but a stored boolean, such as a missing option or the string "true", shows the
    // fallback. Signals are blocked because setChecked() would otherwise emit toggled and write
    // that fallback into the form.
    auto sync = [this, box, key, fallback = options.fallback] {
        const Json stored = m_form.option(optionKey(key));
        const QSignalBlocker block(box);
        box->setChecked(stored.is_boolean() ? stored.get<bool>() : fallback);
    };
    sync();
    connect(&m_form, &RoomSettingsForm::changed, box, sync);
    connect(box, &QCheckBox::toggled, this, [this, key](bool on) { m_form.setOption(optionKey(key), on); });
    followBusy(box);
    return row;
}

QWidget *SettingsControls::selectOption(const QString &key, const QString &label,
                                        const QList<QPair<QString, QString>> &choices, const SelectOptions &options)
{
    QWidget *row = column();
    row->layout()->addWidget(settingsText(translate(label), 12, row));
    auto *box = new QComboBox(row);
    box->setObjectName(QStringLiteral("setting-") + key);
    for (const auto &[value, text] : choices)
        box->addItem(translate(text), value);
    row->layout()->addWidget(box);
    followBusy(box);
    // Stored values are compared as text, since the item data are strings even for numeric
    // choices.
    auto sync = [this, box, key, fallback = options.fallback] {
        const Json stored = m_form.option(optionKey(key));
        const QString shown = stored.is_null() ? fallback : core::jsonScalarText(stored);
        const int index = box->findData(shown);
        const QSignalBlocker block(box);
        box->setCurrentIndex(index < 0 ? 0 : index);
    };
    sync();
    connect(&m_form, &RoomSettingsForm::changed, box, sync);
    // activated comes from the user's choice alone, also when the entry already shown is picked
    // again. That is how a first entry shown for an unknown value gets written.
    connect(box, &QComboBox::activated, this, [this, box, key, numeric = options.numeric](int index) {
        const QString value = box->itemData(index).toString();
        if (!numeric) {
            m_form.setOption(optionKey(key), core::toUtf8(value));
            return;
        }
        // With numeric set, "24" is stored as the number 24, while "auto" or "1.5" fails toInt()
        // and is stored as null.
        bool whole = false;
        const int number = value.toInt(&whole);
        m_form.setOption(optionKey(key), whole ? Json(number) : Json(nullptr));
    });
    return row;
}

QPushButton *SettingsControls::button(const QString &label, Action action, const ButtonOptions &options)
{
    auto *button = new QPushButton(translate(label));
    // The theme draws buttons filled; the others take its outlined look.
    if (!options.primary)
        button->setProperty("siteVariant", QStringLiteral("outlined"));
    // The click handler keeps the action and hands run() a copy, so the button can be clicked
    // repeatedly.
    connect(button, &QPushButton::clicked, this, [this, action = std::move(action)] { run(action); });
    m_buttons.append({button, options.enabled});
    button->setEnabled(!m_busy && (!options.enabled || options.enabled()));
    return button;
}

QColor settingsHintInk(const core::RoomStyle &look)
{
    return look.ink().lighter(160);
}

QLabel *SettingsControls::hint(const QString &text)
{
    QLabel *paragraph = settingsText(text, 12, nullptr);
    paragraph->setObjectName(QStringLiteral("settings-hint"));
    // Keeps text that contains tags from being rendered as rich text.
    paragraph->setTextFormat(Qt::PlainText);
    paragraph->setContentsMargins(0, 0, 0, 8);
    QPalette muted = paragraph->palette();
    muted.setColor(QPalette::WindowText, settingsHintInk(core::RoomStyle(m_page)));
    paragraph->setPalette(muted);
    return paragraph;
}

void SettingsControls::followBusy(QWidget *control)
{
    m_busyControls.append(control);
    control->setEnabled(!m_busy);
}

QWidget *SettingsControls::anchor(const QString &key) const
{
    return m_anchors.value(key).data();
}

void SettingsControls::registerAnchor(const QString &key, QWidget *widget)
{
    m_anchors.insert(key, widget);
}

void SettingsControls::setReveal(const QString &key, std::function<bool()> reveal)
{
    m_reveals.insert(key, std::move(reveal));
}

// A key without a callback yields an empty function and answers false.
bool SettingsControls::reveal(const QString &key) const
{
    const std::function<bool()> open = m_reveals.value(key);
    return open && open();
}

// Entries of destroyed widgets go first, because the loops use the pointers unchecked. The signal
// comes last, so sections adjust their widgets after the shared ones are settled.
void SettingsControls::refresh()
{
    m_busyControls.removeIf([](const QPointer<QWidget> &control) { return control.isNull(); });
    for (const QPointer<QWidget> &control : std::as_const(m_busyControls))
        control->setEnabled(!m_busy);
    m_buttons.removeIf([](const auto &entry) { return entry.first.isNull(); });
    for (const auto &[button, enabled] : std::as_const(m_buttons))
        button->setEnabled(!m_busy && (!enabled || enabled()));
    emit refreshed();
}

} // namespace settings

#include "moc_settings_controls.cpp"
