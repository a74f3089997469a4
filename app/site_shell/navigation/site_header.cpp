/*
 * Builds the site's top bar and turns button clicks, menu keys and panel choices into strings that
 * act() carries out or hands to onNavigate. build() creates the widgets once; later relayout()
 * orders and shows them for the wide or compact form, refreshTexts() sets labels, restyle() sets
 * colours and refreshMenu() renews the menu's configuration. The controllers are found through the
 * widget's place in the window, so a new parent means binding again. m_built keeps early events
 * from reaching widgets that do not exist yet.
 */
#include "site_shell/navigation/site_header.h"

#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "core/bundle_assets.h"
#include "core/picture_ahead.h"
#include "core/update/app_update_button.h"
#include "core/appearance/site_notification_badge.h"
#include "core/appearance/site_palette.h"
#include "core/appearance/site_text_scale.h"
#include "core/appearance/theme_transition.h"
#include "core/site_room_access.h"
#include "core/window/desktop_fullscreen.h"
#include "core/window/desktop_window_controller.h"
#include "core/window/desktop_window_scope.h"
#include "site_shell/chrome/site_chrome_controller.h"
#include "site_shell/navigation/site_account_picture.h"
#include "site_shell/navigation/site_desktop_navigation.h"
#include "site_shell/navigation/site_explore_menu.h"
#include "site_shell/navigation/site_mobile_navigation.h"
#include "site_shell/navigation/site_mobile_panel.h"
#include "site_shell/navigation/site_navigation_actions.h"
#include "site_shell/search/site_search_dialog.h"
#include "site_shell/site_icon.h"
#include "site_shell/site_language_follower.h"
#include "site_shell/site_season_picker.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace site_shell {

namespace {

// A compact header shows the search button only when wider than this: at 460 it is hidden, at 461
// shown. The menu keeps its own search entry in either case.
constexpr int kSearchMinWidth = 460;
constexpr int kIconButtonSide = 44;
const QString kLogo = QStringLiteral("assets/images/sakura/sakura-moon-logo.webp");

// Reading the logo decodes the whole picture; every header of the application shows the same one.
QIcon logoIcon()
{
    static QString path;
    static QIcon icon;
    const QString wanted = core::bundleAssetPath(kLogo);
    // The path is worked out on every call, so a changed bundle path loads the new picture while
    // an unchanged one reuses the shared icon.
    if (wanted != path) {
        path = wanted;
        icon = QIcon(QPixmap::fromImage(core::takeDecoded(path)));
    }
    return icon;
}

} // namespace

// Useful only before the first header is built: logoIcon() asks for the same path then and keeps
// the icon for later headers.
void SiteHeader::decodeLogoAhead()
{
    core::decodeAhead(core::bundleAssetPath(kLogo));
}

// The alpha 0xCC is 204 of 255, so the bar is 80 percent opaque and what lies behind it shows
// through a little.
const QColor SiteHeader::kOverlayBar = QColor(0x10, 0x13, 0x1C, 0xCC);

SiteHeader::SiteHeader(SiteHeaderConfig config, QWidget *parent) : QWidget(parent), m_config(std::move(config))
{
    setObjectName(QStringLiteral("site-header"));
    setAttribute(Qt::WA_StyledBackground, false);
    // Starts at the target colour, so the restyle() at the end of build() has nothing to fade
    // from.
    m_shownBar = barColor();
    build();
    new SiteLanguageFollower(this, [this] { refreshTexts(); });
}

// At a text scale of 1 a header 1159 wide is compact and one 1160 wide is not. At 1.25 the limit
// rises to 1450, because larger labels need more room.
bool SiteHeader::compactAt(qreal width, qreal textScale)
{
    return width < 1160 * textScale;
}

// Looked up anew on each call because the context depends on where the header sits. The result is
// null without a context, and callers must allow for that.
const core::SiteRoomAccess *SiteHeader::room() const
{
    const core::AppContext *context = core::AppContext::of(this);
    return context ? context->siteRoom : nullptr;
}

// A role without an account name counts for nothing, so a header that has lost its name shows no
// administrator entries even if the role is still set.
bool SiteHeader::administrator() const
{
    return m_config.accountName && m_config.accountRole
           && (*m_config.accountRole == u"admin" || *m_config.accountRole == u"super_admin");
}

// An overlay header keeps white ink in light and dark themes alike, since kOverlayBar behind it is
// dark in both.
QColor SiteHeader::ink() const
{
    return m_config.overlay ? QColor(Qt::white) : core::SitePalette::of(this).ink();
}

QColor SiteHeader::barColor() const
{
    return m_config.overlay ? kOverlayBar : core::SitePalette::of(this).surface();
}

QToolButton *SiteHeader::iconButton(const QString &objectName)
{
    auto *button = new QToolButton(this);
    button->setObjectName(objectName);
    button->setProperty("siteVariant", QStringLiteral("icon"));
    button->setIconSize(QSize(19, 19));
    // Its own size and flat look, not only the application's style sheet's: without that sheet
    // the style's small framed button cut the account picture in two.
    button->setAutoRaise(true);
    button->setMinimumSize(kIconButtonSide, kIconButtonSide);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void SiteHeader::build()
{
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(16, 0, 16, 0);
    m_row->setSpacing(4);

    auto *brand = new QToolButton(this);
    brand->setObjectName(QStringLiteral("site-brand-title"));
    brand->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    brand->setCursor(Qt::PointingHandCursor);
    brand->setIcon(logoIcon());
    brand->setIconSize(QSize(34, 34));
    QFont brandFont = brand->font();
    brandFont.setFamilies({QStringLiteral("Songti SC"), QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC")});
    brandFont.setPixelSize(20);
    brandFont.setWeight(QFont::DemiBold);
    brand->setFont(brandFont);
    brand->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(brand, &QToolButton::clicked, this, [this] { act(QStringLiteral("/hub")); });
    m_brand = brand;
    m_row->addWidget(brand);

    m_desktop = new SiteDesktopNavigation([this](const QString &path) { act(path); }, m_config.routeName, ink(), this);
    m_row->addWidget(m_desktop, 0);
    // This empty widget takes the spare width and so pushes the buttons to the right. It stays
    // visible in the compact form, where the navigation row is hidden.
    m_stretch = new QWidget(this);
    m_stretch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_row->addWidget(m_stretch, 1);

    // Only the callbacks are set here. The relayout() at the end of build() adds path, account and
    // entries through refreshMenu().
    SiteExploreMenuConfig menu;
    menu.onSelected = [this](const QString &key) { act(key); };
    menu.onAction = [this](const QString &key) { act(key); };
    m_explore = new SiteExploreMenu(menu, this);

    m_search = iconButton(QStringLiteral("site-header-search"));
    connect(m_search, &QToolButton::clicked, this, [this] { act(QStringLiteral("search")); });
    m_music = iconButton(QStringLiteral("site-header-music"));
    connect(m_music, &QToolButton::clicked, this, [this] { act(QStringLiteral("music")); });
    m_theme = iconButton(QStringLiteral("site-header-theme"));
    connect(m_theme, &QToolButton::clicked, this, [this] { act(QStringLiteral("theme")); });
    m_notifications = iconButton(QStringLiteral("site-header-notifications"));
    auto *badge = new core::SiteNotificationBadge(m_notifications);
    badge->move(12, 12);
    connect(m_notifications, &QToolButton::clicked, this, [this] { act(QStringLiteral("/notifications")); });
    m_account = iconButton(QStringLiteral("site-account-menu"));
    m_picture = new SiteAccountPicture(m_config.accountName, m_account);
    // Centres the 28-pixel picture on the 44-pixel button: (44 - 28) / 2 = 8. The picture lets
    // mouse events through, so clicks on it still reach the button.
    m_picture->move(8, 8);
    connect(m_account, &QToolButton::clicked, this, [this] { detachNavigationTask(openAccountPanel()); });
    // Both forms exist so that a change of layout only shows the other one; each is empty
    // without an update controller.
    const auto openUpdate = [this] { act(QStringLiteral("/app/update")); };
    // Each sits in a holder the layout shows or hides, since the button rules its own
    // visibility by whether an update controller is there.
    const auto holder = [this](core::AppUpdateButton *button) {
        auto *box = new QWidget(this);
        auto *layout = new QHBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(button);
        return box;
    };
    // Created without a parent; the holder's layout makes each button a child of its box, which
    // belongs to the header.
    m_wideUpdateButton = new core::AppUpdateButton(false, openUpdate, {});
    m_compactUpdateButton = new core::AppUpdateButton(true, openUpdate, {});
    m_wideUpdate = holder(m_wideUpdateButton);
    m_compactUpdate = holder(m_compactUpdateButton);
    m_enterRoom = new QPushButton(this);
    m_enterRoom->setObjectName(QStringLiteral("site-header-enter-room"));
    connect(m_enterRoom, &QPushButton::clicked, this, [this] { act(QStringLiteral("/room")); });

    // Must be set before relayout(), which returns at once without it. It must also come after the
    // last widget is created, since from here on resize, parent and palette events work on all of
    // them.
    m_built = true;
    bindScopes();
    relayout();
    refreshTexts();
    restyle();
}

void SiteHeader::bindScopes()
{
    // The old connections go first, so a header moved elsewhere listens only to the controllers
    // found there. On the first call nothing is connected yet and these two lines have no effect.
    disconnect(m_windowConnection);
    disconnect(m_chromeConnection);
    m_wideUpdateButton->rebind();
    m_compactUpdateButton->rebind();
    // The header uses this controller only for the fullscreen entry, so a change there needs no
    // more than a new menu configuration, which brings the entry's current label.
    if (core::DesktopWindowController *window = core::DesktopWindowScope::maybeOf(this); window && window->supported())
        m_windowConnection = connect(window, &core::DesktopWindowController::changed, this, &SiteHeader::refreshMenu);
    if (SiteChromeController *chrome = SiteChromeScope::maybeOf(this))
        m_chromeConnection = connect(chrome, &SiteChromeController::changed, this, &SiteHeader::relayout);
}

void SiteHeader::setConfig(SiteHeaderConfig config)
{
    // Compared before the move replaces the old configuration. Of the fields, overlay alone
    // decides the header's colours, so other changes skip the restyling.
    const bool overlayChanged = config.overlay != m_config.overlay;
    m_config = std::move(config);
    m_picture->setAccountName(m_config.accountName);
    m_desktop->setCurrentPath(m_config.routeName);
    relayout();
    refreshMenu();
    if (overlayChanged)
        restyle();
}

SiteExtraEntries SiteHeader::extraEntries() const
{
    // The keys are strings that act() understands. A new action key needs a branch there, or it is
    // handed to onNavigate as if it were a path, which is what "/app/update" relies on.
    SiteExtraEntries entries = {
        {QStringLiteral("search"), QStringLiteral("搜索汐珀空间")},
        {QStringLiteral("music"), QStringLiteral("全站音乐")},
        {QStringLiteral("theme"), QStringLiteral("切换主题")},
        {QStringLiteral("season"), QStringLiteral("季节主题")},
    };
    core::DesktopWindowController *window = core::DesktopWindowScope::maybeOf(this);
    if (window && window->supported())
        entries.append({QStringLiteral("fullscreen"), core::desktopFullscreenLabel(this, window->fullscreen())});
    entries.append({QStringLiteral("language:zh"), QStringLiteral("中文")});
    entries.append({QStringLiteral("language:ja"), QStringLiteral("日本語")});
    entries.append({QStringLiteral("language:en"), QStringLiteral("English")});
    const core::AppContext *context = core::AppContext::of(this);
    if (context && context->update)
        entries.append({QStringLiteral("/app/update"), core::siteTr(this, QStringLiteral("update.title"))});
    return entries;
}

void SiteHeader::refreshMenu()
{
    // Starts from the menu's present configuration to keep the callbacks set in build(); a fresh
    // one would lose them and the menu's choices would go nowhere.
    SiteExploreMenuConfig menu = m_explore->config();
    menu.currentPath = m_config.routeName;
    menu.accountName = m_config.accountName;
    menu.administrator = administrator();
    menu.extraEntries = extraEntries();
    menu.wide = !m_compact;
    m_explore->setConfig(menu);
}

void SiteHeader::relayout()
{
    if (!m_built)
        return;
    const bool compact = compactAt(width(), core::siteTextScale(this));
    // The row is rearranged only when the form changes or the menu is not in it yet, as on the
    // first call. A resize within one form changes nothing but visibility.
    const bool layoutChanged = compact != m_compact || m_row->indexOf(m_explore) < 0;
    m_compact = compact;
    const core::AppContext *context = core::AppContext::of(this);
    const core::SiteRoomAccess *room = this->room();
    SiteChromeController *chrome = SiteChromeScope::maybeOf(this);
    const bool chromeSignedIn = chrome && chrome->room().account && chrome->room().signedIn();

    if (layoutChanged) {
        // The order of the row: what follows the brand depends on the form.
        for (QWidget *widget : {static_cast<QWidget *>(m_explore), static_cast<QWidget *>(m_search),
                                static_cast<QWidget *>(m_music), static_cast<QWidget *>(m_theme),
                                static_cast<QWidget *>(m_notifications), static_cast<QWidget *>(m_account),
                                static_cast<QWidget *>(m_enterRoom)})
            m_row->removeWidget(widget);
        // removeWidget() takes a widget out of the layout but leaves it a child of the header, so
        // it can be added again below in the new order.
        if (m_wideUpdate)
            m_row->removeWidget(m_wideUpdate);
        if (m_compactUpdate)
            m_row->removeWidget(m_compactUpdate);
        // The wide row ends with menu, update, search, music, theme, notifications, account and
        // enter-room. The compact one has search to account first, then update and the menu last.
        // Brand, navigation and stretch are never moved.
        if (!compact) {
            m_row->addWidget(m_explore);
            if (m_wideUpdate)
                m_row->addWidget(m_wideUpdate);
        }
        m_row->addWidget(m_search);
        m_row->addWidget(m_music);
        m_row->addWidget(m_theme);
        m_row->addWidget(m_notifications);
        m_row->addWidget(m_account);
        if (compact) {
            if (m_compactUpdate)
                m_row->addWidget(m_compactUpdate);
            m_row->addWidget(m_explore);
        } else {
            m_row->addWidget(m_enterRoom);
        }
    }
    m_desktop->setVisible(!compact);
    m_stretch->setVisible(true);
    if (m_wideUpdate)
        m_wideUpdate->setVisible(!compact);
    if (m_compactUpdate)
        m_compactUpdate->setVisible(compact);
    // Without a room the button stays hidden in both forms, because act() does nothing for
    // "search" then.
    m_search->setVisible(room && (!compact || width() > kSearchMinWidth));
    m_music->setVisible(!compact && context && context->music);
    m_theme->setVisible(!compact);
    // Both must hold: the header was given an account name, and the chrome controller's room
    // reports a signed-in account.
    m_notifications->setVisible(m_config.accountName.has_value() && chromeSignedIn);
    m_enterRoom->setVisible(!compact);
    // Runs on every pass, resizes included, because the menu's wide flag must follow m_compact.
    refreshMenu();
}

void SiteHeader::refreshTexts()
{
    auto *brand = static_cast<QToolButton *>(m_brand);
    brand->setText(core::siteTranslate(this, QStringLiteral("汐珀空间")));
    // The catalogues hold no "search" key, so siteTr falls back to the key itself; the menu's
    // text says what the button does in every language.
    m_search->setToolTip(core::siteTranslate(this, QStringLiteral("搜索汐珀空间")));
    m_music->setToolTip(core::siteTranslate(this, QStringLiteral("全站音乐")));
    // The tooltip names the theme a click leads to, so it has to be set again whenever the palette
    // changes; event() sees to that.
    const bool dark = core::SitePalette::of(this).dark();
    m_theme->setToolTip(core::siteTranslate(this, dark ? QStringLiteral("切换浅色主题") : QStringLiteral("切换深色主题")));
    m_notifications->setToolTip(core::siteTr(this, QStringLiteral("notifications")));
    m_account->setToolTip(core::siteTranslate(this, QStringLiteral("账号菜单")));
    // These buttons show no text, so the tooltip also serves as their name for assistive
    // technology. The loop has to follow the tooltips set above.
    for (QToolButton *button : {m_search, m_music, m_theme, m_notifications, m_account})
        button->setAccessibleName(button->toolTip());
    m_enterRoom->setText(core::siteMessage(core::siteLanguageOf(this), QStringLiteral("header.enterRoom")));
    // Some menu labels, such as the update title, are already translated when extraEntries()
    // builds them, so a new language needs a new list.
    refreshMenu();
}

void SiteHeader::restyle()
{
    const QColor ink = this->ink();
    const bool dark = core::SitePalette::of(this).dark();
    const qreal ratio = devicePixelRatioF();
    // The ink is drawn into the image itself, so a new ink needs new icons; a style sheet colour
    // would not reach them.
    const auto icon = [&](const char *name) {
        return QIcon(QPixmap::fromImage(siteIconImage(QString::fromLatin1(name), 19, ratio, ink)));
    };
    m_search->setIcon(icon("search"));
    m_music->setIcon(icon("play"));
    // Like the tooltip, the icon stands for the theme a click leads to: the sun while the theme is
    // dark.
    m_theme->setIcon(icon(dark ? "sun" : "moon"));
    // The update buttons take the header's ink like every other icon.
    m_wideUpdateButton->setIcon(icon("download"));
    m_compactUpdateButton->setIcon(icon("download"));
    m_picture->setInk(ink);
    m_desktop->setColor(ink);
    m_explore->setInk(ink);
    m_brand->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: transparent; border: none; }")
                               .arg(ink.name(QColor::HexArgb)));
    m_enterRoom->setStyleSheet(m_config.overlay
                                   ? QStringLiteral("QPushButton { background: white; color: #202B46; }")
                                   : QString());
    const QColor target = barColor();
    // A running fade is stopped first, or two animations would write m_shownBar in turn. The
    // colour reached so far stays and becomes the start of the next fade, so the bar doesn't jump.
    if (m_look)
        m_look->stop();
    // A hidden header takes the target colour at once, so it does not appear in the old colour and
    // fade when shown later.
    if (core::prefersReducedMotion() || !isVisible() || m_shownBar == target) {
        m_shownBar = target;
        update();
        return;
    }
    m_fromBar = m_shownBar;
    auto *look = new QVariantAnimation(this);
    look->setDuration(kLookMillis);
    look->setStartValue(0.0);
    look->setEndValue(1.0);
    // The target is captured by value, so this fade keeps its end colour even if the configuration
    // changes while it runs.
    connect(look, &QVariantAnimation::valueChanged, this, [this, target](const QVariant &value) {
        m_shownBar = core::lerpColor(m_fromBar, target, value.toDouble());
        update();
    });
    m_look = look;
    // Deleting on stop keeps finished animations from piling up as children of the header.
    look->start(QAbstractAnimation::DeleteWhenStopped);
}

// Takes action keys as well as paths. The known keys are matched first and everything else goes to
// onNavigate. A known key whose room, context or callback is missing does nothing; it does not
// fall through to navigation.
void SiteHeader::act(const QString &value)
{
    core::AppContext *context = core::AppContext::of(this);
    const core::SiteRoomAccess *room = this->room();
    if (value == u"fullscreen") {
        detachNavigationTask(core::toggleDesktopFullscreen(this));
    } else if (value == u"season") {
        detachNavigationTask(showSiteSeasonPicker(this));
    } else if (value == u"theme") {
        if (context)
            context->toggleTheme();
    } else if (value == u"search") {
        if (room)
            detachNavigationTask(showSiteSearch(this, *room, m_config.onNavigate));
    } else if (value == u"music") {
        if (context && context->music && context->showRoomMusic)
            context->showRoomMusic(this);
    } else if (value.startsWith(QStringLiteral("language:"))) {
        // "language:" has 9 characters, so "language:ja" leaves "ja".
        switchSiteLanguage(this, value.mid(9));
    } else if (value == u"logout") {
        if (room && room->logout)
            room->logout();
    } else if (value == u"/login") {
        // Looks like a path but has its own callback, so it never reaches onNavigate.
        if (m_config.onLogin)
            m_config.onLogin();
    } else if (m_config.onNavigate) {
        m_config.onNavigate(value);
    }
}

QCoro::Task<void> SiteHeader::openAccountPanel()
{
    QPointer<SiteHeader> self(this);
    const core::SiteRoomAccess *room = this->room();
    // Name and role are copied before the wait, because the lambdas below may run while the panel
    // is open and do not hold the header.
    const std::optional<QString> headerName = m_config.accountName;
    const bool headerAdministrator = administrator();
    const auto accountName = [room, headerName]() -> std::optional<QString> {
        // With a room, its present state decides: signed out means no name, even if the header was
        // configured with one. The header's copy serves only when there is no room.
        if (!room)
            return headerName;
        if (!room->signedIn())
            return std::nullopt;
        return room->account()->displayName();
    };
    const auto isAdministrator = [room, headerAdministrator] {
        return room ? room->administrator() : headerAdministrator;
    };
    SiteMobileNavigationConfig navigation;
    // An action goes straight to act(), while a chosen key first closes the panel and reaches
    // act() after the wait. The guard drops actions once the header is gone.
    navigation.onAction = [self](const QString &action) {
        if (self)
            self->act(action);
    };
    navigation.currentPath = m_config.routeName;
    navigation.accountName = accountName();
    navigation.administrator = isAdministrator();
    navigation.accountView = true;
    const SitePanelBuilder builder = [navigation, room, accountName, isAdministrator](SiteMobilePanel &panel) -> QWidget * {
        SiteMobileNavigationConfig config = navigation;
        config.onSelected = [panel = QPointer<SiteMobilePanel>(&panel)](const QString &chosen) {
            if (panel)
                panel->closeWith(chosen);
        };
        auto *content = new SiteMobileNavigation(config);
        QObject::connect(content, &SiteMobileNavigation::dismissed, &panel, [&panel] { panel.closeWith(std::nullopt); });
        if (room && room->observe)
            room->observe(content, [content, accountName, isAdministrator] {
                content->setAccount(accountName(), isAdministrator());
            });
        return content;
    };
    const std::optional<QString> key = co_await showSiteMobilePanel(this, builder);
    // The header may have been destroyed or hidden while the panel was open; the choice is dropped
    // then.
    if (self && key && self->isVisible())
        self->act(*key);
}

QSize SiteHeader::sizeHint() const
{
    return {1280, m_compact ? kCompactHeight : kWideHeight};
}

QSize SiteHeader::minimumSizeHint() const
{
    // A minimum width of 0 lets the header become narrower than its present row needs. Only then
    // can a shrinking window take it below the limit of compactAt() and into the compact form.
    return {0, m_compact ? kCompactHeight : kWideHeight};
}

bool SiteHeader::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
        // The new parent may belong to another window with other controllers, so the header binds
        // first and then lays out by what it found.
        if (m_built) {
            bindScopes();
            relayout();
        }
        break;
    case QEvent::Show:
        // A page frame builds its header before the page joins the window, where the
        // application's controllers are found.
        if (m_built) {
            m_wideUpdateButton->rebind();
            m_compactUpdateButton->rebind();
        }
        break;
    case QEvent::ApplicationPaletteChange:
    case QEvent::PaletteChange:
        if (m_built) {
            // A theme change arrives as a palette event. Icons and bar take the new colours, and
            // the texts follow because the theme button's tooltip depends on the palette.
            restyle();
            refreshTexts();
        }
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void SiteHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The width decides the form, so each resize has to ask again.
    relayout();
}

void SiteHeader::paintEvent(QPaintEvent *)
{
    // m_shownBar, not barColor(), is painted, since it holds the colour in between while a fade
    // runs.
    QPainter(this).fillRect(rect(), m_shownBar);
}

} // namespace site_shell

#include "moc_site_header.cpp"
