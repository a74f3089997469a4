/*
 * Connects the asset library page to the rest of the program, as registered routes and as a
 * picker. A route builds the page for the current session; the picker pushes the same page with an
 * insert callback and waits on a gate. The gate opens on a choice or when the page is destroyed,
 * so the waiting caller gets an answer either way.
 */
#include "asset_library/page/asset_library_pages.h"

#include "asset_library/asset_picker.h"
#include "asset_library/page/asset_library_page.h"
#include "core/app_context.h"
#include "core/async.h"
#include "core/page_registry.h"
#include "core/session.h"
#include "core/site_route.h"

#include <QPointer>
#include <QTimer>

namespace asset_library {

namespace {

core::PageFactory pageFactory(bool gallery)
{
    return [gallery](core::AppContext &context, const core::SiteRoute &route) -> QWidget * {
        if (!context.session)
            return nullptr;
        AssetLibraryParams params;
        // The whole path is passed on, query included, because the state reads "scope" and
        // "/manage" from it.
        params.path = route.path.value_or(route.name);
        params.gallery = gallery;
        params.onNavigate = route.go;
        return new AssetLibraryPage(context, *context.session, std::move(params));
    };
}

QCoro::Task<std::optional<core::Json>> pickAsset(QPointer<core::AppContext> context, AssetPickRequest request)
{
    core::Session *session = context ? context->session : nullptr;
    if (!session || !context->pushPage)
        co_return std::nullopt;
    // The result and gate are shared with the callbacks, which may run after this coroutine has
    // finished.
    auto chosen = std::make_shared<std::optional<core::Json>>();
    auto done = std::make_shared<core::Gate>();
    AssetLibraryParams params;
    params.path = QStringLiteral("/attachments");
    params.imagesOnly = request.imagesOnly;
    // Closing waits for the event loop: the choice comes from a click or an upload inside the
    // page, which must not be deleted under them.
    const auto close = [context](QPointer<AssetLibraryPage> widget) {
        QTimer::singleShot(0, context, [context, widget] {
            if (context && context->closePage && widget)
                context->closePage(widget, false);
        });
    };
    // The callbacks must be in params before the page exists, so they reach it through this
    // holder, filled just after construction.
    auto holder = std::make_shared<QPointer<AssetLibraryPage>>();
    params.onInsert = [chosen, done, holder, close](const core::Json &asset) {
        *chosen = asset;
        close(*holder);
        done->open();
    };
    params.onNavigate = [holder, close, navigate = request.navigate](const QString &path) {
        close(*holder);
        if (navigate)
            navigate(path);
    };
    auto *picker = new AssetLibraryPage(*context, *session, std::move(params));
    *holder = picker;
    // Popping the page without a choice ends here, with chosen still empty. After a choice the
    // gate is already open.
    QObject::connect(picker, &QObject::destroyed, [done] { done->open(); });
    context->pushPage(picker, QStringLiteral("/attachments"));
    co_await *done;
    co_return *chosen;
}

} // namespace

void registerAssetLibraryPages(core::PageRegistry &registry)
{
    registry.add(QStringLiteral("GalleryPage"), pageFactory(true));
    registry.add(QStringLiteral("AttachmentsPage"), pageFactory(false));
}

void installAssetPicker(core::AppContext &context)
{
    QPointer<core::AppContext> owner(&context);
    setAssetPicker(context, [owner](AssetPickRequest request) { return pickAsset(owner, std::move(request)); });
}

} // namespace asset_library
