#pragma once

#include "core/site_route.h"

#include <QList>
#include <QPointer>
#include <QStackedWidget>

#include <functional>
#include <optional>

namespace shell {

// What lies on top of the navigator: a page route, or an overlay route over it (a modal dialog,
// a pop-up menu, a drop-down list or a sheet) with the widget that shows it.
struct TopRoute
{
    enum class Kind { Page, Dialog, Menu, DropDown, Sheet };

    Kind kind = Kind::Page;
    // The page route's name ("" for an overlay).
    QString name;
    QPointer<QWidget> overlay;

    bool isPage() const { return kind == Kind::Page; }
};

// The application's named page routes as a stack: push, replace, pop until, can pop, and the
// observers of the route on top. Pages come from makePage; a page whose route is popped or
// replaced leaves the stack at once and is deleted when the event loop next turns. Overlays (dialogs, menus, drop-downs and sheets inside the window) are
// seen by one application event filter and reported as routes above the pages.
class SiteNavigator : public QStackedWidget
{
    Q_OBJECT

public:
    using ResolveRoute = std::function<core::SiteRoute(const QString &name)>;
    using MakePage = std::function<QWidget *(const core::SiteRoute &route)>;

    SiteNavigator(ResolveRoute resolve, MakePage makePage, QWidget *parent = nullptr);
    ~SiteNavigator() override;

    Q_INVOKABLE void push(const QString &name);
    // Pushes a page made elsewhere under the route of name; the navigator owns it from now on.
    void pushPage(QWidget *page, const QString &name);
    // Replaces the route on top (pushes when there is none).
    void replace(const QString &name);
    // Pops routes until predicate holds for the one on top or only the first is left.
    void popUntil(const std::function<bool(const core::SiteRoute &)> &predicate);
    bool pop();
    // The back action: pops the page on top unless it guards its leaving and keeps the request
    // (core::PageLeaveGuard). Answers whether a page was popped.
    bool requestPop();
    bool canPop() const { return m_routes.size() > 1; }

    const QList<core::SiteRoute> &routes() const { return m_routes; }
    // The page route on top, or none before the first push.
    std::optional<core::SiteRoute> currentRoute() const;
    QWidget *currentPage() const;
    // The route whose page holds widget, or none.
    std::optional<core::SiteRoute> routeOf(const QWidget *widget) const;

    // The route on top, an overlay included.
    TopRoute topRoute() const;
    // Whether the overlays on top are all gone (what shows is a page).
    bool hasOverlay() const { return !m_overlays.isEmpty(); }

    // The navigator around context, or nullptr.
    static SiteNavigator *of(const QWidget *context);

signals:
    // A new route is on top: a page pushed, popped or replaced, or an overlay opened or closed.
    void topRouteChanged(const shell::TopRoute &route);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void addPage(const core::SiteRoute &route);
    void removeTop();
    void report();
    std::optional<TopRoute::Kind> overlayKind(QObject *object) const;
    void forgetOverlay(QObject *object);

    ResolveRoute m_resolve;
    MakePage m_makePage;
    QList<core::SiteRoute> m_routes;
    QList<QPointer<QWidget>> m_pages;
    QList<std::pair<QPointer<QWidget>, TopRoute::Kind>> m_overlays;
};

} // namespace shell
