#include "settings/chat/chat_controls.h"

#include "core/appearance/locale_controller.h"
#include "core/appearance/room_style.h"
#include "core/appearance/site_text_scale.h"
#include "settings/chat/chat_section_state.h"
#include "settings/form/room_settings_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace settings {

using core::Json;

namespace {

QWidget *labelled(const QString &label, QWidget *input, QWidget *row)
{
    auto *layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(sectionText(label, 12, row));
    input->setParent(row);
    layout->addWidget(input);
    return row;
}

QLineEdit *lineOn(ChatSectionState &state, const QString &key)
{
    auto *field = new QLineEdit;
    field->setObjectName(QStringLiteral("setting-") + key);
    field->setText(state.form().text(key));
    QObject::connect(field, &QLineEdit::textEdited, &state,
                     [&state, key](const QString &text) { state.fieldEdited(key, text); });
    QObject::connect(&state.form(), &RoomSettingsForm::changed, field, [&state, field, key] {
        const QString text = state.form().text(key);
        if (field->text() != text)
            field->setText(text);
    });
    state.host().followBusy(field);
    return field;
}

} // namespace

QLabel *sectionText(const QString &text, qreal points, QWidget *parent, bool bold)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(points);
    if (bold)
        font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

QLabel *sectionHint(const QString &text, QWidget *parent)
{
    QLabel *hint = sectionText(text, 12, parent);
    QPalette muted = hint->palette();
    muted.setColor(QPalette::WindowText, core::RoomStyle(parent).ink().lighter(160));
    hint->setPalette(muted);
    return hint;
}

QWidget *sectionField(ChatSectionState &state, const QString &key, const QString &label, int lines,
                      const QString &placeholder)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("setting-row-") + key);
    const QString shown = core::siteTranslate(state.host().page, label);
    if (lines == 1) {
        QLineEdit *field = lineOn(state, key);
        field->setPlaceholderText(placeholder);
        return labelled(shown, field, row);
    }
    auto *field = new QPlainTextEdit;
    field->setObjectName(QStringLiteral("setting-") + key);
    field->setPlainText(state.form().text(key));
    field->setFixedHeight(field->fontMetrics().lineSpacing() * lines + 16);
    QObject::connect(field, &QPlainTextEdit::textChanged, &state, [&state, field, key] {
        if (field->toPlainText() != state.form().text(key))
            state.fieldEdited(key, field->toPlainText());
    });
    QObject::connect(&state.form(), &RoomSettingsForm::changed, field, [&state, field, key] {
        const QString text = state.form().text(key);
        if (field->toPlainText() != text)
            field->setPlainText(text);
    });
    state.host().followBusy(field);
    return labelled(shown, field, row);
}

QWidget *sectionSecretField(ChatSectionState &state, const QString &key, const QString &label)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("setting-row-") + key);
    QLineEdit *field = lineOn(state, key);
    field->setEchoMode(QLineEdit::Password);
    return labelled(core::siteTranslate(state.host().page, label), field, row);
}

QWidget *sectionToggle(ChatSectionState &state, const char *key, const QString &title, const QString &detail,
                       bool fallback)
{
    auto *row = new QWidget;
    auto *layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto *toggle = new QCheckBox(title, row);
    toggle->setObjectName(QStringLiteral("setting-") + QString::fromLatin1(key));
    layout->addWidget(toggle);
    if (!detail.isEmpty())
        layout->addWidget(sectionHint(detail, row));
    RoomSettingsForm &form = state.form();
    auto sync = [&form, toggle, key, fallback] {
        const Json stored = form.option(key);
        const QSignalBlocker block(toggle);
        toggle->setChecked(stored.is_boolean() ? stored.get<bool>() : fallback);
    };
    sync();
    QObject::connect(&form, &RoomSettingsForm::changed, toggle, sync);
    QObject::connect(toggle, &QCheckBox::toggled, &state, [&form, key](bool on) { form.setOption(key, on); });
    state.host().followBusy(toggle);
    return row;
}

QWidget *sectionChoice(ChatSectionState &state, const char *key, const QString &label,
                       const QList<QPair<QString, QString>> &choices, const QString &fallback)
{
    auto *row = new QWidget;
    auto *box = new QComboBox;
    box->setObjectName(QStringLiteral("setting-") + QString::fromLatin1(key));
    for (const auto &[value, shown] : choices)
        box->addItem(shown, value);
    RoomSettingsForm &form = state.form();
    auto sync = [&form, box, key, fallback] {
        const Json stored = form.option(key);
        const int index = box->findData(stored.is_null() ? fallback : core::jsonScalarText(stored));
        const QSignalBlocker block(box);
        box->setCurrentIndex(index < 0 ? 0 : index);
    };
    sync();
    QObject::connect(&form, &RoomSettingsForm::changed, box, sync);
    QObject::connect(box, &QComboBox::activated, &state, [&form, box, key](int index) {
        form.setOption(key, core::toUtf8(box->itemData(index).toString()));
    });
    state.host().followBusy(box);
    return labelled(core::siteTranslate(state.host().page, label), box, row);
}

ConnectionModeCard::ConnectionModeCard(const QString &icon, const QString &title, const QString &subtitle, QWidget *parent)
    : QPushButton(parent)
    , m_icon(sectionText(icon, 18, this))
    , m_title(sectionText(title, 14, this, true))
    , m_subtitle(sectionText(subtitle, 11, this))
    , m_mark(sectionText({}, 13, this))
    , m_layout(new QBoxLayout(QBoxLayout::LeftToRight, this))
    , m_top(new QBoxLayout(QBoxLayout::LeftToRight))
    , m_texts(new QVBoxLayout)
{
    setFlat(true);
    for (QLabel *child : {m_icon, m_title, m_subtitle, m_mark})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_layout->setContentsMargins(14, 8, 14, 8);
    m_texts->setSpacing(2);
    m_texts->addWidget(m_title);
    m_texts->addWidget(m_subtitle);
    arrange(true);
    setSelected(false);
}

void ConnectionModeCard::setSelected(bool selected)
{
    m_selected = selected;
    const core::RoomStyle style(this);
    const QColor accent = style.accent();
    m_mark->setText(selected ? QStringLiteral("◉") : QStringLiteral("○"));
    m_title->setStyleSheet(selected ? QStringLiteral("color: %1;").arg(accent.name()) : QString());
    setStyleSheet(QStringLiteral("ConnectionModeCard { background: %1; border: 1px solid %2; border-radius: 14px; }")
                      .arg((selected ? style.soft() : style.surface()).name(), (selected ? accent : style.line()).name()));
}

void ConnectionModeCard::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    const bool row = event->size().width() > 190;
    if (row != m_row)
        arrange(row);
}

void ConnectionModeCard::arrange(bool row)
{
    m_row = row;
    while (m_layout->count() > 0)
        m_layout->takeAt(0);
    while (m_top->count() > 0)
        m_top->takeAt(0);
    if (m_top->parent())
        m_top->setParent(nullptr);
    if (m_texts->parent())
        m_texts->setParent(nullptr);
    if (row) {
        m_layout->setDirection(QBoxLayout::LeftToRight);
        m_layout->addWidget(m_icon);
        m_layout->addLayout(m_texts, 1);
        m_layout->addWidget(m_mark);
        setMinimumHeight(int(68 * core::siteTextScale(this)));
    } else {
        m_layout->setDirection(QBoxLayout::TopToBottom);
        m_top->addWidget(m_icon);
        m_top->addStretch(1);
        m_top->addWidget(m_mark);
        m_layout->addLayout(m_top);
        m_layout->addLayout(m_texts);
        setMinimumHeight(int(96 * core::siteTextScale(this)));
    }
}

} // namespace settings
