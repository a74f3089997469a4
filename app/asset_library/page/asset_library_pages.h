#pragma once

namespace core {
class AppContext;
class PageRegistry;
} // namespace core

namespace asset_library {

// "GalleryPage" ("/gallery", "/gallery/manage") and "AttachmentsPage" ("/attachments").
void registerAssetLibraryPages(core::PageRegistry &registry);
// Fills the asset picker hook: the attachments page pushed as "/attachments", answering the
// chosen asset, or none once it is popped.
void installAssetPicker(core::AppContext &context);

} // namespace asset_library
