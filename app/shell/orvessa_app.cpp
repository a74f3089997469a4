/*
 * Assembles the running application around one root widget and steers what passes between its
 * parts. The constructor builds the controllers, fills the shared context with them, and only then
 * creates the navigator and pushes the room page, since pages are handed that context. Route
 * changes reported by the navigator drive the site chrome, the active path and the guide button.
 * Update news, route changes, chrome changes and a return to the foreground lead to
 * scheduleUpdatePrompt, which keeps a release pending until showUpdatePrompt can offer or drop it.
 */
#include "shell/orvessa_app.h"

#include "core/app_context.h"
#include "core/appearance/app_theme_controller.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/season_theme_controller.h"
#include "core/appearance/theme_transition.h"
#include "core/appearance/window_lifecycle.h"
#include "core/page_registry.h"
#include "account/site_login_dialog.h"
#include "core/update/app_update_controller.h"
#include "core/window/desktop_window_controller.h"
#include "core/window/desktop_window_shortcuts.h"
#include "core/window/first_frame.h"
#include "failure.h"
#include "preferences_store.h"
#include "room_engine/room_controller.h"
#include "room_screens/music/room_music.h"
#include "services/audio_player.h"
#include "shell/app_update_prompt.h"
#include "shell/detached_failure.h"
#include "shell/navigate_site.h"
#include "shell/page_placeholder.h"
#include "shell/site_route_table.h"
#include "shell/snack_bar_overlay.h"
#include "shell/toolkit_language.h"
#include "site_shell/chrome/site_chrome_controller.h"
#include "site_shell/chrome/site_visit_popup_overlay.h"
#include "site_shell/guide/site_guide_button.h"
#include "site_shell/search/site_search_dialog.h"

#include <QAction>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace shell {

namespace {

constexpr int kGuideRight = 14;

// Reduces a route name to its path, so "/room/settings?tab=1" gives "/room/settings". An empty or
// invalid name, or one without a path, gives "/".
QString pathPartOf(const QString &name)
{
    const QUrl url(name);
    return url.isValid() ? (url.path().isEmpty() ? QStringLiteral("/") : url.path()) : QStringLiteral("/");
}

// The listed paths must match exactly, while shared rooms match by prefix: "/room/shared/abc"
// hides the guide and "/room/shared" does not.
bool guideHiddenOn(const QString &path)
{
    static const QStringList hidden = {"/", "/login", "/register", "/chatroom", "/pixel", "/room", "/room/settings",
                                       "/game"};
    return hidden.contains(path) || path.startsWith(u"/room/shared/");
}


} // namespace

OrvessaApp::OrvessaApp(core::AppContext &context, const core::PageRegistry &pages, room_engine::RoomController &room,
                       core::WindowLifecycle &lifecycle, room_screens::RoomMusic &music, QWidget *parent)
    : QWidget(parent), m_context(context), m_pages(pages), m_room(room), m_lifecycle(&lifecycle), m_music(music)
{
    setObjectName(QStringLiteral("orvessa-app"));
    core::DeviceRoomStorage &storage = room.storage();

    m_resumed = m_lifecycle->foreground().value_or(true);
    connect(m_lifecycle, &core::WindowLifecycle::foregroundChanged, this, &OrvessaApp::foregroundChanged);

    if (context.update) {
        connect(context.update, &core::AppUpdateController::changed, this, &OrvessaApp::updateChanged);
        core::afterFirstFrame(window(), this, [this] { m_context.update->start(); });
    }

    // The background music of the whole run; the room suspends it while it needs the audio.
    room.registerBackgroundMusic(this, [music = &m_music](bool suspended) { return music->suspend(suspended); });
    core::afterFirstFrame(window(), this, [this] { core::runDetached(m_music.load(), warnDetachedFailure); });
    context.music = &m_music;
    account::SiteLoginSetup login;
    login.routeNameOf = [](const QWidget *widget) {
        const SiteNavigator *navigator = SiteNavigator::of(widget);
        const std::optional<core::SiteRoute> route = navigator ? navigator->routeOf(widget) : std::nullopt;
        return route ? route->name : QString();
    };
    account::installSiteLogin(context, std::move(login));

    m_theme = std::make_unique<core::AppThemeController>(storage);
    m_season = std::make_unique<core::SeasonThemeController>(storage, m_lifecycle);
    m_locale = std::make_unique<core::LocaleController>(storage);
    core::runDetached(m_theme->restore(), warnDetachedFailure);
    core::runDetached(m_season->restore(), warnDetachedFailure);
    core::runDetached(m_locale->restore(), warnDetachedFailure);
    m_transition = std::make_unique<core::ThemeTransition>(m_theme.get(), m_season.get());
    // Qt's own views follow the language once the first frame is up: its translations are not
    // needed to show the room.
    const auto followLanguage = [this] {
        core::afterFirstFrame(window(), this, [this] { applyToolkitLanguage(m_locale->language()); });
    };
    connect(m_locale.get(), &core::LocaleController::changed, this, followLanguage);
    // Called once by hand so that the first language is applied even if changed is not emitted.
    // The language is read when the first frame is up, not when the call is queued.
    followLanguage();

    m_siteRoom = std::make_unique<core::SiteRoomAccess>(core::siteRoomAccess(room.session(), warnDetachedFailure));
    m_chrome = std::make_unique<site_shell::SiteChromeController>(*m_siteRoom, m_lifecycle);
    // The site's reads (filing record, unread count, daily view) wait for the first frame.
    core::afterFirstFrame(window(), this, [this] { m_chrome->start(); });
    connect(m_chrome.get(), &site_shell::SiteChromeController::changed, this, &OrvessaApp::scheduleUpdatePrompt);

    context.theme = m_theme.get();
    context.season = m_season.get();
    context.locale = m_locale.get();
    context.lifecycle = m_lifecycle;
    context.chrome = m_chrome.get();
    context.unread = m_chrome.get();
    context.siteRoom = m_siteRoom.get();
    context.onNavigate = [this](const QString &link, bool replace) { navigateFromTop(link, replace); };
    // A page is popped only while it is the current one; a request for a page that is covered or
    // gone is ignored. Going to the first route uses a predicate that matches nothing, so no route
    // stops the popping early.
    context.closePage = [this](QWidget *page, bool toFirstRoute) {
        if (toFirstRoute)
            m_navigator->popUntil([](const core::SiteRoute &) { return false; });
        else if (m_navigator->currentPage() == page)
            m_navigator->pop();
    };
    context.pushPage = [this](QWidget *page, const QString &name) { m_navigator->pushPage(page, name); };
    // This function and isTopRoute are installed before the navigator is created below, so they
    // test for null and answer with an empty name or false.
    context.currentRoute = [this] {
        const std::optional<core::SiteRoute> route = m_navigator ? m_navigator->currentRoute() : std::nullopt;
        return route ? route->name : QString();
    };
    context.isTopRoute = [this](const QWidget *widget) {
        const QWidget *page = m_navigator ? m_navigator->currentPage() : nullptr;
        return page && !m_navigator->hasOverlay() && (page == widget || page->isAncestorOf(widget));
    };
    context.onToggleTheme = [this] { core::runDetached(toggleTheme(), warnDetachedFailure); };
    core::AppContext::install(this, &context);
    window()->setWindowTitle(QStringLiteral("汐珀空间"));

    m_navigator = new SiteNavigator(&siteRouteFor, [this](core::SiteRoute route) { return makePage(std::move(route)); });
    connect(m_navigator, &SiteNavigator::topRouteChanged, this, &OrvessaApp::topRouteChanged);
    context.pageParent = m_navigator;
    auto *overlay = new site_shell::SiteVisitPopupOverlay(
        m_navigator, [this](const QString &link) { navigateFromTop(link, false); });
    overlay->setController(m_chrome.get());
    auto *shortcuts = new core::DesktopWindowShortcuts(context.window, overlay);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout holds only the chain of shortcuts, popup overlay and navigator. The guide button
    // is a child outside it, which is why placeGuide positions it by hand.
    layout->addWidget(shortcuts);

    m_guide = new site_shell::SiteGuideButton(
        *m_siteRoom, m_activePath, [this](const QString &path) { navigateFromTop(path, false); },
        [this]() -> QWidget * { return m_navigator->currentPage() ? m_navigator->currentPage() : m_navigator; },
        {}, {}, this);
    m_guide->setObjectName(QStringLiteral("site-guide-button"));

    m_snackBars = new SnackBarOverlay(this);
    context.snackBars = m_snackBars;

    auto *searchKey = new QAction(this);
    searchKey->setObjectName(QStringLiteral("site-search-shortcut"));
    searchKey->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_K), QKeySequence(Qt::META | Qt::Key_K)});
    searchKey->setShortcutContext(Qt::WindowShortcut);
    searchKey->setAutoRepeat(true);
    connect(searchKey, &QAction::triggered, this, &OrvessaApp::search);
    addAction(searchKey);

    auto *backKey = new QAction(this);
    backKey->setObjectName(QStringLiteral("site-back-shortcut"));
    backKey->setShortcuts(QKeySequence::Back);
    backKey->setShortcutContext(Qt::WindowShortcut);
    connect(backKey, &QAction::triggered, this, [this] { m_navigator->requestPop(); });
    addAction(backKey);

    // The first page comes last: makePage passes on the filled context, and handling the route
    // change needs m_chrome and m_guide.
    m_navigator->push(QStringLiteral("/room"));
    // m_activePath already starts as "/room", so setActivePath returns early for the first page
    // and the guide's state has to be set here.
    refreshGuide();
}

// The update, choice and chrome controllers are disconnected before their dispose, so nothing they
// emit on the way out reaches a view that is half taken apart. The navigator is deleted by hand
// because QWidget's destructor, which deletes remaining children, runs only after this class's own
// members, controllers included, are destroyed. The transition goes before the theme and season
// controllers it points to.
OrvessaApp::~OrvessaApp()
{
    m_lifecycle->watch(nullptr);
    if (m_context.update) {
        disconnect(m_context.update, nullptr, this, nullptr);
        m_context.update->dispose();
    }
    m_room.unregisterBackgroundMusic(this);
    m_music.dispose();
    m_context.music = nullptr;
    m_transition.reset();
    for (core::StoredChoiceController *controller :
         std::initializer_list<core::StoredChoiceController *>{m_theme.get(), m_season.get(), m_locale.get()}) {
        disconnect(controller, nullptr, this, nullptr);
        controller->dispose();
    }
    disconnect(m_chrome.get(), nullptr, this, nullptr);
    m_chrome->dispose();
    // Pages go before the controllers they may still observe.
    delete m_navigator;
    core::AppContext::install(this, nullptr);
    // The context came in by reference and may outlive this view, and its functions capture this,
    // so these entries are cleared. That waits until the navigator is deleted, so pages can still
    // use them while they are torn down.
    m_context.theme = nullptr;
    m_context.season = nullptr;
    m_context.locale = nullptr;
    m_context.lifecycle = nullptr;
    m_context.chrome = nullptr;
    m_context.unread = nullptr;
    m_context.siteRoom = nullptr;
    m_context.snackBars = nullptr;
    m_context.pageParent = nullptr;
    m_context.onNavigate = nullptr;
    m_context.closePage = nullptr;
    m_context.pushPage = nullptr;
    m_context.currentRoute = nullptr;
    m_context.isTopRoute = nullptr;
    m_context.onToggleTheme = nullptr;
}

AppUpdatePrompt *OrvessaApp::prompt() const
{
    return window()->findChild<AppUpdatePrompt *>();
}

// The fallback is built here, other page names are looked up in the registry, and a missing
// factory or a null result becomes a PagePlaceholder, so the navigator is not given null.
QWidget *OrvessaApp::makePage(core::SiteRoute route)
{
    // go follows links from the page it belongs to, which exists only once it is made.
    auto holder = std::make_shared<QPointer<QWidget>>();
    route.go = [this, holder](const QString &path) {
        // The QPointer is empty until the page is made and again after it is deleted; in both
        // cases the navigator stands in as the starting point.
        QWidget *from = *holder ? holder->data() : m_navigator;
        core::runDetached(navigateSite(from, *m_context.session, path), warnDetachedFailure);
    };
    QWidget *page = nullptr;
    if (route.page == u"SiteRouteFallback") {
        page = new SiteRouteFallback(m_context, route);
    } else if (const core::PageFactory *factory = m_pages.find(route.page)) {
        page = (*factory)(m_context, route);
    }
    if (!page)
        page = new PagePlaceholder(m_context, route);
    *holder = page;
    return page;
}

void OrvessaApp::navigateFromTop(const QString &link, bool replace)
{
    QWidget *from = m_navigator->currentPage() ? m_navigator->currentPage() : m_navigator;
    core::runDetached(navigateSite(from, *m_context.session, link, replace), warnDetachedFailure);
}

QCoro::Task<void> OrvessaApp::toggleTheme()
{
    // The view can be destroyed while the choice is being stored, so the token is taken first and
    // tested before members are touched again.
    const core::AliveToken alive = m_alive.token();
    const bool stored = co_await m_theme->toggle();
    if (!stored && alive)
        m_snackBars->showSnackBar(core::siteTranslate(this, QStringLiteral("主题已切换，暂时无法保存到本机")));
}

void OrvessaApp::search()
{
    static const QStringList quiet = {"/", "/login", "/register", "/live2d"};
    if (quiet.contains(pathPartOf(m_activePath)))
        return;
    QWidget *context = m_navigator->currentPage();
    if (!context)
        return;
    core::runDetached(site_shell::showSiteSearch(context, *m_siteRoom,
                                                 [this, context = QPointer<QWidget>(context)](const QString &path) {
                                                     // The page may be gone by the time a result is
                                                     // picked; the link is then followed from the
                                                     // navigator.
                                                     QWidget *from = context ? context.data() : m_navigator;
                                                     core::runDetached(
                                                         navigateSite(from, *m_context.session, path),
                                                         warnDetachedFailure);
                                                 }),
                      warnDetachedFailure);
}

void OrvessaApp::topRouteChanged(const TopRoute &route)
{
    m_topRoute = route;
    m_hasTopRoute = true;
    emit m_context.topRouteChanged();
    // Both timers copy what they need, since route is a reference that may be gone when they fire.
    // The overlay state is compared first, so refreshGuide runs here only on a real change.
    QTimer::singleShot(0, this, [this, overlay = !route.isPage()] {
        if (m_overlayOpen != overlay) {
            m_overlayOpen = overlay;
            refreshGuide();
        }
    });
    scheduleUpdatePrompt();
    if (route.isPage()) {
        const QString name = route.name.isEmpty() ? QStringLiteral("/") : route.name;
        m_chrome->routeChanged(name);
        QTimer::singleShot(0, this, [this, name] { setActivePath(name); });
    }
}

void OrvessaApp::setActivePath(const QString &name)
{
    if (m_activePath == name)
        return;
    m_activePath = name;
    m_guide->setPath(name);
    refreshGuide();
}

void OrvessaApp::refreshGuide()
{
    const bool hidden = guideHiddenOn(pathPartOf(m_activePath)) || m_overlayOpen;
    m_guide->setHiddenByOwner(hidden);
    placeGuide();
}

void OrvessaApp::placeGuide()
{
    const bool wide = width() > kNarrowWidth;
    m_guide->setPetSize(wide ? 110 : 56);
    const QSize size = m_guide->sizeHint();
    const int bottom = wide ? 12 : 84;
    // Anchored to the bottom right: in a 1000 by 700 view with a size hint of 110 by 110, x is
    // 1000 - 14 - 110 = 876 and y is 700 - 12 - 110 = 578. A width of exactly 860 still counts as
    // narrow.
    m_guide->setGeometry(width() - kGuideRight - size.width(), height() - bottom - size.height(), size.width(),
                         size.height());
    m_guide->raise();
}

void OrvessaApp::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeGuide();
}

void OrvessaApp::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The native window handle exists only once the window has been created, so it is handed over
    // here rather than in the constructor; later shows find a window already watched and skip
    // this.
    if (!m_lifecycle->window() && window()->windowHandle())
        m_lifecycle->watch(window()->windowHandle());
}

void OrvessaApp::foregroundChanged(bool foreground)
{
    m_resumed = foreground;
    // The window reports itself hidden, then shown, while it first opens: only a return to the
    // foreground after that is a resume.
    if (!m_shownOnce) {
        // For the reports false, true, false, true the first two are taken as the opening, the
        // third only clears m_resumed, and the fourth is the first real resume.
        m_shownOnce = foreground;
        return;
    }
    if (!foreground)
        return;
    if (m_context.update)
        core::runDetached(m_context.update->checkAutomatically(), warnDetachedFailure);
    scheduleUpdatePrompt();
}

void OrvessaApp::updateChanged()
{
    const core::AppUpdateController *update = m_context.update;
    // A change with the same prompt revision brings no new offer, so a release already taken from
    // the controller is not queued again.
    if (update->promptRevision() == m_promptSerial)
        return;
    m_promptSerial = update->promptRevision();
    m_pendingRelease = update->release();
    scheduleUpdatePrompt();
}

void OrvessaApp::scheduleUpdatePrompt()
{
    // Requests made before the timer fires collapse into one, and with nothing pending the call
    // costs nothing, so callers need not check first.
    if (!m_pendingRelease || m_promptScheduled)
        return;
    m_promptScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_promptScheduled = false;
        core::runDetached(showUpdatePrompt(), warnDetachedFailure);
    });
}

QCoro::Task<void> OrvessaApp::showUpdatePrompt()
{
    core::AppUpdateController *update = m_context.update;
    const std::optional<core::SiteRoute> current = m_navigator->currentRoute();
    const bool pageOnTop = m_hasTopRoute && m_topRoute.isPage() && !m_navigator->hasOverlay() && current
        && current->name == m_topRoute.name;
    // A release that fails one of these tests stays pending, so the next trigger, such as a closed
    // popup or a return to the foreground, tries again.
    if (!m_pendingRelease || !update || !m_resumed || m_promptShowing || m_chrome->visitPopup() || !pageOnTop)
        co_return;
    const core::AppUpdateRelease release = *m_pendingRelease;
    // Taken out before the checks below: from here on the release is either offered or dropped,
    // unless updateChanged queues it again.
    m_pendingRelease.reset();

    const std::optional<QString> dismissed =
        m_context.preferences ? m_context.preferences->text(core::AppUpdateController::kDismissedKey) : std::nullopt;
    // The offer is dropped when automatic() is false, when the controller no longer holds this
    // tag, or when the tag is the dismissed one. Without stored preferences dismissed is empty and
    // matches no tag.
    if (!update->automatic() || !update->release() || update->release()->tag != release.tag
        || dismissed == release.tag)
        co_return;
    const QString path = pathPartOf(current->name);
    if (m_promptedTags.contains(release.tag))
        co_return;
    // Recorded before the update page is ruled out, so a user already on that page is not asked
    // about this tag later in the run.
    m_promptedTags.insert(release.tag);
    if (path == u"/app/update")
        co_return;
    const bool editing = path == u"/editor" || path == u"/room/settings";

    const core::AliveToken alive = m_alive.token();
    m_promptShowing = true;
    const QString installed = update->installed() ? update->installed()->version.text() : QString();
    const bool view = co_await AppUpdatePrompt::ask(m_navigator, release, installed, editing);
    // The view may have been destroyed while the dialog was open, so no member is touched then,
    // not even m_promptShowing.
    if (!alive)
        co_return;
    if (view) {
        m_navigator->push(QStringLiteral("/app/update"));
    } else {
        co_await update->remindLater(release.tag);
        if (!alive)
            co_return;
    }
    m_promptShowing = false;
    // Picks up a release that arrived while this prompt was showing, since m_promptShowing turned
    // its own attempt away.
    scheduleUpdatePrompt();
}

} // namespace shell

#include "moc_orvessa_app.cpp"
