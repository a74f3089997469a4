/*
 * Builds the heading panel once, in the constructor: the labels and actions go into a plain column
 * widget, the column into a card and the card into this widget's own layout. A part given empty is
 * not created, so its pointer keeps the null default and the column leaves no gap for it.
 */
#include "site_shell/frame/site_page_hero.h"

#include "core/appearance/flow_layout.h"
#include "site_shell/site_label.h"

#include <QVBoxLayout>

namespace site_shell {

SitePageHero::SitePageHero(const QString &title, const QString &eyebrow, const QString &subtitle,
                           const QList<QWidget *> &actions, QWidget *parent)
    : QWidget(parent)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (!eyebrow.isEmpty()) {
        m_eyebrow = new SiteLabel(eyebrow, SiteLabel::Tone::Accent, 12, QFont::DemiBold);
        column->addWidget(m_eyebrow);
    }
    m_title = new SiteLabel(title, SiteLabel::Tone::Ink, 30, QFont::Bold);
    m_title->setWordWrap(true);
    column->addWidget(m_title);
    if (!subtitle.isEmpty()) {
        m_subtitle = new SiteLabel(subtitle, SiteLabel::Tone::Muted, 15);
        m_subtitle->setWordWrap(true);
        column->addWidget(m_subtitle);
    }
    if (!actions.isEmpty()) {
        m_actions = new QWidget;
        auto *row = new core::FlowLayout(m_actions, 10);
        for (QWidget *action : actions)
            row->addWidget(action);
        // Comes on top of the column's own spacing, so the actions stand further from the text
        // than the labels from each other.
        column->addSpacing(8);
        column->addWidget(m_actions);
    }
    m_card = new core::SiteCard(content, 28);
    m_card->setClipsContent(true);
    auto *outer = new QVBoxLayout(this);
    // The margin lies outside the card, so the space below is part of this widget's height.
    outer->setContentsMargins(0, 0, 0, kSpaceBelow);
    outer->addWidget(m_card);
}

} // namespace site_shell

#include "moc_site_page_hero.cpp"
