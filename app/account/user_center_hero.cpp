/*
 * Draws the header card of the user centre and keeps it in step with the page state. The
 * constructor creates every widget once; after that two independent paths update them. refresh
 * runs on each change of the state and rewrites texts, figures and enabled flags, while arrange
 * runs on resizing and places the same widgets in one of three layouts. Clicks change nothing here
 * directly: they call the shared UserCenterPageState, whose changed signal leads back to refresh.
 */
#include "account/user_center_hero.h"

#include "account/account_logging.h"
#include "account/user_center_rules.h"
#include "account/user_center_state.h"
#include "account/user_center_widgets.h"
#include "core/async.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_card.h"
#include "core/appearance/site_palette.h"
#include "core/appearance/site_text_scale.h"
#include "core/failures.h"
#include "core/uri_components.h"
#include "site_shell/native_user_level_badge.h"
#include "site_shell/site_avatar.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_icon.h"
#include "site_shell/site_json.h"
#include "site_shell/site_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace account {

// The state is held by reference and must outlive this widget. No layout is put on m_body here;
// the first resize event does that through arrange, so the avatar, texts and actions are only
// created as children of m_body.
UserCenterHero::UserCenterHero(UserCenterPageState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("account-hero"));
    m_body = new QWidget;
    m_card = new core::SiteCard(m_body, 24, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_card);

    m_avatarButton = new QPushButton(m_body);
    m_avatarButton->setObjectName(QStringLiteral("account-upload-avatar"));
    m_avatarButton->setFlat(true);
    m_avatarButton->setCursor(Qt::PointingHandCursor);
    m_avatarButton->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    m_avatar = new site_shell::SiteAvatar(76, m_avatarButton);
    // The avatar lies on top of the button and would otherwise take the clicks meant for it. The
    // badge and the level mark below are made transparent to the mouse for the same reason.
    m_avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The round edit mark on the avatar's lower right.
    auto *badge = new QWidget(m_avatarButton);
    badge->setObjectName(QStringLiteral("account-avatar-badge"));
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Makes the plain QWidget paint the background and border given in its style sheet.
    badge->setAttribute(Qt::WA_StyledBackground);
    badge->setFixedSize(22, 22);
    const core::SitePalette palette = core::SitePalette::of(this);
    // The selector names the badge so that the icon inside it does not inherit the border and
    // background. A radius of 11 is half of the 22-pixel side, which makes the square a circle.
    badge->setStyleSheet(QStringLiteral("QWidget#account-avatar-badge { background: %1; border: 1px solid %2; border-radius: 11px; }")
                             .arg(palette.surface().name(), palette.line().name()));
    auto *mark = new site_shell::SiteIcon(QStringLiteral("settings"), 14, badge);
    mark->setColor(palette.primary());
    // Centres the 14-pixel icon in the 22-pixel badge: (22 - 14) / 2 = 4.
    mark->move(4, 4);
    // The upload runs detached, so the click returns at once and a failure goes to the account log
    // through the handler given here.
    connect(m_avatarButton, &QPushButton::clicked, this,
            [this] { core::runDetached(m_state.uploadAvatar(),
                                       core::logDroppedFailure(lcAccount(), "uploadAvatar failed")); });

    m_texts = new QWidget(m_body);
    auto *texts = new QVBoxLayout(m_texts);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(6);
    m_caption = new site_shell::SiteLabel(QStringLiteral("YOUR VIZID"), site_shell::SiteLabel::Tone::Accent, 11,
                                          QFont::DemiBold);
    m_caption->setTranslate(false);
    texts->addWidget(m_caption);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(10);
    m_name = new QLabel;
    m_name->setObjectName(QStringLiteral("account-display-name"));
    m_name->setWordWrap(true);
    nameRow->addWidget(m_name, 0);
    m_levelButton = new QPushButton;
    m_levelButton->setObjectName(QStringLiteral("account-growth-link"));
    m_levelButton->setFlat(true);
    m_levelButton->setCursor(Qt::PointingHandCursor);
    m_levelButton->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    // Level 1 is only a starting value; refresh sets the real level, or hides the button while
    // there is no growth data.
    m_level = new site_shell::NativeUserLevelBadge(1, m_levelButton);
    m_level->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The badge is a bare child and not in a layout, so the button cannot take its size from it
    // and has to be given one.
    m_levelButton->setFixedSize(m_level->sizeHint());
    connect(m_levelButton, &QPushButton::clicked, this, [this] { m_state.navigate(QStringLiteral("/growth")); });
    nameRow->addWidget(m_levelButton, 0, Qt::AlignVCenter);
    // The stretch takes up the spare width and keeps the level badge right beside the name instead
    // of at the far edge.
    nameRow->addStretch(1);
    texts->addLayout(nameRow);
    m_bio = new site_shell::SiteLabel(QString(), site_shell::SiteLabel::Tone::Muted, 14);
    m_bio->setObjectName(QStringLiteral("account-bio-text"));
    m_bio->setWordWrap(true);
    texts->addWidget(m_bio);
    m_statistics = new QWidget;
    m_statistics->setObjectName(QStringLiteral("account-statistics"));
    auto *figures = new QHBoxLayout(m_statistics);
    figures->setContentsMargins(0, 4, 0, 0);
    figures->setSpacing(22);
    // The order matters, as refresh addresses the pairs by index: 0 articles, 1 views, 2
    // bookmarks. The third caption starts empty because refresh fills it with a text that is
    // already translated.
    for (const char *label : {"我的文章", "累计阅读", ""}) {
        auto *pair = new QVBoxLayout;
        pair->setSpacing(0);
        auto *value = new QLabel;
        QFont font = value->font();
        font.setPixelSize(16);
        font.setWeight(QFont::DemiBold);
        value->setFont(font);
        auto *caption = new site_shell::SiteLabel(QString::fromUtf8(label), site_shell::SiteLabel::Tone::Muted, 12);
        pair->addWidget(value);
        pair->addWidget(caption);
        figures->addLayout(pair);
        m_figures.append({caption, value});
    }
    figures->addStretch(1);
    texts->addWidget(m_statistics);

    m_actions = new QWidget(m_body);
    auto *actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(10);
    m_publicProfile = site_shell::siteButton(core::siteTr(this, QStringLiteral("userCenter.publicProfile")), site_shell::SiteButtonKind::Outlined,
                                   QStringLiteral("account-public-profile"), nullptr, false);
    connect(m_publicProfile, &QPushButton::clicked, this, [this] {
        // The user name is read at the moment of the click, so it follows a profile that changed
        // after construction. It is encoded because it becomes part of a path.
        m_state.navigate(QStringLiteral("/users/") + core::uriComponent(site_shell::textOf(m_state.profile(), "username")));
    });
    m_newPost = site_shell::siteButton(QStringLiteral("新建投稿"), site_shell::SiteButtonKind::Filled, QStringLiteral("account-new-post"));
    connect(m_newPost, &QPushButton::clicked, this, [this] { m_state.navigate(QStringLiteral("/editor")); });
    m_refresh = site_shell::siteIconButton(QString(), QStringLiteral("sparkles"), site_shell::SiteButtonKind::Outlined, QStringLiteral("account-refresh"));
    m_refresh->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_refresh, &QPushButton::clicked, this, [this] { m_state.refreshAccount(); });
    actions->addWidget(m_publicProfile);
    actions->addWidget(m_newPost);
    actions->addWidget(m_refresh);
    actions->addStretch(1);

    // Later changes arrive through the signal; the direct call fills the card with what the state
    // holds already.
    connect(&m_state, &UserCenterPageState::changed, this, &UserCenterHero::refresh);
    refresh();
}

// The limits grow with the text scale, so larger text moves to a narrower layout sooner. At scale
// 1 a width of 659 is Compact, 660 is Medium and 1090 is Wide; at scale 1.25 the first limit is
// 825, so a width of 800 drops from Medium to Compact.
UserCenterHero::Layout UserCenterHero::layoutFor(int width, double textScale)
{
    if (width < 660 * textScale)
        return Layout::Compact;
    if (width < 1090 * textScale)
        return Layout::Medium;
    return Layout::Wide;
}

void UserCenterHero::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

// Rebuilds the layout of m_body only when the layout mode changes, so dragging the window within
// one range costs nothing more than the comparison. Everything that depends on the mode (avatar
// size, name size, caption, width cap) is set here and not in refresh.
void UserCenterHero::arrange()
{
    const Layout layout = layoutFor(width(), core::siteTextScale(this));
    // m_layout starts as Wide, so without m_arranged a first width in the Wide range would look
    // unchanged and m_body would never get a layout.
    if (m_arranged && layout == m_layout)
        return;
    m_arranged = true;
    m_layout = layout;
    // A widget can hold only one layout, so the old one must go before a new one is made. Deleting
    // it also removes its nested rows but not the widgets, which remain children of m_body. On the
    // first pass there is none, and deleting null does nothing.
    delete m_body->layout();
    const int edge = layout == Layout::Compact ? 56 : layout == Layout::Medium ? 68 : 76;
    m_avatar->setDiameter(edge);
    m_avatar->setGeometry(2, 2, edge, edge);
    // The button is 4 pixels larger than the avatar, which sits 2 pixels in on each side.
    m_avatarButton->setFixedSize(edge + 4, edge + 4);
    // Puts the 22-pixel badge in the lower right corner: for an edge of 56 the button is 60 wide
    // and the badge starts at 38, for 76 it starts at 58.
    if (auto *badge = m_avatarButton->findChild<QWidget *>(QStringLiteral("account-avatar-badge")))
        badge->move(edge + 4 - 22, edge + 4 - 22);
    m_caption->setVisible(layout != Layout::Compact);
    QFont font = m_name->font();
    font.setPixelSize(layout == Layout::Compact ? 23 : 30);
    font.setWeight(QFont::DemiBold);
    m_name->setFont(font);
    // In the Wide row the cap keeps the shortcuts from taking room from the texts: 350 pixels at
    // scale 1, 525 at scale 1.5. The other modes must lift it again, since the limit stays on the
    // widget when the layout is replaced.
    m_actions->setMaximumWidth(layout == Layout::Wide ? int(350 * core::siteTextScale(this)) : QWIDGETSIZE_MAX);
    if (layout == Layout::Wide) {
        auto *row = new QHBoxLayout(m_body);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(24);
        row->addWidget(m_avatarButton, 0, Qt::AlignTop);
        row->addWidget(m_texts, 1);
        row->addWidget(m_actions, 0, Qt::AlignVCenter);
        return;
    }
    // Compact and Medium share this form, with the shortcuts below the avatar and texts; they
    // differ in spacing here and in the sizes set above.
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto *row = new QHBoxLayout;
    row->setSpacing(layout == Layout::Compact ? 12 : 24);
    row->addWidget(m_avatarButton, 0, Qt::AlignTop);
    row->addWidget(m_texts, 1);
    column->addLayout(row);
    column->addWidget(m_actions);
}

// Copies the state into the widgets without creating any, so it can run as often as the state
// reports a change. It leaves the placing alone, which belongs to arrange.
void UserCenterHero::refresh()
{
    const core::Json &profile = m_state.profile();
    m_avatar->setSiteUrl(m_state.siteUrl());
    m_avatar->setName(m_state.displayName());
    m_avatar->setUrl(site_shell::textOf(profile, "avatar"));
    m_avatarButton->setToolTip(core::siteTr(this, QStringLiteral("userCenter.avatarHint")));
    // Locked while an action or the loading is in progress, so a second upload cannot be started
    // from here.
    m_avatarButton->setEnabled(!m_state.busy() && !m_state.loading());
    m_name->setText(m_state.displayName());
    const bool growth = !m_state.growth().empty();
    m_levelButton->setVisible(growth);
    if (growth) {
        m_level->setLevel(growthLevel(m_state.growth()));
        // The size hint is read again after setLevel, as the fixed size from the constructor was
        // measured for level 1.
        m_levelButton->setFixedSize(m_level->sizeHint());
    }
    const QString bio = site_shell::textOf(profile, "bio");
    // A bio written by the user is shown as it stands; only the placeholder for an empty one is
    // put through translation. The flag changes with every refresh because the same label serves
    // both cases.
    m_bio->setTranslate(bio.isEmpty());
    m_bio->setSourceText(bio.isEmpty() ? QStringLiteral("还没有个人简介。") : bio);
    const UserCenterStatistics figures =
        userCenterStatistics(m_state.rows(QStringLiteral("articles")), m_state.rows(QStringLiteral("bookmarks")));
    // siteTr has already produced the final wording, so the label must not translate it a second
    // time.
    m_figures[2].first->setTranslate(false);
    m_figures[2].first->setSourceText(core::siteTr(this, QStringLiteral("userCenter.bookmarks")));
    m_figures[0].second->setText(QString::number(figures.articles));
    m_figures[1].second->setText(QString::number(figures.views));
    m_figures[2].second->setText(QString::number(figures.bookmarks));
    m_publicProfile->setText(core::siteTr(this, QStringLiteral("userCenter.publicProfile")));
    m_refresh->setToolTip(core::siteTr(this, QStringLiteral("userCenter.refresh")));
    // Besides the two running states, unsaved profile edits lock this button, so a reload cannot
    // be started from here while they are pending.
    m_refresh->setEnabled(!m_state.refreshing() && !m_state.busy() && !m_state.profileDirty());
}

} // namespace account

#include "moc_user_center_hero.cpp"
