#pragma once

#include "asset_library/asset_picker.h"

#include <QList>

#include <memory>

namespace test_support {

// An asset picker that records what it was asked and answers with the queued assets in order
// (none once they run out). Must outlive the pickers it hands out.
struct RecordingAssetPicker
{
    QList<asset_library::AssetPickRequest> requests;
    QList<std::optional<core::Json>> answers;

    asset_library::AssetPicker picker()
    {
        return [this](asset_library::AssetPickRequest request) -> QCoro::Task<std::optional<core::Json>> {
            return answer(this, std::move(request));
        };
    }

private:
    static QCoro::Task<std::optional<core::Json>> answer(RecordingAssetPicker *self, asset_library::AssetPickRequest request)
    {
        self->requests.append(std::move(request));
        co_return self->answers.isEmpty() ? std::nullopt : self->answers.takeFirst();
    }
};

} // namespace test_support
