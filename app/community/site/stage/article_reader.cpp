/*
 * Shows a full article with its actions, body, comment composer and comment threads, all read from
 * SitePageState. The article comes from pageData, the like, bookmark and comment data from
 * sideData. refresh brings everything in line with that state: the top and the comments are
 * rebuilt each time, while the body is replaced only when its content key changes and the composer
 * is kept. Taps on like and bookmark write to the site and then reload the page state, rather than
 * changing the widgets directly.
 */
#include "community/site/stage/article_reader.h"

#include "community/site/plaza/plaza_actions.h"
#include "community/site/plaza/plaza_message_card.h"
#include "community/site/plaza/post_composer.h"
#include "community/site/site_page_common.h"
#include "community/site/site_page_dialogs.h"
#include "community/site/site_page_route.h"
#include "community/site/site_page_state.h"
#include "community/site/site_page_views.h"
#include "community/site/stage/article_card.h"
#include "core/account.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_card.h"
#include "core/appearance/site_palette.h"
#include "core/async.h"
#include "core/session.h"
#include "core/site/site_client.h"
#include "core/uri_components.h"
#include "site_shell/clear_layout.h"
#include "site_shell/frame/article_body.h"
#include "site_shell/frame/native_site_image.h"
#include "site_shell/message_threads.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_json.h"
#include "site_shell/site_labels.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace community {

namespace {

using site_shell::SiteLabel;

// The result is a reference taken from the page's own data, not a copy. Use it at once and do not
// hold it across a load, which may replace that data.
const core::Json &articleOf(const SitePageState &page)
{
    return core::jsonMember(page.fields().pageData, "data");
}

// Takes pointers because an initializer_list cannot hold references. The first value that is not
// null wins, so a count of 0 is kept, and "0" appears only when all are null.
QString firstCount(std::initializer_list<const core::Json *> values)
{
    for (const core::Json *value : values) {
        if (!value->is_null())
            return core::jsonScalarText(*value);
    }
    return QStringLiteral("0");
}

} // namespace

// Builds the fixed frame once: the back button, the article card, the heading of the comments and
// the composer. Only the contents of m_top, m_bodySlot and m_comments change later.
ArticleReader::ArticleReader(SitePageState &page, QWidget *parent)
    : QWidget(parent), m_page(page), m_actions(std::make_unique<PlazaActions>(page))
{
    setObjectName(QStringLiteral("article-reader"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    QPushButton *back = site_shell::siteIconButton(QStringLiteral("返回主舞台"), QStringLiteral("arrowLeft"),
                                                   site_shell::SiteButtonKind::Text, QStringLiteral("article-back"), this);
    // The return path is asked for at the tap, so it fits the article shown then, not the one at
    // construction.
    connect(back, &QPushButton::clicked, this, [this] { m_page.go(m_page.articleReturnPath()); });
    column->addWidget(back, 0, Qt::AlignLeft);

    auto *inner = new QWidget;
    auto *innerColumn = new QVBoxLayout(inner);
    innerColumn->setContentsMargins(0, 0, 0, 0);
    innerColumn->setSpacing(14);
    // The top has a layout of its own, so it can be cleared on every refresh without touching the
    // body below it.
    m_top = new QVBoxLayout;
    m_top->setContentsMargins(0, 0, 0, 0);
    m_top->setSpacing(14);
    innerColumn->addLayout(m_top);
    m_bodySlot = new QVBoxLayout;
    m_bodySlot->setContentsMargins(0, 0, 0, 0);
    innerColumn->addLayout(m_bodySlot);
    auto *card = new core::SiteCard(inner, 28);
    card->setObjectName(QStringLiteral("article-card"));
    column->addWidget(card);

    column->addWidget(new SitePageHeading(QStringLiteral("评论"), QStringLiteral("写下阅读后的想法")));
    m_composer = new PostComposer(page, *m_actions);
    column->addWidget(m_composer);
    m_comments = new QVBoxLayout;
    m_comments->setContentsMargins(0, 0, 0, 0);
    m_comments->setSpacing(12);
    column->addLayout(m_comments);
}

// Defined here because destroying m_actions needs the complete PlazaActions type, which this file
// includes.
ArticleReader::~ArticleReader() = default;

// Brings the view in line with the page state. The comments come last, since buildComments ends by
// revealing a pending anchor and the rest of the article should be in place by then.
void ArticleReader::refresh()
{
    buildTop();
    updateBody();
    m_composer->refresh();
    buildComments();
}

// Builds everything above the body anew: category, title, author line, summary, actions, cover and
// divider. Optional parts are left out when their text is empty, so no blank rows appear.
void ArticleReader::buildTop()
{
    site_shell::clearLayout(m_top);
    const core::Json &article = articleOf(m_page);
    const core::Json &side = m_page.fields().sideData;
    const QString category = site_shell::textOf(article, "category");
    if (!category.isEmpty())
        m_top->addWidget(site_shell::givenLabel(category, SiteLabel::Tone::Accent, 13, QFont::DemiBold));
    m_top->addWidget(new SitePageHeading(site_shell::textOf(article, "title"), QString()));

    auto *meta = new QHBoxLayout;
    meta->setSpacing(12);
    const QString username = site_shell::textOf(article, "author_username", QStringLiteral("admin"));
    QPushButton *author = site_shell::siteButton(core::userDisplayName(article, QStringLiteral("author"), QStringLiteral("admin")),
                                                 site_shell::SiteButtonKind::Text, QStringLiteral("article-author"), this, false);
    connect(author, &QPushButton::clicked, this,
            [this, username] { m_page.go(QStringLiteral("/users/") + core::uriComponent(username)); });
    meta->addWidget(author);
    meta->addWidget(site_shell::givenLabel(site_shell::dateText(articleDate(article)), SiteLabel::Tone::Muted, 13));
    // Here "views" is preferred and "view_count" is the second choice. With neither present the
    // label reads 0.
    auto *views = site_shell::givenLabel(firstCount({&core::jsonMember(article, "views"), &core::jsonMember(article, "view_count")})
                                 + u' ' + core::siteTranslate(this, "阅读"), SiteLabel::Tone::Muted, 13);
    views->setObjectName(QStringLiteral("article-views"));
    meta->addWidget(views);
    const QString readTime = site_shell::textOf(article, "read_time");
    if (!readTime.isEmpty()) {
        auto *minutes = site_shell::givenLabel(readTime + u' ' + core::siteTranslate(this, "分钟"), SiteLabel::Tone::Muted, 13);
        minutes->setObjectName(QStringLiteral("article-read-time"));
        meta->addWidget(minutes);
    }
    meta->addStretch(1);
    m_top->addLayout(meta);

    const QString excerpt = site_shell::textOf(article, "excerpt");
    if (!excerpt.isEmpty()) {
        auto *summary = site_shell::givenLabel(excerpt, SiteLabel::Tone::Ink, 14);
        summary->setObjectName(QStringLiteral("article-summary"));
        // The excerpt is shown literally; with the label's automatic format, text that looks like
        // markup would be rendered.
        summary->setTextFormat(Qt::PlainText);
        auto *box = new QWidget;
        auto *boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(0, 0, 0, 0);
        boxColumn->addWidget(new SiteLabel(QStringLiteral("摘要"), SiteLabel::Tone::Muted, 13, QFont::DemiBold));
        boxColumn->addWidget(summary);
        m_top->addWidget(new core::SiteCard(box, 16));
    }

    const core::Json &like = core::jsonMember(side, "like");
    const core::Json &bookmark = core::jsonMember(side, "bookmark");
    // Only a real true counts. While the side data holds no like state, the article is shown as
    // not liked, and the same goes for the bookmark below.
    const bool liked = core::jsonMember(like, "liked") == true;
    const bool bookmarked = core::jsonMember(bookmark, "bookmarked") == true;
    auto *actions = new QHBoxLayout;
    actions->setSpacing(10);
    // The count from the side data goes first, then the article's own, then 0. A liked article
    // whose side count is 5 reads "已点赞 5" and has the filled heart, even if its "like_count" still
    // says 4.
    QPushButton *likeButton = site_shell::siteIconButton(
        core::siteTranslate(this, liked ? "已点赞" : "点赞") + u' '
            + firstCount({&core::jsonMember(like, "count"), &core::jsonMember(article, "like_count")}),
        liked ? QStringLiteral("heartFilled") : QStringLiteral("heart"), site_shell::SiteButtonKind::Outlined,
        QStringLiteral("article-like"), this, false, false);
    connect(likeButton, &QPushButton::clicked, this, [this] { core::runDetached(toggleLike(), droppedFailure("like")); });
    QPushButton *bookmarkButton = site_shell::siteIconButton(
        core::siteTranslate(this, bookmarked ? "已收藏" : "收藏") + u' '
            + firstCount({&core::jsonMember(bookmark, "count"), &core::jsonMember(article, "bookmark_count")}),
        QStringLiteral("book"), site_shell::SiteButtonKind::Outlined, QStringLiteral("article-bookmark"), this, false, false);
    connect(bookmarkButton, &QPushButton::clicked, this, [this] { core::runDetached(toggleBookmark(), droppedFailure("bookmark")); });
    QPushButton *copy = site_shell::siteIconButton(QStringLiteral("复制链接"), QStringLiteral("link"),
                                                   site_shell::SiteButtonKind::Text, QStringLiteral("article-copy-link"), this);
    // Read when the button is built, so it takes another refresh to enable the button again after
    // sharing ends.
    copy->setEnabled(!m_page.fields().sharing);
    connect(copy, &QPushButton::clicked, this, [this] {
        // The copied link has the id alone. Slug and "from" are left out, so the reader's own way
        // back to the list is not passed on.
        const QString path = QStringLiteral("/articles/") + core::uriComponent(m_page.articleId());
        core::runDetached(m_actions->copyLink(path, QStringLiteral("文章链接已复制"), false), droppedFailure("link copy"));
    });
    actions->addWidget(likeButton);
    actions->addWidget(bookmarkButton);
    actions->addWidget(copy);
    actions->addStretch(1);
    m_top->addLayout(actions);

    const QString cover = site_shell::textOf(article, "cover_image");
    if (!cover.isEmpty()) {
        site_shell::NativeSiteImageOptions options;
        options.height = 300;
        auto *image = new site_shell::NativeSiteImage(m_page.siteUrl(), cover, options);
        image->setObjectName(QStringLiteral("article-cover"));
        // The fixed height reserves the space before the picture has arrived, so the text below
        // does not jump.
        image->setFixedHeight(300);
        m_top->addWidget(image);
    }
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(core::SitePalette::of(this).line().name()));
    m_top->addWidget(divider);
}

// Creates the body, or leaves the present one alone when its key is unchanged. A like or a new
// comment also ends in a refresh, and rebuilding the body then would render the whole article
// again for nothing.
void ArticleReader::updateBody()
{
    const core::Json &article = articleOf(m_page);
    core::ArticleBodyConfig config;
    config.source = site_shell::textOf(article, "content");
    config.format = site_shell::textOf(article, "content_format", QStringLiteral("html"));
    config.siteUrl = m_page.siteUrl();
    config.anchor = m_page.location().fragment;
    // Joins what identifies the content: article id, format, site address and source. Editing the
    // text changes the key and so does opening another article with the same text. Anything new
    // that should force another body has to be added here.
    const QString key = m_page.articleId() + u'\n' + config.format + u'\n' + config.siteUrl + u'\n' + config.source;
    if (m_body && key == m_bodyKey)
        return;
    m_bodyKey = key;
    // The guarded pointer covers a body that calls back after the page state is gone; the link is
    // then ignored.
    config.onLink = [page = QPointer<SitePageState>(&m_page)](const QString &link) {
        if (page)
            page->go(link);
    };
    if (const std::optional<QString> cookie = m_page.session().siteClient().cookie(); cookie && !cookie->isEmpty())
        config.headers = QMap<QString, QString>{{QStringLiteral("Cookie"), *cookie}};
    if (m_body) {
        // The old body is hidden at once, so it takes no room beside the new one, and deleted
        // later, so a call still running inside it can finish.
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = new site_shell::ArticleBody(std::move(config));
    m_body->setObjectName(QStringLiteral("article-body"));
    m_bodySlot->addWidget(m_body);
}

// Rebuilds the comment list, one card for each thread that messageThreads makes of the rows in the
// side data.
void ArticleReader::buildComments()
{
    site_shell::clearLayout(m_comments);
    // The keys belong to the cards just removed, so they are dropped before new cards are created.
    m_page.messageKeys.clear();
    PlazaMessageCard::Options options;
    options.plaza = false;
    const core::Json threads = site_shell::messageThreads(site_shell::rowsOf(core::jsonMember(m_page.fields().sideData, "comments")));
    for (const core::Json &thread : threads) {
        auto *card = new PlazaMessageCard(m_page, *m_actions, thread, options);
        connect(card, &PlazaMessageCard::replyRequested, this, [this](const core::Json &row) {
            const QString id = site_shell::textOf(row, "id");
            // The save function runs later, when the editor is confirmed, and the reader may be
            // gone by then. In that case it answers false and sends nothing.
            const QPointer<ArticleReader> self(this);
            SiteTextSave save = [self, id](QString text) -> QCoro::Task<bool> {
                if (!self)
                    co_return false;
                co_return co_await self->m_actions->sendReply(id, std::move(text));
            };
            // The editor's key contains the comment id, such as "reply:42", which keeps replies to
            // different comments apart.
            core::runDetached(editText(m_page, this, QStringLiteral("reply:") + id,
                                       QStringLiteral("回复 ") + core::userDisplayName(row, QStringLiteral("author")), QString(),
                                       std::move(save)),
                              droppedFailure("text editor"));
        });
        m_comments->addWidget(card);
        // A layout shows a widget added to a visible parent only through a queued call. Showing it
        // here makes the card visible before the anchor is revealed below.
        card->show();
    }
    // Must follow the loop, because the anchor may name one of the cards just added.
    m_page.revealPendingAnchor();
}

QCoro::Task<void> ArticleReader::toggleLike()
{
    // The state is read at the tap and not taken from the button's label, so it matches the side
    // data as it is now.
    const bool liked = core::jsonMember(core::jsonMember(m_page.fields().sideData, "like"), "liked") == true;
    co_await toggle(QStringLiteral("/api/user/article-likes/") + idSegment(m_page.articleId()), liked);
}

QCoro::Task<void> ArticleReader::toggleBookmark()
{
    const bool bookmarked = core::jsonMember(core::jsonMember(m_page.fields().sideData, "bookmark"), "bookmarked") == true;
    co_await toggle(QStringLiteral("/api/user/bookmarks/") + idSegment(m_page.articleId()), bookmarked);
}

// Removes the mark with DELETE when it is set and adds it with POST when it is not: liked true
// sends DELETE to the article's like path. The path is taken by value so that it stays alive while
// the coroutine is suspended.
QCoro::Task<void> ArticleReader::toggle(QString path, bool on)
{
    // After the write only this guarded pointer is used, never the reader's members, since the
    // reader may have been destroyed during the wait.
    const QPointer<SitePageState> page(&m_page);
    const QString method = on ? QStringLiteral("DELETE") : QStringLiteral("POST");
    const std::optional<core::Json> reply = co_await m_page.write(method, path);
    // Without a reply nothing is reloaded and the shown state stays. With one, the new state and
    // count come from the reload, provided the page still exists and is mounted.
    if (reply && page && page->mounted())
        co_await page->load();
}

} // namespace community

#include "moc_article_reader.cpp"
