#include "settings/chat/chat_controls.h"

#include "core/appearance/locale_controller.h"
#include "core/appearance/room_style.h"
#include "core/appearance/site_text_scale.h"
#include "settings/chat/chat_section_state.h"
#include "settings/controls/settings_controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace settings {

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
    return state.host().controls->field(key, label, {.hint = placeholder, .lines = lines});
}

QWidget *sectionSecretField(ChatSectionState &state, const QString &key, const QString &label)
{
    return state.host().controls->field(key, label, {.secret = true});
}

QWidget *sectionToggle(ChatSectionState &state, const char *key, const QString &title, const QString &detail,
                       bool fallback)
{
    return state.host().controls->toggle(QString::fromLatin1(key), title, {.detail = detail, .fallback = fallback});
}

QWidget *sectionChoice(ChatSectionState &state, const char *key, const QString &label,
                       const QList<QPair<QString, QString>> &choices, const QString &fallback)
{
    return state.host().controls->selectOption(QString::fromLatin1(key), label, choices, {.fallback = fallback});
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
