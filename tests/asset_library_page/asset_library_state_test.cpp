/*
 * Tests the state behind the asset library pages without any widgets, together with the functions
 * that choose grid columns and gaps. The fixture builds a state on a rig with a fake site and
 * replaces clipboard, confirmation and file dialog with callbacks that record what they were given
 * and return prepared answers. Tests set roles, assets or faulty answers first, run an operation
 * to its end, and then compare the state's fields and the requests the site received. Operations
 * that must overlap are started first and awaited later.
 */
#include "asset_fixture.h"
#include "asset_library/page/asset_library_screens.h"
#include "asset_library/page/asset_library_state.h"

#include <QBuffer>
#include <QUrlQuery>

namespace asset_library_page_test {
namespace {

using asset_library::AssetLibraryParams;
using asset_library::AssetLibraryState;
using asset_library_test::AssetRig;
using asset_library_test::patternBytes;
using core::Json;
using test_support::FakeSite;

// The callbacks given to a state point back into this fixture, so a state must not outlive it; the
// tests keep theirs as locals.
struct StateTest : ::testing::Test
{
    AssetRig rig;

    // Builds a state for a route, without loading it. The window width is fixed for the life of
    // the state and decides, among other things, the page size of a listing.
    std::unique_ptr<AssetLibraryState> make(const QString &path, bool gallery, int windowWidth = 1280)
    {
        AssetLibraryParams params;
        params.path = path;
        params.gallery = gallery;
        auto state = std::make_unique<AssetLibraryState>(rig.controller.session(), params, rig.timings());
        state->setWindowWidth([windowWidth] { return windowWidth; });
        state->setCopyText([this](const QString &text) { copied.append(text); });
        // Records the title only. The answer is read at the time of the call, so a test can refuse
        // first and agree later with the same state.
        state->setConfirm([this](QString title, QString) -> QCoro::Task<bool> {
            confirmations.append(title);
            const bool answer = confirmAnswer;
            co_return answer;
        });
        // Keeps the options so that tests can check the filters and count how often the dialog was
        // opened. Until a test sets an answer, the result is no file.
        state->setPickFile([this](platform::FileDialogOptions options) -> QCoro::Task<std::optional<QString>> {
            pickOptions.append(options);
            const std::optional<QString> answer = pickAnswer;
            co_return answer;
        });
        return state;
    }
    // Gives the raw query of the latest request to exactly this path, still percent-encoded and in
    // its sent order, or an empty array if there was none.
    QByteArray lastListing(const QByteArray &path) const
    {
        QByteArray query;
        for (const auto &request : rig.site.requests(path))
            if (request.path() == path)
                query = request.query();
        return query;
    }
    // Adds pictures titled p0.png, p1.png and so on. Without a collection the field is left out of
    // the record altogether.
    void addAssets(const QString &owner, int count, const char *collection = nullptr)
    {
        for (int i = 0; i < count; ++i) {
            Json record{{"mime_type", "image/png"}, {"metadata", Json{{"title", "p" + std::to_string(i) + ".png"}}}};
            if (collection)
                record["collection"] = collection;
            rig.assets().addAsset(owner, record);
        }
    }

    QStringList copied;
    QStringList confirmations;
    bool confirmAnswer = true;
    QList<platform::FileDialogOptions> pickOptions;
    std::optional<QString> pickAnswer;
};

// Checks the exact query for each combination of route, role, search and width.
TEST_F(StateTest, ListingQueriesFollowTheModeTheRoleAndTheSearch)
{
    struct Case
    {
        const char *path;
        bool gallery;
        const char *role;
        const char *search;
        int width;
        const char *listing;
        const char *query;
    };
    // The first two rows sit on either side of a boundary: a window of 760 asks for 36
    // attachments, one of 759 for 18, while the gallery asks for 12 at both widths tried. Spaces
    // around the search are trimmed but the two inside it stay, as two plus signs. A scope=all in
    // the address takes effect for an admin and is dropped for a plain user; the manage page sends
    // mine or all according to the role.
    const Case cases[] = {
        {"/attachments", false, "user", "", 760, "/api/assets", "page=1&limit=36&search=&type=all"},
        {"/attachments", false, "user", "", 759, "/api/assets", "page=1&limit=18&search=&type=all"},
        {"/attachments?scope=all", false, "user", "  moon  light ", 1280, "/api/assets",
         "page=1&limit=36&search=moon++light&type=all"},
        {"/attachments?scope=all", false, "admin", "", 1280, "/api/assets", "page=1&limit=36&search=&type=all&scope=all"},
        {"/gallery", true, "user", "", 600, "/api/assets/gallery", "page=1&limit=12&search=&category=&sort=latest"},
        {"/gallery/manage", true, "user", "", 1280, "/api/assets/gallery",
         "page=1&limit=12&search=&category=&sort=latest&scope=mine"},
        {"/gallery/manage", true, "super_admin", "", 1280, "/api/assets/gallery",
         "page=1&limit=12&search=&category=&sort=latest&scope=all"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // The role is set before the load, because the scope sent with the listing depends on it.
        rig.setRole("42", c.role);
        auto state = make(QString::fromLatin1(c.path), c.gallery, c.width);
        state->search = QString::fromUtf8(c.search);
        test_support::waitFor(state->load());
        // A byte comparison, so the order of the parameters and the empty ones count too.
        EXPECT_EQ(lastListing(c.listing), QByteArray(c.query));
        EXPECT_FALSE(state->loading);
        EXPECT_EQ(state->error, QString());
    }
}

// Missing or absurd page figures must still leave a usable state.
TEST_F(StateTest, PaginationIsReadLeniently)
{
    struct Case
    {
        Json pagination;
        int page;
        int totalPages;
        int total;
    };
    // The middle entry is not an object and has to be dropped, which leaves two assets.
    const Json two = Json::array({Json{{"id", 1}}, "not an asset", Json{{"id", 2}}});
    // Without figures the page and page count fall back to 1 and the total to the two assets read.
    // A page count of 0 or -3 is raised to 1, and 5,000,000 is cut to 999,999. Page 2 is kept even
    // when the page count ends up as 1.
    const Case cases[] = {
        {nullptr, 1, 1, 2},
        {Json{{"page", 2}, {"totalPages", 0}, {"total", 40}}, 2, 1, 40},
        {Json{{"totalPages", -3}}, 1, 1, 2},
        {Json{{"totalPages", 5'000'000}, {"total", 9}}, 1, 999'999, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(core::jsonDump(c.pagination));
        Json data{{"assets", two}};
        // The null case leaves the field out of the answer instead of sending a null.
        if (!c.pagination.is_null())
            data["pagination"] = c.pagination;
        rig.site.http().respondOnly("GET", "/api/assets", FakeSite::ok(data));
        auto state = make(QStringLiteral("/attachments"), false);
        test_support::waitFor(state->load());
        EXPECT_EQ(state->assets.size(), 2);
        EXPECT_EQ(state->page, c.page);
        EXPECT_EQ(state->totalPages, c.totalPages);
        EXPECT_EQ(state->total, c.total);
    }
}

TEST_F(StateTest, GridColumnsFollowTheWidthAndTheTextScale)
{
    // Each pair of neighbouring widths straddles a step: two columns begin at 620 and three at
    // 980.
    for (const auto &[width, columns] : {std::pair{619, 1}, std::pair{620, 2}, std::pair{979, 2}, std::pair{980, 3}})
        EXPECT_EQ(asset_library::attachmentColumns(width), columns) << width;
    struct Case
    {
        int width;
        double scale;
        int chosen;
        int columns;
        int gap;
    };
    // At normal scale the second, third and fourth columns begin at 250, 700 and 1000. The chosen
    // number is an upper limit: choosing 3 holds a width of 1000 to three. At scale 2 a width of
    // 1000 gets two columns, as a width of 500 would at scale 1, but its gap stays 22 because the
    // gap depends on the plain width.
    for (const Case &c : {Case{249, 1, 4, 1, 12}, Case{250, 1, 4, 2, 12}, Case{699, 1, 4, 2, 12}, Case{700, 1, 4, 3, 16},
                          Case{999, 1, 4, 3, 16}, Case{1000, 1, 4, 4, 22}, Case{1000, 1, 3, 3, 22}, Case{999, 1, 3, 3, 16},
                          Case{1000, 2, 4, 2, 22}}) {
        SCOPED_TRACE(testing::Message() << c.width << " at " << c.scale);
        EXPECT_EQ(asset_library::galleryColumns(c.width, c.scale, c.chosen), c.columns);
        EXPECT_EQ(asset_library::galleryGap(c.width), c.gap);
    }
}

// The private routes must finish loading without a request, and the public gallery must still send
// its listing.
TEST_F(StateTest, SignedOutPrivateModesRequestNothing)
{
    rig.controller.expireSession();
    // Counted after the session has expired and over the whole API, so that a profile or upload
    // request would be noticed as well as a listing.
    const qsizetype before = rig.site.requests("/api/").size();
    for (const auto &[path, gallery] : {std::pair{"/attachments", false}, std::pair{"/gallery/manage", true}}) {
        auto state = make(QString::fromLatin1(path), gallery);
        test_support::waitFor(state->load());
        EXPECT_FALSE(state->loading);
        EXPECT_FALSE(state->authed());
    }
    EXPECT_EQ(rig.site.requests("/api/").size(), before);
    // The public gallery reads signed out.
    auto state = make(QStringLiteral("/gallery"), true);
    test_support::waitFor(state->load());
    EXPECT_EQ(lastListing("/api/assets/gallery"), "page=1&limit=12&search=&category=&sort=latest");
}

TEST_F(StateTest, CopyDeleteAndTheModeratorsChip)
{
    addAssets(QStringLiteral("42"), 2);
    auto state = make(QStringLiteral("/attachments"), false);
    test_support::waitFor(state->load());
    ASSERT_EQ(state->assets.size(), 2);
    EXPECT_FALSE(state->moderator);
    EXPECT_TRUE(test_support::waitFor(state->copy(state->assets.first())));
    // Ids follow the order of adding, so p1.png has id 2. It comes first because the later asset
    // is listed first.
    EXPECT_EQ(copied, QStringList{QStringLiteral("![p1.png](/files/2)")});
    EXPECT_EQ(state->notice, QStringLiteral("Markdown 已复制，可以直接粘贴到文章正文"));
    // Makes the clipboard fail. The exception must not leave copy(): it returns false, and the
    // error is a fixed text instead of the exception's own.
    state->setCopyText([](const QString &) { throw core::ApiFailure(QStringLiteral("clipboard")); });
    EXPECT_FALSE(test_support::waitFor(state->copy(state->assets.first())));
    EXPECT_EQ(state->error, QStringLiteral("复制失败，请重试"));

    confirmAnswer = false;
    test_support::waitFor(state->remove(state->assets.first()));
    // The question was asked and refused, so the site must still hold both assets.
    EXPECT_EQ(confirmations, QStringList{QStringLiteral("删除「p1.png」？")});
    EXPECT_EQ(rig.assets().assets().size(), 2u);
    confirmAnswer = true;
    test_support::waitFor(state->remove(state->assets.first()));
    EXPECT_EQ(rig.assets().assets().size(), 1u);
    // The list shrinks together with the site's store, with no load called by the test.
    EXPECT_EQ(state->assets.size(), 1);
    EXPECT_EQ(state->notice, QStringLiteral("附件已删除"));

    // A role changed on the site reaches the state with the next load.
    rig.setRole("42", "admin");
    test_support::waitFor(state->load());
    EXPECT_TRUE(state->moderator);
}

TEST_F(StateTest, RandomPicksSendOneRequestAtATimeAndAnEmptyGalleryGivesItsNotice)
{
    auto state = make(QStringLiteral("/gallery"), true);
    QList<Json> previews;
    QObject::connect(state.get(), &AssetLibraryState::previewRequested, [&previews](const Json &asset) { previews.append(asset); });
    // Both calls start before either is awaited, so the second meets the first still running and
    // must end without a request of its own.
    auto first = state->browseRandom();
    auto second = state->browseRandom();
    test_support::waitFor(std::move(first));
    test_support::waitFor(std::move(second));
    EXPECT_EQ(rig.site.requests("/api/assets/gallery/public").size(), 1);
    // The gallery is still empty at this point, which yields a notice and no preview; after a
    // picture is added, the same call emits one.
    EXPECT_EQ(state->notice, QStringLiteral("图库暂时还没有图片"));
    EXPECT_TRUE(previews.isEmpty());
    addAssets(QStringLiteral("7"), 1, "gallery");
    test_support::waitFor(state->browseRandom());
    ASSERT_EQ(previews.size(), 1);
    EXPECT_FALSE(state->findingRandom);

    // A refusal shows the site's words, or the pick's own when the site gives none.
    const std::pair<test_support::ScriptedResponse, const char *> refusals[] = {
        {test_support::ScriptedResponse::json(200, R"({"success":false})"), "无法读取随机图片"},
        {test_support::ScriptedResponse::json(500, R"({"success":false})"), "无法读取随机图片"},
        {FakeSite::failure(503, QStringLiteral("图库维护中")), "图库维护中"},
    };
    // A success of false counts as a refusal even with status 200. The first two answers carry no
    // message and get the default text; the third shows its own.
    for (const auto &[response, message] : refusals) {
        SCOPED_TRACE(message);
        rig.assets().misbehave("GET", "/api/assets/gallery/public", {response});
        test_support::waitFor(state->browseRandom());
        EXPECT_EQ(state->error, QString::fromUtf8(message));
        EXPECT_FALSE(state->findingRandom);
    }
    // Still the one preview from before, so none of the three refusals opened a picture.
    EXPECT_EQ(previews.size(), 1);
}

// Follows one file through start, pause and continuation, with the site holding the second part
// back.
TEST_F(StateTest, AttachmentUploadsPauseListTheInterruptedOneAndContinue)
{
    auto state = make(QStringLiteral("/attachments"), false);
    test_support::waitFor(state->load());
    // Three whole parts, numbered 0 to 2.
    const qint64 size = 3 * asset_library::NativeAssetService::kPartBytes;
    pickAnswer = rig.writeFile(QStringLiteral("film.mp4"), patternBytes(size));
    rig.assets().misbehave("PUT", "/api/assets/uploads/up-1/1", {FakeSite::ok().headDelay(30000)});
    // Kept as a task and not awaited yet, because the test has to act while the upload is under
    // way.
    auto running = state->chooseAndUpload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.site.requests("/api/assets/uploads/up-1/1").isEmpty(); }, 10000));
    EXPECT_TRUE(state->uploading);
    EXPECT_EQ(state->uploadStatus, QStringLiteral("正在上传…"));
    // A second press while it runs does nothing.
    test_support::waitFor(state->chooseAndUpload());
    // One set of options means that the second press did not even open the dialog.
    EXPECT_EQ(pickOptions.size(), 1);
    EXPECT_EQ(pickOptions.first().filters.first().extensions.size(), 18);
    state->pauseUpload();
    // The task has to end because of the pause, long before the 30 seconds of the held answer are
    // over.
    test_support::waitFor(std::move(running));
    EXPECT_EQ(state->error, QStringLiteral("上传已暂停，24 小时内重新选择同一文件可继续"));
    EXPECT_FALSE(state->uploading);
    ASSERT_EQ(state->pendingUploads.size(), 1);
    EXPECT_EQ(core::jsonText(state->pendingUploads.first(), "fileName"), QStringLiteral("film.mp4"));

    // The prepared answer is unchanged, so the same file is picked again, which is what lets the
    // upload continue.
    test_support::waitFor(state->chooseAndUpload());
    EXPECT_EQ(state->error, QString());
    EXPECT_EQ(state->notice, QStringLiteral("附件已上传"));
    EXPECT_TRUE(state->pendingUploads.isEmpty());
    // Each part arrived once and in order: part 0 was not sent again after the pause, and the held
    // attempt at part 1 did not count as received.
    EXPECT_EQ(rig.assets().receivedParts(), (QList<int>{0, 1, 2}));
}

TEST_F(StateTest, SigningOutMidUploadCancelsItAndEmptiesTheLists)
{
    addAssets(QStringLiteral("42"), 1);
    auto state = make(QStringLiteral("/attachments"), false);
    test_support::waitFor(state->load());
    ASSERT_EQ(state->assets.size(), 1);
    // One byte more than a part, so the file needs two parts and the upload cannot be over after
    // the first.
    pickAnswer = rig.writeFile(QStringLiteral("song.mp3"), patternBytes(asset_library::NativeAssetService::kPartBytes + 1));
    rig.assets().misbehave("PUT", "/api/assets/uploads/up-1/0", {FakeSite::ok().headDelay(30000)});
    auto running = state->chooseAndUpload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.site.requests("/api/assets/uploads/up-1/0").isEmpty(); }, 10000));
    int dismissed = 0;
    // Connected before the logout, since the signal is expected while signing out.
    QObject::connect(state.get(), &AssetLibraryState::previewDismissed, [&dismissed] { ++dismissed; });
    test_support::waitFor(rig.controller.logout());
    // Awaited after the logout to show that the cancelled upload really ends; the checks below
    // then see its final state.
    test_support::waitFor(std::move(running));
    EXPECT_FALSE(state->uploading);
    EXPECT_TRUE(state->assets.isEmpty());
    EXPECT_TRUE(state->pendingUploads.isEmpty());
    // One sign-out must dismiss an open preview once, not once per list that is emptied.
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(state->authed());
}

TEST_F(StateTest, GalleryUploadsSendAJpegDataUrlAndRefuseOversizedFiles)
{
    auto state = make(QStringLiteral("/gallery/manage"), true);
    test_support::waitFor(state->load());
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(QColor(10, 200, 90));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    pickAnswer = rig.writeFile(QStringLiteral("meadow.png"), png);
    // Leftover search text that the new picture would not match; a successful upload has to clear
    // it.
    state->search = QStringLiteral("old");
    test_support::waitFor(state->chooseAndUpload());
    EXPECT_EQ(state->error, QString());
    EXPECT_EQ(state->notice, QStringLiteral("图片已加入图库"));
    EXPECT_EQ(state->search, QString());
    EXPECT_EQ(pickOptions.first().filters.first().extensions, (QStringList{"jpg", "jpeg", "png", "gif", "webp"}));
    const auto posts = rig.site.requests("/api/assets");
    Json body;
    // The listings use the same path with GET, so the method is checked too; otherwise a request
    // without a body could replace the posted one.
    for (const auto &request : posts)
        if (request.method == "POST" && request.path() == "/api/assets")
            body = asset_library_test::bodyOf(request);
    EXPECT_EQ(core::jsonText(body, "fileName"), QStringLiteral("meadow.png"));
    EXPECT_EQ(core::jsonText(body, "collection"), QStringLiteral("gallery"));
    // The file picked was a PNG, so the JPEG data URL shows that the picture was converted before
    // sending.
    EXPECT_TRUE(core::jsonText(body, "dataUrl").startsWith(QStringLiteral("data:image/jpeg;base64,/9j/")));
    EXPECT_EQ(state->assets.size(), 1);

    // The dialog's filter is no guarantee, since the callback can return any file; the state has
    // to refuse this one itself.
    pickAnswer = rig.writeFile(QStringLiteral("notes.txt"), "text");
    test_support::waitFor(state->chooseAndUpload());
    EXPECT_EQ(state->error, QStringLiteral("请选择图片文件"));

    const QString huge = rig.dir.filePath(QStringLiteral("huge.png"));
    // First one byte over the limit, then exactly at it, which shows that the limit itself is
    // still allowed.
    for (qint64 size : {asset_library::NativeAssetService::kMaxFileBytes + 1, asset_library::NativeAssetService::kMaxFileBytes}) {
        SCOPED_TRACE(size);
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Sets the length without the test having to build that many bytes in memory.
        ASSERT_TRUE(file.resize(size));
        file.close();
        pickAnswer = huge;
        test_support::waitFor(state->chooseAndUpload());
        if (size > asset_library::NativeAssetService::kMaxFileBytes)
            EXPECT_EQ(state->error, QStringLiteral("单个文件不能超过 100 MB"));
        else
            EXPECT_NE(state->error, QStringLiteral("单个文件不能超过 100 MB")); // read, then refused by the decoder
    }
}

} // namespace
} // namespace asset_library_page_test
