#pragma once

namespace core {
class PageRegistry;
}

namespace pixel {

// Adds "PixelPage", the editor of "/pixel" with its query.
void registerPixelPages(core::PageRegistry &registry);

} // namespace pixel
