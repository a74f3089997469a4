/*
 * Shows one page of the user's articles, messages, bookmarks or other content, with search,
 * refresh and paging. All data lives in the shared UserCenterPageState: the controls write a
 * filter or page number to it or start a load, and its changed signal brings control to refresh.
 * That method updates the fixed controls each time but rebuilds the item cards only when a text
 * key made from their inputs differs. itemCard and emptyState build the widgets it inserts.
 */
#include "account/user_center_list_panel.h"

#include "account/account_logging.h"
#include "account/user_center_tab_labels.h"
#include "account/user_center_rules.h"
#include "account/user_center_state.h"
#include "account/user_center_widgets.h"
#include "core/async.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_card.h"
#include "core/appearance/site_palette.h"
#include "core/failures.h"
#include "site_shell/frame/pixel_art_preview.h"
#include "site_shell/clear_layout.h"
#include "site_shell/frame/native_site_feedback.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_json.h"
#include "site_shell/site_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace account {

namespace {

// Takes the icon from the section list so that heading and navigation data agree; a kind without a
// section gets "book".
QString kindIcon(const QString &kind)
{
    for (const UserCenterSection &section : userCenterSections()) {
        if (section.id == kind)
            return section.icon;
    }
    return QStringLiteral("book");
}

} // namespace

// Builds the fixed frame once. m_heading and m_items are left as empty slots in the column for
// refresh to fill, and the state, held by reference, must outlive the panel.
UserCenterListPanel::UserCenterListPanel(UserCenterPageState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("account-list-panel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_heading = new QVBoxLayout;
    column->addLayout(m_heading);

    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("account-content-search"));
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumHeight(36);
    // textEdited fires for typing only, not for setText. The handler below can therefore write the
    // state's filter back into the box without starting a loop.
    connect(m_search, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_state.setEditor(QStringLiteral("filter"), text); });
    connect(&m_state, &UserCenterPageState::editorsChanged, this, [this] {
        const QString text = m_state.editor(QStringLiteral("filter"));
        // Without this test each keystroke would come back as a setText, which moves the cursor to
        // the end and drops the undo history.
        if (m_search->text() != text)
            m_search->setText(text);
    });
    column->addWidget(m_search);

    auto *buttons = new QHBoxLayout;
    m_refresh = site_shell::siteButton(QString(), site_shell::SiteButtonKind::Outlined, QStringLiteral("account-content-refresh"));
    // The tab is read at the click, so this one button serves whichever kind is being shown.
    connect(m_refresh, &QPushButton::clicked, this,
            [this] { core::runDetached(m_state.loadContent(m_state.tab()),
                                       core::logDroppedFailure(lcAccount(), "loadContent failed")); });
    m_write = site_shell::siteButton(QStringLiteral("写文章"), site_shell::SiteButtonKind::Filled, QStringLiteral("account-write-article"));
    connect(m_write, &QPushButton::clicked, this, [this] { m_state.navigate(QStringLiteral("/editor")); });
    m_createPixel = site_shell::siteButton(QStringLiteral("创作像素画"), site_shell::SiteButtonKind::Filled, QStringLiteral("account-create-pixel"));
    connect(m_createPixel, &QPushButton::clicked, this, [this] { m_state.navigate(QStringLiteral("/pixel")); });
    buttons->addWidget(m_refresh);
    buttons->addWidget(m_write);
    buttons->addWidget(m_createPixel);
    buttons->addStretch(1);
    column->addLayout(buttons);

    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("account-content-progress"));
    // An equal minimum and maximum of 0 turns the bar into a moving busy indicator without a
    // percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(4);
    column->addWidget(m_progress);

    m_items = new QVBoxLayout;
    m_items->setSpacing(12);
    column->addLayout(m_items);

    auto *pager = new QHBoxLayout;
    m_previous = site_shell::siteButton(QStringLiteral("上一页"), site_shell::SiteButtonKind::Outlined, QStringLiteral("account-page-previous"));
    m_pager = new QLabel;
    m_pager->setObjectName(QStringLiteral("account-pager"));
    m_pager->setAlignment(Qt::AlignCenter);
    m_next = site_shell::siteButton(QStringLiteral("下一页"), site_shell::SiteButtonKind::Outlined, QStringLiteral("account-page-next"));
    // Both pager buttons step from the shown page that contentPage works out for the current
    // matches, not from the raw number in the state. This is the same calculation refresh uses to
    // enable them: on page 2 of 3 "next" sets 3, after which 3 < 3 is false and the button is
    // disabled.
    connect(m_previous, &QPushButton::clicked, this, [this] {
        m_state.setPage(contentPage(qsizetype(m_state.filtered().size()), m_state.page()).shown - 1);
    });
    connect(m_next, &QPushButton::clicked, this, [this] {
        m_state.setPage(contentPage(qsizetype(m_state.filtered().size()), m_state.page()).shown + 1);
    });
    pager->addWidget(m_previous);
    pager->addWidget(m_pager, 1);
    pager->addWidget(m_next);
    column->addLayout(pager);
    column->addStretch(1);

    // The signal covers later changes only, so the first fill is done by hand.
    connect(&m_state, &UserCenterPageState::changed, this, &UserCenterListPanel::refresh);
    refresh();
}

// Runs on every change of the state, in two stages: cheap updates of the fixed controls, then the
// cards if their key differs.
void UserCenterListPanel::refresh()
{
    const QString kind = m_state.tab();
    // Other tabs have no list. Leaving early keeps the last heading and cards, so returning to the
    // same kind with the same data rebuilds nothing.
    if (!isContentKind(kind))
        return;
    const bool articles = kind == u"articles";
    const bool kindLoading = m_state.kindLoading(kind);
    // The heading depends on the kind, so it is made again only when the kind changes.
    if (kind != m_shownKind) {
        m_shownKind = kind;
        site_shell::clearLayout(m_heading);
        m_heading->addWidget(sectionHeading(userCenterTabLabel(this, kind), kindIcon(kind), QString(), false));
    }
    m_search->setPlaceholderText(articles ? core::siteTr(this, QStringLiteral("ucSearchArticles"))
                                          : core::siteTranslate(this, QStringLiteral("搜索我的内容")));
    m_refresh->setText(articles ? core::siteTr(this, QStringLiteral("userCenter.refreshArticles"))
                                : core::siteTranslate(this, QStringLiteral("刷新")));
    m_refresh->setEnabled(!m_state.busy() && !kindLoading);
    m_write->setVisible(articles);
    m_createPixel->setVisible(kind == u"pixel");
    m_progress->setVisible(kindLoading);

    // One copy of the matches serves the pager, the key and the cards, so that the page window and
    // the items it points to belong together.
    const core::Json matching = m_state.filtered();
    const ContentPage page = contentPage(qsizetype(matching.size()), m_state.page());
    m_pager->setText(page.label());
    m_previous->setEnabled(page.shown > 1);
    m_next->setEnabled(page.shown < page.pages);

    // Cards are made again only when what they show changes.
    const QString shown = kind + u'|' + QString::number(page.shown) + u'|' + core::jsonDumpText(matching) + u'|'
                          + m_state.kindError(kind) + u'|' + (m_state.busy() ? u'b' : u'-') + (kindLoading ? u'l' : u'-')
                          + (m_state.loading() ? u'L' : u'-') + u'|' + m_state.editor(QStringLiteral("filter"));
    // Skips the rebuild when nothing visible changed, which spares the cards from being destroyed
    // and recreated at every signal.
    if (shown == m_shownItems)
        return;
    m_shownItems = shown;
    site_shell::clearLayout(m_items);
    const QString error = m_state.kindError(kind);
    // An error does not replace the list: the banner goes in first and the items still held are
    // shown below it.
    if (!error.isEmpty()) {
        auto *banner = site_shell::nativeSiteFeedback(error, true, [this, kind] {
            // The retry uses the kind captured with the banner, unlike the refresh button, which
            // asks for the current tab.
            core::runDetached(m_state.loadContent(kind), core::logDroppedFailure(lcAccount(), "loadContent failed"));
        });
        banner->setObjectName(QStringLiteral("account-content-error"));
        m_items->addWidget(banner);
    }
    // page.first is an index into all matches, not into the page: with first 10 and count 5 the
    // cards are made from items 10 to 14. An empty list has a count of zero matches to show and
    // adds no card.
    for (qsizetype i = page.first; i < page.first + page.count; ++i)
        m_items->addWidget(itemCard(kind, matching[size_t(i)]));
    // "Nothing here" is claimed only once no load is running and no error stands; otherwise an
    // unfinished or failed load would look like an empty collection.
    if (matching.empty() && !m_state.loading() && !kindLoading && error.isEmpty())
        m_items->addWidget(emptyState(kind));
}

// Builds one of three messages, tested in this order: a search without matches, no articles yet,
// and a general text for the other kinds. The block has no parent until the caller adds it to a
// layout.
QWidget *UserCenterListPanel::emptyState(const QString &kind)
{
    auto *block = new QWidget;
    block->setObjectName(QStringLiteral("account-content-empty"));
    auto *column = new QVBoxLayout(block);
    column->setAlignment(Qt::AlignHCenter);
    const auto text = [](const QString &line, bool strong) {
        auto *label = new site_shell::SiteLabel(line, strong ? site_shell::SiteLabel::Tone::Ink : site_shell::SiteLabel::Tone::Muted,
                                                strong ? 16 : 13, strong ? QFont::DemiBold : QFont::Normal);
        // The lines passed in are already translated, so the label must take them as they are.
        label->setTranslate(false);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        return label;
    };
    // Trimming makes a filter of blanks count as no search, so the user gets the plain empty
    // message instead of an offer to clear it.
    if (!m_state.editor(QStringLiteral("filter")).trimmed().isEmpty()) {
        column->addWidget(text(core::siteTr(this, QStringLiteral("userCenter.noMatches")), true));
        column->addWidget(text(core::siteTr(this, QStringLiteral("userCenter.searchHint")), false));
        QPushButton *clear = site_shell::siteButton(core::siteTr(this, QStringLiteral("userCenter.clearSearch")), site_shell::SiteButtonKind::Text,
                                          QStringLiteral("account-content-clear-search"), nullptr, false);
        connect(clear, &QPushButton::clicked, this, [this] {
            // The state has to be emptied explicitly: QLineEdit::clear() does not emit textEdited,
            // so clearing the box alone would leave the filter in force.
            m_state.setEditor(QStringLiteral("filter"), QString());
            m_search->clear();
            // The page number belonged to the filtered list, so paging starts again from the
            // front.
            m_state.setPage(1);
        });
        column->addWidget(clear, 0, Qt::AlignHCenter);
        return block;
    }
    if (kind == u"articles") {
        column->addWidget(text(core::siteTr(this, QStringLiteral("ucNoArticles")), true));
        column->addWidget(text(core::siteTr(this, QStringLiteral("ucNoArticlesHint")), false));
        QPushButton *post = site_shell::siteButton(QStringLiteral("新建投稿"), site_shell::SiteButtonKind::Filled, QStringLiteral("account-content-new-post"));
        connect(post, &QPushButton::clicked, this, [this] { m_state.navigate(QStringLiteral("/editor")); });
        column->addWidget(post, 0, Qt::AlignHCenter);
        return block;
    }
    column->addWidget(text(core::siteTranslate(this, QStringLiteral("暂无内容")), false));
    return block;
}

// Builds the card for one item from its JSON. The parts vary with the kind: messages show their
// content and are edited in place, pixel art gets a preview, and bookmarks have their own state
// text, date field and removal label. The caller places the returned card in a layout, which gives
// it a parent.
QWidget *UserCenterListPanel::itemCard(const QString &kind, const core::Json &item)
{
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const bool messages = kind == u"messages";
    const bool bookmarks = kind == u"bookmarks";
    QString title;
    if (messages) {
        const core::Json &articleTitle = core::jsonMember(item, "article_title");
        // A message is titled by the article it belongs to; one with a null article title gets the
        // fixed square name instead.
        title = articleTitle.is_null() ? QStringLiteral("汐珀广场") : core::jsonScalarText(articleTitle);
    } else {
        const core::Json &value = core::jsonMember(item, "title");
        title = value.is_null() ? QStringLiteral("未命名") : core::jsonScalarText(value);
    }
    auto *titleLabel = new QLabel(title);
    titleLabel->setObjectName(QStringLiteral("account-item-title"));
    titleLabel->setWordWrap(true);
    QFont font = titleLabel->font();
    font.setPixelSize(15);
    font.setWeight(QFont::DemiBold);
    titleLabel->setFont(font);
    column->addWidget(titleLabel);
    if (messages) {
        auto *content = new QLabel(site_shell::textOf(item, "content"));
        content->setWordWrap(true);
        content->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(content);
    }
    if (kind == u"pixel") {
        auto *preview = new site_shell::PixelArtPreview(item);
        preview->setObjectName(QStringLiteral("account-item-pixel"));
        preview->setFixedHeight(180);
        column->addWidget(preview);
    }
    auto *marks = new QHBoxLayout;
    marks->setSpacing(10);
    const core::SitePalette palette = core::SitePalette::of(this);
    const core::Json &status = core::jsonMember(item, "status");
    // A bookmark shows "bookmarked" whatever its status member says. For the other kinds a null
    // status reads as "published".
    auto *chip = new QLabel(bookmarks ? QStringLiteral("bookmarked")
                                      : status.is_null() ? QStringLiteral("published") : core::jsonScalarText(status));
    chip->setObjectName(QStringLiteral("account-item-state"));
    chip->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 8px; padding: 2px 8px;"
                                       " font-size: 11px; }")
                            .arg(palette.soft().name(), palette.accent().name()));
    marks->addWidget(chip);
    // Collected as a list so that a missing category leaves no stray separator. An article gives
    // up to three parts (category, view count, date), another kind at most two.
    QStringList small;
    const QString category = site_shell::textOf(item, "category");
    if (!category.isEmpty())
        small << category;
    if (kind == u"articles")
        small << core::siteTr(this, QStringLiteral("ucReading")) + u' ' + site_shell::textOf(item, "view_count", QStringLiteral("0"));
    // Bookmarks are dated by when they were saved, other items by when they were created.
    small << site_shell::dateText(core::jsonMember(item, bookmarks ? "bookmarked_at" : "created_at"));
    auto *line = new QLabel(small.join(QStringLiteral("  ·  ")));
    line->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 12px; }").arg(palette.muted().name()));
    marks->addWidget(line, 1);
    column->addLayout(marks);

    auto *actions = new QHBoxLayout;
    QPushButton *view = site_shell::siteButton(QStringLiteral("查看"), site_shell::SiteButtonKind::Outlined, QStringLiteral("account-item-view"));
    // The path is worked out now and captured as a value, so the click needs nothing from item,
    // which refers to data local to refresh.
    connect(view, &QPushButton::clicked, this, [this, path = itemViewPath(kind, item)] { m_state.navigate(path); });
    actions->addWidget(view);
    // Fixed at the moment the card is made. It stays correct because the busy and loading flags
    // are part of the key in refresh, so a change in either builds new cards.
    const bool locked = m_state.busy() || m_state.kindLoading(kind);
    if (messages) {
        QPushButton *edit = site_shell::siteButton(QStringLiteral("编辑"), site_shell::SiteButtonKind::Outlined, QStringLiteral("account-item-edit"));
        edit->setEnabled(!locked);
        connect(edit, &QPushButton::clicked, this,
                [this, item] { core::runDetached(m_state.editMessage(item),
                                                 core::logDroppedFailure(lcAccount(), "editMessage failed")); });
        actions->addWidget(edit);
    } else if (const QString editPath = itemEditPath(kind, item); !editPath.isEmpty()) {
        QPushButton *edit = site_shell::siteButton(QStringLiteral("编辑"), site_shell::SiteButtonKind::Outlined, QStringLiteral("account-item-edit"));
        connect(edit, &QPushButton::clicked, this, [this, editPath] { m_state.navigate(editPath); });
        actions->addWidget(edit);
    }
    QPushButton *remove = site_shell::siteButton(bookmarks ? QStringLiteral("取消收藏") : QStringLiteral("删除"), site_shell::SiteButtonKind::Text,
                                       QStringLiteral("account-item-delete"), nullptr, false);
    remove->setEnabled(!locked);
    // Kind and item are both copied, so the deletion applies to the card that was clicked even if
    // the tab has changed in the meantime. Failures end up in the account log.
    connect(remove, &QPushButton::clicked, this,
            [this, kind, item] { core::runDetached(m_state.deleteItem(kind, item),
                                                   core::logDroppedFailure(lcAccount(), "deleteItem failed")); });
    actions->addWidget(remove);
    actions->addStretch(1);
    column->addLayout(actions);

    auto *card = new core::SiteCard(body, 16);
    card->setObjectName(QStringLiteral("account-item"));
    return card;
}

} // namespace account

#include "moc_user_center_list_panel.cpp"
