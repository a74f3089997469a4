/*
 * Builds its whole widget tree once, in the constructor: the heading, an optional subtitle and an
 * optional child fill a column, the column's widget goes into a card, and the card into the outer
 * layout.
 */
#include "site_shell/frame/native_site_section.h"

#include "site_shell/site_label.h"

#include <QVBoxLayout>

namespace site_shell {

NativeSiteSection::NativeSiteSection(const QString &title, const QString &subtitle, QWidget *child, int padding,
                                     QWidget *parent)
    : QWidget(parent)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_title = new SiteLabel(title, SiteLabel::Tone::Ink, 20, QFont::Bold);
    m_title->setWordWrap(true);
    column->addWidget(m_title);
    if (!subtitle.isEmpty()) {
        m_subtitle = new SiteLabel(subtitle, SiteLabel::Tone::Muted, 14);
        m_subtitle->setWordWrap(true);
        column->addWidget(m_subtitle);
    }
    if (child) {
        // This gap comes on top of the column's own spacing of 6 and is added only with a child,
        // so a panel without one ends right after its texts.
        column->addSpacing(10);
        column->addWidget(child);
    }
    m_card = new core::SiteCard(content, padding);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, kSpaceBelow);
    outer->addWidget(m_card);
}

} // namespace site_shell

#include "moc_native_site_section.cpp"
