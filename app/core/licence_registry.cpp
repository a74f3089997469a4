/*
 * Keeps one process-wide list of packages and their asset paths, in order of registration, and
 * reads the files afresh on each enumeration.
 */
#include "core/licence_registry.h"

#include "core/bundle_assets.h"

#include <QFile>
#include <QList>
#include <QStringList>

namespace core {

namespace {

struct Source
{
    QString package;
    QStringList assets;
};

QList<Source> &sources()
{
    static QList<Source> registered;
    return registered;
}

} // namespace

void LicenceRegistry::addAssetSource(QString package, QStringList assetPaths)
{
    sources().append({std::move(package), std::move(assetPaths)});
}

void LicenceRegistry::enumerate(const std::function<bool(const LicenceNotice &notice)> &visit)
{
    // The loop walks the live list, so visit must not add or clear sources. A package with two
    // assets is visited twice under the same name.
    for (const Source &source : sources()) {
        for (const QString &asset : source.assets) {
            QFile file(bundleAssetPath(asset));
            const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
            if (!visit({source.package, text}))
                return;
        }
    }
}

void LicenceRegistry::clear()
{
    sources().clear();
}

} // namespace core
