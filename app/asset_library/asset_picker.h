#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QObject;
class QWidget;

namespace core {
class AppContext;
}

namespace asset_library {

// What a page asks of the asset library when it wants one asset.
struct AssetPickRequest
{
    // The widget the library opens over.
    QWidget *context = nullptr;
    // Offer pictures only (a cover).
    bool imagesOnly = false;
    // A link followed inside the library: the library closes first, then hands the path here.
    std::function<void(const QString &path)> navigate;
};

// Opens the asset library to choose an asset; completes with the chosen asset record, or none
// when the library was closed without one.
using AssetPicker = std::function<QCoro::Task<std::optional<core::Json>>(AssetPickRequest request)>;

// The picker is kept on the run's AppContext, so pages find it like every other shared object.
// Setting an empty picker removes it.
void setAssetPicker(core::AppContext &context, AssetPicker picker);
// The picker of the AppContext above widget; empty when none is installed (the pages then hide
// what would open it).
AssetPicker assetPicker(const QObject *widget);

} // namespace asset_library
