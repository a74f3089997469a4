#pragma once

#include "core/json.h"

class QWidget;

namespace asset_library {

class AssetLibraryState;

// The column counts of the two grids at a width (and, for the gallery, a text scale).
int attachmentColumns(int width);
int galleryColumns(int width, double textScale, int chosen);
int galleryGap(int width);

// The attachments body: hero, sign-in card or toolbar, type chips, storage menu, upload card,
// interrupted uploads, count line, grid and pager. Built afresh from state.
QWidget *buildAttachmentsScreen(AssetLibraryState &state, int width);
// The gallery body: breadcrumb, header, upload card, discovery card, grid, empty state, pager.
QWidget *buildGalleryScreen(AssetLibraryState &state, int width);

} // namespace asset_library
