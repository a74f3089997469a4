/*
 * Connects the settings page to the route table and lets a caller wait until it closes. Navigation
 * returns no page, so the registered factory leaves the new one in lastPage, where
 * showRoomSettings picks it up right after navigating.
 */
#include "settings/page/show_room_settings.h"

#include "core/app_context.h"
#include "core/async.h"
#include "core/page_registry.h"
#include "core/uri_components.h"
#include "settings/page/room_settings_page.h"

#include <QPointer>

namespace settings {

namespace {

// The page the route table made last: what showRoomSettings waits for.
QPointer<RoomSettingsPage> &lastPage()
{
    static QPointer<RoomSettingsPage> page;
    return page;
}

} // namespace

void registerSettingsPages(core::PageRegistry &registry, room_engine::RoomController &room)
{
    registry.add(QStringLiteral("RoomSettingsPage"), [&room](core::AppContext &context, const core::SiteRoute &route) -> QWidget * {
        RoomSettingsPage::Arguments arguments;
        arguments.section = route.section;
        arguments.guidedSetup = route.guidedSetup;
        auto *page = new RoomSettingsPage(room, std::move(arguments));
        QPointer<RoomSettingsPage> guard(page);
        QPointer<core::AppContext> app(&context);
        // Weak pointers, since the page or the application context may be gone when the action
        // runs; it then does nothing.
        page->setCloseAction([guard, app](bool returnToRoom) {
            if (guard && app && app->closePage)
                app->closePage(guard, returnToRoom);
        });
        lastPage() = page;
        return page;
    });
}

QCoro::Task<void> showRoomSettings(QWidget *context, bool guidedSetup, QString section)
{
    core::AppContext *app = context ? core::AppContext::of(context) : nullptr;
    if (!app)
        co_return;
    QString link = QStringLiteral("/room/settings?section=") + core::queryComponent(section);
    if (guidedSetup)
        link += QStringLiteral("&setup=1");
    // Cleared first, so that a page left from an earlier call is not taken for the new one when
    // navigation makes none.
    lastPage() = nullptr;
    app->navigate(link);
    QPointer<RoomSettingsPage> page = lastPage();
    if (!page)
        co_return;
    auto gate = std::make_shared<core::Gate>();
    // The handler shares ownership of the gate, so it is valid whenever the page is destroyed.
    QObject::connect(page, &QObject::destroyed, [gate] { gate->open(); });
    co_await *gate;
}

} // namespace settings
