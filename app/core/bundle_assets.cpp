#include "core/bundle_assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace core {

namespace {

QString assetRoot()
{
    const QString fromEnvironment = qEnvironmentVariable("ORVESSA_ASSET_ROOT");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    if (QCoreApplication::instance()) {
        const QString beside = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../assets"));
        if (QFileInfo(beside).isDir())
            return QDir::cleanPath(beside);
    }
    return QStringLiteral(ORVESSA_SOURCE_ASSET_DIR);
}

} // namespace

QString bundleAssetPath(const QString &path)
{
    static const QString prefix = QStringLiteral("assets/");
    const QString inside = path.startsWith(prefix) ? path.mid(prefix.size()) : path;
    return QDir(assetRoot()).filePath(inside);
}

} // namespace core
