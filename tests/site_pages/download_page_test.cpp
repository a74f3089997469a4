/*
 * Tests the download page at two levels: first the catalogue functions on release lists built in
 * memory, then the page inside a started application with a fake site. The JSON builders make a
 * release that passes validation, and the tests remove or change parts of it. A page test calls
 * start, then open, then settled, because checks run asynchronously and the widgets mean something
 * only once a check has ended. Time comes from a fake clock, and opened addresses are read back
 * from the harness's URL launcher.
 */
#include "app_harness.h"
#include "core/app_context.h"
#include "core/bundle_assets.h"
#include "core/appearance/window_lifecycle.h"
#include "core/page_registry.h"
#include "shell/orvessa_app.h"
#include "shell/site_navigator.h"
#include "fake_clock.h"
#include "printers.h"
#include "room_engine/room_controller.h"
#include "site_pages/download_catalogue.h"
#include "site_pages/download_page.h"
#include "wait_for.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace site_pages_test {

using core::Json;
using test_support::FakeSite;

namespace {

const QString kHost = QStringLiteral("https://downloads.orvessa.example/releases/");
const QString kPages = QStringLiteral("https://code.orvessa.example/orvessa/vizid/releases/tag/");

// The default size is 50 times 1048576 bytes. With tag v1.2.0 and name INSTALL.md the address is
// kHost followed by v1.2.0/INSTALL.md.
Json asset(const QString &tag, const QString &name, qint64 size = 52428800)
{
    return Json{{"name", core::toUtf8(name)}, {"state", "uploaded"}, {"size", size},
                {"browser_download_url", core::toUtf8(kHost + tag + QLatin1Char('/') + name)}};
}

// A release that the catalogue accepts, with the Linux and HarmonyOS files besides.
Json release(const QString &tag, const QString &date = QStringLiteral("2026-10-01"))
{
    // Drops the leading v and whatever follows the first hyphen: v1.5.0-beta.2 becomes 1.5.0. The
    // files of a pre-release therefore carry the plain core version, while their address keeps the
    // full tag.
    const QString core = tag.mid(1).section(QLatin1Char('-'), 0, 0);
    const QString prefix = QStringLiteral("orvessa-space-") + core + QLatin1Char('-');
    Json assets = Json::array();
    assets.push_back(asset(tag, prefix + QStringLiteral("android-arm64-v8a.apk")));
    assets.push_back(asset(tag, QStringLiteral("SHA256SUMS.txt"), 1024));
    assets.push_back(asset(tag, prefix + QStringLiteral("linux-x64.deb"), 73400320));
    assets.push_back(asset(tag, prefix + QStringLiteral("linux-x64.tar.gz"), 75000000));
    assets.push_back(asset(tag, prefix + QStringLiteral("7-ohos-arm64-unsigned.hap")));
    // No Windows, macOS or iOS file is added. The tests below count on that when they expect those
    // cards to be off and the "windows" key to find nothing.
    assets.push_back(asset(tag, QStringLiteral("INSTALL.md"), 900));
    // A hyphen in the tag makes the release a pre-release, so v1.3.0-beta.1 belongs to the preview
    // channel and v1.3.0 to the stable one.
    return Json{{"tag_name", core::toUtf8(tag)}, {"draft", false}, {"prerelease", tag.contains(QLatin1Char('-'))},
                {"html_url", core::toUtf8(kPages + tag)}, {"published_at", core::toUtf8(date + QStringLiteral("T09:30:00Z"))},
                {"body", "notes"}, {"assets", assets}};
}

// Drops the assets whose name contains the given text; a fragment such as "android-arm64" is
// enough. The release is taken by value, so the caller's own stays whole.
Json without(Json value, const std::string &name)
{
    Json kept = Json::array();
    for (const Json &item : value["assets"]) {
        if (item["name"].get<std::string>().find(name) == std::string::npos)
            kept.push_back(item);
    }
    value["assets"] = kept;
    return value;
}

// Reduces a list to its tags in order, so that one comparison checks which releases are there and
// how they are sorted.
QStringList tags(const Json &releases)
{
    QStringList found;
    for (const Json &item : releases)
        found << core::jsonText(item, "tag_name");
    return found;
}

} // namespace

TEST(DownloadCatalogueTest, OnlyReleasesWithTheAndroidPackageChecksumsAndAGoodTagAreListedNewestFirst)
{
    // Just the tag_name loses its v here; the file names and addresses stay those of a good
    // v1.5.0.
    Json badTag = release(QStringLiteral("v1.5.0"));
    badTag["tag_name"] = "1.5.0";
    Json drafted = release(QStringLiteral("v1.6.0"));
    drafted["draft"] = true;
    const Json list = Json::array({release(QStringLiteral("v1.2.0")), without(release(QStringLiteral("v1.9.0")), "android-arm64"),
                                   without(release(QStringLiteral("v1.8.0")), "SHA256SUMS"), badTag, drafted, "not a release",
                                   release(QStringLiteral("v1.3.0-beta.1")), release(QStringLiteral("v1.3.0"))});
    const Json valid = site_pages::validReleases(list);
    // These releases share the default date 2026-10-01, so the date cannot be what puts v1.3.0
    // ahead of its own beta. The three entries left are the ones with a good tag, both required
    // files and no draft mark.
    EXPECT_EQ(tags(valid), (QStringList{QStringLiteral("v1.3.0"), QStringLiteral("v1.3.0-beta.1"), QStringLiteral("v1.2.0")}));
    EXPECT_TRUE(site_pages::hasBothChannels(valid));
    EXPECT_EQ(core::jsonText(*site_pages::shownRelease(valid, true), "tag_name"), QStringLiteral("v1.3.0-beta.1"));
    EXPECT_EQ(core::jsonText(*site_pages::shownRelease(valid, false), "tag_name"), QStringLiteral("v1.3.0"));
    // Without a choice the newest release is shown, whatever its channel. Here that is the stable
    // v1.3.0; in the chips test below it is a beta.
    EXPECT_EQ(core::jsonText(*site_pages::shownRelease(valid, std::nullopt), "tag_name"), QStringLiteral("v1.3.0"));
    // An empty list gives a null pointer. The lines above may dereference the result because their
    // list has entries.
    EXPECT_EQ(site_pages::shownRelease(Json::array(), true), nullptr);
    // Only pre-releases: the preview chip's release, and "stable" falls back to the newest.
    const Json previews = site_pages::validReleases(Json::array({release(QStringLiteral("v2.0.0-rc.1"))}));
    EXPECT_FALSE(site_pages::hasBothChannels(previews));
    EXPECT_EQ(core::jsonText(*site_pages::shownRelease(previews, false), "tag_name"), QStringLiteral("v2.0.0-rc.1"));
}

TEST(DownloadCatalogueTest, ADownloadNeedsExactlyOneVerifiedAssetOfItsName)
{
    const QString tag = QStringLiteral("v1.3.0");
    const Json good = release(tag);
    const std::optional<core::UpdateAsset> deb = site_pages::downloadAsset(good, QStringLiteral("linux"));
    ASSERT_TRUE(deb);
    EXPECT_EQ(deb->url.toString(), kHost + tag + QStringLiteral("/orvessa-space-1.3.0-linux-x64.deb"));
    EXPECT_TRUE(site_pages::downloadAsset(good, QStringLiteral("ohos")));
    EXPECT_TRUE(site_pages::downloadAsset(good, QStringLiteral("install")));
    // "windows" is a known key whose file this release lacks, and "nonsense" is no key at all;
    // both end in an empty result.
    EXPECT_FALSE(site_pages::downloadAsset(good, QStringLiteral("windows")));
    EXPECT_FALSE(site_pages::downloadAsset(good, QStringLiteral("nonsense")));

    // A second asset of the same name leaves no single answer, so the download is withheld instead
    // of the first match being taken.
    Json twice = good;
    twice["assets"].push_back(asset(tag, QStringLiteral("orvessa-space-1.3.0-linux-x64.deb")));
    EXPECT_FALSE(site_pages::downloadAsset(twice, QStringLiteral("linux")));
    Json twoHarmony = good;
    // The two names differ, 7 in one and 12 in the other, yet both fit the HarmonyOS file of
    // 1.3.0. That number is not part of the choice, so the result is ambiguous again.
    twoHarmony["assets"].push_back(asset(tag, QStringLiteral("orvessa-space-1.3.0-12-ohos-arm64-unsigned.hap")));
    EXPECT_FALSE(site_pages::downloadAsset(twoHarmony, QStringLiteral("ohos")));
    // The core version is matched literally: "1.3.0" must not match "1x3x0".
    Json lookalike = without(good, "ohos");
    // The real .hap had to go first. With it still there, a match that was too loose would find
    // two files and be refused as ambiguous, and this check would pass for the wrong reason.
    lookalike["assets"].push_back(asset(tag, QStringLiteral("orvessa-space-1x3x0-7-ohos-arm64-unsigned.hap")));
    EXPECT_FALSE(site_pages::downloadAsset(lookalike, QStringLiteral("ohos")));
    // An address off the download host is not verified.
    Json moved = good;
    // Names, sizes and states stay as they were, so the changed address alone must be enough for
    // the refusal.
    for (Json &item : moved["assets"])
        item["browser_download_url"] = "https://mirror.example/x.deb";
    EXPECT_FALSE(site_pages::downloadAsset(moved, QStringLiteral("linux")));

    // Sizes are divided by 1048576 and shown with one decimal: 73400320 is exactly 70, and 1153434
    // is just over 1.1.
    EXPECT_EQ(site_pages::downloadSizeText(73400320), QStringLiteral("70.0 MB"));
    EXPECT_EQ(site_pages::downloadSizeText(1153434), QStringLiteral("1.1 MB"));
    // Expects the key of a Linux machine, which binds this test to that platform. The hero button
    // test relies on the same when it looks for the .deb.
    EXPECT_EQ(site_pages::devicePlatformKey(), QStringLiteral("linux"));
    EXPECT_EQ(site_pages::secondDownloadKey(QStringLiteral("linux")), QStringLiteral("linuxPortable"));
}

TEST(DownloadCatalogueTest, TheShippedCatalogueAndCopyHoldWhatThePageOffers)
{
    const Json shipped = core::parseJson(core::readBundleAsset(QStringLiteral("assets/site/app-releases.json")), QString());
    const Json valid = site_pages::validReleases(shipped);
    // Two valid releases and both channels mean one stable and one preview release in the bundled
    // file. Bundling more or fewer means changing this number.
    ASSERT_EQ(valid.size(), 2u);
    EXPECT_TRUE(site_pages::hasBothChannels(valid));
    for (const Json &item : valid) {
        // Both bundled releases must resolve each of these keys to exactly one verified file. A
        // failure prints the key and the tag, which shows what to add to the catalogue.
        for (const char *key : {"linux", "linuxPortable", "ohos", "ohosInstall", "ohosChecksums", "checksums", "install", "windows",
                                "windowsPortable", "macos", "android", "androidEmulator", "ios"})
            EXPECT_TRUE(site_pages::downloadAsset(item, QString::fromLatin1(key))) << key << " of " << item["tag_name"].get<std::string>();
    }
    const Json copy = core::parseJson(core::readBundleAsset(QStringLiteral("assets/site/download-copy.json")), QString());
    for (const char *language : {"zh", "en", "ja"}) {
        const Json &platforms = copy[language]["platformsCopy"];
        ASSERT_TRUE(platforms.is_object()) << language;
        // The first key is taken in the order of the file: sorted by name, "android" would come
        // before "linux". This check therefore fails if the JSON type stops keeping insertion
        // order, or if linux is moved from the top of the copy.
        EXPECT_EQ(platforms.begin().key(), "linux") << language;
        EXPECT_TRUE(platforms.contains("ohos")) << language;
        for (const char *key : {"windows", "android", "linux"})
            EXPECT_FALSE(core::jsonText(platforms[key], "extra").isEmpty()) << language << key;
    }
}

// "/download" inside the real start-up, its timer on a clock the test moves.
class DownloadPageTest : public ::testing::Test
{
protected:
    // Five minutes on the fake clock, which a test passes in one call.
    static constexpr std::chrono::milliseconds kInterval{300'000};

    // Declared before app because members are destroyed in reverse order: the page keeps a pointer
    // to this clock, so the application has to go first.
    test_support::FakeClock clock;
    // Read when the page is built, so a test that wants another built-in catalogue sets it before
    // the page is opened.
    QString catalogueAsset = QStringLiteral("assets/site/app-releases.json");
    std::unique_ptr<test_support::AppHarness> app;

    // Registers a builder for DownloadPage that hands the page the fake clock, the interval and
    // the catalogue name. The builder runs on navigation and reads the fixture through this, not a
    // copy made here.
    void start(const std::function<void(FakeSite &)> &prepare = {})
    {
        shell::StartOptions options;
        options.registerPages = [this](core::PageRegistry &registry, const shell::RunObjects &) {
            registry.add(QStringLiteral("DownloadPage"), [this](core::AppContext &context, const core::SiteRoute &route) -> QWidget * {
                site_pages::DownloadPageState::Options page;
                page.clock = &clock;
                page.interval = kInterval;
                page.catalogueAsset = catalogueAsset;
                return new site_pages::DownloadPage(context, *context.session, route.go, nullptr, page);
            });
        };
        app = std::make_unique<test_support::AppHarness>(std::move(options), QSize(1280, 820), prepare);
    }

    // Returns while the first check may still be running, so tests call settled before they read
    // widgets. A page of another type gives null, which the caller has to assert on, since EXPECT
    // does not stop the test.
    site_pages::DownloadPage *open()
    {
        app->navigator()->push(QStringLiteral("/download"));
        EXPECT_TRUE(app->waitForRoute(QStringLiteral("/download")));
        auto *page = qobject_cast<site_pages::DownloadPage *>(app->navigator()->currentPage());
        EXPECT_NE(page, nullptr);
        return page;
    }
    // True once the copy is loaded and no check is running, false after five seconds. The
    // condition is tested before any waiting, so after a click checking() must already be true
    // when the click returns; otherwise the state from before the click would pass as settled.
    static bool settled(site_pages::DownloadPage *page)
    {
        return QTest::qWaitFor([page] { return !page->state().copy().empty() && !page->state().checking(); }, 5000);
    }
    // Counts the requests that reached the harness's own site, so tests compare it with an earlier
    // count and not with a fixed number.
    qsizetype checks() const { return app->site.requests("/api/app/releases").size(); }
    static QString text(const QWidget *root, const QString &name)
    {
        const auto *label = root->findChild<QLabel *>(name);
        return label ? label->text() : QStringLiteral("<none>");
    }
    static QAbstractButton *button(const QWidget *root, const QString &name) { return root->findChild<QAbstractButton *>(name); }
    // Gives entries such as "linux=on" in the order of the cards, so one comparison covers their
    // number, order and state. It relies on each card holding a download-main button.
    static QStringList cardButtons(const QWidget *root)
    {
        QStringList found;
        for (const QWidget *card : root->findChildren<QWidget *>(QStringLiteral("download-card"))) {
            const auto *main = card->findChild<QAbstractButton *>(QStringLiteral("download-main"));
            found << card->property("platform").toString() + QLatin1Char('=') + (main->isEnabled() ? QStringLiteral("on") : QStringLiteral("off"));
        }
        return found;
    }
};

TEST_F(DownloadPageTest, TheSiteCatalogueReplacesTheBuiltInOneAndTheHeroDownloadsTheVerifiedDebian)
{
    start([](FakeSite &site) {
        // v9.0.0 would be the newest by far, but it lacks the Android package. If validation let
        // it through, it would take the place of v1.2.0 in the checks below.
        site.setAppReleases(Json::array({release(QStringLiteral("v1.2.0"), QStringLiteral("2026-09-01")),
                                         without(release(QStringLiteral("v9.0.0")), "android-arm64")}),
                            QStringLiteral("distribution"));
    });
    site_pages::DownloadPage *page = open();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(settled(page));
    EXPECT_EQ(tags(page->state().releases()), QStringList{QStringLiteral("v1.2.0")});
    EXPECT_EQ(text(page, QStringLiteral("download-version-line")), QStringLiteral("v1.2.0 · 最新发布 · 2026-09-01"));
    // One channel only: no chips.
    EXPECT_EQ(button(page, QStringLiteral("download-channel-stable")), nullptr);
    EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("download-status")), nullptr);
    EXPECT_EQ(cardButtons(page), (QStringList{QStringLiteral("linux=on"), QStringLiteral("windows=off"), QStringLiteral("macos=off"),
                                              QStringLiteral("android=on"), QStringLiteral("ios=off"), QStringLiteral("ohos=on")}));
    // The front card is the Linux one because the order checked just above starts with linux.
    const QWidget *linux = page->findChildren<QWidget *>(QStringLiteral("download-card")).front();
    EXPECT_EQ(text(linux, QStringLiteral("download-size")), QStringLiteral("DEB · 70.0 MB"));
    EXPECT_NE(button(linux, QStringLiteral("download-extra")), nullptr);

    QAbstractButton *hero = button(page, QStringLiteral("download-hero-download"));
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->text(), QStringLiteral("下载 Linux 安装包"));
    hero->click();
    // The address may reach the launcher after click has returned, so the test waits for it.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !app->urlLauncher->opened.isEmpty(); }, 3000));
    EXPECT_EQ(app->urlLauncher->opened.front(), QUrl(kHost + QStringLiteral("v1.2.0/orvessa-space-1.2.0-linux-x64.deb")));
    // The release notes and the history open the project's pages.
    button(page, QStringLiteral("download-notes"))->click();
    // The launcher's list still holds the .deb address from the hero button, so the notes page has
    // to arrive as the second entry.
    ASSERT_TRUE(QTest::qWaitFor([this] { return app->urlLauncher->opened.size() == 2; }, 3000));
    EXPECT_EQ(app->urlLauncher->opened.at(1), QUrl(kPages + QStringLiteral("v1.2.0")));
    EXPECT_EQ(button(page, QStringLiteral("download-history"))->property("address").toString(),
              QStringLiteral("https://code.orvessa.example/orvessa/vizid/releases"));
    EXPECT_EQ(button(page, QStringLiteral("download-closed-test"))->text(), QStringLiteral("参与 Google Play 封闭测试 · 报名与加入教程"));
}

// A desktop without a browser: the download says so and offers the address to copy.
TEST_F(DownloadPageTest, WithoutABrowserTheAddressIsOfferedToCopy)
{
    start([](FakeSite &site) { site.setAppReleases(Json::array({release(QStringLiteral("v1.2.0"), QStringLiteral("2026-09-01"))})); });
    // Makes the launcher fail to open addresses, which leads the page to the dialog with the
    // address.
    app->urlLauncher->opensUrls = false;
    site_pages::DownloadPage *page = open();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(settled(page));
    // Text left from earlier cannot satisfy the clipboard check. Within the loop the two expected
    // addresses differ, so the first copy cannot pass for the second either.
    QGuiApplication::clipboard()->clear();
    for (const char *name : {"download-hero-download", "download-history"}) {
        SCOPED_TRACE(name);
        QAbstractButton *opener = button(page, QString::fromLatin1(name));
        ASSERT_NE(opener, nullptr);
        QTest::mouseClick(opener, Qt::LeftButton);
        QDialog *offer = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (offer = app->window->findChild<QDialog *>(QStringLiteral("site-link-offer"))); }, 3000));
        auto *address = offer->findChild<QLineEdit *>(QStringLiteral("site-link-offer-address"));
        ASSERT_NE(address, nullptr);
        // The string_view makes this a comparison of characters; two plain char pointers would be
        // compared by address.
        const QString expected = name == std::string_view("download-history")
                                     ? QStringLiteral("https://code.orvessa.example/orvessa/vizid/releases")
                                     : kHost + QStringLiteral("v1.2.0/orvessa-space-1.2.0-linux-x64.deb");
        EXPECT_EQ(address->text(), expected);
        QTest::mouseClick(offer->findChild<QPushButton *>(QStringLiteral("site-link-offer-copy")), Qt::LeftButton);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
        QTest::mouseClick(offer->findChild<QPushButton *>(QStringLiteral("site-link-offer-close")), Qt::LeftButton);
        // The closed dialog must be gone before the next round, or the search by name could find
        // it again with the previous address.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !app->window->findChild<QDialog *>(QStringLiteral("site-link-offer")); }, 3000));
    }
    EXPECT_TRUE(app->urlLauncher->opened.isEmpty());
}

TEST_F(DownloadPageTest, ChipsChooseTheChannelAndSourceLabelsFollowTheAnswer)
{
    struct Row
    {
        const char *source;
        bool stale;
        const char *label;
        const char *status;
    };
    // The stale row stands in the middle, so the last row also proves that the status line goes
    // away again. "mirror" shows the label for a source that is neither "distribution" nor
    // "cache".
    const Row rows[] = {{"distribution", false, "最新发布", nullptr},
                        {"cache", true, "缓存目录", "站点暂时无法确认最新发布，显示的是缓存的目录。"},
                        {"mirror", false, "已校验", nullptr}};
    start();
    site_pages::DownloadPage *page = open();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(settled(page));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.source);
        // The site lists the oldest release first, so the beta.2 seen at the top afterwards comes
        // from the page's own sorting.
        app->site.setAppReleases(Json::array({release(QStringLiteral("v1.4.0"), QStringLiteral("2026-11-02")),
                                              release(QStringLiteral("v1.5.0-beta.1"), QStringLiteral("2026-11-20")),
                                              release(QStringLiteral("v1.5.0-beta.2"), QStringLiteral("2026-11-28"))}),
                                 QString::fromLatin1(row.source), row.stale);
        button(page, QStringLiteral("download-check"))->click();
        ASSERT_TRUE(settled(page));
        EXPECT_TRUE(text(page, QStringLiteral("download-version-line")).contains(QString::fromUtf8(row.label)));
        EXPECT_EQ(text(page, QStringLiteral("download-status")), row.status ? QString::fromUtf8(row.status) : QStringLiteral("<none>"));
    }
    // Newest first: the newest pre-release shows until "stable" is chosen.
    EXPECT_TRUE(text(page, QStringLiteral("download-version-line")).startsWith(u"v1.5.0-beta.2 · "));
    ASSERT_NE(button(page, QStringLiteral("download-channel-stable")), nullptr);
    // The preview chip is checked although nobody has clicked it: it follows the release on show.
    EXPECT_TRUE(button(page, QStringLiteral("download-channel-preview"))->isChecked());
    button(page, QStringLiteral("download-channel-stable"))->click();
    // Read right after the click without a wait, so the choice must take effect at once, from the
    // releases the page already holds.
    EXPECT_TRUE(text(page, QStringLiteral("download-version-line")).startsWith(u"v1.4.0 · "));
    button(page, QStringLiteral("download-channel-preview"))->click();
    EXPECT_TRUE(text(page, QStringLiteral("download-version-line")).startsWith(u"v1.5.0-beta.2 · "));
}

TEST_F(DownloadPageTest, AFailedCheckKeepsTheListAndSaysSo)
{
    // One fault is an error answer, the other an answer whose body is cut off. Both must end in
    // the same status text and leave the known list alone.
    const FakeSite::ReleasesFault faults[] = {FakeSite::ReleasesFault::ServerError, FakeSite::ReleasesFault::CutBody};
    start([](FakeSite &site) { site.setAppReleases(Json::array({release(QStringLiteral("v1.4.0"))})); });
    site_pages::DownloadPage *page = open();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(settled(page));
    ASSERT_EQ(tags(page->state().releases()), QStringList{QStringLiteral("v1.4.0")});
    for (const FakeSite::ReleasesFault fault : faults) {
        app->site.setAppReleasesFault(fault);
        button(page, QStringLiteral("download-check"))->click();
        ASSERT_TRUE(settled(page));
        EXPECT_EQ(tags(page->state().releases()), QStringList{QStringLiteral("v1.4.0")});
        EXPECT_EQ(text(page, QStringLiteral("download-status")), QStringLiteral("暂时无法获取最新发布，显示的是已知版本。"));
    }
    // An answer without a valid release is a failure too.
    app->site.setAppReleasesFault(FakeSite::ReleasesFault::None);
    // This answer arrives intact, but its one release lacks the checksums, so nothing valid is
    // left. The page must then keep v1.4.0 and not replace its list with an empty one.
    app->site.setAppReleases(Json::array({without(release(QStringLiteral("v2.0.0")), "SHA256SUMS")}));
    button(page, QStringLiteral("download-check"))->click();
    ASSERT_TRUE(settled(page));
    EXPECT_EQ(tags(page->state().releases()), QStringList{QStringLiteral("v1.4.0")});
    EXPECT_EQ(page->state().statusKey(), QStringLiteral("checkFailed"));
}

TEST_F(DownloadPageTest, WithoutAnyValidReleaseEveryCardIsUnavailable)
{
    // The page has two sources of releases, the bundled catalogue and the site. Both must fail
    // here, and this name has to be set before open because the page reads it when it is built.
    catalogueAsset = QStringLiteral("assets/site/no-such-catalogue.json");
    start([](FakeSite &site) { site.setAppReleasesFault(FakeSite::ReleasesFault::ServerError); });
    app->site.setAppReleases(Json::array());
    site_pages::DownloadPage *page = open();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(settled(page));
    EXPECT_TRUE(page->state().releases().empty());
    for (const char *name : {"download-version", "download-channel-stable", "download-notes", "download-check", "download-hero-download"})
        EXPECT_EQ(page->findChild<QWidget *>(QString::fromLatin1(name)), nullptr) << name;
    // The six cards stay in place and are switched off, whereas the version, channel, notes, check
    // and hero widgets above are not there at all.
    EXPECT_EQ(cardButtons(page), (QStringList{QStringLiteral("linux=off"), QStringLiteral("windows=off"), QStringLiteral("macos=off"),
                                              QStringLiteral("android=off"), QStringLiteral("ios=off"), QStringLiteral("ohos=off")}));
    for (const QAbstractButton *main : page->findChildren<QAbstractButton *>(QStringLiteral("download-main")))
        EXPECT_EQ(main->text(), QStringLiteral("暂不可用"));
    EXPECT_FALSE(button(page, QStringLiteral("download-guide"))->isEnabled());
    // The other-platforms button still scrolls to the cards.
    EXPECT_NE(button(page, QStringLiteral("download-other")), nullptr);
}

TEST_F(DownloadPageTest, ASiteChangeDuringACheckDropsItsResultAndChecksTheNewSite)
{
    FakeSite second;
    // The source "cache" shows up as the key "cached" at the end, so both the tag and the source
    // tell which site's answer was kept.
    second.setAppReleases(Json::array({release(QStringLiteral("v3.0.0"))}), QStringLiteral("cache"));
    start([](FakeSite &site) {
        site.setAppReleases(Json::array({release(QStringLiteral("v2.0.0"))}), QStringLiteral("distribution"));
        // Holds back the first site's answer long enough for the address to change in the
        // meantime. The wait of 1800 near the end must stay longer than this delay.
        site.setAppReleasesFault(FakeSite::ReleasesFault::Slow, 1500);
    });
    site_pages::DownloadPage *page = open();
    ASSERT_NE(page, nullptr);
    // The change has to come while the check is running; after it there would be no late answer to
    // drop.
    ASSERT_TRUE(QTest::qWaitFor([page] { return page->state().checking(); }, 3000));
    core::RoomSettings settings = app->room().settings();
    settings.siteUrl = second.origin();
    test_support::waitFor(app->room().configure(settings));
    // No button is pressed and the clock does not move, so this request can only come from the
    // change of site.
    ASSERT_TRUE(QTest::qWaitFor([&second] { return !second.requests("/api/app/releases").isEmpty(); }, 3000));
    ASSERT_TRUE(settled(page));
    // Let the first site's late answer arrive: it changes nothing.
    QTest::qWait(1800);
    EXPECT_EQ(tags(page->state().releases()), QStringList{QStringLiteral("v3.0.0")});
    EXPECT_EQ(page->state().sourceKey(), QStringLiteral("cached"));
}

TEST_F(DownloadPageTest, TheTimerChecksOnlyInTheForegroundWithThePageOnTop)
{
    start([](FakeSite &site) { site.setAppReleases(Json::array({release(QStringLiteral("v1.4.0"))})); });
    site_pages::DownloadPage *page = open();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(settled(page));
    core::WindowLifecycle *lifecycle = app->root()->context().lifecycle;
    ASSERT_NE(lifecycle, nullptr);
    QWindow *shown = lifecycle->window();
    ASSERT_NE(shown, nullptr);
    // Checks made during start-up and opening are already in this number, so the steps below count
    // from it.
    const qsizetype first = checks();

    clock.advanceMilliseconds(kInterval.count());
    ASSERT_TRUE(QTest::qWaitFor([&] { return checks() == first + 1; }, 3000));
    ASSERT_TRUE(settled(page));

    // In the background: nothing.
    QWindow hidden;
    // This window has not been shown, so watching it puts the application in the background while
    // the real window stays untouched.
    lifecycle->watch(&hidden);
    ASSERT_EQ(lifecycle->foreground(), std::optional<bool>(false));
    clock.advanceMilliseconds(kInterval.count());
    // There is no event to wait for when nothing should happen; the pause gives an unwanted check
    // time to reach the site.
    QTest::qWait(100);
    EXPECT_EQ(checks(), first + 1);
    // Back in front: the resume checks.
    lifecycle->watch(shown);
    // The clock has not moved since the window came back, so this check is due to the return to
    // the foreground and not to a new interval.
    ASSERT_TRUE(QTest::qWaitFor([&] { return checks() == first + 2; }, 3000));
    ASSERT_TRUE(settled(page));

    // Another page on top: neither the timer nor a resume checks.
    app->navigator()->push(QStringLiteral("/reality"));
    ASSERT_TRUE(app->waitForRoute(QStringLiteral("/reality")));
    // Both triggers are tried while the download page lies under another one: a full interval
    // passes, then the window goes to the background and returns. The count must stay at first +
    // 2.
    clock.advanceMilliseconds(kInterval.count());
    lifecycle->watch(&hidden);
    lifecycle->watch(shown);
    QTest::qWait(100);
    EXPECT_EQ(checks(), first + 2);
}

} // namespace site_pages_test
