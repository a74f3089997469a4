/*
 * Resolves asset keys to files in two stages: the key's text is checked first, then the real path
 * with links followed. assetRoot() looks the folder up anew on each call. readBundleAsset() goes
 * through bundleAssetFile(), while bundleAssetPath() only joins paths and checks nothing.
 */
#include "core/bundle_assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace core {

namespace {

const QString kPrefix = QStringLiteral("assets/");

QString assetRoot()
{
    const QString fromEnvironment = qEnvironmentVariable("ORVESSA_ASSET_ROOT");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    // applicationDirPath() needs an application object; without one the compiled-in folder is
    // used.
    if (QCoreApplication::instance()) {
        const QString beside = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../assets"));
        if (QFileInfo(beside).isDir())
            return QDir::cleanPath(beside);
    }
    return QStringLiteral(ORVESSA_SOURCE_ASSET_DIR);
}

bool isConfinedKey(const QString &key)
{
    if (!key.startsWith(kPrefix) || key.size() == kPrefix.size() || key.contains(u'\\'))
        return false;
    // "assets/a//b" splits into "a", "" and "b" and is refused for the empty segment, as is a
    // trailing slash.
    const QStringList segments = key.mid(kPrefix.size()).split(u'/');
    return std::none_of(segments.begin(), segments.end(), [](const QString &segment) {
        return segment.isEmpty() || segment == u"." || segment == u"..";
    });
}

} // namespace

QString bundleAssetPath(const QString &path)
{
    const QString inside = path.startsWith(kPrefix) ? path.mid(kPrefix.size()) : path;
    return QDir(assetRoot()).filePath(inside);
}

QString bundleAssetFile(const QString &key)
{
    if (!isConfinedKey(key))
        throw AssetError(QStringLiteral("Asset key outside the asset folder: ") + key);
    // canonicalFilePath() is empty for a missing path, and the slash added to root below keeps
    // "/x/assets-old/f" from matching "/x/assets".
    const QString root = QFileInfo(assetRoot()).canonicalFilePath();
    const QString file = QFileInfo(bundleAssetPath(key)).canonicalFilePath();
    // A link inside the folder must not lead out of it.
    if (root.isEmpty() || file.isEmpty() || !file.startsWith(root + u'/'))
        throw AssetError(QStringLiteral("Unable to load asset: ") + key);
    return file;
}

QByteArray readBundleAsset(const QString &key)
{
    QFile reading(bundleAssetFile(key));
    if (!reading.open(QIODevice::ReadOnly))
        throw AssetError(QStringLiteral("Unable to load asset: ") + key);
    return reading.readAll();
}

} // namespace core
