#pragma once

#include <QString>

namespace core {

// Where the files the application ships beside its code (the character, shaders, reference
// files) are read from: the folder named by ORVESSA_ASSET_ROOT, else an "assets" folder next to
// the executable's folder, else the source tree's. Takes the path as the application names it,
// "assets/shaders/live2d_tint.frag"; a leading "assets/" names that folder.
QString bundleAssetPath(const QString &path);

} // namespace core
