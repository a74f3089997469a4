/*
 * Puts a header of arrow and title above a body that is shown or hidden. A click on the arrow and
 * a left-button release on the title, caught by eventFilter(), both end in setExpanded(), which
 * alone changes m_expanded and keeps the arrow, the body and the signal in step with it.
 */
#include "providers/deepseek_views/collapsible_section.h"

#include "core/appearance/site_text.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace providers {

CollapsibleSection::CollapsibleSection(const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_arrow(new QToolButton(this))
    , m_title(new core::SiteText(title, this))
    , m_body(new QWidget(this))
    , m_bodyLayout(new QVBoxLayout(m_body))
{
    m_arrow->setAutoRaise(true);
    m_arrow->setArrowType(Qt::RightArrow);
    m_arrow->setFocusPolicy(Qt::TabFocus);
    m_title->setCursor(Qt::PointingHandCursor);
    m_title->installEventFilter(this);
    connect(m_arrow, &QToolButton::clicked, this, [this] { setExpanded(!m_expanded); });

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(4);
    header->addWidget(m_arrow);
    header->addWidget(m_title, 1);

    m_bodyLayout->setContentsMargins(24, 0, 0, 4);
    m_bodyLayout->setSpacing(4);
    // Matches the initial m_expanded; setExpanded(false) would return early here and leave the
    // body visible.
    m_body->setVisible(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addLayout(header);
    layout->addWidget(m_body);
}

void CollapsibleSection::addWidget(QWidget *widget)
{
    m_bodyLayout->addWidget(widget);
}

void CollapsibleSection::setExpanded(bool expanded)
{
    // A call without a change emits nothing, so listeners hear real changes only.
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    m_arrow->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    m_body->setVisible(expanded);
    emit expandedChanged(expanded);
}

bool CollapsibleSection::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_title && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        setExpanded(!m_expanded);
        // Returning true keeps the release from the title itself; other events pass on.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace providers

#include "moc_collapsible_section.cpp"
