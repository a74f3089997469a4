#pragma once

namespace core {
class AppContext;
}

namespace articles {

// Fills the context's article body hook with the rich-text view (outline on): the site shell's
// article reader and diary entries show their articles through it. Start-up calls it once.
void installArticleBody(core::AppContext &context);

} // namespace articles
