/*
 * Builds the content of the mobile panel as one scrolled column: a heading with the close button,
 * the explore or the account view, then the theme, language and season controls. Changes of
 * account, view or the "more" section are not patched in place: they set a member and call
 * rebuild(), which makes a new body and deletes the old one. Button pointers therefore hold only
 * until the next rebuild. Choices leave through the configuration: onSelected gets page paths,
 * "search" and "logout", while onAction gets "theme" and "language:" keys. The dismissed signal
 * reports closing without a choice.
 */
#include "site_shell/navigation/site_mobile_navigation.h"

#include "core/appearance/locale_controller.h"
#include "core/appearance/site_palette.h"
#include "core/appearance/site_text_scale.h"
#include "site_shell/frame/site_responsive_grid.h"
#include "site_shell/navigation/site_nav_button.h"
#include "site_shell/navigation/site_season_choices.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_icon.h"
#include "site_shell/site_label.h"
#include "site_shell/site_language_follower.h"
#include "site_shell/site_scroll_area.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace site_shell {

namespace {

// Supplies label and icon for the account view's keys; which of them appear, and in what order, is
// decided in buildAccountView(). The list is static, so the references accountEntry() returns stay
// valid after the call.
const QList<SiteNavEntry> &accountEntries()
{
    static const QList<SiteNavEntry> entries = {
        {QStringLiteral("/user"), QStringLiteral("用户中心"), QStringLiteral("user")},
        {QStringLiteral("/growth"), QStringLiteral("zu成长"), QStringLiteral("sparkles")},
        {QStringLiteral("/notifications"), QStringLiteral("站内信"), QStringLiteral("bell")},
        {QStringLiteral("/attachments"), QStringLiteral("附件库"), QStringLiteral("image")},
        {QStringLiteral("/login"), QStringLiteral("登录"), QStringLiteral("user")},
        {QStringLiteral("/register"), QStringLiteral("注册"), QStringLiteral("badge")},
        {QStringLiteral("/room/settings"), QStringLiteral("房间设置"), QStringLiteral("settings")},
        {QStringLiteral("/conversations"), QStringLiteral("会话与记忆"), QStringLiteral("book")},
        {QStringLiteral("/live2d"), QStringLiteral("Live2D 舞台"), QStringLiteral("sparkles")},
        {QStringLiteral("/editor"), QStringLiteral("创作文章"), QStringLiteral("book")},
        {QStringLiteral("/gallery/manage"), QStringLiteral("画廊管理"), QStringLiteral("image")},
        {QStringLiteral("/payments"), QStringLiteral("支付中心"), QStringLiteral("badge")},
        {QStringLiteral("/admin"), QStringLiteral("内容管理"), QStringLiteral("settings")},
        {QStringLiteral("/terminal"), QStringLiteral("管理终端"), QStringLiteral("settings")},
        {QStringLiteral("logout"), QStringLiteral("退出"), QStringLiteral("arrowLeft")},
    };
    return entries;
}

// An unknown key falls back to the first row, "/user". A key added to buildAccountView() therefore
// needs a row in the table too, or its button shows and opens the user page.
const SiteNavEntry &accountEntry(const QString &key)
{
    for (const SiteNavEntry &entry : accountEntries()) {
        if (entry.key == key)
            return entry;
    }
    return accountEntries().constFirst();
}

// The button starts without a parent and gets one from the layout it is added to. Its icon is
// drawn once in the given ink, so another colour takes a new button.
QPushButton *iconButton(const QString &icon, const QString &text, const QColor &ink)
{
    QPushButton *button = siteButton(text, nullptr, "outlined");
    button->setIcon(QIcon(QPixmap::fromImage(siteIconImage(icon, 18, 2, ink))));
    return button;
}

} // namespace

// One column when the space is narrow or the text large. At width 300, a text scale of 1.5 gives
// 19.5 and keeps two columns, while 1.7 gives 22.1 and drops to one; at width 240 it is one at any
// scale.
int SiteMobileNavigation::gridColumns(qreal width, qreal textScale)
{
    return width < 250 || 13 * textScale > 21 ? 1 : 2;
}

// The configuration only picks the first view; from then on m_accountView decides.
SiteMobileNavigation::SiteMobileNavigation(SiteMobileNavigationConfig config, QWidget *parent)
    : QWidget(parent), m_config(std::move(config)), m_accountView(m_config.accountView)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The scroll area has to exist before rebuild() runs, which puts the body into it.
    m_scroll = transparentScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("mobile-navigation-scroll"));
    layout->addWidget(m_scroll);
    new SiteLanguageFollower(this, [this] { rebuild(); });
    rebuild();
}

// Unchanged values return early, so a notice that alters nothing does not replace the buttons
// under the user's focus. A missing name and an empty one count as different.
void SiteMobileNavigation::setAccount(std::optional<QString> accountName, bool administrator)
{
    if (accountName == m_config.accountName && administrator == m_config.administrator)
        return;
    m_config.accountName = std::move(accountName);
    m_config.administrator = administrator;
    rebuild();
}

// The rebuild deletes the button that was pressed, so the focus is placed on the new close button.
void SiteMobileNavigation::showAccountView(bool account)
{
    m_accountView = account;
    rebuild();
    if (m_close)
        m_close->setFocus();
}

// m_showMore outlives the body, so the section stays open or closed through later rebuilds. The
// focus is set after rebuild(), which may itself have moved it to the close button; m_more is null
// in the explore view.
void SiteMobileNavigation::toggleMore()
{
    m_showMore = !m_showMore;
    rebuild();
    if (m_more)
        m_more->setFocus();
}

// Keys are in the order the buttons were made, with "primary-" in front of those in the top grid.
QStringList SiteMobileNavigation::entryKeys() const
{
    QStringList keys;
    for (const auto &[key, button] : m_entries)
        keys.append(key);
    return keys;
}

// Expects the key as entryKeys() gives it, prefix included; null when the current view has no such
// button.
SiteNavButton *SiteMobileNavigation::entry(const QString &key) const
{
    for (const auto &[shown, button] : m_entries) {
        if (shown == key)
            return button;
    }
    return nullptr;
}

SiteNavButton *SiteMobileNavigation::makeEntry(const SiteNavEntry &entry, bool primary)
{
    auto *button = new SiteNavButton(entry.icon, core::siteTranslate(this, entry.label));
    // The prefix keeps a main destination apart from a group entry with the same key, in the
    // object name and in m_entries. The click still sends the plain key.
    const QString shown = (primary ? QStringLiteral("primary-") : QString()) + entry.key;
    button->setObjectName(QStringLiteral("mobile-nav-") + shown);
    button->setActive(mobileEntryActive(m_config.currentPath, entry.key));
    connect(button, &QAbstractButton::clicked, this, [this, key = entry.key] {
        if (m_config.onSelected)
            m_config.onSelected(key);
    });
    m_entries.append({shown, button});
    return button;
}

QWidget *SiteMobileNavigation::grid(const QList<SiteNavEntry> &entries, bool primary)
{
    auto *grid = new SiteResponsiveGrid(125, 8, 2);
    // The text scale is read each time the rule runs, not fixed when the grid is made.
    grid->setColumnRule([grid](qreal width) { return gridColumns(width, core::siteTextScale(grid)); });
    for (const SiteNavEntry &entry : entries)
        grid->addItem(makeEntry(entry, primary));
    return grid;
}

void SiteMobileNavigation::rebuild()
{
    // Has to be read before the old body goes, as its focused child goes with it. With no focused
    // widget at all the test is false.
    const bool hadFocus = m_body && m_body->isAncestorOf(QApplication::focusWidget());
    // These pointers lead into the body about to be deleted. The builders below refill the ones
    // their view has; the others stay null, such as m_account in the account view, which is why
    // users of them test first.
    m_entries.clear();
    m_close = nullptr;
    m_theme = m_language = m_account = m_more = m_english = nullptr;
    auto *body = new QWidget;
    body->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);

    auto *heading = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *eyebrow = new SiteLabel(m_accountView ? QStringLiteral("YOUR VIZID") : QStringLiteral("EXPLORE"),
                                  SiteLabel::Tone::Accent, 11, QFont::DemiBold);
    eyebrow->setTranslate(false);
    titles->addWidget(eyebrow);
    auto *title = new SiteLabel(m_accountView ? QStringLiteral("账号菜单") : QStringLiteral("还有一些值得逛逛的地方"),
                                SiteLabel::Tone::Ink, 19, QFont::Bold);
    title->setWordWrap(true);
    titles->addWidget(title);
    heading->addLayout(titles, 1);
    m_close = new QToolButton;
    m_close->setObjectName(QStringLiteral("mobile-nav-close"));
    m_close->setProperty("siteVariant", QStringLiteral("icon"));
    m_close->setToolTip(core::siteTranslate(this, QStringLiteral("关闭导航")));
    m_close->setAccessibleName(m_close->toolTip());
    // A QToolButton takes focus only by Tab unless told otherwise; this adds clicking.
    m_close->setFocusPolicy(Qt::StrongFocus);
    m_close->setIcon(QIcon(QPixmap::fromImage(siteIconImage(QStringLiteral("x"), 20, 2, core::SitePalette::of(this).ink()))));
    m_close->setIconSize(QSize(20, 20));
    connect(m_close, &QToolButton::clicked, this, &SiteMobileNavigation::dismissed);
    heading->addWidget(m_close, 0, Qt::AlignTop);
    column->addLayout(heading);

    if (m_accountView)
        buildAccountView(column);
    else
        buildExploreView(column);

    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(core::SitePalette::of(this).line().name()));
    column->addWidget(divider);
    const core::SitePalette palette = core::SitePalette::of(this);
    auto *controls = new QHBoxLayout;
    controls->setSpacing(8);
    // The button shows the theme it leads to: a sun and "light" while the palette is dark.
    m_theme = palette.dark() ? iconButton(QStringLiteral("sun"), core::siteTranslate(this, QStringLiteral("浅色")), palette.ink())
                             : iconButton(QStringLiteral("moon"), core::siteTranslate(this, QStringLiteral("深色")), palette.ink());
    m_theme->setObjectName(QStringLiteral("mobile-nav-theme"));
    connect(m_theme, &QPushButton::clicked, this, [this] {
        if (m_config.onAction)
            m_config.onAction(QStringLiteral("theme"));
    });
    controls->addWidget(m_theme);
    // Switches between Chinese and Japanese, and from any other language to Chinese: with "en" the
    // button reads 中文 and sends "language:zh". The caption is in the target language, so it is not
    // translated.
    const bool chinese = core::siteLanguageOf(this) == u"zh";
    m_language = iconButton(QStringLiteral("languages"), chinese ? QStringLiteral("日本語") : QStringLiteral("中文"), palette.ink());
    m_language->setObjectName(QStringLiteral("mobile-nav-language"));
    connect(m_language, &QPushButton::clicked, this, [this, chinese] {
        if (m_config.onAction)
            m_config.onAction(chinese ? QStringLiteral("language:ja") : QStringLiteral("language:zh"));
    });
    controls->addWidget(m_language);
    if (!m_accountView) {
        m_account = iconButton(QStringLiteral("user"),
                               core::siteTranslate(this, signedIn() ? QStringLiteral("用户中心") : QStringLiteral("登录")),
                               palette.ink());
        m_account->setObjectName(QStringLiteral("mobile-nav-account"));
        // Under either caption this switches the view inside the panel; no page is opened and
        // onSelected is not called.
        connect(m_account, &QPushButton::clicked, this, [this] { showAccountView(true); });
        controls->addWidget(m_account);
    }
    controls->addStretch(1);
    column->addLayout(controls);
    column->addWidget(new SiteSeasonChoices);
    column->addStretch(1);

    // takeWidget() hands the old body over to the caller, so it is deleted here with all its
    // buttons. On the first run it returns null, and deleting null does nothing.
    delete m_scroll->takeWidget();
    m_scroll->setWidget(body);
    body->setAutoFillBackground(false);
    m_body = body;
    // Focus that was in the old body moves to the close button, which both views have. It can only
    // be set now that the new body is in place.
    if (hadFocus)
        m_close->setFocus();
    // sizeHint() is worked out from the body, so the parent layout has to ask again.
    updateGeometry();
}

// Lists the entries for the current sign-in state, then the part that "more" unfolds, then
// "logout" last. Signed out and folded, that is three entries: "/login", "/register" and
// "/room/settings". A signed-in administrator with the part unfolded gets thirteen: four, the
// settings, five, two and "logout".
void SiteMobileNavigation::buildAccountView(QVBoxLayout *column)
{
    if (signedIn()) {
        // Reads the optional directly, so signedIn() must be true only while a name is set. The
        // name is the user's own text and is kept out of translation.
        auto *name = new SiteLabel(*m_config.accountName, SiteLabel::Tone::Ink, 16, QFont::DemiBold);
        name->setTranslate(false);
        name->setObjectName(QStringLiteral("mobile-nav-account-name"));
        column->addWidget(name);
    }
    QStringList keys = signedIn() ? QStringList{QStringLiteral("/user"), QStringLiteral("/growth"),
                                                QStringLiteral("/notifications"), QStringLiteral("/attachments")}
                                  : QStringList{QStringLiteral("/login"), QStringLiteral("/register")};
    keys.append(QStringLiteral("/room/settings"));
    for (const QString &key : keys)
        column->addWidget(makeEntry(accountEntry(key), false));

    m_more = new QPushButton(core::siteTranslate(this, QStringLiteral("更多 App 功能")));
    m_more->setObjectName(QStringLiteral("mobile-nav-more-features"));
    m_more->setProperty("siteVariant", QStringLiteral("text"));
    connect(m_more, &QPushButton::clicked, this, [this] { toggleMore(); });
    column->addWidget(m_more, 0, Qt::AlignLeft);
    if (m_showMore) {
        const core::SitePalette palette = core::SitePalette::of(this);
        // English has its own button because the language button in the controls offers only
        // Chinese and Japanese.
        m_english = iconButton(QStringLiteral("languages"), QStringLiteral("English"), palette.ink());
        m_english->setObjectName(QStringLiteral("mobile-nav-english"));
        connect(m_english, &QPushButton::clicked, this, [this] {
            if (m_config.onAction)
                m_config.onAction(QStringLiteral("language:en"));
        });
        column->addWidget(m_english, 0, Qt::AlignLeft);
        QStringList more = {QStringLiteral("/conversations"), QStringLiteral("/live2d"), QStringLiteral("/editor"),
                            QStringLiteral("/gallery/manage"), QStringLiteral("/payments")};
        if (m_config.administrator)
            more += {QStringLiteral("/admin"), QStringLiteral("/terminal")};
        for (const QString &key : more)
            column->addWidget(makeEntry(accountEntry(key), false));
    }
    if (signedIn())
        column->addWidget(makeEntry(accountEntry(QStringLiteral("logout")), false));
}

void SiteMobileNavigation::buildExploreView(QVBoxLayout *column)
{
    const core::SitePalette palette = core::SitePalette::of(this);
    auto *search = iconButton(QStringLiteral("search"), core::siteTranslate(this, QStringLiteral("搜索页面、文章…")),
                              palette.muted());
    search->setObjectName(QStringLiteral("mobile-nav-search"));
    search->setStyleSheet(QStringLiteral("text-align: left; padding-left: 16px;"));
    connect(search, &QPushButton::clicked, this, [this] {
        // "search" is a key and not a path: the dock opens the search dialog for it once the panel
        // has closed.
        if (m_config.onSelected)
            m_config.onSelected(QStringLiteral("search"));
    });
    column->addWidget(search);
    column->addWidget(grid(dockDestinations(), true));
    // Only the key of each extra entry is looked at; its presence lets the update entry of the
    // groups through.
    const bool update = std::any_of(m_config.extraEntries.cbegin(), m_config.extraEntries.cend(),
                                    [](const auto &entry) { return entry.first == u"/app/update"; });
    for (const SiteNavGroup &group : panelGroups()) {
        QList<SiteNavEntry> entries;
        for (const SiteNavEntry &entry : group.entries) {
            // Entries are filtered here and not in panelGroups(): "/growth" needs a signed-in
            // user, "/app/update" a matching extra entry.
            if (entry.key == u"/growth" && !signedIn())
                continue;
            if (entry.key == u"/app/update" && !update)
                continue;
            entries.append(entry);
        }
        column->addSpacing(4);
        column->addWidget(new SiteLabel(group.title, SiteLabel::Tone::Muted, 13, QFont::DemiBold));
        column->addWidget(grid(entries, false));
    }
}

QSize SiteMobileNavigation::sizeHint() const
{
    const QWidget *body = m_scroll->widget();
    const int width = 520;
    // The title wraps, so the height depends on the width and is asked for at 520 where the body
    // supports that. A body 596 high gives 520 by 600; 400 stands in while there is no body.
    const int height = body ? (body->hasHeightForWidth() ? body->heightForWidth(width) : body->sizeHint().height()) : 400;
    return {width, height + 4};
}

void SiteMobileNavigation::keyPressEvent(QKeyEvent *event)
{
    // Escape ends here and is not passed to the parent, as QWidget's own handler would do by
    // ignoring the event.
    if (event->key() == Qt::Key_Escape) {
        emit dismissed();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SiteMobileNavigation::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The close button takes the focus when the panel opens.
    QTimer::singleShot(0, this, [this] {
        // Runs from the event loop after the show event is done, and not at all if the widget is
        // destroyed first. Focus already inside the body is left where it is.
        if (m_close && !(m_body && m_body->isAncestorOf(QApplication::focusWidget())))
            m_close->setFocus();
    });
}

} // namespace site_shell

#include "moc_site_mobile_navigation.cpp"
