#pragma once

#include "community/site/plaza/plaza_view.h"
#include "community/site/site_page_state.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace core {
class AppContext;
class SiteCard;
}

namespace site_shell {
class NativeSiteShell;
class SiteLabel;
}

namespace community {


// The community site page: the frame of the site around the route's view, with the session
// banner, the notice and its retry, a progress bar while loading and the error card. One state
// serves it for its whole life; a new path arrives through setPath.
class SitePage : public QWidget
{
    Q_OBJECT

public:
    SitePage(core::AppContext &context, room_engine::RoomController &controller, QString path,
             SitePageOptions options = {}, QWidget *parent = nullptr);
    ~SitePage() override;

    void setPath(const QString &path);
    SitePageState &state() const { return *m_state; }
    site_shell::NativeSiteShell *shell() const { return m_shell; }
    // The plaza's view while the route is "/plaza" and data is loaded, else null.
    PlazaView *plaza() const { return m_plaza; }

    // The content width of the route: 940 on an article, 1056 on "/stage", 1176 on "/plaza",
    // 1216 elsewhere.
    static int contentWidth(const SitePageLocation &location);

private:
    void refresh();
    void buildRouteView();
    void reveal(const QString &messageId, bool instant);
    // A route's view over the state, redrawn on every change.
    template <typename View>
    View *routeView()
    {
        auto *view = new View(*m_state);
        m_refreshView = [view = QPointer<View>(view)] {
            if (view)
                view->refresh();
        };
        return view;
    }

    core::AppContext &m_context;
    SitePageState *m_state = nullptr;
    site_shell::NativeSiteShell *m_shell = nullptr;
    QWidget *m_banner = nullptr;
    QWidget *m_notice = nullptr;
    site_shell::SiteLabel *m_noticeText = nullptr;
    QPushButton *m_noticeRetry = nullptr;
    QProgressBar *m_progress = nullptr;
    core::SiteCard *m_error = nullptr;
    site_shell::SiteLabel *m_errorTitle = nullptr;
    QLabel *m_errorText = nullptr;
    QHBoxLayout *m_errorButtons = nullptr;
    QPushButton *m_errorLogin = nullptr;
    QPushButton *m_errorRetry = nullptr;
    QVBoxLayout *m_viewSlot = nullptr;
    QPointer<QWidget> m_view;
    QPointer<PlazaView> m_plaza;
    // Draws the route's view (other than the plaza) for the state now.
    std::function<void()> m_refreshView;
    QString m_viewRoute;
};

} // namespace community
