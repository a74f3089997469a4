#pragma once

#include <QString>

#include <functional>

namespace core {

// One open-source notice: the package it covers and its full text.
struct LicenceNotice
{
    QString package;
    QString text;
};

// The application's open-source notices for the licence page. Sources are registered at
// start-up; a notice's asset is read only when an enumeration reaches it.
class LicenceRegistry
{
public:
    // The notice of each asset (bundle paths) in order; package names the notice.
    static void addAssetSource(QString package, QStringList assetPaths);
    // Reads the notices one by one until visit returns false. An asset that cannot be read gives
    // an empty text.
    static void enumerate(const std::function<bool(const LicenceNotice &notice)> &visit);
    // Forgets every source (for tests).
    static void clear();
};

} // namespace core
