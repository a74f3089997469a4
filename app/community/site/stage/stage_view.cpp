/*
 * Shows the article list from what SitePageState holds and hands the visitor's choices back to it.
 * The constructor builds the lasting frame once, and refresh() fills it: texts first, then the
 * filters, then the cards, whose number feeds the count line and the tail. Clicks on pills, chips
 * and buttons only call into the page state; the view shows the outcome when refresh() runs again.
 */
#include "community/site/stage/stage_view.h"

#include "community/site/site_page_common.h"
#include "community/site/site_page_route.h"
#include "community/site/site_page_state.h"
#include "community/site/site_page_views.h"
#include "community/site/site_pager.h"
#include "community/site/stage/article_card.h"
#include "core/appearance/locale_controller.h"
#include "core/async.h"
#include "site_shell/clear_layout.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_json.h"
#include "site_shell/site_labels.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

#include <algorithm>

namespace community {

namespace {

using site_shell::SiteLabel;

// One entry of the order switch: label is the text handed to the translator, value is what the
// page's sort field is compared with and set to.
struct Order
{
    const char *label;
    const char *value;
};
// buildFilters() uses the first label to notice a change of language, so the array must keep at
// least one entry. The values are read as Latin-1 and also end up in object names.
constexpr Order kOrders[] = {{"编辑精选", "featured"}, {"每日推荐", "daily"}, {"最新发布", "latest"}};

} // namespace

// Lays out the frame with empty texts; the words and the rows come with the first refresh(). The
// order of the addWidget() calls is the order on screen.
StageView::StageView(SitePageState &page, QWidget *parent) : QWidget(parent), m_page(page)
{
    setObjectName(QStringLiteral("stage-view"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // Made before the heading, which takes the button in its constructor.
    m_write = site_shell::siteIconButton(QString(), QStringLiteral("send"), site_shell::SiteButtonKind::Outlined,
                                         QStringLiteral("stage-write"), this, false, false);
    connect(m_write, &QPushButton::clicked, this, [this] { m_page.go(QStringLiteral("/editor")); });
    m_heading = new SitePageHeading(QString(), QString(), QStringLiteral("THE JOURNAL"), m_write);
    column->addWidget(m_heading);
    m_search = siteSearchBox(page, QString());
    column->addWidget(m_search);

    m_filters = new QWidget;
    // The direction is only a starting value: placeFilters() sets it from the width on each resize
    // and after each rebuild.
    m_filterLayout = new QBoxLayout(QBoxLayout::LeftToRight, m_filters);
    m_filterLayout->setContentsMargins(0, 0, 0, 0);
    m_filterLayout->setSpacing(12);
    column->addWidget(m_filters);

    m_count = site_shell::givenLabel(QString(), SiteLabel::Tone::Muted, 13);
    m_count->setObjectName(QStringLiteral("stage-count"));
    column->addWidget(m_count);

    // The cards have a layout of their own, so updateCards() can append at its end and new cards
    // still land above the tail and the pager.
    m_cardColumn = new QVBoxLayout;
    m_cardColumn->setContentsMargins(0, 0, 0, 0);
    m_cardColumn->setSpacing(0);
    column->addLayout(m_cardColumn);

    // Holds what refresh() clears and makes again on each call: the empty text, the "see all"
    // button, the read line and "more".
    m_tail = new QWidget;
    m_tailLayout = new QVBoxLayout(m_tail);
    m_tailLayout->setContentsMargins(0, 0, 0, 0);
    m_tailLayout->setSpacing(12);
    column->addWidget(m_tail);
    m_pager = new SitePager(page, this);
    column->addWidget(m_pager);
}

// The heading and the search field live as long as the view: their texts follow the language here.
void StageView::retranslate()
{
    m_heading->setTexts(core::siteMessage(m_page.language(), QStringLiteral("stage.heading")),
                        core::siteMessage(m_page.language(), QStringLiteral("stage.intro")),
                        QStringLiteral("THE JOURNAL"));
    m_write->setText(core::siteMessage(m_page.language(), QStringLiteral("stage.write")));
    m_search->setPlaceholderText(core::siteMessage(m_page.language(), QStringLiteral("stage.search")));
}

void StageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeFilters();
}

// Only the direction of the layout changes, so the pills and chips keep their widgets. A width of
// 850 gives one row, 849 puts the order switch underneath.
void StageView::placeFilters()
{
    m_oneRow = width() >= kFilterRowWidth;
    m_filterLayout->setDirection(m_oneRow ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

// Builds the category pills and the order chips. Which one is chosen is passed to a pill's
// constructor, so a new choice is shown by building the row again.
void StageView::buildFilters()
{
    const SitePageFields &fields = m_page.fields();
    // The empty name comes first and means no category: its pill reads "全部" and sets an empty
    // filter.
    QStringList categories{QString()};
    for (const core::Json &row : site_shell::rowsOf(core::jsonMember(fields.sideData, "categories")))
        categories.append(site_shell::textOf(row, "name"));
    // An append leaves the filters as they were: building them again would cost every "more".
    const QStringList shown = categories + QStringList{fields.category, fields.sort, core::siteTranslate(this, kOrders[0].label)};
    // The list serves as a key: the names, then the chosen category, the sort and one translated
    // label that stands for the language. Categories A and B with A chosen and the order "latest"
    // give "", A, B, A, latest and the label; a change in one of them leads to a rebuild.
    if (shown == m_shownFilters)
        return;
    m_shownFilters = shown;
    site_shell::clearLayout(m_filterLayout);
    auto *pills = new QWidget;
    auto *pillRow = new QHBoxLayout(pills);
    pillRow->setContentsMargins(0, 0, 0, 0);
    pillRow->setSpacing(8);
    for (const QString &category : categories) {
        // The click reads the sort from the page at that moment, not from when the pill was built,
        // so it changes the category alone. The order chips do the reverse.
        auto *pill = new SitePill(category.isEmpty() ? QStringLiteral("全部") : category, category == fields.category,
                                  [this, category] { m_page.setStageFilters(category, m_page.fields().sort); });
        pill->setObjectName(QStringLiteral("stage-category-") + category);
        pillRow->addWidget(pill);
    }
    pillRow->addStretch(1);
    auto *scroller = new QScrollArea;
    scroller->setObjectName(QStringLiteral("stage-categories"));
    // The scroll area takes ownership of pills here. The row is filled beforehand so that the size
    // hint read below covers the pills.
    scroller->setWidget(pills);
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The height is fixed at the row's own plus 14 pixels, so a row 32 high gets 46. A horizontal
    // scroll bar takes its room out of this height, and with the vertical one off, anything taller
    // would be cut.
    scroller->setFixedHeight(pills->sizeHint().height() + 14);
    // Stretch 1 here against 0 for the orders gives the pills the spare width when both share a
    // row.
    m_filterLayout->addWidget(scroller, 1);

    auto *orders = new QWidget;
    auto *orderRow = new QHBoxLayout(orders);
    orderRow->setContentsMargins(0, 0, 0, 0);
    orderRow->setSpacing(6);
    for (const Order &order : kOrders) {
        const QString value = QString::fromLatin1(order.value);
        auto *chip = new SitePill(core::siteTranslate(this, order.label), value == fields.sort,
                                  [this, value] { m_page.setStageFilters(m_page.fields().category, value); });
        chip->setObjectName(QStringLiteral("stage-sort-") + value);
        orderRow->addWidget(chip);
    }
    m_filterLayout->addWidget(orders, 0, Qt::AlignLeft);
    placeFilters();
}

// Matches the cards to the rows by id and position. Cards 1, 2, 3 against rows 1, 2, 3, 4 are
// updated and one is added; against rows 2, 3 all three go and two new ones are built.
void StageView::updateCards()
{
    const core::Json rows = site_shell::rowsOf(core::jsonMember(m_page.fields().pageData, "data"));
    // An append keeps the shown rows in their places: update those, add the rest.
    bool extends = !m_cards.isEmpty() && size_t(m_cards.size()) <= rows.size();
    // The size test above keeps rows[i] in range, and the loop ends at the first id that differs.
    // A reload with the same ids in the same order passes too and only updates the cards.
    for (qsizetype i = 0; extends && i < m_cards.size(); ++i)
        extends = site_shell::textOf(m_cards[i]->row(), "id") == site_shell::textOf(rows[size_t(i)], "id");
    if (!extends) {
        for (ArticleCard *card : std::as_const(m_cards)) {
            // deleteLater() leaves the card alive until control returns to the event loop; hidden,
            // it neither shows nor takes room beside the new cards meanwhile.
            card->hide();
            card->deleteLater();
        }
        m_cards.clear();
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        if (qsizetype(i) < m_cards.size()) {
            m_cards[qsizetype(i)]->setRow(rows[i]);
            continue;
        }
        auto *card = new ArticleCard(m_page, rows[i]);
        // A card's index must stay equal to its row's index, because the id comparison and
        // setRow() both rely on it.
        m_cards.append(card);
        m_cardColumn->addWidget(card);
    }
}

// Can run after any change of the page state: lasting widgets get new texts, filters and cards are
// reused where they still fit, and the tail is made anew.
void StageView::refresh()
{
    const SitePageFields &fields = m_page.fields();
    retranslate();
    buildFilters();
    updateCards();
    const core::Json &pagination = core::jsonMember(fields.pageData, "pagination");
    // Counts the cards, so it has to come after updateCards().
    const qsizetype shown = m_cards.size();
    const core::Json &totalValue = core::jsonMember(pagination, "total");
    // Without a total from the site, the number of cards shown stands in for it.
    const QString total = totalValue.is_null() ? QString::number(shown) : core::jsonScalarText(totalValue);
    // No usable page count means one page. The clamp turns 0 into 1 and 250000 into 99999, which
    // also keeps the cast to int in range.
    const int pages = int(std::clamp<qint64>(integerOf(core::jsonMember(pagination, "totalPages")).value_or(1), 1, 99999));

    m_count->setText((fields.category.isEmpty() ? core::siteMessage(m_page.language(), QStringLiteral("stage.allStories"))
                                                : fields.category)
                     + QStringLiteral("  ·  ") + total + u' '
                     + core::siteMessage(m_page.language(), QStringLiteral("stage.storyCount")));

    site_shell::clearLayout(m_tailLayout);
    // An empty list stays silent during a load, since rows may still arrive.
    if (shown == 0 && !fields.loading) {
        m_tailLayout->addWidget(siteEmptyText(core::siteMessage(m_page.language(), QStringLiteral("stage.noStories"))));
    }
    // Needs a category or a search text, as without either there is nothing to widen. Unlike the
    // empty text, it is offered during a load too.
    if (shown == 0 && (!fields.category.isEmpty() || !m_page.searchText().isEmpty())) {
        QPushButton *all = site_shell::siteButton(
            core::siteMessage(m_page.language(), QStringLiteral("stage.seeAll")),
            site_shell::SiteButtonKind::Outlined, QStringLiteral("stage-see-all"), this, false);
        // Clears the category and keeps the order. The pills and chips leave the third argument at
        // its default.
        connect(all, &QPushButton::clicked, this, [this] { m_page.setStageFilters(QString(), m_page.fields().sort, true); });
        m_tailLayout->addWidget(all, 0, Qt::AlignHCenter);
    }
    if (shown > 0) {
        // With 20 cards and a total of 134 the line ends in "20 / 134".
        auto *read = site_shell::givenLabel(core::siteMessage(m_page.language(), QStringLiteral("stage.readHere"))
                                    + QStringLiteral(" · ") + QString::number(shown) + QStringLiteral(" / ") + total, SiteLabel::Tone::Muted, 13);
        read->setObjectName(QStringLiteral("stage-read-line"));
        read->setAlignment(Qt::AlignHCenter);
        m_tailLayout->addWidget(read);
    }
    // Page 2 of 3 offers "more", page 3 of 3 does not.
    if (fields.page < pages) {
        QPushButton *more = site_shell::siteIconButton(
            core::siteMessage(m_page.language(), QStringLiteral("stage.more")),
            QStringLiteral("arrowDown"), site_shell::SiteButtonKind::Outlined, QStringLiteral("stage-more"), this, false, false);
        // The state is fixed when the button is built, so it takes another refresh() after the
        // load to offer an enabled one.
        more->setEnabled(!fields.loading);
        connect(more, &QPushButton::clicked, this, [this] { core::runDetached(m_page.load(true), droppedFailure("page load")); });
        m_tailLayout->addWidget(more, 0, Qt::AlignHCenter);
    }
    m_pager->setPages(pages);
}

} // namespace community

#include "moc_stage_view.cpp"
