#pragma once

namespace core {
class PageRegistry;
}

namespace community {

// Adds the community's pages to the route table's registry: "SitePage", "ChatroomPage" and "DriftPage".
void registerCommunityPages(core::PageRegistry &registry);

} // namespace community
