/*
 * Tests how release descriptions are read, how the update to offer is chosen from a list, and how
 * an installer's digest is found in a checksum list. Most release cases take a well-formed
 * release, change one thing and parse it, so a row stands for one rule. A broken release simply
 * gives no value and is skipped in a list, whereas a list that is no array, or a checksum text
 * without exactly one fitting line, throws an UpdateFailure with a code.
 */
#include "core/update/app_update_release.h"
#include "update_test_fixture.h"

#include <functional>

namespace {

using core::AppUpdateRelease;
using core::AppVersion;
using core::UpdateAsset;
using core::UpdatePlatform;
using namespace update_test;

// Built anew on each call, so a row can change its copy without affecting the next.
Json validRelease(const QString &tag = QStringLiteral("v1.2.3"))
{
    return makeRelease(tag).json();
}

std::optional<AppUpdateRelease> parse(const Json &value, UpdatePlatform platform = UpdatePlatform::Linux)
{
    return AppUpdateRelease::parse(value, platform, testSettings());
}

TEST(AppUpdateReleaseTest, AcceptsAWellFormedRelease)
{
    ReleaseFixture fixture = makeRelease(QStringLiteral("v1.2.3-beta.1"), 1234, true);
    const std::optional<AppUpdateRelease> release = parse(fixture.json());
    ASSERT_TRUE(release);
    EXPECT_EQ(release->tag, QStringLiteral("v1.2.3-beta.1"));
    EXPECT_EQ(release->notes, QStringLiteral("notes of v1.2.3-beta.1"));
    // The file name carries only 1.2.3, without the pre-release part, while the folder in the
    // address below uses the full tag.
    EXPECT_EQ(release->asset.name, QStringLiteral("orvessa-space-1.2.3-linux-x64.deb"));
    EXPECT_EQ(release->asset.size, 1234);
    EXPECT_EQ(release->asset.url,
              QUrl(QStringLiteral("https://downloads.test/releases/v1.2.3-beta.1/orvessa-space-1.2.3-linux-x64.deb")));
    EXPECT_EQ(release->asset.sha256, sha256Hex(fixture.installer));
    EXPECT_EQ(release->checksums.name, QStringLiteral("SHA256SUMS.txt"));
    EXPECT_FALSE(release->checksums.sha256);
    EXPECT_EQ(release->url(), QUrl(QStringLiteral("https://code.test/orvessa/vizid/releases/tag/v1.2.3-beta.1")));
}

TEST(AppUpdateReleaseTest, RefusesEveryBrokenRule)
{
    struct Case
    {
        const char *name;
        std::function<void(Json &)> change;
    };
    // The release lists the installer first and the checksum list second. The explicit reference
    // return type matters: without it the lambda would return a copy and the changes would be
    // lost.
    const auto installer = [](Json &release) -> Json & { return release["assets"][0]; };
    const auto checksums = [](Json &release) -> Json & { return release["assets"][1]; };
    const std::vector<Case> cases = {
        {"not an object", [](Json &r) { r = Json::array({r}); }},
        {"draft true", [](Json &r) { r["draft"] = true; }},
        {"draft absent", [](Json &r) { r.erase("draft"); }},
        {"draft as text", [](Json &r) { r["draft"] = "false"; }},
        {"prerelease absent", [](Json &r) { r.erase("prerelease"); }},
        {"prerelease true without pre-release tag", [](Json &r) { r["prerelease"] = true; }},
        {"tag not text", [](Json &r) { r["tag_name"] = 123; }},
        {"tag without v", [](Json &r) { r["tag_name"] = "1.2.3"; }},
        {"tag with build metadata", [](Json &r) { r["tag_name"] = "v1.2.3+7"; }},
        {"tag with leading zero", [](Json &r) { r["tag_name"] = "v1.02.3"; }},
        {"page of another tag", [](Json &r) { r["html_url"] = "https://code.test/orvessa/vizid/releases/tag/v1.2.4"; }},
        {"page on another base", [](Json &r) { r["html_url"] = "https://code.test/other/releases/tag/v1.2.3"; }},
        {"assets not a list", [](Json &r) { r["assets"] = Json::object(); }},
        {"over 100 assets",
         [](Json &r) {
             // With the two regular assets this makes 101, one more than is accepted.
             for (int i = 0; i < 99; ++i)
                 r["assets"].push_back(Json{{"name", "extra" + std::to_string(i)}});
         }},
        {"installer twice",
         [installer](Json &r) {
             // Copied first because push_back may move the array's storage, and a reference into
             // it would then be invalid.
             const Json copy = installer(r);
             r["assets"].push_back(copy);
         }},
        {"installer missing", [](Json &r) { r["assets"].erase(0); }},
        {"checksum list missing", [](Json &r) { r["assets"].erase(1); }},
        {"checksum list twice",
         [checksums](Json &r) {
             const Json copy = checksums(r);
             r["assets"].push_back(copy);
         }},
        {"installer not uploaded", [installer](Json &r) { installer(r)["state"] = "starter"; }},
        {"size zero", [installer](Json &r) { installer(r)["size"] = 0; }},
        {"size over 2 GiB", [installer](Json &r) { installer(r)["size"] = 2147483649LL; }},
        {"size as real", [installer](Json &r) { installer(r)["size"] = 3000.0; }},
        {"size as text", [installer](Json &r) { installer(r)["size"] = "3000"; }},
        {"address on another host",
         [installer](Json &r) {
             // The address must match the expected one in scheme, host, folder and file name, with
             // nothing added; the next rows break one of these each.
             installer(r)["browser_download_url"] = "https://mirror.test/releases/v1.2.3/orvessa-space-1.2.3-linux-x64.deb";
         }},
        {"address over http",
         [installer](Json &r) {
             installer(r)["browser_download_url"] = "http://downloads.test/releases/v1.2.3/orvessa-space-1.2.3-linux-x64.deb";
         }},
        {"address with a query",
         [installer](Json &r) {
             installer(r)["browser_download_url"] =
                 "https://downloads.test/releases/v1.2.3/orvessa-space-1.2.3-linux-x64.deb?x=1";
         }},
        {"address of another tag",
         [installer](Json &r) {
             installer(r)["browser_download_url"] = "https://downloads.test/releases/v1.2.4/orvessa-space-1.2.3-linux-x64.deb";
         }},
        {"upper-case digest",
         [installer](Json &r) { installer(r)["digest"] = "sha256:" + std::string(64, 'A'); }},
        {"digest of another kind", [installer](Json &r) { installer(r)["digest"] = "md5:" + std::string(32, 'a'); }},
        {"digest not text", [installer](Json &r) { installer(r)["digest"] = 1; }},
        {"checksum list over 64 KiB", [checksums](Json &r) { checksums(r)["size"] = 65537; }},
    };
    // Proves that the unchanged release is accepted. Otherwise every refusal below could come from
    // the fixture and not from the row's change.
    ASSERT_TRUE(parse(validRelease()));
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        Json release = validRelease();
        row.change(release);
        EXPECT_FALSE(parse(release));
    }
}

TEST(AppUpdateReleaseTest, ToleratesWhatTheRulesAllow)
{
    struct Case
    {
        const char *name;
        std::function<void(Json &)> change;
    };
    // The counterpart of the table above: optional fields may be absent or null, unknown ones are
    // ignored, and each limit is still allowed at its exact value.
    const std::vector<Case> cases = {
        {"null digest", [](Json &r) { r["assets"][0]["digest"] = nullptr; }},
        {"no body", [](Json &r) { r.erase("body"); }},
        {"null body", [](Json &r) { r["body"] = nullptr; }},
        {"unknown fields", [](Json &r) { r["author"] = Json{{"login", "x"}}; }},
        {"other assets and non-objects", [](Json &r) { r["assets"].push_back(1); }},
        {"default port and host case",
         [](Json &r) {
             // Differs from the expected address only in ways that mean the same: host names
             // ignore case, and 443 is the default port of https.
             r["assets"][0]["browser_download_url"] =
                 "https://DOWNLOADS.test:443/releases/v1.2.3/orvessa-space-1.2.3-linux-x64.deb";
         }},
        {"exactly 100 assets",
         [](Json &r) {
             // 98 and the two regular assets make exactly 100.
             for (int i = 0; i < 98; ++i)
                 r["assets"].push_back(Json{{"name", "extra" + std::to_string(i)}});
         }},
        {"checksum list of 64 KiB", [](Json &r) { r["assets"][1]["size"] = 65536; }},
        {"installer of 2 GiB", [](Json &r) { r["assets"][0]["size"] = 2147483648LL; }},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        Json release = validRelease();
        row.change(release);
        const auto parsed = parse(release);
        ASSERT_TRUE(parsed);
        // Holds for the upper-case row too, so the address is kept in its normalised form.
        EXPECT_EQ(parsed->asset.url.host(), kHost);
    }
}

TEST(AppUpdateReleaseTest, PicksTheInstallerOfThePlatformAndCutsLongNotes)
{
    Json release = validRelease();
    // Only the Linux installer is listed so far. A release without a file for the asked platform
    // is refused as a whole.
    EXPECT_FALSE(parse(release, UpdatePlatform::Windows));
    release["assets"].push_back({{"name", "orvessa-space-1.2.3-windows-x64-setup.exe"},
                                 {"state", "uploaded"},
                                 {"size", 10},
                                 {"browser_download_url",
                                  "https://downloads.test/releases/v1.2.3/orvessa-space-1.2.3-windows-x64-setup.exe"}});
    EXPECT_EQ(parse(release, UpdatePlatform::Windows)->asset.name,
              QStringLiteral("orvessa-space-1.2.3-windows-x64-setup.exe"));

    // Notes that are too long are cut to 20,000 characters; they do not refuse the release.
    release["body"] = std::string(20001, 'n');
    EXPECT_EQ(parse(release)->notes.size(), 20000);
    release["body"] = std::string(20000, 'n');
    EXPECT_EQ(parse(release)->notes.size(), 20000);
}

TEST(UpdateAssetTest, KeepsTheNormalisedAddress)
{
    const Json value = {{"name", "SHA256SUMS.txt"},
                        {"state", "uploaded"},
                        {"size", 10},
                        {"browser_download_url", "HTTPS://Downloads.Test:443/releases/v1.0.0/SHA256SUMS.txt"}};
    const auto asset = UpdateAsset::parse(value, QStringLiteral("v1.0.0"), QStringLiteral("SHA256SUMS.txt"),
                                          testSettings());
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->url.toString(), QStringLiteral("https://downloads.test/releases/v1.0.0/SHA256SUMS.txt"));
    // The entry itself is fine, but its name is not the one asked for.
    EXPECT_FALSE(UpdateAsset::parse(value, QStringLiteral("v1.0.0"), QStringLiteral("other.txt"), testSettings()));
}

TEST(AppUpdateReleaseTest, ReleasesApiIsOnTheDownloadHost)
{
    EXPECT_EQ(core::appReleasesApi(testSettings()), QUrl(QStringLiteral("https://downloads.test/releases.json")));
}

// Which release selectAppUpdate offers, by tag, or "-" for none.
QString selected(const Json &list, const char *installed, bool previews)
{
    // The installed version is dereferenced unchecked, so callers must pass one that parses.
    const auto release =
        core::selectAppUpdate(list, *AppVersion::parse(QString::fromLatin1(installed)), previews, testSettings());
    return release ? release->tag : QStringLiteral("-");
}

TEST(SelectAppUpdateTest, OffersTheNewestAcceptableRelease)
{
    // Out of version order on purpose: the choice goes by version, not by position.
    const Json list = Json::array({validRelease(QStringLiteral("v1.2.9")), validRelease(QStringLiteral("v1.3.0-beta.1")),
                                   validRelease(QStringLiteral("v1.1.0"))});
    EXPECT_EQ(selected(list, "1.2.0", false), QStringLiteral("v1.2.9"));
    EXPECT_EQ(selected(list, "1.2.0", true), QStringLiteral("v1.3.0-beta.1"));
    // Only a newer version is offered, never the installed one again.
    EXPECT_EQ(selected(list, "1.2.9", false), QStringLiteral("-"));
    // 1.3.0-alpha already ranks above 1.2.9, so without previews nothing newer is left; with them
    // beta.1 follows alpha.
    EXPECT_EQ(selected(list, "1.3.0-alpha", false), QStringLiteral("-"));
    EXPECT_EQ(selected(list, "1.3.0-alpha", true), QStringLiteral("v1.3.0-beta.1"));

    Json withFinal = list;
    withFinal.push_back(validRelease(QStringLiteral("v1.3.0")));
    // A final version ranks above its own pre-releases, so v1.3.0 wins over v1.3.0-beta.1 even
    // with previews on.
    EXPECT_EQ(selected(withFinal, "1.2.0", true), QStringLiteral("v1.3.0"));
    EXPECT_EQ(selected(withFinal, "1.3.0", true), QStringLiteral("-"));

    // A broken newer release is skipped silently; the next one is offered.
    Json broken = validRelease(QStringLiteral("v9.0.0"));
    broken["draft"] = true;
    withFinal.push_back(broken);
    EXPECT_EQ(selected(withFinal, "1.2.0", false), QStringLiteral("v1.3.0"));
    // Elements that are no objects are skipped like broken releases; a list without a usable one
    // means no update and is not a failure.
    EXPECT_EQ(selected(Json::array({broken, 1, "x", nullptr}), "0.0.1", true), QStringLiteral("-"));
}

TEST(SelectAppUpdateTest, LooksAtTheFirstHundredElementsOnly)
{
    Json list = Json::array();
    // Useless elements count towards the hundred: v1.0.1 is the 100th and still seen, v5.0.0 is
    // the 101st and is not, although it is newer.
    for (int i = 0; i < 99; ++i)
        list.push_back(nullptr);
    list.push_back(validRelease(QStringLiteral("v1.0.1")));
    list.push_back(validRelease(QStringLiteral("v5.0.0")));
    EXPECT_EQ(selected(list, "1.0.0", false), QStringLiteral("v1.0.1"));
}

TEST(SelectAppUpdateTest, RefusesAListThatIsNotAnArray)
{
    // The last value is a JSON string that merely looks like a list. Nothing can be selected from
    // any of them, so they throw instead of reporting that there is no update.
    for (const Json &value : {Json::object(), Json(nullptr), Json("[]")}) {
        try {
            core::selectAppUpdate(value, *AppVersion::parse(QStringLiteral("1.0.0")), false, testSettings());
            ADD_FAILURE() << "no failure for " << value.dump();
        } catch (const core::UpdateFailure &failure) {
            EXPECT_EQ(failure.code(), QStringLiteral("metadata"));
        }
    }
}

TEST(UpdateChecksumTest, FindsExactlyOneLineForTheFile)
{
    const QString lower(64, u'a');
    const QString upper(64, u'A');
    const QString other(64, u'b');
    // Has no digest of its own, so the text alone decides the result.
    UpdateAsset asset{QStringLiteral("orvessa-space-1.2.3-linux-x64.deb"), QUrl(), 10, std::nullopt};
    struct Case
    {
        QString text;
        std::optional<QString> digest; // none: "integrity"
    };
    const QString name = asset.name;
    // A line is 64 hex digits, then two spaces or a space and a star, then the whole file name.
    // Upper case is accepted and returned in lower case, trailing blanks and a CR are dropped, and
    // lines about other files are ignored. Two lines for the file are refused even if they agree,
    // as are a leading space, a tab as separator, 63 digits and a name that only begins like the
    // file's.
    const std::vector<Case> cases = {
        {lower + QStringLiteral("  ") + name + u'\n', lower},
        {lower + QStringLiteral(" *") + name, lower},
        {upper + QStringLiteral("  ") + name + QStringLiteral(" \r\n"), lower},
        {other + QStringLiteral("  other.deb\n") + lower + QStringLiteral("  ") + name + QStringLiteral("\n\n# x\n"),
         lower},
        {lower + QStringLiteral("  ") + name + u'\n' + lower + QStringLiteral("  ") + name + u'\n', std::nullopt},
        {lower + QStringLiteral("  ") + name + QStringLiteral(".part\n"), std::nullopt},
        {QStringLiteral("  ") + lower + QStringLiteral("  ") + name, std::nullopt},
        {lower + QStringLiteral("\t") + name, std::nullopt},
        {lower.left(63) + QStringLiteral("  ") + name, std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.text.toStdString());
        try {
            const QString digest = core::updateChecksum(row.text, asset);
            // Returning a digest is right only if the row expects one; the catch block checks the
            // opposite, so each row is judged on either path.
            ASSERT_TRUE(row.digest);
            EXPECT_EQ(digest, *row.digest);
        } catch (const core::UpdateFailure &failure) {
            EXPECT_FALSE(row.digest);
            EXPECT_EQ(failure.code(), QStringLiteral("integrity"));
        }
    }
}

TEST(UpdateChecksumTest, MustAgreeWithTheListedDigest)
{
    const QString digits(64, u'c');
    UpdateAsset asset{QStringLiteral("a.deb"), QUrl(), 10, digits};
    // The list's digits are brought to lower case before the comparison, so a difference in case
    // alone is no disagreement.
    EXPECT_EQ(core::updateChecksum(digits.toUpper() + QStringLiteral("  a.deb"), asset), digits);
    // The line is well formed, but the release lists another digest. Neither source overrides the
    // other; a disagreement is a failure.
    asset.sha256 = QString(64, u'd');
    EXPECT_THROW(core::updateChecksum(digits + QStringLiteral("  a.deb"), asset), core::UpdateFailure);
}

} // namespace
