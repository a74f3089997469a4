#pragma once

#include "account/user_center_state.h"

#include <QPointer>
#include <QWidget>

class QBoxLayout;
class QVBoxLayout;

namespace core {
class AppContext;
class SiteCard;
}

namespace site_shell {
class NativeSiteShell;
}

namespace account {

class UserCenterHero;
class UserCenterDesktopNavigation;
class UserCenterCompactNavigation;
class UserCenterOverview;

struct UserCenterConfig
{
    std::function<void(const QString &path)> onNavigate;
    // Empty entries refuse; defaultUserCenterBinders() when not given.
    std::optional<UserCenterBinders> binders;
    // The system's when null.
    const core::Clock *clock = nullptr;
};

// The signed-in user's own centre on "/user": the hero, the navigation, the current tab's panel
// and the overview cards, in a compact, medium or wide arrangement by the width at hand.
class UserCenterPage : public QWidget
{
    Q_OBJECT

public:
    enum class Layout { Compact, Medium, Wide };

    UserCenterPage(core::AppContext &context, core::Session &controller, UserCenterConfig config,
                   QWidget *parent = nullptr);
    ~UserCenterPage() override;

    UserCenterPageState &state() const { return *m_state; }
    site_shell::NativeSiteShell *shell() const { return m_shell; }
    Layout layoutMode() const { return m_layout; }
    // Whether the growth and security cards stand side by side.
    bool overviewColumns() const;
    // The label of a section in the current language.
    QString tabLabel(const QString &id) const;

    // The layout for a width and text scale.
    static Layout layoutFor(int width, double textScale);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void refresh();
    void arrange(bool force = false);
    void focusContent();
    QCoro::Task<void> signIn();

    core::AppContext &m_context;
    core::Session &m_controller;
    UserCenterConfig m_config;
    UserCenterPageState *m_state = nullptr;
    Layout m_layout = Layout::Wide;
    bool m_columns = false;
    bool m_arranged = false;

    site_shell::NativeSiteShell *m_shell = nullptr;
    QVBoxLayout *m_banners = nullptr;
    UserCenterHero *m_hero = nullptr;
    QWidget *m_signedOut = nullptr;
    QWidget *m_panels = nullptr;
    UserCenterDesktopNavigation *m_desktopNavigation = nullptr;
    UserCenterCompactNavigation *m_compactNavigation = nullptr;
    core::SiteCard *m_contentCard = nullptr;
    QWidget *m_contentHost = nullptr;
    QList<QPair<QString, QWidget *>> m_tabPanels;
    UserCenterOverview *m_overview = nullptr;
    QString m_shownError;
    QString m_shownNotice;
    bool m_shownLoading = false;
    bool m_bannersBuilt = false;
};

} // namespace account
