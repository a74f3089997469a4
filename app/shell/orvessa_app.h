#pragma once

#include "core/async.h"
#include "core/site_room_access.h"
#include "core/update/app_update_release.h"
#include "shell/site_navigator.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QWidget>

#include <memory>
#include <optional>

namespace core {
class AppContext;
class AppThemeController;
class LocaleController;
class PageRegistry;
class SeasonThemeController;
class ThemeTransition;
class WindowLifecycle;
}

namespace room_engine {
class RoomController;
}

namespace room_screens {
class RoomMusic;
}

namespace site_shell {
class SiteChromeController;
class SiteGuideButton;
}

namespace shell {

class AppUpdatePrompt;
class SnackBarOverlay;

// The application's root view. Over the run's objects (room, window lifecycle, background music,
// and in context the update and window controllers and the device store) it builds the second
// ring (theme, season, language, site chrome), fills the rest of context and hangs it on itself,
// and shows the navigator of site pages with the guide button, the search key and the snack bar
// above them. It offers an update that an automatic check found once nothing lies over the page
// and the window is in the foreground.
class OrvessaApp : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kNarrowWidth = 860;

    OrvessaApp(core::AppContext &context, const core::PageRegistry &pages, room_engine::RoomController &room,
               core::WindowLifecycle &lifecycle, room_screens::RoomMusic &music, QWidget *parent = nullptr);
    ~OrvessaApp() override;

    core::AppContext &context() const { return m_context; }
    SiteNavigator *navigator() const { return m_navigator; }
    site_shell::SiteGuideButton *guideButton() const { return m_guide; }
    core::AppThemeController &theme() const { return *m_theme; }
    core::LocaleController &locale() const { return *m_locale; }
    site_shell::SiteChromeController &chrome() const { return *m_chrome; }
    room_engine::RoomController &room() const { return m_room; }
    core::WindowLifecycle &lifecycle() const { return *m_lifecycle; }
    room_screens::RoomMusic &music() const { return m_music; }

    const QString &activePath() const { return m_activePath; }
    bool overlayOpen() const { return m_overlayOpen; }
    bool isResumed() const { return m_resumed; }
    bool isPromptShowing() const { return m_promptShowing; }
    const QSet<QString> &promptedTags() const { return m_promptedTags; }
    // The update prompt on show, or nullptr.
    AppUpdatePrompt *prompt() const;

    // Flips the theme; a choice the device store refused is told on the snack bar.
    QCoro::Task<void> toggleTheme();
    // What the search key does.
    void search();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makePage(core::SiteRoute route);
    void navigateFromTop(const QString &link, bool replace);
    void topRouteChanged(const TopRoute &route);
    void setActivePath(const QString &name);
    void refreshGuide();
    void placeGuide();
    void foregroundChanged(bool foreground);
    void updateChanged();
    void scheduleUpdatePrompt();
    QCoro::Task<void> showUpdatePrompt();

    core::AppContext &m_context;
    const core::PageRegistry &m_pages;
    // The run's room: the background music registers with it.
    room_engine::RoomController &m_room;

    core::WindowLifecycle *const m_lifecycle;
    room_screens::RoomMusic &m_music;
    std::unique_ptr<core::AppThemeController> m_theme;
    std::unique_ptr<core::SeasonThemeController> m_season;
    std::unique_ptr<core::LocaleController> m_locale;
    std::unique_ptr<core::SiteRoomAccess> m_siteRoom;
    std::unique_ptr<site_shell::SiteChromeController> m_chrome;
    std::unique_ptr<core::ThemeTransition> m_transition;

    SiteNavigator *m_navigator = nullptr;
    site_shell::SiteGuideButton *m_guide = nullptr;
    SnackBarOverlay *m_snackBars = nullptr;

    QString m_activePath = QStringLiteral("/room");
    bool m_overlayOpen = false;
    int m_promptSerial = 0;
    std::optional<core::AppUpdateRelease> m_pendingRelease;
    TopRoute m_topRoute;
    bool m_hasTopRoute = false;
    bool m_promptShowing = false;
    bool m_promptScheduled = false;
    bool m_resumed = true;
    bool m_shownOnce = false;
    QSet<QString> m_promptedTags;
    core::AliveGuard m_alive;
};

} // namespace shell
