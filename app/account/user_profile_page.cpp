/*
 * Shows one user's public profile as a column of cards drawn from a UserProfilePageState. The
 * state holds the data; its changed signal leads to refresh(), which empties the column and builds
 * notices, header, counters and articles anew, so no widget in the column may be kept between
 * draws. Buttons lead either back into the state (category, follow, reload) or out through
 * onNavigate. Resizing redraws only when the width crosses a layout threshold. Work that waits on
 * the state holds QPointers, since the page or the state can go in the meantime.
 */
#include "account/user_profile_page.h"

#include "account/account_logging.h"
#include "account/user_center_widgets.h"
#include "account/user_profile_state.h"
#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_card.h"
#include "core/appearance/site_palette.h"
#include "core/appearance/site_text_scale.h"
#include "core/async.h"
#include "core/failures.h"
#include "core/session.h"
#include "site_shell/clear_layout.h"
#include "site_shell/frame/native_site_feedback.h"
#include "site_shell/frame/native_site_image.h"
#include "site_shell/frame/native_site_section.h"
#include "site_shell/native_site_shell.h"
#include "site_shell/native_user_level_badge.h"
#include "site_shell/site_avatar.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_json.h"
#include "site_shell/site_label.h"
#include "site_shell/site_labels.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace account {

struct UserProfileArticle
{
    core::Json row;
};

namespace {


// Passes "0" as the fallback text, so a tile or line has a number to show when the site sent no
// such count.
QString counter(const core::Json &stats, std::string_view key)
{
    return site_shell::textOf(stats, key, QStringLiteral("0"));
}

// A card that opens its article wherever it is clicked.
class ArticleCard : public core::SiteCard
{
public:
    // open is called without a null test on a click, so it must hold a callable.
    ArticleCard(QWidget *child, std::function<void()> open) : core::SiteCard(child, 18), m_open(std::move(open))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Qt sends the release to the widget that was pressed, even when the pointer has left it.
        // The rect test therefore lets a user call off a click by dragging away from the card
        // before letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_open();
    }

private:
    std::function<void()> m_open;
};

} // namespace

// The order matters: title() reads m_state, so the state comes before the shell's configuration,
// and m_body must exist before the shell is filled with it.
UserProfilePage::UserProfilePage(core::AppContext &context, core::Session &controller, QString route,
                                 std::function<void(const QString &)> onNavigate, QWidget *parent)
    : QWidget(parent), m_context(context), m_controller(controller), m_onNavigate(std::move(onNavigate))
{
    setObjectName(QStringLiteral("user-profile-page"));
    m_state = new UserProfilePageState(m_controller, std::move(route), this);
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("user-profile-body"));
    m_column = new QVBoxLayout(m_body);
    m_column->setContentsMargins(0, 8, 0, 0);
    m_column->setSpacing(18);
    site_shell::NativeSiteShellConfig frame;
    frame.title = title();
    frame.onNavigate = m_onNavigate;
    // Holds the state weakly, so a refresh asked for after the state is gone finishes without
    // doing anything.
    frame.onRefresh = [state = QPointer<UserProfilePageState>(m_state)]() -> QCoro::Task<void> {
        if (state)
            co_await state->load();
    };
    frame.maxWidth = 1280;
    m_shell = site_shell::NativeSiteShell::fill(this, m_context, frame, m_body);
    // Connected before start(), so a change reported while starting is not missed. The refresh()
    // below then draws the first picture even if start() reports nothing; drawing twice does no
    // harm, because each draw begins from an empty column.
    connect(m_state, &UserProfilePageState::changed, this, &UserProfilePage::refresh);
    m_state->start();
    refresh();
}

UserProfilePage::~UserProfilePage()
{
    // The state is a child object and is destroyed only in the base class destructor, when the
    // members of this class are already gone. Cutting the connection here keeps a late changed
    // signal from running refresh() on them.
    disconnect(m_state, nullptr, this, nullptr);
}

void UserProfilePage::setRoute(const QString &route)
{
    // The page keeps no copy of the route; the state is its one holder, and what is drawn follows
    // from the state.
    m_state->setRoute(route);
}

QString UserProfilePage::title() const
{
    // Needs m_state, so it can be called only once the constructor has made it.
    return m_state->displayName() + QStringLiteral(" 的公开主页");
}

void UserProfilePage::navigate(const QString &path) const
{
    // A page given no callback stays usable; its links then do nothing.
    if (m_onNavigate)
        m_onNavigate(path);
}

void UserProfilePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Packs three yes-or-no layout questions into one number: 1 for the large avatar, 2 for the
    // archive card, 4 for four counters in a row. At text scale 1, a page 1200 wide with a body of
    // 900 gives 1 + 2 + 4 = 7; a page of 650 with a body of 600 gives 1. Comparing the sums spares
    // a full rebuild for each pixel of a window drag.
    const double scale = core::siteTextScale(this);
    const int widthClass = (width() >= 600 ? 1 : 0) + (width() >= 1100 * scale ? 2 : 0)
                           + (m_body->width() >= 700 ? 4 : 0);
    if (widthClass != m_shownWidthClass)
        refresh();
}

void UserProfilePage::refresh()
{
    const double scale = core::siteTextScale(this);
    // Must stay the same sum as in resizeEvent(): if the two differed, a resize would redraw
    // needlessly or leave an outdated layout. A new width threshold in header() or counters()
    // needs its own bit in both places.
    m_shownWidthClass = (width() >= 600 ? 1 : 0) + (width() >= 1100 * scale ? 2 : 0) + (m_body->width() >= 700 ? 4 : 0);
    // Everything below is added afresh, the closing stretch included, so without this the column
    // would grow with each change.
    site_shell::clearLayout(m_column);
    const UserProfilePageState &state = *m_state;
    // Shared by the notice and the error. The load runs detached because a click handler cannot
    // await it; a failure that escapes it goes to the account log.
    const auto retry = [state = QPointer<UserProfilePageState>(m_state)] {
        if (state)
            core::runDetached(state->load(), core::logDroppedFailure(lcAccount(), "load failed"));
    };
    if (!state.notice().isEmpty()) {
        auto *notice = site_shell::nativeSiteFeedback(state.notice(), false, retry);
        notice->setObjectName(QStringLiteral("profile-notice"));
        m_column->addWidget(notice);
    }
    if (!state.error().isEmpty()) {
        auto *error = site_shell::nativeSiteFeedback(state.error(), true, retry);
        error->setObjectName(QStringLiteral("profile-error"));
        m_column->addWidget(error);
    }
    // Only the first load shows the bar. While a profile that is already there reloads, its cards
    // stay on screen instead.
    if (state.loading() && state.profile().empty()) {
        auto *busy = new QProgressBar;
        busy->setObjectName(QStringLiteral("profile-loading"));
        // An empty range makes the bar run without a percentage, as the length of the load is not
        // known.
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedSize(160, 4);
        m_column->addWidget(busy, 0, Qt::AlignHCenter);
    }
    // Independent of the error above: when a reload fails but the state still has a profile, both
    // the message and the old content are shown.
    if (!state.profile().empty()) {
        m_column->addWidget(header());
        m_column->addWidget(counters());
        m_column->addWidget(articleSection());
        const core::Json articles = state.articles();
        // The first article counts as the latest. Nothing is sorted here, so this relies on the
        // order the state gives.
        if (!articles.empty()) {
            auto *latest = new QWidget;
            auto *row = new QHBoxLayout(latest);
            row->setContentsMargins(0, 0, 0, 0);
            QPushButton *open = site_shell::siteButton(QStringLiteral("查看最新文章"), site_shell::SiteButtonKind::Filled, QStringLiteral("profile-latest"));
            // The path is worked out now and stored in the handler, because articles is a local
            // that is gone when the click comes.
            connect(open, &QPushButton::clicked, this,
                    [this, path = UserProfilePageState::articlePath(articles[0])] { navigate(path); });
            row->addWidget(open);
            row->addStretch(1);
            auto *section = new site_shell::NativeSiteSection(QStringLiteral("最新文章"),
                                                              site_shell::textOf(articles[0], "title"), latest);
            section->setObjectName(QStringLiteral("profile-latest-section"));
            m_column->addWidget(section);
        }
    }
    m_column->addStretch(1);
}

// Lays out the avatar, the texts with chips and buttons, and on wide pages the archive card, side
// by side in one card. Its two width tests are the ones resizeEvent() watches.
QWidget *UserProfilePage::header()
{
    const UserProfilePageState &state = *m_state;
    const core::Json user = state.user();
    auto *body = new QWidget;
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(22);
    auto *avatar = new site_shell::SiteAvatar(width() >= 600 ? 96 : 64);
    avatar->setObjectName(QStringLiteral("profile-avatar"));
    avatar->setSiteUrl(m_controller.settings().siteUrl);
    avatar->setName(state.displayName());
    avatar->setUrl(site_shell::textOf(user, "avatar"));
    row->addWidget(avatar, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(8);
    auto *caption = site_shell::givenLabel(QStringLiteral("USER PROFILE"), site_shell::SiteLabel::Tone::Accent, 11, QFont::DemiBold);
    QFont spaced = caption->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    caption->setFont(spaced);
    texts->addWidget(caption);
    auto *name = site_shell::givenLabel(state.displayName(), site_shell::SiteLabel::Tone::Ink, 32, QFont::DemiBold);
    name->setObjectName(QStringLiteral("profile-name"));
    texts->addWidget(name);
    const QString bio = site_shell::textOf(user, "bio");
    // The last argument is true only for the stock sentence, so the words a user wrote are kept
    // apart from the page's own text. The title and excerpt in the archive card follow the same
    // pattern.
    auto *bioLabel = site_shell::wrappedLabel(bio.isEmpty() ? QStringLiteral("这位创作者还没有写下个人简介。") : bio, site_shell::SiteLabel::Tone::Ink, 15, QFont::Normal, bio.isEmpty());
    bioLabel->setObjectName(QStringLiteral("profile-bio"));
    texts->addWidget(bioLabel);
    texts->addWidget(site_shell::givenLabel(u'@' + state.username(), site_shell::SiteLabel::Tone::Muted, 13));

    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    const QString role = site_shell::textOf(user, "role");
    const core::SitePalette palette = core::SitePalette::of(this);
    // Both administrator roles share one chip; any other role, an empty one included, is shown as
    // a creator.
    const bool admin = role == u"admin" || role == u"super_admin";
    auto *roleChip = new QLabel(core::siteTranslate(this, admin ? QStringLiteral("管理员") : QStringLiteral("创作者")));
    roleChip->setObjectName(QStringLiteral("profile-role"));
    // The colours are written into the style sheet as fixed values, so a palette change shows only
    // after the next refresh().
    roleChip->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 10px; padding: 3px 10px; }")
                                .arg(palette.soft().name(), palette.accent().name()));
    chips->addWidget(roleChip);
    // With no growth row there is no level to show, so the badge is left out rather than drawn
    // with a default.
    if (!state.growthRow().empty()) {
        auto *badge = new site_shell::NativeUserLevelBadge(state.level());
        badge->setObjectName(QStringLiteral("profile-level"));
        badge->setShowName(true);
        chips->addWidget(badge);
    }
    auto *joined = new QLabel(core::siteTr(this, QStringLiteral("nativeProfileJoinedAt"),
                                           {QStringLiteral("加入于 {date}"),
                                            {{QStringLiteral("date"), site_shell::dateText(core::jsonMember(user, "created_at"))}}}));
    joined->setObjectName(QStringLiteral("profile-joined"));
    chips->addWidget(joined);
    chips->addStretch(1);
    texts->addLayout(chips);

    auto *actions = new QHBoxLayout;
    // One's own profile offers editing in the user centre in place of following.
    if (state.isSelf()) {
        QPushButton *edit = site_shell::siteButton(QStringLiteral("编辑个人资料"), site_shell::SiteButtonKind::Filled, QStringLiteral("profile-edit"));
        connect(edit, &QPushButton::clicked, this, [this] { navigate(QStringLiteral("/user-center")); });
        actions->addWidget(edit);
    } else {
        // Busy is tested first, so during an update the button names the update and not the old
        // state. It is disabled for that time too, which keeps a second click from starting
        // another toggle.
        const QString text = state.busy()          ? QStringLiteral("正在更新关注状态")
                             : state.isFollowing() ? QStringLiteral("取消关注")
                                                   : QStringLiteral("关注作者");
        QPushButton *follow = site_shell::siteIconButton(text, QStringLiteral("user"), site_shell::SiteButtonKind::Filled, QStringLiteral("profile-follow"));
        follow->setEnabled(!state.busy());
        connect(follow, &QPushButton::clicked, this, &UserProfilePage::follow);
        actions->addWidget(follow);
    }
    QPushButton *stage = site_shell::siteButton(QStringLiteral("回到主舞台"), site_shell::SiteButtonKind::Outlined, QStringLiteral("profile-stage"));
    connect(stage, &QPushButton::clicked, this, [this] { navigate(QStringLiteral("/stage")); });
    actions->addWidget(stage);
    actions->addStretch(1);
    texts->addLayout(actions);
    row->addLayout(texts, 1);

    // The threshold grows with the text scale because larger text needs more room beside the fixed
    // 270 pixel card: at scale 1.25 the page must be 1375 wide.
    if (width() >= 1100 * core::siteTextScale(this)) {
        const core::Json articles = state.articles();
        // An empty object stands in when there are no articles, so the title and excerpt come out
        // empty and take the stock texts below.
        const core::Json first = articles.empty() ? core::Json::object() : articles[0];
        auto *archiveBody = new QWidget;
        auto *archive = new QVBoxLayout(archiveBody);
        archive->setContentsMargins(0, 0, 0, 0);
        archive->addWidget(site_shell::wrappedLabel(QStringLiteral("创作档案"), site_shell::SiteLabel::Tone::Accent, 12, QFont::DemiBold, true));
        const QString title = site_shell::textOf(first, "title");
        archive->addWidget(site_shell::wrappedLabel(title.isEmpty() ? QStringLiteral("等待新的公开记录") : title, site_shell::SiteLabel::Tone::Ink, 17, QFont::DemiBold, title.isEmpty()));
        const QString excerpt = site_shell::textOf(first, "excerpt");
        archive->addWidget(site_shell::wrappedLabel(excerpt.isEmpty()
                                     ? QStringLiteral("这里会收纳这个用户发布到汐珀空间的公开文章、关注关系和创作痕迹。")
                                     : excerpt, site_shell::SiteLabel::Tone::Muted, 13, QFont::Normal, excerpt.isEmpty()));
        const core::Json stats = state.stats();
        archive->addWidget(site_shell::givenLabel(counter(stats, "totalViews") + QStringLiteral(" 阅读 · ") + counter(stats, "followers")
                                     + QStringLiteral(" 关注者"), site_shell::SiteLabel::Tone::Muted, 12));
        auto *card = new core::SiteCard(archiveBody, 18);
        card->setObjectName(QStringLiteral("profile-archive"));
        card->setFixedWidth(270);
        row->addWidget(card, 0, Qt::AlignTop);
    }
    auto *card = new core::SiteCard(body, 26);
    card->setObjectName(QStringLiteral("profile-header"));
    return card;
}

QWidget *UserProfilePage::counters()
{
    const core::Json stats = m_state->stats();
    auto *tiles = new QWidget;
    tiles->setObjectName(QStringLiteral("profile-counters"));
    auto *grid = new QGridLayout(tiles);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(14);
    // Measured on the body rather than the page, since the body is what the tiles have to fit
    // into.
    const int perRow = m_body->width() >= 700 ? 4 : 2;
    const std::pair<const char *, const char *> entries[] = {
        {"articles", "公开文章"}, {"totalViews", "累计阅读"}, {"followers", "关注者"}, {"following", "正在关注"}};
    int index = 0;
    for (const auto &[key, caption] : entries) {
        auto *body = new QWidget;
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        auto *value = site_shell::givenLabel(counter(stats, key), site_shell::SiteLabel::Tone::Ink, 30, QFont::DemiBold);
        // The JSON key doubles as the end of the object name, as in profile-counter-followers, so
        // renaming a key also changes how its tile is found.
        value->setObjectName(QStringLiteral("profile-counter-") + QString::fromLatin1(key));
        column->addWidget(value);
        column->addWidget(site_shell::givenLabel(QString::fromUtf8(caption), site_shell::SiteLabel::Tone::Muted, 13));
        // Fills the grid row by row: the fourth tile, index 3, lands at row 0, column 3 with four
        // in a row, and at row 1, column 1 with two.
        grid->addWidget(new core::SiteCard(body, 18), index / perRow, index % perRow);
        ++index;
    }
    return tiles;
}

// Offers a chip for each category and below them the cards that pass the chosen one. The chips
// come from the full list, so choosing a category does not remove the others.
QWidget *UserProfilePage::articleSection()
{
    const UserProfilePageState &state = *m_state;
    const core::Json articles = state.articles();
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    if (articles.empty()) {
        auto *none = site_shell::wrappedLabel(QStringLiteral("暂无公开文章。当这位用户发布文章后，会在这里形成公开创作列表。"), site_shell::SiteLabel::Tone::Muted, 14, QFont::Normal, true);
        none->setObjectName(QStringLiteral("profile-no-articles"));
        column->addWidget(none);
    } else {
        auto *chips = new QHBoxLayout;
        QStringList categories;
        for (const core::Json &article : articles) {
            const QString category = site_shell::textOf(article, "category");
            // Categories keep the order in which they first appear: articles in A, B, A give the
            // chips A, B. An article without a category adds no chip and can be seen only under
            // "全部".
            if (!category.isEmpty() && !categories.contains(category))
                categories.append(category);
        }
        // Takes the layout by reference, which holds because the helper is called only within this
        // block; the click handler outlives it and so copies value. The click changes only the
        // state, never the widgets directly.
        const auto chip = [this, &chips](const QString &text, const QString &value, bool selected, bool translate) {
            QPushButton *button = site_shell::siteButton(text, selected ? site_shell::SiteButtonKind::Filled : site_shell::SiteButtonKind::Outlined,
                                               QStringLiteral("profile-category"), nullptr, translate);
            button->setProperty("category", value);
            connect(button, &QPushButton::clicked, this, [this, value] { m_state->setCategory(value); });
            chips->addWidget(button);
        };
        // An empty category means no filter, which is why this chip carries an empty value. Its
        // caption belongs to the page and is translated, while category names come from the site
        // and are not.
        chip(QStringLiteral("全部"), QString(), state.category().isEmpty(), true);
        for (const QString &category : categories)
            chip(category, category, state.category() == category, false);
        chips->addStretch(1);
        column->addLayout(chips);
        const QString siteUrl = m_controller.settings().siteUrl;
        for (const core::Json &article : articles) {
            if (state.category().isEmpty() || site_shell::textOf(article, "category") == state.category())
                column->addWidget(articleCard(siteUrl, UserProfileArticle{article}));
        }
    }
    // The number counts the whole list, not just the cards left by the filter.
    auto *section = new site_shell::NativeSiteSection(
        QStringLiteral("公开文章"), QString::number(articles.size()) + QStringLiteral(" 篇公开创作"), body);
    section->setObjectName(QStringLiteral("profile-articles"));
    return section;
}

QWidget *UserProfilePage::articleCard(const QString &siteUrl, const UserProfileArticle &article)
{
    const core::Json &row = article.row;
    // Copied into both click handlers below, since article is a temporary of articleSection() and
    // does not live until a click.
    const QString path = UserProfilePageState::articlePath(row);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const QString title = site_shell::textOf(row, "title");
    const QString cover = site_shell::textOf(row, "cover_image");
    // Without a cover the card begins with the text line; no space is held for an image.
    if (!cover.isEmpty()) {
        site_shell::NativeSiteImageOptions options;
        options.height = 160;
        options.label = title;
        auto *image = new site_shell::NativeSiteImage(siteUrl, cover, options);
        image->setFixedHeight(160);
        column->addWidget(image);
    }
    // A null publish date falls back to the creation date. With neither category nor view count
    // the line reads "未分类 · date · 0 次阅读".
    const core::Json &published = core::jsonMember(row, "publish_date");
    const QString line = site_shell::textOf(row, "category", QStringLiteral("未分类")) + QStringLiteral(" · ")
                         + site_shell::dateText(published.is_null() ? core::jsonMember(row, "created_at") : published)
                         + QStringLiteral(" · ") + site_shell::textOf(row, "view_count", QStringLiteral("0"))
                         + QStringLiteral(" 次阅读");
    column->addWidget(site_shell::givenLabel(line, site_shell::SiteLabel::Tone::Muted, 12));
    auto *titleLabel = site_shell::givenLabel(title, site_shell::SiteLabel::Tone::Ink, 23, QFont::DemiBold);
    titleLabel->setObjectName(QStringLiteral("profile-article-title"));
    column->addWidget(titleLabel);
    const QString excerpt = site_shell::textOf(row, "excerpt");
    column->addWidget(site_shell::givenLabel(excerpt.isEmpty() ? QStringLiteral("这篇文章还没有摘要。") : excerpt, site_shell::SiteLabel::Tone::Muted, 14));
    QPushButton *read = site_shell::siteButton(QStringLiteral("阅读"), site_shell::SiteButtonKind::Outlined, QStringLiteral("profile-read"));
    // A click completed on the button is consumed there and does not reach the card around it, so
    // the article opens once.
    connect(read, &QPushButton::clicked, this, [this, path] { navigate(path); });
    column->addWidget(read, 0, Qt::AlignLeft);
    auto *card = new ArticleCard(body, [this, path] { navigate(path); });
    card->setObjectName(QStringLiteral("profile-article"));
    return card;
}

// Runs the toggle detached and, when the state answers false, brings up the site login. It does
// not repeat the toggle after the login.
void UserProfilePage::follow()
{
    const QPointer<UserProfilePage> self(this);
    // The page is passed as a parameter and not captured: the lambda object is gone at the end of
    // this statement, while parameters are copied into the coroutine's frame and last through its
    // waits.
    core::runDetached(
        [](QPointer<UserProfilePage> page) -> QCoro::Task<void> {
            const bool handled = co_await page->m_state->toggleFollow();
            // The page may have been closed during the wait, so the pointer is tested again before
            // m_context is used.
            if (handled || !page)
                co_return;
            // The login supplied by the context is preferred; the shell's own is used when none is
            // set.
            if (page->m_context.showSiteLogin)
                co_await page->m_context.showSiteLogin(page);
            else
                site_shell::showSiteLoginFrom(page);
        }(self),
        core::logDroppedFailure(lcAccount(), "follow toggle failed"));
}

} // namespace account

#include "moc_user_profile_page.cpp"
