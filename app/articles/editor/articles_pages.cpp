#include "articles/editor/articles_pages.h"

#include "articles/editor/editor_page.h"
#include "core/app_context.h"
#include "core/page_registry.h"
#include "room_engine/room_controller.h"

namespace articles {

void registerArticlesPages(core::PageRegistry &registry)
{
    registry.add(QStringLiteral("EditorPage"), [](core::AppContext &context, const core::SiteRoute &route) -> QWidget * {
        EditorPage::Arguments arguments;
        arguments.route = route.path.value_or(QStringLiteral("/editor"));
        arguments.onNavigate = route.go;
        return new EditorPage(*room_engine::roomController(context), std::move(arguments));
    });
}

} // namespace articles
