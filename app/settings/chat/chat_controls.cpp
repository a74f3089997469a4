/*
 * Builds the small widgets of the chat settings. The field, switch and choice functions pass their
 * key and options on to the host's shared controls. RowButton paints its own frame, hover tint and
 * focus ring, and takes its size from the layout placed in it. ConnectionModeCard adds four labels
 * in two arrangements: a resize picks the arrangement, while selection and palette changes both go
 * through setSelected, which sets the colours again.
 */
#include "settings/chat/chat_controls.h"

#include "core/appearance/locale_controller.h"
#include "core/appearance/room_style.h"
#include "core/appearance/site_text_scale.h"
#include "settings/chat/chat_section_state.h"
#include "settings/controls/settings_controls.h"
#include "settings/controls/settings_text.h"

#include <QHBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace settings {

QLabel *sectionHint(const QString &text, QWidget *parent)
{
    QLabel *hint = settingsText(text, 12, parent);
    hint->setObjectName(QStringLiteral("settings-hint"));
    QPalette muted = hint->palette();
    muted.setColor(QPalette::WindowText, settingsHintInk(core::RoomStyle(parent)));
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

void letNarrow(QComboBox *box)
{
    // The preferred width now follows the six characters set below instead of the longest entry,
    // so one long entry cannot widen the page.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(6);
}

void setButtonVariant(QPushButton *button, const char *variant)
{
    button->setProperty("siteVariant", QString::fromLatin1(variant));
    // A variant other than "chip" switches checkable off. A button that needs another look and a
    // checked state must be made checkable after this call.
    button->setCheckable(QLatin1String(variant) == QLatin1String("chip"));
}

RowButton::RowButton(QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the button when the pointer enters or leaves; paintEvent reads underMouse
    // and would otherwise show a stale tint.
    setAttribute(Qt::WA_Hover);
    // A button's own policy would hold it at its preferred width.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void RowButton::setFrame(QColor fill, QColor border)
{
    m_fill = fill;
    m_border = border;
    update();
}

QSize RowButton::sizeHint() const
{
    // The row grows with its labels; the fixed size serves only a button that has no layout.
    return layout() ? layout()->sizeHint() : QSize(120, 44);
}

QSize RowButton::minimumSizeHint() const
{
    return layout() ? layout()->minimumSize() : QSize(44, 44);
}

void RowButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-point inset keeps the one-point border inside the widget: at width 100 the line
    // runs from 0.5 to 99.5, and its stroke covers 0 to 100.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The border is drawn only together with a fill; a valid border with an invalid fill shows
    // nothing.
    if (m_fill.isValid()) {
        painter.setPen(m_border.isValid() ? QPen(m_border, 1) : Qt::NoPen);
        painter.setBrush(m_fill);
        painter.drawRoundedRect(box, 14, 14);
    }
    if (underMouse() && isEnabled()) {
        QColor tint = core::RoomStyle(this).ink();
        tint.setAlphaF(0.05);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawRoundedRect(box, 14, 14);
    }
    if (hasFocus()) {
        QColor ring = core::RoomStyle(this).accent();
        ring.setAlphaF(0.6);
        painter.setPen(QPen(ring, 1.5));
        painter.setBrush(Qt::NoBrush);
        // One point further in than the frame, with the radius reduced by one as well, so the ring
        // runs parallel to the corners.
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 13, 13);
    }
}

ConnectionModeCard::ConnectionModeCard(const QString &icon, const QString &title, const QString &subtitle, QWidget *parent)
    : RowButton(parent)
    , m_icon(settingsText(icon, 18, this))
    , m_title(settingsText(title, 14, this, true))
    , m_subtitle(settingsText(subtitle, 11, this))
    , m_mark(settingsText({}, 13, this))
    , m_layout(new QBoxLayout(QBoxLayout::LeftToRight, this))
    , m_top(new QBoxLayout(QBoxLayout::LeftToRight))
    , m_texts(new QVBoxLayout)
{
    // The labels cover much of the card; with this flag, mouse events over them go to the card
    // itself.
    for (QLabel *child : {m_icon, m_title, m_subtitle, m_mark})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_layout->setContentsMargins(14, 8, 14, 8);
    m_texts->setSpacing(2);
    m_texts->addWidget(m_title);
    m_texts->addWidget(m_subtitle);
    // Called directly because m_row already starts as true: resizeEvent arranges only on a change,
    // so a card that starts wide would stay empty.
    arrange(true);
    setSelected(false);
}

void ConnectionModeCard::changeEvent(QEvent *event)
{
    RowButton::changeEvent(event);
    // Fill, border and title are the theme's colours: a new theme draws them again.
    if (event->type() == QEvent::PaletteChange)
        setSelected(m_selected);
}

void ConnectionModeCard::setSelected(bool selected)
{
    m_selected = selected;
    const core::RoomStyle style(this);
    const QColor accent = style.accent();
    m_mark->setText(selected ? QStringLiteral("◉") : QStringLiteral("○"));
    m_title->setStyleSheet(selected ? QStringLiteral("color: %1;").arg(accent.name()) : QString());
    setFrame(selected ? style.soft() : style.surface(), selected ? accent : style.line());
}

QSize ConnectionModeCard::minimumSizeHint() const
{
    return {120, RowButton::minimumSizeHint().height()};
}

void ConnectionModeCard::resizeEvent(QResizeEvent *event)
{
    RowButton::resizeEvent(event);
    // A width of exactly 190 counts as narrow. Arranging only on a change matters because arrange
    // sets the minimum height, which can bring another resize.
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
    // addLayout refuses a layout that still has a parent, so both inner layouts are detached
    // before they are placed again.
    if (m_top->parent())
        m_top->setParent(nullptr);
    if (m_texts->parent())
        m_texts->setParent(nullptr);
    if (row) {
        m_layout->setDirection(QBoxLayout::LeftToRight);
        m_layout->addWidget(m_icon);
        m_layout->addLayout(m_texts, 1);
        m_layout->addWidget(m_mark);
        // The minimum follows the site's text size: at a scale of 1.5 the row needs 102 points,
        // and the stacked form below needs 144 instead of 96.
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

#include "moc_chat_controls.cpp"
