/*
 * Lets the user step through or jump between the pages of a list. The page number lives in
 * SitePageState, not here: the buttons and the jump field only ask it for another page through
 * setPage. What is shown follows from setPages, which takes the page count and reads the current
 * page and the busy flags from the same state. The owner therefore has to call setPages again
 * after any of these change, or the texts and enabled states stay as they were.
 */
#include "community/site/site_pager.h"

#include "community/site/site_page_state.h"
#include "core/appearance/locale_controller.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_language_follower.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace community {

// Previous and next pass the current page minus or plus one without a range check. They rely on
// setPages having disabled the button that would lead out of the range.
SitePager::SitePager(SitePageState &page, QWidget *parent) : QWidget(parent), m_page(page)
{
    setObjectName(QStringLiteral("site-pager"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(10);
    // This stretch and the one after the last widget share the spare width, which keeps the
    // controls centred.
    row->addStretch(1);
    m_previous = site_shell::siteButton(core::siteTranslate(this, QStringLiteral("上一页")),
                                        site_shell::SiteButtonKind::Outlined, QStringLiteral("site-pager-previous"), this, false);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("site-pager-text"));
    m_jumpLabel = new QLabel(core::siteTranslate(this, QStringLiteral("跳至")), this);
    m_jump = new QLineEdit(this);
    m_jump->setObjectName(QStringLiteral("site-pager-jump"));
    m_jump->setFixedWidth(64);
    // The validator cannot know the real page count, so it only keeps the input a positive number;
    // jump compares it with m_pages.
    m_jump->setValidator(new QIntValidator(1, 99999, m_jump));
    m_next = site_shell::siteButton(core::siteTranslate(this, QStringLiteral("下一页")),
                                    site_shell::SiteButtonKind::Outlined, QStringLiteral("site-pager-next"), this, false);
    row->addWidget(m_previous);
    row->addWidget(m_text);
    row->addWidget(m_jumpLabel);
    row->addWidget(m_jump);
    row->addWidget(m_next);
    row->addStretch(1);
    connect(m_previous, &QPushButton::clicked, this, [this] { m_page.setPage(m_page.fields().page - 1); });
    connect(m_next, &QPushButton::clicked, this, [this] { m_page.setPage(m_page.fields().page + 1); });
    connect(m_jump, &QLineEdit::returnPressed, this, &SitePager::jump);
    // The texts above were translated once, at construction, so a language change has to set them
    // again.
    new site_shell::SiteLanguageFollower(this, [this] {
        m_previous->setText(core::siteTranslate(this, QStringLiteral("上一页")));
        m_next->setText(core::siteTranslate(this, QStringLiteral("下一页")));
        m_jumpLabel->setText(core::siteTranslate(this, QStringLiteral("跳至")));
    });
}

void SitePager::setPages(int pages)
{
    // An empty list still counts as one page. The value is kept because jump needs it later as its
    // upper bound.
    m_pages = std::max(pages, 1);
    const int page = m_page.fields().page;
    const bool blocked = m_page.fields().loading || (m_page.route() == u"/notifications" && m_page.fields().markingRead);
    m_previous->setEnabled(!blocked && page >= 2);
    // On page 3 of 3 only previous works. Should the list shrink to 2 pages meanwhile, next stays
    // off and previous still leads back.
    m_next->setEnabled(!blocked && page < m_pages);
    m_text->setText(QStringLiteral("第 %1 页 / 共 %2 页").arg(page).arg(m_pages));
    m_jump->setVisible(m_pages > 1);
    m_jumpLabel->setVisible(m_pages > 1);
    m_jump->setEnabled(!blocked);
    // A field with focus is left alone, so a refresh does not overwrite a number being typed.
    if (!m_jump->hasFocus())
        m_jump->setText(QString::number(page));
}

// Goes to the typed page, or does nothing when the text is no number or lies outside 1 to m_pages.
// With 7 pages, "12" passes the validator but is dropped here.
void SitePager::jump()
{
    bool ok = false;
    const int wanted = m_jump->text().trimmed().toInt(&ok);
    if (!ok || wanted < 1 || wanted > m_pages)
        return;
    const SitePageFields &fields = m_page.fields();
    // On "/stage" the page asked for can differ from the one loaded. Entering the current number
    // then still counts as a request, while elsewhere it would be ignored as no change.
    const bool stageBehind = m_page.route() == u"/stage" && fields.page != fields.loadedPage;
    if (wanted == fields.page && !stageBehind)
        return;
    m_page.setPage(wanted);
}

} // namespace community

#include "moc_site_pager.cpp"
