#pragma once

#include "lazy_module.h"
#include "web_view.h"

namespace platform {

// Web views from the web-engine module, loaded with the first view.
class LazyWebViews final : public WebViews
{
public:
    LazyWebViews();
    ~LazyWebViews() override;
    std::unique_ptr<WebView> create(WebViewSettings settings) override;
    bool isLoaded() const override { return m_module.isLoaded(); }

private:
    LazyModule m_module;
    std::unique_ptr<WebViews> m_views;
};

} // namespace platform
