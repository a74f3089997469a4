#include "community/community_pages.h"

#include "core/page_registry.h"

namespace community {

void registerCommunityPages(core::PageRegistry &registry)
{
    (void)registry;
}

} // namespace community
