#pragma once

#include "services/platform_services.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace platform {
class BinaryMessenger;
class PreferencesStore;
class TextureRegistry;
}

namespace core {

class AppThemeController;
class AppUpdateController;
class DesktopWindowController;
class DeviceRoomStorage;
class LocaleController;
class SeasonThemeController;
class Session;
class SiteClient;
struct SiteRoomAccess;
class SiteUnreadSource;
class SnackBarHost;
class WindowLifecycle;

// What an article body shows: the source and how to read it, the site it belongs to, the anchor
// to jump to, where followed links go and the headers for pictures on the site's origin.
struct ArticleBodyConfig
{
    QString source;
    QString format;
    QString siteUrl;
    QString anchor;
    std::function<void(const QString &link)> onLink;
    std::optional<QMap<QString, QString>> headers;
};

// The run's shared objects, one per run, hung on the root view: every widget below finds it with
// of(). Pointers are not owned (start-up owns what they point at) and stay null for what a run or
// a test did not build. Lower libraries call higher ones only through the hooks, which the higher
// folders fill at start-up; an empty hook means the feature is absent. The shared objects of
// higher libraries reach the pages typed through start-up; the two held here are plain objects:
// the site chrome, which only site_shell::SiteChromeScope::maybeOf() turns back into its class,
// and the music, which nothing turns back.
class AppContext final : public QObject
{
    Q_OBJECT

public:
    using Navigate = std::function<void(const QString &link, bool replace)>;
    using ShowRoomMusic = std::function<void(QWidget *context)>;
    using ShowSiteLogin = std::function<QCoro::Task<void>(QWidget *context)>;
    using ArticleBody = std::function<QWidget *(ArticleBodyConfig config, QWidget *parent)>;
    // Opens the room settings on a section ("overview" for all) or in the guided setup; completes
    // when that page closes.
    using ShowRoomSettings = std::function<QCoro::Task<void>(QWidget *context, bool guidedSetup, QString section)>;
    // Closes the page that holds page: all routes above the first one, or that page only.
    using ClosePage = std::function<void(QWidget *page, bool toFirstRoute)>;

    explicit AppContext(QObject *parent = nullptr);
    ~AppContext() override;

    // Hangs context on host for everything below it; nullptr takes it off again.
    static void install(QObject *host, AppContext *context);
    // The context of the nearest host among context and the objects above it, or nullptr.
    static AppContext *of(const QObject *context);

    // Follows a site link: a native page, the room, or the system browser. Does nothing before
    // the navigator is built.
    void navigate(const QString &link, bool replace = false) const;
    // Flips light and dark; a choice that cannot be stored is told on the snack bar.
    void toggleTheme() const;
    // A short notice at the bottom of the window; nothing without a host.
    void showSnackBar(const QString &text) const;

    // Built by the entry.
    // The room controller's session part: what pages outside the room read and call of it.
    Session *session = nullptr;
    AppUpdateController *update = nullptr;
    DesktopWindowController *window = nullptr;
    platform::PreferencesStore *preferences = nullptr;
    DeviceRoomStorage *storage = nullptr;
    SiteClient *siteClient = nullptr;

    // Built by the root.
    // The room's background music (the entry builds it) while the root shows: the site header
    // offers the music only then.
    QObject *music = nullptr;
    AppThemeController *theme = nullptr;
    SeasonThemeController *season = nullptr;
    LocaleController *locale = nullptr;
    WindowLifecycle *lifecycle = nullptr;
    // The site chrome's controller.
    QObject *chrome = nullptr;
    // The chrome again, as the notification badges read it.
    SiteUnreadSource *unread = nullptr;
    // What the site shell reads of the session.
    const SiteRoomAccess *siteRoom = nullptr;
    SnackBarHost *snackBars = nullptr;
    // What the navigator's pages are made in. A page made elsewhere and moved in has its whole
    // tree restyled a second time, which the room's first frame cannot afford.
    QWidget *pageParent = nullptr;

    // The embedding's.
    platform::PlatformServices services;
    platform::BinaryMessenger *messenger = nullptr;
    platform::TextureRegistry *textures = nullptr;

    // Hooks.
    Navigate onNavigate;
    // The name of the page route on top of the navigator.
    std::function<QString()> currentRoute;
    // Whether the page holding widget is what shows on top (no overlay above it).
    std::function<bool(const QWidget *widget)> isTopRoute;
    std::function<void()> onToggleTheme;
    ShowRoomMusic showRoomMusic;
    ShowSiteLogin showSiteLogin;
    ArticleBody articleBody;
    ShowRoomSettings showRoomSettings;
    ClosePage closePage;
    // Shows a page built by its caller as a full page route named name (a picker over the
    // page that opened it); popping it deletes it.
    std::function<void(QWidget *page, const QString &name)> pushPage;
    // How far the on-screen keyboard covers the bottom of the window; the input method's own
    // report when unset.
    std::function<int(const QWidget *window)> keyboardInset;

signals:
    // A page or an overlay came on top of the navigator.
    void topRouteChanged();
};

} // namespace core
