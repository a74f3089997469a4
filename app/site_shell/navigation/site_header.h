#pragma once

#include "site_shell/navigation/site_navigation_entries.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QPushButton;
class QToolButton;
class QVariantAnimation;

namespace core {
class AppUpdateButton;
struct SiteRoomAccess;
}

namespace site_shell {

class SiteAccountPicture;
class SiteDesktopNavigation;
class SiteExploreMenu;

struct SiteHeaderConfig
{
    // Drawn over a full-page picture: white on a dark translucent bar.
    bool overlay = false;
    // None: nobody signed in.
    std::optional<QString> accountName;
    std::optional<QString> accountRole;
    std::function<void(const QString &path)> onNavigate;
    // The "/login" action.
    std::function<void()> onLogin;
    // The name of the page route on screen ("" for none).
    QString routeName;
};

// The bar at the top of every site page: brand, destinations, explore menu, search, music, theme,
// notifications, account menu, update and the way back into the room. Below 1160 (times the
// text scale) wide it takes its compact form, most entries moving into the menus. It finds the
// run's objects through the application context and leaves out what needs a missing one.
class SiteHeader : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kCompactHeight = 58;
    static constexpr int kWideHeight = 76;
    static constexpr int kLookMillis = 200;
    static const QColor kOverlayBar;

    explicit SiteHeader(SiteHeaderConfig config, QWidget *parent = nullptr);

    // Starts decoding the logo of every header on a worker, for a first header still to come.
    static void decodeLogoAhead();

    const SiteHeaderConfig &config() const { return m_config; }
    void setConfig(SiteHeaderConfig config);

    static bool compactAt(qreal width, qreal textScale);
    bool isCompact() const { return m_compact; }
    bool administrator() const;
    QColor ink() const;
    QColor barColor() const;
    // The bar colour on screen (moves to barColor over 200 ms).
    QColor shownBarColor() const { return m_shownBar; }

    // Performs a menu entry or button: a site path or an action key.
    void act(const QString &value);
    // The explore menu's extra entries for the objects in scope.
    SiteExtraEntries extraEntries() const;
    // The account panel; its value goes to act() when the header is still shown.
    QCoro::Task<void> openAccountPanel();

    QWidget *brand() const { return m_brand; }
    SiteDesktopNavigation *desktopNavigation() const { return m_desktop; }
    SiteExploreMenu *exploreMenu() const { return m_explore; }
    QToolButton *searchButton() const { return m_search; }
    QToolButton *musicButton() const { return m_music; }
    QToolButton *themeButton() const { return m_theme; }
    QToolButton *notificationButton() const { return m_notifications; }
    QToolButton *accountButton() const { return m_account; }
    SiteAccountPicture *accountPicture() const { return m_picture; }
    QPushButton *enterRoomButton() const { return m_enterRoom; }
    // The update buttons, when an update controller is in scope.
    core::AppUpdateButton *wideUpdateButton() const { return m_wideUpdateButton; }
    core::AppUpdateButton *compactUpdateButton() const { return m_compactUpdateButton; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    void bindScopes();
    void relayout();
    void restyle();
    void refreshTexts();
    void refreshMenu();
    QToolButton *iconButton(const QString &objectName);
    const core::SiteRoomAccess *room() const;

    SiteHeaderConfig m_config;
    bool m_compact = false;
    bool m_built = false;
    QHBoxLayout *m_row = nullptr;
    QWidget *m_brand = nullptr;
    SiteDesktopNavigation *m_desktop = nullptr;
    SiteExploreMenu *m_explore = nullptr;
    QToolButton *m_search = nullptr;
    QToolButton *m_music = nullptr;
    QToolButton *m_theme = nullptr;
    QToolButton *m_notifications = nullptr;
    QToolButton *m_account = nullptr;
    SiteAccountPicture *m_picture = nullptr;
    QPushButton *m_enterRoom = nullptr;
    QWidget *m_wideUpdate = nullptr;
    QWidget *m_compactUpdate = nullptr;
    core::AppUpdateButton *m_wideUpdateButton = nullptr;
    core::AppUpdateButton *m_compactUpdateButton = nullptr;
    QWidget *m_stretch = nullptr;
    QColor m_shownBar;
    QColor m_fromBar;
    QPointer<QVariantAnimation> m_look;
    QMetaObject::Connection m_windowConnection;
    QMetaObject::Connection m_chromeConnection;
};

} // namespace site_shell
