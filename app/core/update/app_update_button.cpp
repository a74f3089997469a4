/*
 * A tool button that mirrors the state of the update controller found through the application
 * context. rebind looks the controller up and moves the changed connection to it; refresh then
 * derives visibility, tooltip and size from it, and painting adds the dot. The controller is held
 * by a QPointer, so it reads as null once the controller is destroyed.
 */
#include "core/update/app_update_button.h"

#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_palette.h"
#include "core/appearance/style_icon.h"
#include "core/update/app_update_controller.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

namespace core {

namespace {

constexpr int kIconSize = 21;
constexpr int kCompactIconSize = 19;
constexpr int kBadge = 8;

} // namespace

AppUpdateButton::AppUpdateButton(bool compact, std::function<void()> onOpen, QIcon compactIcon, QWidget *parent)
    : QToolButton(parent), m_compact(compact), m_onOpen(std::move(onOpen)), m_compactIcon(std::move(compactIcon))
{
    setObjectName(QStringLiteral("app-update-button"));
    setAutoRaise(true);
    if (m_compact) {
        setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        setText(QStringLiteral("App"));
        setIcon(m_compactIcon);
        setIconSize(QSize(kCompactIconSize, kCompactIconSize));
    } else {
        // The style's reload icon stands in when the icon theme has no update icon.
        setIcon(QIcon::fromTheme(QStringLiteral("system-software-update"),
                                 core::styleIcon(this, QStyle::SP_BrowserReload)));
        setIconSize(QSize(kIconSize, kIconSize));
    }
    connect(this, &QToolButton::clicked, this, &AppUpdateButton::open);
    rebind();
}

AppUpdateController *AppUpdateButton::controller() const
{
    return m_controller;
}

bool AppUpdateButton::showsBadge() const
{
    return m_controller && m_controller->release().has_value();
}

QSize AppUpdateButton::sizeHint() const
{
    return m_controller ? QToolButton::sizeHint() : QSize(0, 0);
}

void AppUpdateButton::rebind()
{
    const AppContext *context = AppContext::of(this);
    AppUpdateController *controller = context ? context->update : nullptr;
    if (controller != m_controller) {
        // The old connection goes first, so a button moved to another context no longer refreshes
        // for the previous controller.
        disconnect(m_connection);
        m_controller = controller;
        if (controller)
            m_connection = connect(controller, &AppUpdateController::changed, this, &AppUpdateButton::refresh);
    }
    refresh();
}

void AppUpdateButton::refresh()
{
    setVisible(m_controller != nullptr);
    if (m_controller)
        setToolTip(siteTr(this, m_controller->release() ? QStringLiteral("update.new") : QStringLiteral("update.title")));
    // sizeHint depends on whether there is a controller, so the layout must ask for it again;
    // update repaints the dot.
    updateGeometry();
    update();
}

void AppUpdateButton::open()
{
    const AppContext *context = AppContext::of(this);
    // currentRoute is a callable that may be unset, so it is tested before it is called.
    if (!m_controller || (context && context->currentRoute && context->currentRoute() == u"/app/update"))
        return;
    if (m_onOpen)
        m_onOpen();
}

bool AppUpdateButton::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange)
        rebind();
    return QToolButton::event(event);
}

void AppUpdateButton::paintEvent(QPaintEvent *event)
{
    QToolButton::paintEvent(event);
    if (!showsBadge())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(SitePalette::of(this).primary());
    // The dot keeps 4 pixels from the top and right edges: at width 40 it spans x 28 to 36.
    painter.drawEllipse(QRectF(width() - kBadge - 4, 4, kBadge, kBadge));
}

} // namespace core

#include "moc_app_update_button.cpp"
