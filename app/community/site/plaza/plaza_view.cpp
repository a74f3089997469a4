/*
 * Builds the plaza page from a header, a composer, a sidebar and a column of message cards, and
 * keeps them in step with the shared page state. User input goes out to SitePageState or
 * PlazaActions, mostly as detached tasks, and refresh() reads the state back into the widgets. The
 * widgets are made once; the cards are matched by key on each refresh and reused where possible.
 * placeColumns() arranges the parts in one or two columns by the view's width, while placeHeader()
 * follows the window's. Language changes go through retranslate() and theme changes through
 * restyle(), each followed by refresh().
 */
#include "community/site/plaza/plaza_view.h"

#include "community/site/plaza/plaza_actions.h"
#include "community/site/plaza/plaza_composer.h"
#include "community/site/plaza/plaza_measured_label.h"
#include "community/site/plaza/plaza_message_card.h"
#include "community/site/plaza/plaza_rows.h"
#include "community/site/plaza/plaza_sidebar.h"
#include "community/site/site_page_dialogs.h"
#include "community/site/site_page_common.h"
#include "community/site/site_page_state.h"
#include "community/site/site_pager.h"
#include "community/site/site_page_views.h"
#include "core/account.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_card.h"
#include "core/appearance/site_palette.h"
#include "core/appearance/site_text_scale.h"
#include "core/async.h"
#include "core/device_room_storage.h"
#include "core/session.h"
#include "site_shell/clear_layout.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_icon.h"
#include "site_shell/site_json.h"
#include "site_shell/site_label.h"
#include "site_shell/site_language_follower.h"
#include "site_shell/site_theme_follower.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace community {

namespace {

// Stands in for a reply that can no longer be sent: openReply() picks between two tasks in one
// expression, so the refusal has to be a task of the same type.
QCoro::Task<bool> notSaved()
{
    co_return false;
}

// Each sort key with the catalogue key of its label. m_pills is filled in this order, and
// retranslate() and refresh() find a pill's entry by its position, so the two lists must stay
// parallel.
const QList<std::pair<QString, QString>> &orders()
{
    static const QList<std::pair<QString, QString>> list = {
        {QString::fromLatin1(kPlazaLatest), QStringLiteral("plaza.latest")},
        {QString::fromLatin1(kPlazaLikes), QStringLiteral("plaza.mostLiked")},
        {QString::fromLatin1(kPlazaReplies), QStringLiteral("plaza.withReplies")},
        {QString::fromLatin1(kPlazaMine), QStringLiteral("plaza.mine")},
    };
    return list;
}

} // namespace

PlazaView::PlazaView(SitePageState &page, QWidget *parent)
    : QWidget(parent), m_page(page), m_actions(std::make_unique<PlazaActions>(page))
{
    setObjectName(QStringLiteral("plaza-view"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    column->addWidget(buildHeader());
    m_body = new QGridLayout;
    m_body->setHorizontalSpacing(24);
    m_body->setVerticalSpacing(30);
    column->addLayout(m_body);

    m_composer = new PlazaComposer(this);
    // The page's copy is updated at once, while the stored draft is written by a detached task
    // that typing does not wait for.
    connect(m_composer, &PlazaComposer::textEdited, this, [this](const QString &text) {
        m_page.setComposerText(text);
        core::runDetached(m_page.session().storage().saveDraft(m_page.draftKey(), text), droppedFailure("draft save"));
    });
    connect(m_composer, &PlazaComposer::submitRequested, this,
            [this] { core::runDetached(m_actions->submitPost(), droppedFailure("post")); });
    connect(m_composer, &PlazaComposer::loginRequested, this, [this] { core::runDetached(m_page.login(), droppedFailure("sign-in")); });
    // Text set on the page flows back into the composer through this signal. The call after it
    // fetches the text the page already holds, which was set before the connection existed.
    connect(&m_page, &SitePageState::composerTextSet, m_composer, &PlazaComposer::setText);
    m_composer->setText(m_page.composerText());

    m_sidebar = new PlazaSidebar(m_page, *m_actions, this);
    // The message column has to exist before retranslate(), which writes to its labels, pills and
    // search box and ends in refresh(), where the first cards are made.
    m_messages = buildMessageColumn();
    // The columns are placed when the view is first polished or resized, at a width it has then:
    // a view is made before it is given one.
    retranslate();
    restyle();
    new site_shell::SiteLanguageFollower(this, [this] { retranslate(); });
    // restyle() recolours the lasting widgets but not the message cards. refresh() sees that the
    // palette in the card look differs and makes the cards anew.
    new site_shell::SiteThemeFollower(this, [this] {
        restyle();
        refresh();
    });
    // Cards made while the view is made can draw some colours otherwise than cards made later:
    // the next refresh makes them all again rather than keep them.
    m_cardLook.reset();
}

// Defined here because destroying m_actions needs the complete PlazaActions type.
PlazaView::~PlazaView() = default;

// Only the fixed texts are set here. The chip and the introduction start empty and get theirs from
// retranslate(), and placeHeader() later sets the title's size, the chip's visibility and the top
// margin.
QWidget *PlazaView::buildHeader()
{
    // Its widgets are made where they stay: moving one re-reads its style sheet, or a label's
    // colour and language.
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("plaza-header"));
    m_header = header;
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *kicker = new site_shell::SiteLabel(QStringLiteral("ORVESSA PLAZA"), site_shell::SiteLabel::Tone::Accent, 12,
                                             QFont::DemiBold, header);
    kicker->setTranslate(false);
    QFont spaced = kicker->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 2.4);
    kicker->setFont(spaced);
    column->addWidget(kicker);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(14);
    m_title = new site_shell::SiteLabel(QStringLiteral("汐珀广场"), site_shell::SiteLabel::Tone::Ink, 40, QFont::DemiBold,
                                        header);
    m_title->setObjectName(QStringLiteral("plaza-title"));
    QFont serif = m_title->font();
    serif.setFamilies(siteSerifFamilies());
    m_title->setFont(serif);
    titleRow->addWidget(m_title);
    m_wallChip = site_shell::siteButton(QString(), site_shell::SiteButtonKind::Outlined, QStringLiteral("plaza-wall-chip"),
                                        header, false);
    // The chip looks like a button but is only a label, so it takes neither focus nor clicks.
    m_wallChip->setFocusPolicy(Qt::NoFocus);
    m_wallChip->setAttribute(Qt::WA_TransparentForMouseEvents);
    titleRow->addWidget(m_wallChip, 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    column->addLayout(titleRow);
    m_intro = new PlazaMeasuredLabel(QString(), site_shell::SiteLabel::Tone::Muted, 15, QFont::Normal, header);
    column->addWidget(m_intro);
    return header;
}

// The box is made without a parent and gets one when placeColumns() puts it into the view's grid.
// Its texts, counts and cards are left empty here for retranslate() and refresh() to fill.
QWidget *PlazaView::buildMessageColumn()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("plaza-messages"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto *titleRow = new QHBoxLayout;
    m_wallTitle = new site_shell::SiteLabel(QString(), site_shell::SiteLabel::Tone::Ink, 22, QFont::DemiBold, box);
    m_wallTitle->setTranslate(false);
    m_count = new site_shell::SiteLabel(QString(), site_shell::SiteLabel::Tone::Accent, 13, QFont::Normal, box);
    m_count->setTranslate(false);
    m_count->setObjectName(QStringLiteral("plaza-thread-count"));
    m_refresh = site_shell::siteButton(QString(), site_shell::SiteButtonKind::Text, QStringLiteral("plaza-refresh"), this,
                                       false);
    connect(m_refresh, &QPushButton::clicked, this, [this] { core::runDetached(m_page.load(), droppedFailure("page load")); });
    titleRow->addWidget(m_wallTitle);
    titleRow->addWidget(m_count, 0, Qt::AlignBottom);
    titleRow->addStretch(1);
    titleRow->addWidget(m_refresh);
    column->addLayout(titleRow);

    m_filters = new QWidget(box);
    auto *filters = new QGridLayout(m_filters);
    filters->setContentsMargins(0, 0, 0, 0);
    filters->setHorizontalSpacing(8);
    filters->setVerticalSpacing(10);
    auto *pills = new QHBoxLayout;
    pills->setSpacing(8);
    // The pill marked here matches the sort order at this moment; refresh() moves the mark when
    // the order changes.
    for (const auto &[key, label] : orders()) {
        const QString order = key;
        auto *pill = new SitePill(QString(), key == m_page.fields().sort, [this, order] { m_actions->chooseOrder(order); },
                                  m_filters);
        pill->setObjectName(QStringLiteral("plaza-order-") + key);
        pills->addWidget(pill);
        m_pills.append(pill);
    }
    filters->addLayout(pills, 0, 0);
    m_search = siteSearchBox(m_page, QString(), m_filters);
    m_search->setObjectName(QStringLiteral("plaza-search"));
    // Here the field takes the rest of its row.
    m_search->setMinimumWidth(0);
    m_search->setMaximumWidth(QWIDGETSIZE_MAX);
    m_clear = site_shell::siteButton(QString(), site_shell::SiteButtonKind::Text, QStringLiteral("plaza-search-clear"), this,
                                     false);
    connect(m_clear, &QPushButton::clicked, this, [this] { m_actions->selectTopic(QString()); });
    auto *searchRow = new QHBoxLayout;
    searchRow->setSpacing(4);
    searchRow->addWidget(m_search, 1);
    searchRow->addWidget(m_clear);
    // Only a starting place: placeColumns() looks for the search row in this cell or in the one
    // below the pills and moves it as the width asks.
    filters->addLayout(searchRow, 0, 1);
    column->addWidget(m_filters);

    auto *rangeRow = new QHBoxLayout;
    m_range = new site_shell::SiteLabel(QString(), site_shell::SiteLabel::Tone::Muted, 13, QFont::Normal, box);
    m_range->setObjectName(QStringLiteral("plaza-range"));
    m_pageLine = new site_shell::SiteLabel(QString(), site_shell::SiteLabel::Tone::Muted, 13, QFont::Normal, box);
    m_pageLine->setObjectName(QStringLiteral("plaza-page-line"));
    // refresh() gives these labels finished lines, with translated words and numbers already
    // joined, so the label must not look them up again.
    for (site_shell::SiteLabel *label : {m_range, m_pageLine})
        label->setTranslate(false);
    rangeRow->addWidget(m_range);
    rangeRow->addStretch(1);
    rangeRow->addWidget(m_pageLine);
    column->addLayout(rangeRow);

    // Kept as a layout of its own, so refresh() can clear and refill the cards without touching
    // the rows above or the pager below.
    m_cards = new QVBoxLayout;
    m_cards->setSpacing(12);
    column->addLayout(m_cards);
    m_pager = new SitePager(m_page, box);
    column->addWidget(m_pager);
    return box;
}

// Does nothing once the columns are placed and their number is still right. The threshold grows
// with the text scale, so larger text needs a wider view before it gets two columns.
void PlazaView::placeColumns()
{
    const bool two = width() >= kTwoColumnWidth * core::siteTextScale(this);
    if (m_placed && two == m_twoColumns)
        return;
    m_placed = true;
    m_twoColumns = two;
    // Both arrangements share the grid's cells: the cell in row 1, column 0 holds the messages in
    // two columns and the sidebar in one. All three widgets are therefore taken out before any is
    // placed again; on the first call there is nothing to take out.
    for (QWidget *widget : {static_cast<QWidget *>(m_composer), static_cast<QWidget *>(m_sidebar), m_messages})
        m_body->removeWidget(widget);
    if (two) {
        m_body->addWidget(m_composer, 0, 0);
        m_body->addWidget(m_messages, 1, 0);
        // The sidebar spans the rows of both composer and messages and keeps to the top, so its
        // height does not push the messages down.
        m_body->addWidget(m_sidebar, 0, 1, 2, 1, Qt::AlignTop);
        m_sidebar->setFixedWidth(kSidebarWidth);
        m_body->setColumnStretch(0, 1);
        m_body->setColumnStretch(1, 0);
    } else {
        m_body->addWidget(m_composer, 0, 0);
        m_body->addWidget(m_sidebar, 1, 0);
        m_body->addWidget(m_messages, 2, 0);
        // Lifts both limits that setFixedWidth() set in the two-column arrangement; otherwise the
        // sidebar would stay narrow in the single column.
        m_sidebar->setMinimumWidth(0);
        m_sidebar->setMaximumWidth(QWIDGETSIZE_MAX);
        m_body->setColumnStretch(1, 0);
    }
    // Row 3 lies below the last used row of either arrangement and takes the spare height, so the
    // parts above are not stretched.
    m_body->setRowStretch(3, 1);
    // The first call also matters for content, as the sidebar stays empty until it knows its
    // layout.
    m_sidebar->setCompact(!two);
    // Pills and search share a row from 720 points.
    auto *filters = static_cast<QGridLayout *>(m_filters->layout());
    QLayoutItem *search = filters->itemAtPosition(0, 1) ? filters->itemAtPosition(0, 1) : filters->itemAtPosition(1, 0);
    if (search) {
        // Taking the item out hands it to the caller, and adding it gives it back to the grid, so
        // the field and its clear button move together without being made again.
        filters->removeItem(search);
        const bool oneRow = width() >= 720 * core::siteTextScale(this);
        if (oneRow)
            filters->addItem(search, 0, 1);
        else
            filters->addItem(search, 1, 0);
        filters->setColumnStretch(1, oneRow ? 1 : 0);
    }
}

// A minimum width of 0 lets the surrounding layout make the view narrower than its current columns
// need. Otherwise two columns could hold the view too wide to ever fall back to one.
QSize PlazaView::minimumSizeHint() const
{
    return {0, QWidget::minimumSizeHint().height()};
}

bool PlazaView::event(QEvent *event)
{
    // Any size asked of the view's layout polishes the view first.
    if (event->type() == QEvent::Polish && !m_placed) {
        placeColumns();
        placeHeader();
    }
    return QWidget::event(event);
}

void PlazaView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool wasTwo = m_twoColumns;
    // Only crossing the two-column threshold causes a new placement. The header is gone through on
    // each resize, since its limits depend on the window and not on the number of columns.
    m_placed = m_placed && wasTwo == (width() >= kTwoColumnWidth * core::siteTextScale(this));
    placeColumns();
    placeHeader();
}

void PlazaView::placeHeader()
{
    // These follow the window's width, not the column's.
    const int screen = window()->width();
    QFont font = m_title->font();
    // The limits differ in kind: a window exactly 700 wide has the 40-pixel title, but neither the
    // chip, which needs more than 700, nor the top margin, which needs more than 860. The font is
    // set only when its size changes, which spares needless layout passes.
    const int size = screen >= 650 ? 40 : 30;
    if (font.pixelSize() != size) {
        font.setPixelSize(size);
        m_title->setFont(font);
    }
    m_wallChip->setVisible(screen > 700);
    m_header->layout()->setContentsMargins(0, screen > 860 ? 20 : 0, 0, 0);
}

void PlazaView::restyle()
{
    const core::SitePalette palette = core::SitePalette::of(this);
    site_shell::restyleSiteButtons(this);
    // Icons are drawn in a colour of the current palette, so a new theme needs new icons and not
    // just a repaint.
    m_wallChip->setIcon(site_shell::siteIconFor(this, QStringLiteral("message"), 14, palette.accent()));
    m_refresh->setIcon(site_shell::siteIconFor(this, QStringLiteral("refresh"), 18, palette.ink()));
    m_clear->setIcon(site_shell::siteIconFor(this, QStringLiteral("x"), 14, palette.muted()));
    m_composer->restyle();
    m_sidebar->restyle();
}

void PlazaView::retranslate()
{
    m_wallChip->setText(core::siteTr(this, QStringLiteral("plaza.publicWall")));
    m_intro->setSourceText(core::siteTr(this, QStringLiteral("plaza.intro")));
    m_wallTitle->setSourceText(core::siteTr(this, QStringLiteral("plaza.wall")));
    m_refresh->setToolTip(core::siteTr(this, QStringLiteral("plaza.refresh")));
    for (qsizetype i = 0; i < m_pills.size(); ++i)
        m_pills[i]->setText(core::siteTr(this, orders()[i].second));
    m_search->setPlaceholderText(core::siteTr(this, QStringLiteral("plaza.searchPlaceholder")));
    m_clear->setToolTip(core::siteTr(this, QStringLiteral("plaza.clearSearch")));
    // The range and page lines join translated words with numbers there, and the cards are made
    // anew because the language is part of their look.
    refresh();
}

void PlazaView::refresh()
{
    const SitePageFields &fields = m_page.fields();
    const auto &account = m_page.session().account();
    // Without an account the name and avatar are empty strings, so an earlier user's identity does
    // not stay in the composer after signing out.
    m_composer->setIdentity(account ? account->displayName() : QString(), account ? account->avatar : QString(),
                            m_page.siteUrl());
    m_composer->setSignedIn(m_page.signedIn());
    m_composer->setBusy(fields.writing);

    const PlazaIndex &index = m_page.plazaIndex();
    m_count->setSourceText(QString::number(index.threadCount()));
    m_refresh->setEnabled(!fields.loading);
    for (qsizetype i = 0; i < m_pills.size(); ++i)
        m_pills[i]->setSelected(orders()[i].first == fields.sort);
    m_clear->setVisible(!m_page.searchText().isEmpty());

    // These are positions in the plaza index, already filtered and ordered by the page; the cards
    // are looked up through them and not by position in the index itself.
    const QList<qsizetype> rows = m_page.plazaRowIndexes();
    const PlazaPage paging = PlazaPage::of(rows.size(), fields.page);
    m_page.clampPage(paging.pages);
    m_range->setSourceText(core::siteTr(this, QStringLiteral("plaza.showing")) + u' ' + QString::number(paging.first)
                           + QStringLiteral("–") + QString::number(paging.last) + QStringLiteral(" / ")
                           + QString::number(paging.total));
    m_pageLine->setSourceText(core::siteTr(this, QStringLiteral("plaza.page")) + u' ' + QString::number(paging.page)
                              + QStringLiteral(" / ") + QString::number(paging.pages));

    m_page.messageKeys.clear();
    // A keystroke often lists again threads already shown: their cards stay when nothing they
    // show changed, the look included.
    const CardLook look{core::SitePalette::of(this), core::siteLanguageOf(this), core::siteTextScale(this)};
    QHash<QString, PlazaMessageCard *> shown;
    // After a change of palette, language or text scale, or while no look is remembered, nothing
    // is offered for reuse and each card is made again. Entries whose card no longer exists are
    // passed over.
    if (look == m_cardLook) {
        for (const auto &entry : std::as_const(m_shownCards)) {
            if (entry.second)
                shown.insert(entry.first, entry.second);
        }
    }
    m_cardLook = look;
    m_shownCards.clear();
    QList<QWidget *> kept;
    QList<std::pair<QString, PlazaMessageCard *>> wanted;
    // The first and last numbers count from 1 and are both included: 21 to 40 runs i from 20 to
    // 39. A first number of 0 starts i at -1, which ends the loop at once.
    for (qsizetype i = paging.first - 1; i >= 0 && i < paging.last; ++i) {
        const core::Json &row = index.thread(rows[i]);
        const QString key = PlazaMessageCard::plazaKey(m_page, *m_actions, row);
        // Taking the card out of the table means that two rows with the same key cannot claim one
        // widget; the second gets a new card.
        PlazaMessageCard *card = shown.take(key);
        if (card)
            kept.append(card);
        wanted.append({key, card});
    }
    // The cards to spare must all be known before the layout is cleared, which is why the rows are
    // gone through once to match and once more to place.
    site_shell::clearLayout(m_cards, kept);
    PlazaMessageCard::Options options;
    // Showing a card lays it out at its size of the moment: the column's width, when the column
    // was laid out, spares a pass at a width it never has.
    const int columnWidth = m_cards->geometry().width();
    for (qsizetype i = paging.first - 1; i >= 0 && i < paging.last; ++i) {
        // The list of wanted cards starts at 0 for the first row of the page: with a first number
        // of 21, i = 20 reads entry 0 and i = 25 reads entry 5.
        const QString &key = wanted[i - (paging.first - 1)].first;
        PlazaMessageCard *card = wanted[i - (paging.first - 1)].second;
        if (card) {
            // Kept and new cards are recorded alike and in display order, so the next refresh can
            // match them again.
            m_shownCards.append({key, card});
            card->addAnchors();
            m_cards->addWidget(card);
            continue;
        }
        card = new PlazaMessageCard(m_page, *m_actions, index.thread(rows[i]), options);
        m_shownCards.append({key, card});
        connect(card, &PlazaMessageCard::replyRequested, this, [this](const core::Json &row) {
            openReply(site_shell::textOf(row, "id"), core::userDisplayName(row, QStringLiteral("author")));
        });
        m_cards->addWidget(card);
        // A column not yet shown shows its cards with it. A shown one shows them now, not on the
        // next turn: a layout pass without them would shorten it and move the reader's scroll
        // position.
        if (m_messages->isVisible()) {
            // A width of 0 means the column has not been laid out yet, and the card then keeps the
            // size it has.
            if (columnWidth > 0)
                card->resize(columnWidth, card->height());
            card->show();
        }
    }
    // While the page is loading an empty list says nothing yet, so the notice waits until loading
    // has ended.
    if (rows.isEmpty() && !fields.loading) {
        auto *box = new QWidget;
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 24);
        column->addWidget(siteEmptyText(core::siteTr(this, QStringLiteral("plaza.noMatches")), box));
        QPushButton *all = site_shell::siteButton(core::siteTr(this, QStringLiteral("plaza.showAll")),
                                                  site_shell::SiteButtonKind::Text, QStringLiteral("plaza-show-all"), box, false);
        connect(all, &QPushButton::clicked, this, [this] { m_actions->selectTopic(QString()); });
        column->addWidget(all, 0, Qt::AlignHCenter);
        auto *card = new core::SiteCard(box, 22);
        card->setObjectName(QStringLiteral("plaza-empty"));
        m_cards->addWidget(card);
    }
    m_pager->setPages(paging.pages);
    // Called on each refresh at little cost: the sidebar keeps its widgets when nothing it shows
    // has changed.
    m_sidebar->refresh();
}

void PlazaView::openReply(const QString &id, const QString &name)
{
    // The editor's save step can run after the view is gone, so it holds a guarded pointer instead
    // of the view itself. If the view has been destroyed, saving answers false through notSaved()
    // and no reply is sent; the id is copied into the step for the same reason.
    const QPointer<PlazaView> self(this);
    SiteTextSave save = [self, id](QString text) -> QCoro::Task<bool> {
        return self ? self->m_actions->sendReply(id, std::move(text)) : notSaved();
    };
    core::runDetached(editText(m_page, this, QStringLiteral("reply:") + id, QStringLiteral("回复 ") + name, QString(),
                               std::move(save)),
                      droppedFailure("text editor"));
}

} // namespace community

#include "moc_plaza_view.cpp"
