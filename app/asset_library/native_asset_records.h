#pragma once

#include "core/json.h"

#include <QString>

namespace asset_library {

// What pages show and insert for one asset record of the site. A member counts as present
// unless it is absent or null (an empty text is present).

// The title, file name or alt text of its metadata, else the last "/" segment of its storage
// key, else its id; "附件" when it has none of these.
QString nativeAssetName(const core::Json &asset);

// The address to use for the asset: with markdown the address meant for Markdown comes first;
// "" when the record has none.
QString nativeAssetUrl(const core::Json &asset, bool markdown = false);

// The Markdown that embeds the asset: a picture, a media directive for video and audio (on a
// line of its own), a plain link for anything else.
QString nativeAssetMarkdown(const core::Json &asset);

} // namespace asset_library
