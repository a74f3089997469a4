/*
 * Stores the picker in a QObject child of the AppContext, so it is destroyed with the context.
 * Setting replaces the picker in an existing holder, which keeps at most one per context, and
 * reading returns a copy.
 */
#include "asset_library/asset_picker.h"

#include "core/app_context.h"

#include <QObject>

namespace asset_library {

namespace {

// Holds the picker as a child of the AppContext it belongs to.
class AssetPickerHolder final : public QObject
{
public:
    AssetPickerHolder(AssetPicker picker, QObject *parent) : QObject(parent), picker(std::move(picker)) {}
    AssetPicker picker;
};

AssetPickerHolder *holderOf(const core::AppContext &context)
{
    for (QObject *child : context.children()) {
        // The holder has no Q_OBJECT macro, so qobject_cast cannot identify it.
        if (auto *holder = dynamic_cast<AssetPickerHolder *>(child))
            return holder;
    }
    return nullptr;
}

} // namespace

void setAssetPicker(core::AppContext &context, AssetPicker picker)
{
    AssetPickerHolder *holder = holderOf(context);
    if (!picker) {
        // Deleting the holder also takes it off the context's child list; null is fine here.
        delete holder;
        return;
    }
    if (holder)
        holder->picker = std::move(picker);
    else
        new AssetPickerHolder(std::move(picker), &context);
}

AssetPicker assetPicker(const QObject *widget)
{
    const core::AppContext *context = core::AppContext::of(widget);
    if (!context)
        return {};
    const AssetPickerHolder *holder = holderOf(*context);
    return holder ? holder->picker : AssetPicker();
}

} // namespace asset_library
