/*
 * Creates web views through a factory from a separately loaded module. The first create() loads
 * the module and keeps the factory in m_views; later calls reuse it.
 */
#include "lazy_web_views.h"

namespace platform {

using CreateWebViews = WebViews *(*)();

LazyWebViews::LazyWebViews() : m_module(QStringLiteral("liborvessa_platform_webview.so"))
{
}

LazyWebViews::~LazyWebViews() = default;

std::unique_ptr<WebView> LazyWebViews::create(WebViewSettings settings)
{
    if (!m_views) {
        const auto make = reinterpret_cast<CreateWebViews>(m_module.resolve("orvessa_create_web_views"));
        m_views.reset(make());
    }
    return m_views->create(settings);
}

} // namespace platform
