#include "shell/site_navigator.h"

#include "core/page_leave_guard.h"
#include "site_shell/chrome/site_visit_popup_overlay.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

#include <malloc.h>

namespace shell {

namespace {

// Set on a widget to report it as a sheet route while it shows.
const char kSheetProperty[] = "siteSheetRoute";

// Once a closed page is gone, the heap it freed goes back to the system: glibc otherwise keeps
// the freed pages at the top of its heaps for later allocations, and a page leaves megabytes.
void releaseFreedHeap()
{
    static bool pending = false;
    if (pending)
        return;
    pending = true;
    QTimer::singleShot(0, [] {
        pending = false;
        malloc_trim(0);
    });
}

} // namespace

SiteNavigator::SiteNavigator(ResolveRoute resolve, MakePage makePage, QWidget *parent)
    : QStackedWidget(parent), m_resolve(std::move(resolve)), m_makePage(std::move(makePage))
{
    setObjectName(QStringLiteral("site-navigator"));
    qApp->installEventFilter(this);
}

SiteNavigator::~SiteNavigator()
{
    qApp->removeEventFilter(this);
}

void SiteNavigator::push(const QString &name)
{
    addPage(m_resolve(name));
    report();
}

void SiteNavigator::pushPage(QWidget *page, const QString &name)
{
    m_routes.append(m_resolve(name));
    m_pages.append(page);
    addWidget(page);
    setCurrentWidget(page);
    report();
}

void SiteNavigator::replace(const QString &name)
{
    const core::SiteRoute route = m_resolve(name);
    if (!m_routes.isEmpty())
        removeTop();
    addPage(route);
    report();
}

void SiteNavigator::popUntil(const std::function<bool(const core::SiteRoute &)> &predicate)
{
    bool popped = false;
    while (m_routes.size() > 1 && !predicate(m_routes.constLast())) {
        removeTop();
        popped = true;
    }
    if (popped)
        report();
}

bool SiteNavigator::pop()
{
    if (!canPop())
        return false;
    removeTop();
    report();
    return true;
}

bool SiteNavigator::requestPop()
{
    if (!canPop() || hasOverlay())
        return false;
    if (auto *guard = dynamic_cast<core::PageLeaveGuard *>(currentPage())) {
        if (!guard->canLeave())
            return false;
    }
    return pop();
}

void SiteNavigator::mousePressEvent(QMouseEvent *event)
{
    // The mouse's back button reaches here when nothing inside the page took it.
    if (event->button() == Qt::BackButton) {
        event->accept();
        requestPop();
        return;
    }
    QStackedWidget::mousePressEvent(event);
}

std::optional<core::SiteRoute> SiteNavigator::currentRoute() const
{
    if (m_routes.isEmpty())
        return std::nullopt;
    return m_routes.constLast();
}

QWidget *SiteNavigator::currentPage() const
{
    return m_pages.isEmpty() ? nullptr : m_pages.constLast().data();
}

std::optional<core::SiteRoute> SiteNavigator::routeOf(const QWidget *widget) const
{
    for (const QWidget *at = widget; at; at = at->parentWidget()) {
        const qsizetype index = m_pages.indexOf(const_cast<QWidget *>(at));
        if (index >= 0)
            return m_routes.at(index);
    }
    return std::nullopt;
}

TopRoute SiteNavigator::topRoute() const
{
    for (auto it = m_overlays.crbegin(); it != m_overlays.crend(); ++it) {
        if (it->first)
            return TopRoute{it->second, {}, it->first};
    }
    TopRoute top;
    if (!m_routes.isEmpty())
        top.name = m_routes.constLast().name;
    return top;
}

SiteNavigator *SiteNavigator::of(const QWidget *context)
{
    for (const QWidget *at = context; at; at = at->parentWidget()) {
        if (auto *navigator = qobject_cast<SiteNavigator *>(const_cast<QWidget *>(at)))
            return navigator;
        // Below the pages' parent lies the root, which holds the navigator beside its overlays.
        if (SiteNavigator *inside = at->findChild<SiteNavigator *>())
            return inside;
    }
    return nullptr;
}

void SiteNavigator::addPage(const core::SiteRoute &route)
{
    QWidget *page = m_makePage(route);
    m_routes.append(route);
    m_pages.append(page);
    addWidget(page);
    setCurrentWidget(page);
}

void SiteNavigator::removeTop()
{
    m_routes.removeLast();
    QPointer<QWidget> page = m_pages.takeLast();
    if (!m_pages.isEmpty() && m_pages.constLast())
        setCurrentWidget(m_pages.constLast());
    if (page) {
        // Its overlays go with it: their closing while it is deleted is no route change.
        m_overlays.removeIf([page](const auto &overlay) {
            for (const QWidget *at = overlay.first; at; at = at->parentWidget()) {
                if (at == page)
                    return true;
            }
            return !overlay.first;
        });
        // Out of the stack and out of sight at once, deleted once control is back in the event
        // loop: a page is often popped from inside one of its own handlers (a header link, an
        // article card's click), whose widget is still on the call stack.
        removeWidget(page);
        connect(page, &QObject::destroyed, &releaseFreedHeap);
        page->deleteLater();
    }
}

void SiteNavigator::report()
{
    emit topRouteChanged(topRoute());
}

std::optional<TopRoute::Kind> SiteNavigator::overlayKind(QObject *object) const
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget || qobject_cast<site_shell::SiteVisitPopupDialog *>(widget))
        return std::nullopt;
    std::optional<TopRoute::Kind> kind;
    if (widget->property(kSheetProperty).toBool())
        kind = TopRoute::Kind::Sheet;
    else if (qobject_cast<QDialog *>(widget))
        kind = TopRoute::Kind::Dialog;
    else if (qobject_cast<QMenu *>(widget))
        kind = TopRoute::Kind::Menu;
    else if (widget->inherits("QComboBoxPrivateContainer"))
        kind = TopRoute::Kind::DropDown;
    if (!kind)
        return std::nullopt;
    // Only overlays of this navigator's window count; pop-ups are windows of their own, placed
    // by the widget they belong to.
    QWidget *anchor = widget->isWindow() ? widget->parentWidget() : widget;
    if (!anchor || anchor->window() != window())
        return std::nullopt;
    return kind;
}

void SiteNavigator::forgetOverlay(QObject *object)
{
    const auto before = m_overlays.size();
    m_overlays.removeIf([object](const auto &overlay) { return !overlay.first || overlay.first == object; });
    if (m_overlays.size() != before)
        report();
}

bool SiteNavigator::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
        if (const std::optional<TopRoute::Kind> kind = overlayKind(watched)) {
            auto *widget = static_cast<QWidget *>(watched);
            const bool known = std::any_of(m_overlays.cbegin(), m_overlays.cend(),
                                           [widget](const auto &overlay) { return overlay.first == widget; });
            if (!known) {
                m_overlays.append({widget, *kind});
                report();
            }
        }
        break;
    case QEvent::Hide:
    case QEvent::Destroy:
        if (!m_overlays.isEmpty())
            forgetOverlay(watched);
        break;
    default:
        break;
    }
    return false;
}

} // namespace shell

#include "moc_site_navigator.cpp"
