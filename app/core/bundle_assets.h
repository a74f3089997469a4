#pragma once

#include "failure.h"

#include <QByteArray>
#include <QString>

namespace core {

// Where the files the application ships beside its code (the character, shaders, reference
// files) are read from: the folder named by ORVESSA_ASSET_ROOT, else an "assets" folder next to
// the executable's folder, else the source tree's. Takes the path as the application names it,
// "assets/shaders/live2d_tint.frag"; a leading "assets/" names that folder.
QString bundleAssetPath(const QString &path);

// A shipped file could not be read: its key leaves the asset folder, or the file is missing.
class AssetError : public platform::Failure
{
public:
    explicit AssetError(QString message) : Failure("AssetError", std::move(message)) {}
};

// The bytes of the asset under key ("assets/live2d/character.model3.json"). The key must name a
// file inside the asset folder: it starts with "assets/", has no "." or ".." segment, no
// backslash and no empty segment, and the file it reaches (links followed) lies under the
// folder. Throws AssetError otherwise or when the file cannot be read. Safe on any thread.
QByteArray readBundleAsset(const QString &key);
// The checked file path of the asset under key (the key rules of readBundleAsset); throws
// AssetError when the key is refused or the file is missing. For players that open files.
QString bundleAssetFile(const QString &key);

} // namespace core
