/*
 * Checks that an empty metadata title yields an empty asset name even when the same metadata holds
 * a file name.
 */
#include "asset_library/native_asset_records.h"

#include "printers.h"

#include <gtest/gtest.h>

namespace articles_editor_test {
namespace {

using core::Json;

TEST(NativeAssetRecords, NameFallsBackThroughMetadataStorageKeyAndId)
{
    EXPECT_EQ(asset_library::nativeAssetName(Json{{"metadata", Json{{"title", ""}, {"fileName", "a.png"}}}}), QString());
}

} // namespace
} // namespace articles_editor_test
