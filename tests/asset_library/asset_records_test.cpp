/*
 * Checks how an asset record is turned into a name, an address and Markdown, how the asset service
 * follows the signed-in account, and how a page finds the asset picker. The record test calls
 * plain functions on Json values. The service tests talk to the fake site of AssetRig, signed in
 * as account 42, and change the account or its role between calls.
 */
#include "asset_library/asset_picker.h"
#include "asset_library/native_asset_records.h"
#include "core/app_context.h"
#include "asset_fixture.h"
#include "recording_asset_picker.h"

#include <QWidget>

namespace asset_library_test {
namespace {

TEST(NativeAssetRecords, NameUrlAndMarkdownFollowTheFirstPresentMember)
{
    struct Case
    {
        Json asset;
        const char *name;
        const char *url;
        const char *markdownUrl;
        const char *markdown;
    };
    // A member counts as present when it is not null: an empty title gives an empty name, while a
    // null title lets fileName through. Without either, the last segment of storage_key is used,
    // then the id. The alt text goes before the title in the Markdown label but not in the name,
    // and its "]" and line break become spaces so that they cannot end the label.
    const Case cases[] = {
        {Json{{"metadata", Json{{"title", ""}, {"fileName", "a.png"}}}, {"url", "u"}}, "", "u", "u", "[](u)"},
        {Json{{"metadata", Json{{"title", nullptr}, {"fileName", "a.png"}}}, {"display_url", "d"}, {"url", "u"}},
         "a.png", "d", "d", "[a.png](d)"},
        {Json{{"metadata", "not an object"}, {"storage_key", "x/y/clip.mp4"}, {"markdown_url", "m"}, {"access_url", "a"},
              {"mime_type", "video/mp4"}},
         "clip.mp4", "a", "m", "\n::media[clip.mp4](m \"video\")\n"},
        {Json{{"id", 42}, {"mime_type", "audio/mpeg"}, {"url", "s"}}, "42", "s", "s", "\n::media[42](s \"audio\")\n"},
        {Json{{"metadata", Json{{"alt", "a]b\nc"}, {"title", "T"}}}, {"mime_type", "image/png"}, {"url", "p"}}, "T", "p", "p",
         "![a b c](p)"},
        {Json{{"mime_type", "application/pdf"}}, "附件", "", "", "[附件]()"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(core::jsonDump(c.asset));
        EXPECT_EQ(asset_library::nativeAssetName(c.asset), QString::fromUtf8(c.name));
        EXPECT_EQ(asset_library::nativeAssetUrl(c.asset), QString::fromUtf8(c.url));
        EXPECT_EQ(asset_library::nativeAssetUrl(c.asset, true), QString::fromUtf8(c.markdownUrl));
        EXPECT_EQ(asset_library::nativeAssetMarkdown(c.asset), QString::fromUtf8(c.markdown));
    }
}

TEST(NativeAssetService, AnAnswerArrivingAfterAnAccountSwitchIsRefused)
{
    AssetRig rig;
    asset_library::NativeAssetService service(rig.controller.session());
    EXPECT_EQ(service.scope(), rig.scope42());
    // The answer is held back for 200 ms so that the account can change while the request is still
    // open.
    rig.site.http().respondOnly("GET", "/api/assets", FakeSite::ok(Json::array()).headDelay(200));
    auto request = service.request(QStringLiteral("GET"), QStringLiteral("/api/assets"));
    // The request must have reached the site under account 42 before account 7 signs in, or there
    // would be no old answer to refuse.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.site.requests("/api/assets").isEmpty(); }, 5000));
    rig.signIn(7);
    EXPECT_EQ(test_support::failureText(std::move(request)), QStringLiteral("ApiFailure 409: 账号已切换，请重试"));
    // The same service object works on for the new account; the refusal concerns just the request
    // begun before the switch.
    const Json reply = test_support::waitFor(service.request(QStringLiteral("GET"), QStringLiteral("/api/assets")));
    EXPECT_EQ(reply["success"], true);
}

TEST(NativeAssetService, ModeratorFollowsTheProfileRole)
{
    AssetRig rig;
    asset_library::NativeAssetService service(rig.controller.session());
    // One service object is asked under each role in turn, so an answer remembered from an earlier
    // role would fail here.
    for (const char *role : {"user", "admin", "super_admin", "moderator"}) {
        SCOPED_TRACE(role);
        rig.setRole("42", role);
        const bool expected = QByteArray(role) == "admin" || QByteArray(role) == "super_admin";
        EXPECT_EQ(test_support::waitFor(service.moderator()), expected);
    }
    // With the session expired the answer is false without a request, which the unchanged count
    // shows.
    const qsizetype asked = rig.site.requests("/api/user/profile").size();
    rig.controller.expireSession();
    EXPECT_FALSE(test_support::waitFor(service.moderator()));
    EXPECT_EQ(rig.site.requests("/api/user/profile").size(), asked);
}

TEST(AssetPickerHook, IsFoundThroughTheAppContextAndUnsetByDefault)
{
    core::AppContext context;
    QWidget root;
    // The context is installed on the parent, so finding the picker from this child shows that the
    // lookup climbs the widget tree.
    QWidget page(&root);
    core::AppContext::install(&root, &context);
    EXPECT_FALSE(asset_library::assetPicker(&page));

    test_support::RecordingAssetPicker picker;
    picker.answers.append(Json{{"id", 3}});
    asset_library::setAssetPicker(context, picker.picker());
    const asset_library::AssetPicker found = asset_library::assetPicker(&page);
    ASSERT_TRUE(found);
    const std::optional<Json> chosen = test_support::waitFor(found({.context = &page, .imagesOnly = true}));
    EXPECT_EQ(chosen, std::optional<Json>(Json{{"id", 3}}));
    ASSERT_EQ(picker.requests.size(), 1);
    EXPECT_TRUE(picker.requests.first().imagesOnly);
    // The single queued answer is used up, so this call ends without a chosen asset.
    EXPECT_FALSE(test_support::waitFor(found({.context = &page})));

    asset_library::setAssetPicker(context, {});
    EXPECT_FALSE(asset_library::assetPicker(&page));
    core::AppContext::install(&root, nullptr);
}

} // namespace
} // namespace asset_library_test
