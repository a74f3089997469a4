#pragma once

namespace core {
class PageRegistry;
}

namespace articles {

// Adds the article pages of the route table ("EditorPage" for "/editor"). Start-up calls it once.
void registerArticlesPages(core::PageRegistry &registry);

} // namespace articles
