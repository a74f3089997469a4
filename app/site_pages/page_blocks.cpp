/*
 * Builds the small pieces a page is put together from: selectable paragraphs, block headings, a
 * holder for a wrapping row and a block that folds under a title. The folded block starts closed
 * and runs its body maker on opening as long as no body exists. After that, toggling only shows or
 * hides the widget already made, so whatever the body holds survives being folded away.
 */
#include "site_pages/page_blocks.h"

#include "core/appearance/flow_layout.h"
#include "core/appearance/locale_controller.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_labels.h"

#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace site_pages {

site_shell::SiteLabel *pageParagraph(const QString &text, site_shell::SiteLabel::Tone tone)
{
    site_shell::SiteLabel *label = site_shell::givenLabel(text, tone, 15);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

site_shell::SiteLabel *pageHeading(const QString &text, bool translate, qreal size)
{
    return site_shell::wrappedLabel(text, site_shell::SiteLabel::Tone::Ink, size, QFont::DemiBold, translate);
}

// row may be null when the caller needs only the widget; otherwise it receives the layout to which
// the caller adds the items.
QWidget *wrapRow(core::FlowLayout **row, int spacing)
{
    auto *holder = new QWidget;
    auto *layout = new core::FlowLayout(holder, spacing);
    layout->setContentsMargins(0, 0, 0, 0);
    if (row)
        *row = layout;
    return holder;
}

FoldedBlock::FoldedBlock(const QString &title, std::function<QWidget *()> body, bool translate, QWidget *parent)
    : QWidget(parent), m_title(title), m_translate(translate), m_make(std::move(body))
{
    setObjectName(QStringLiteral("folded-block"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    m_header = site_shell::siteIconButton(title, QStringLiteral("chevronRight"), site_shell::SiteButtonKind::Text,
                                          QStringLiteral("folded-block-header"), nullptr, false, translate);
    m_layout->addWidget(m_header, 0, Qt::AlignLeft);
    connect(m_header, &QAbstractButton::clicked, this, [this] { setOpen(!m_open); });
}

void FoldedBlock::showEvent(QShowEvent *event)
{
    // m_title keeps the untranslated text, so a repeated showing translates from the source and
    // not from an earlier translation.
    QWidget::showEvent(event);
    // Made before it had a place: the language is known once it is shown.
    if (m_translate)
        m_header->setText(core::siteTranslate(this, m_title));
}

void FoldedBlock::setOpen(bool open)
{
    if (open == m_open)
        return;
    m_open = open;
    // A maker that returns null leaves m_body null, so the next opening calls it again.
    if (open && !m_body && m_make) {
        m_body = m_make();
        if (m_body)
            m_layout->addWidget(m_body);
    }
    if (m_body)
        m_body->setVisible(open);
    m_header->setProperty("open", open);
}

} // namespace site_pages

#include "moc_page_blocks.cpp"
