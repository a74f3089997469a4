#pragma once

namespace core {
class PageRegistry;
}

namespace site_pages {

// The hub for "/hub" and the friend-link page for "/friend-links" and "/friend-links/apply".
void registerSitePages(core::PageRegistry &registry);

} // namespace site_pages
