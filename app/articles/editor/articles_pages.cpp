/*
 * Registers the factory of the editor page, which hands a route's path and navigation callback to
 * the page it creates.
 */
#include "articles/editor/articles_pages.h"

#include "articles/editor/editor_page.h"
#include "core/page_registry.h"

namespace articles {

void registerArticlesPages(core::PageRegistry &registry, room_engine::RoomController &room)
{
    // The factory holds room by reference, so room must outlive every call of it.
    registry.add(QStringLiteral("EditorPage"), [&room](core::AppContext &, const core::SiteRoute &route) -> QWidget * {
        EditorPage::Arguments arguments;
        arguments.route = route.path.value_or(QStringLiteral("/editor"));
        arguments.onNavigate = route.go;
        return new EditorPage(room, std::move(arguments));
    });
}

} // namespace articles
