/*
 * Drives the update service end to end against a scripted HTTP server and a temporary cache
 * folder: checking a release list, downloading an installer and proving it against its checksum
 * list, then verifying the stored file again. The fixture holds the shared state (clock, limits,
 * release, progress log), and each call to service() builds a new service from it, so a test has
 * to change limits or the release before it makes the call. Failures are compared by their short
 * code, such as "integrity" or "storage", and many tests also look at what is left on disk. The
 * remaining tests cover file hashing, reading the installed version and handing an installer to an
 * opener program.
 */
#include "core/update/app_update_service.h"
#include "core/update/installed_app.h"
#include "core/update/native_update_installer.h"
#include "fake_clock.h"
#include "services/package_info.h"
#include "update_test_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <tuple>

namespace {

using core::AppUpdateService;
using core::AppVersion;
using core::UpdateCancellation;
using namespace update_test;
using namespace std::chrono_literals;

using ProgressLog = std::vector<std::tuple<qint64, qint64, bool>>;

// ReadWrite gives setFileTime the open handle it needs without emptying the file, which WriteOnly
// alone would do. A failing ASSERT returns from this helper only, so the calling test carries on.
void setModified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

class UpdateServiceTest : public UpdateHostTest
{
protected:
    // Handed to the service by address. File ages for pruning are laid out relative to this clock,
    // not to wall time.
    test_support::FakeClock clock;
    core::UpdateServiceLimits limits;
    core::UpdateTransportLimits transportLimits = shortTransportLimits();
    // The 5000 bytes are relied on below: the progress totals and the "too short" body of 4999
    // bytes both assume them.
    ReleaseFixture fixture = makeRelease(QStringLiteral("v1.2.3"), 5000);
    // Grows over all downloads of one test and is not cleared between them, so a test that
    // compares the whole log has to do so after its first download.
    ProgressLog progress;

    // Builds a new service on every call, so it picks up whatever limits the test has set by then.
    // The folder path is captured by value, which keeps the callback free of references to the
    // fixture; the clock must outlive the service.
    AppUpdateService service() const
    {
        const QString folder = cache.path();
        return AppUpdateService(transport(transportLimits), [folder] { return folder; }, limits, &clock);
    }

    // Waits for the whole download and returns the path of the finished file. Each progress report
    // is logged before it is passed to onReceived, so a callback that cancels still leaves its own
    // report in the log.
    QString download(std::shared_ptr<UpdateCancellation> cancellation = std::make_shared<UpdateCancellation>(),
                     std::function<void(qint64)> onReceived = {})
    {
        // The temporary service lives until the end of this full expression and so outlasts the
        // wait. Keeping the task in a variable and waiting in a later statement would destroy the
        // service first.
        return test_support::waitFor(service().download(
            fixture.release(), std::move(cancellation), [this, onReceived](qint64 received, qint64 total, bool verifying) {
                progress.emplace_back(received, total, verifying);
                if (onReceived)
                    onReceived(received);
            }));
    }

    // Maps success to "ok" and an UpdateFailure to its code. Other exception types pass through
    // and fail the test.
    QString downloadCode(std::shared_ptr<UpdateCancellation> cancellation = std::make_shared<UpdateCancellation>(),
                         std::function<void(qint64)> onReceived = {})
    {
        try {
            download(std::move(cancellation), std::move(onReceived));
            return QStringLiteral("ok");
        } catch (const core::UpdateFailure &failure) {
            return failure.code();
        }
    }

    QString finalPath() const { return updateFolder() + u'/' + fixture.installerName(); }
    QString partPath() const { return finalPath() + QStringLiteral(".part"); }
    // QDir::System makes broken links and special files show up too, so an expected empty folder
    // cannot hide one. A folder that does not exist also gives an empty list.
    QStringList updateFiles() const { return QDir(updateFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name); }
};

TEST_F(UpdateServiceTest, CheckOffersTheNewestReleaseOfTheList)
{
    // The pre-release stands second, so the two checks below tell choosing by version apart from
    // taking the first entry: without pre-releases v1.2.3 is offered, with them v1.3.0-beta.1.
    serveList(Json::array({makeRelease(QStringLiteral("v1.2.3")).json(), makeRelease(QStringLiteral("v1.3.0-beta.1")).json()}));
    const auto installed = *AppVersion::parse(QStringLiteral("1.0.0"));
    auto offered = test_support::waitFor(service().check(installed, false, std::make_shared<UpdateCancellation>()));
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->tag, QStringLiteral("v1.2.3"));
    offered = test_support::waitFor(service().check(installed, true, std::make_shared<UpdateCancellation>()));
    EXPECT_EQ(offered->tag, QStringLiteral("v1.3.0-beta.1"));
    EXPECT_EQ(server.requests().first().header("Accept"), "application/json");
}

TEST_F(UpdateServiceTest, CheckRefusesUnreadableReleaseLists)
{
    // Two brackets around limit - 2 spaces make an empty JSON array of exactly the limit. One more
    // trailing space is still valid JSON, so the second row can be refused for its size alone.
    const QByteArray justFits = '[' + QByteArray(AppUpdateService::kReleaseListLimit - 2, ' ') + ']';
    const struct
    {
        const char *name;
        QByteArray body;
        const char *code;
    } cases[] = {
        {"exactly 1 MiB", justFits, "ok"},
        {"one byte over 1 MiB", justFits + ' ', "metadata"},
        {"not UTF-8", "[\"\xff\"]", "metadata"},
        {"cut UTF-8 sequence", "[\"\xe6\xb1\"]", "metadata"},
        {"not JSON", "[{", "metadata"},
        {"not an array", "{\"releases\":[]}", "metadata"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        server.respond("GET", "/releases.json", Response(200).body(row.body));
        // The first row expects "ok" although the array is empty: having nothing to offer is a
        // success, not a failure.
        EXPECT_EQ(codeOf(service().check(*AppVersion::parse(QStringLiteral("1.0.0")), false,
                                         std::make_shared<UpdateCancellation>())),
                  QString::fromLatin1(row.code));
    }
}

TEST_F(UpdateServiceTest, CheckHasTwentySecondsThenFailsWithNetwork)
{
    // Shortened so the test ends quickly. The body below trickles in pieces instead of staying
    // silent, so the limit has to cover the whole read and not just the wait for the first byte.
    limits.metadataRead = 300ms;
    server.respond("GET", "/releases.json",
                   Response(200).piece("[").piece(" ", 200).piece(" ", 200).piece("]", 200).framing(
                       Response::Framing::Chunked));
    auto cancellation = std::make_shared<UpdateCancellation>();
    EXPECT_EQ(codeOf(service().check(*AppVersion::parse(QStringLiteral("1.0.0")), false, cancellation)),
              QStringLiteral("network"));
    // Running out of time cancels the caller's own cancellation object, and its reason still reads
    // "cancelled". The failure code "network" is what tells a timeout from a user's cancel.
    EXPECT_TRUE(cancellation->cancelled());
    EXPECT_EQ(cancellation->reason(), QStringLiteral("cancelled"));
}

TEST_F(UpdateServiceTest, DownloadsThroughAPartialFileAndProvesIt)
{
    serveFiles(fixture, 1000, 10);
    const QString file = download();
    EXPECT_EQ(file, finalPath());
    EXPECT_EQ(readFile(file), fixture.installer);
    // Just the installer may remain: the .part file has been moved or removed, and the checksum
    // list is not kept on disk.
    EXPECT_EQ(updateFiles(), QStringList{fixture.installerName()});

    // An ASSERT, because front() and back() below need entries. Three is the least that covers the
    // start, some progress and the final verifying report.
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front(), std::make_tuple(qint64(0), qint64(5000), false));
    EXPECT_EQ(progress.back(), std::make_tuple(qint64(5000), qint64(5000), true));
    // Equal neighbours are allowed, since the verifying report can repeat the full 5000 already
    // reported while receiving.
    for (std::size_t i = 1; i < progress.size(); ++i)
        EXPECT_LE(std::get<0>(progress[i - 1]), std::get<0>(progress[i]));
    EXPECT_EQ(hits(fixture.checksumsPath()), 1);
    EXPECT_EQ(hits(fixture.installerPath()), 1);
    // The last request being the installer's shows that the checksum list was fetched before it.
    EXPECT_EQ(server.requests().last().header("Accept"), "application/octet-stream");
}

TEST_F(UpdateServiceTest, StreamsLargeFilesInBoundedChunks)
{
    // 3 MiB + 17 bytes is no multiple of the 256 KiB pieces: twelve full pieces and a tail of 17
    // bytes, so a short last chunk is covered as well.
    fixture = makeRelease(QStringLiteral("v1.2.3"), 3 * 1024 * 1024 + 17);
    serveFiles(fixture, 256 * 1024);
    EXPECT_EQ(readFile(download()), fixture.installer);
    // The largest jump between two neighbouring reports stands in for the chunk size. With at most
    // 1 MiB per step, this file needs at least four steps, so reading it in one go would fail
    // here.
    qint64 largestStep = 0;
    for (std::size_t i = 1; i < progress.size(); ++i)
        largestStep = std::max(largestStep, std::get<0>(progress[i]) - std::get<0>(progress[i - 1]));
    EXPECT_GT(largestStep, 0);
    EXPECT_LE(largestStep, 1024 * 1024);
}

TEST_F(UpdateServiceTest, ReusesAProvenFileAndReplacesAnUnprovenOne)
{
    serveFiles(fixture);
    ASSERT_TRUE(QDir().mkpath(updateFolder()));
    writeFile(finalPath(), fixture.installer);
    // A leftover from an earlier attempt. It has to disappear even when the finished file is
    // reused and no download takes place.
    writeFile(partPath(), "leftover");
    EXPECT_EQ(download(), finalPath());
    EXPECT_EQ(hits(fixture.checksumsPath()), 1);
    EXPECT_EQ(hits(fixture.installerPath()), 0);
    // Reuse gives a single report, already complete and verifying, without the (0, 5000, false)
    // that opens a real download.
    EXPECT_EQ(progress, ProgressLog({{0, 5000, true}}));
    EXPECT_FALSE(QFileInfo::exists(partPath()));

    // The first variant keeps the length and differs in a byte, so the digest must catch it; the
    // second is cut to 10 bytes. Both must be replaced by a fresh download.
    for (const QByteArray &wrong : {QByteArray(fixture.installer).replace(0, 1, "#"), fixture.installer.left(10)}) {
        writeFile(finalPath(), wrong);
        EXPECT_EQ(download(), finalPath());
        EXPECT_EQ(readFile(finalPath()), fixture.installer);
    }
    // One request for each wrong file; the proven file above had caused none.
    EXPECT_EQ(hits(fixture.installerPath()), 2);
}

TEST_F(UpdateServiceTest, RefusesBytesThatDoNotProveTheInstaller)
{
    const auto tampered = QByteArray(fixture.installer).replace(100, 1, "#");
    // The short body has no declared length and ends by closing the connection, so to HTTP it is a
    // complete answer and the missing byte shows against the expected 5000. The tampered body has
    // the right length and fails on its digest.
    const struct
    {
        const char *name;
        Response installer;
    } cases[] = {
        // Announced as longer and never ended: only counting bytes as they arrive can fail it.
        {"one byte too many",
         Response(200).header("Content-Length", "99999").piece(fixture.installer).piece("x", 50).stayOpen()},
        {"too short", Response(200).body(fixture.installer.left(4999)).framing(Response::Framing::CloseDelimited)},
        {"other bytes", Response(200).body(tampered)},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        server.respond("GET", fixture.installerPath().toUtf8(), row.installer);
        server.respond("GET", fixture.checksumsPath().toUtf8(), Response::text(200, fixture.checksums));
        EXPECT_EQ(downloadCode(), QStringLiteral("integrity"));
        // Neither the .part file nor a finished installer may survive a failed proof.
        EXPECT_TRUE(updateFiles().isEmpty());
    }
}

TEST_F(UpdateServiceTest, RefusesAChecksumListThatDoesNotNameTheFileOnce)
{
    server.respond("GET", fixture.installerPath().toUtf8(), Response(200).body(fixture.installer));
    // The first line with its newline, digest first and then the file name. From it come a list
    // naming the file twice, and one with the 64 digest characters overwritten by a well-formed
    // but different digest.
    const QByteArray line = fixture.checksums.left(fixture.checksums.indexOf('\n') + 1);
    for (const QByteArray &list : {line + line, QByteArray("nothing here\n"),
                                   QByteArray(line).replace(0, 64, QByteArray(64, 'f'))}) {
        server.respond("GET", fixture.checksumsPath().toUtf8(), Response::text(200, list));
        EXPECT_EQ(downloadCode(), QStringLiteral("integrity"));
    }
    EXPECT_EQ(hits(fixture.installerPath()), 1); // only the wrong digest got as far as downloading
    EXPECT_TRUE(updateFiles().isEmpty());

    // The list is capped at 64 KiB while it is read, whatever the release list said.
    server.respond("GET", fixture.checksumsPath().toUtf8(),
                   Response::text(200, line + QByteArray(core::kChecksumFileLimit + 1 - line.size(), '\n')));
    // The list is one byte over the limit, a good line padded with newlines. The code is
    // "metadata", so an oversized list is told apart from one that does not match.
    EXPECT_EQ(downloadCode(), QStringLiteral("metadata"));

    // The release list's own digest must agree with the checksum list.
    fixture = makeRelease(QStringLiteral("v1.2.3"), 5000, true);
    Json listed = fixture.json();
    // The digest is well formed, so parsing accepts it and the release can be dereferenced below.
    // The conflict shows up when it is compared with the checksum list.
    listed["assets"][0]["digest"] = "sha256:" + std::string(64, 'e');
    const auto release = *core::AppUpdateRelease::parse(listed, core::UpdatePlatform::Linux, testSettings());
    server.respond("GET", fixture.checksumsPath().toUtf8(), Response::text(200, fixture.checksums));
    EXPECT_EQ(codeOf(service().download(release, std::make_shared<UpdateCancellation>(), {})),
              QStringLiteral("integrity"));
}

TEST_F(UpdateServiceTest, CancellingRemovesThePartialFile)
{
    serveFiles(fixture, 500, 50);
    auto cancellation = std::make_shared<UpdateCancellation>();
    bool partSeen = false;
    EXPECT_EQ(downloadCode(cancellation,
                           [&](qint64 received) {
                               // A report may still arrive after the cancel. Without the second
                               // condition it could overwrite partSeen once the partial file is
                               // gone.
                               if (received >= 1000 && !cancellation->cancelled()) {
                                   partSeen = QFileInfo::exists(partPath());
                                   cancellation->cancel();
                               }
                           }),
              QStringLiteral("cancelled"));
    // Shows that there was a partial file, so the empty folder below means removal and not that
    // nothing had been written.
    EXPECT_TRUE(partSeen);
    EXPECT_TRUE(updateFiles().isEmpty());
}

TEST_F(UpdateServiceTest, TimeLimitsEndWithNetwork)
{
    // The whole download.
    limits.download = 500ms;
    // Ten pieces of 500 bytes with pauses between them: data keeps moving, yet the download as a
    // whole overruns its 500 ms.
    serveFiles(fixture, 500, 100);
    EXPECT_EQ(downloadCode(), QStringLiteral("network"));
    EXPECT_TRUE(updateFiles().isEmpty());

    // The checksum list on its own.
    limits.download = 60000ms;
    // The download limit was raised again just above, so that it cannot be what ends the second
    // attempt; this shorter one must.
    limits.metadataRead = 300ms;
    server.respond("GET", fixture.checksumsPath().toUtf8(), Response::silence());
    EXPECT_EQ(downloadCode(), QStringLiteral("network"));
}

TEST_F(UpdateServiceTest, RefusesSymbolicLinksAndUnwritablePaths)
{
    serveFiles(fixture);
    QTemporaryDir elsewhere;
    // Works because the update folder does not exist yet. The service must refuse the link itself,
    // and the next check shows that nothing was written through it.
    ASSERT_TRUE(QFile::link(elsewhere.path(), updateFolder()));
    EXPECT_EQ(downloadCode(), QStringLiteral("storage"));
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    // Removes the link and leaves its target alone, so a real folder can take its place.
    ASSERT_TRUE(QFile::remove(updateFolder()));

    ASSERT_TRUE(QDir().mkpath(updateFolder()));
    const QString outside = elsewhere.filePath(QStringLiteral("target"));
    writeFile(outside, "keep me");
    // Now the folder is real and the final file is the link. Writing through it would overwrite
    // "keep me" outside the update folder.
    ASSERT_TRUE(QFile::link(outside, finalPath()));
    EXPECT_EQ(downloadCode(), QStringLiteral("storage"));
    EXPECT_EQ(readFile(outside), "keep me");
    ASSERT_TRUE(QFile::remove(finalPath()));

    // A directory at the .part path cannot be opened for writing as a file, so the download ends
    // with "storage" instead of clearing the path.
    ASSERT_TRUE(QDir().mkpath(partPath()));
    EXPECT_EQ(downloadCode(), QStringLiteral("storage"));
    ASSERT_TRUE(QDir().rmdir(partPath()));

    // A cache folder that is a file: the folder cannot be made.
    const QString blocked = elsewhere.filePath(QStringLiteral("file"));
    writeFile(blocked, "x");
    const AppUpdateService onFile(transport(), [blocked] { return blocked; }, limits, &clock);
    EXPECT_EQ(codeOf(onFile.download(fixture.release(), std::make_shared<UpdateCancellation>(), {})),
              QStringLiteral("storage"));
}

TEST_F(UpdateServiceTest, PrunesStaleReleaseFilesOnly)
{
    serveFiles(fixture);
    ASSERT_TRUE(QDir().mkpath(updateFolder()));
    // The clock counts microseconds while QDateTime takes milliseconds, hence the division.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock.microsecondsSinceEpoch() / 1000);
    // A file goes when its name has the release pattern and it is old enough: 8 days is removed, 6
    // is kept. The last two rows are 8 days old but stay, because "notes.txt" and the extra ".bak"
    // do not match.
    const struct
    {
        const char *name;
        int ageDays;
        bool kept;
    } files[] = {
        {"orvessa-space-1.0.0-windows-x64-setup.exe.part", 8, false},
        {"orvessa-space-1.0.0-linux-x64.deb", 8, false},
        {"orvessa-space-1.1.0-macos-universal.dmg", 30, false},
        {"orvessa-space-1.1.0-linux-x64.deb", 6, true},
        {"notes.txt", 8, true},
        {"orvessa-space-1.0.0-linux-x64.deb.bak", 8, true},
    };
    for (const auto &file : files) {
        const QString path = updateFolder() + u'/' + QString::fromLatin1(file.name);
        writeFile(path, "old");
        setModified(path, now.addDays(-file.ageDays));
    }
    // A directory with a matching name must survive, since pruning is for files.
    ASSERT_TRUE(QDir().mkpath(updateFolder() + QStringLiteral("/orvessa-space-0.1.0-linux-x64.deb")));
    // Pruning has no call of its own here; it runs as part of a download.
    download();
    for (const auto &file : files) {
        SCOPED_TRACE(file.name);
        EXPECT_EQ(QFileInfo::exists(updateFolder() + u'/' + QString::fromLatin1(file.name)), file.kept);
    }
    EXPECT_TRUE(QFileInfo(updateFolder() + QStringLiteral("/orvessa-space-0.1.0-linux-x64.deb")).isDir());
    EXPECT_EQ(readFile(finalPath()), fixture.installer);
}

TEST_F(UpdateServiceTest, PruningLooksAtTheFirstSixtyFourEntries)
{
    serveFiles(fixture);
    ASSERT_TRUE(QDir().mkpath(updateFolder()));
    const QDateTime old = QDateTime::fromMSecsSinceEpoch(clock.microsecondsSinceEpoch() / 1000).addDays(-8);
    // One file more than the 64 entries looked at. With no cap all 65 would go and the final count
    // would be 1 instead of 2.
    for (int i = 0; i < 65; ++i) {
        const QString path = updateFolder() + QStringLiteral("/orvessa-space-0.0.%1-linux-x64.deb").arg(i);
        writeFile(path, "old");
        setModified(path, old);
    }
    download();
    EXPECT_EQ(updateFiles().size(), 2); // one stale file beyond the limit, and the download
}

TEST_F(UpdateServiceTest, VerifyProvesTheFileAgain)
{
    serveFiles(fixture);
    const QString file = download();
    const auto verify = [&](const QString &path, const core::AppUpdateRelease &release,
                            std::shared_ptr<UpdateCancellation> cancellation = std::make_shared<UpdateCancellation>()) {
        return codeOf(service().verify(path, release, std::move(cancellation)));
    };
    // The download above has read the checksum list already, so the checks below count from this
    // baseline.
    const int checksumReads = hits(fixture.checksumsPath());
    EXPECT_EQ(verify(file, fixture.release()), QStringLiteral("ok"));
    // Without a listed digest the checksum list is read again.
    EXPECT_EQ(hits(fixture.checksumsPath()), checksumReads + 1);

    ReleaseFixture withDigest = fixture;
    // Makes release() carry the digest from the release list. The count stays at one above the
    // baseline, so a listed digest spares the request.
    withDigest.withDigest = true;
    EXPECT_EQ(verify(file, withDigest.release()), QStringLiteral("ok"));
    EXPECT_EQ(hits(fixture.checksumsPath()), checksumReads + 1);

    auto cancelled = std::make_shared<UpdateCancellation>();
    // Cancelled before the call, on a file that would otherwise pass, so the cancellation is what
    // decides.
    cancelled->cancel();
    EXPECT_EQ(verify(file, withDigest.release(), cancelled), QStringLiteral("cancelled"));

    // Another spelling of the same path, a copy elsewhere, a link, and changed bytes.
    EXPECT_EQ(verify(updateFolder() + QStringLiteral("/./") + fixture.installerName(), withDigest.release()),
              QStringLiteral("integrity"));
    QTemporaryDir elsewhere;
    const QString copy = elsewhere.filePath(fixture.installerName());
    ASSERT_TRUE(QFile::copy(file, copy));
    // The copy has the same name and the same bytes; it is refused for lying outside the update
    // folder.
    EXPECT_EQ(verify(copy, withDigest.release()), QStringLiteral("integrity"));

    // Moves the real file aside so a link can stand in its place. The link leads to an identical
    // copy, so comparing bytes alone would accept it.
    ASSERT_TRUE(QFile::rename(file, file + QStringLiteral(".moved")));
    ASSERT_TRUE(QFile::link(copy, file));
    EXPECT_EQ(verify(file, withDigest.release()), QStringLiteral("integrity"));
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QFile::rename(file + QStringLiteral(".moved"), file));

    writeFile(file, QByteArray(fixture.installer).replace(0, 1, "#"));
    EXPECT_EQ(verify(file, withDigest.release()), QStringLiteral("integrity"));
    writeFile(file, fixture.installer + "x");
    EXPECT_EQ(verify(file, withDigest.release()), QStringLiteral("integrity"));
    // A missing file is also "integrity" here, whereas updateFileHash reports "storage" for one.
    QFile::remove(file);
    EXPECT_EQ(verify(file, withDigest.release()), QStringLiteral("integrity"));
}

TEST_F(UpdateServiceTest, VerifyComparesResolvedPathsOnBothSides)
{
    serveFiles(fixture);
    QTemporaryDir realCache;
    ASSERT_TRUE(QDir().mkpath(realCache.filePath(QStringLiteral("orvessa-updates"))));
    const QString installer = realCache.filePath(QStringLiteral("orvessa-updates/")) + fixture.installerName();
    writeFile(installer, fixture.installer);
    // The cache folder itself is a link: the file's resolved path leaves the update folder's.
    QTemporaryDir linkHome;
    const QString linkedCache = linkHome.filePath(QStringLiteral("cache"));
    ASSERT_TRUE(QFile::link(realCache.path(), linkedCache));
    // This service is given the link as its cache folder, not the real path behind it.
    const AppUpdateService linked(transport(), [linkedCache] { return linkedCache; }, limits, &clock);
    ReleaseFixture withDigest = fixture;
    withDigest.withDigest = true;
    // Both sides resolve through the same link, so the file is still the one in the folder.
    EXPECT_EQ(codeOf(linked.verify(linkedCache + QStringLiteral("/orvessa-updates/") + fixture.installerName(),
                                   withDigest.release(), std::make_shared<UpdateCancellation>())),
              QStringLiteral("ok"));
}

TEST(UpdateFileHashTest, HashesOffTheUiThread)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("abc"));
    writeFile(path, "abc");
    // The well-known SHA-256 test value for "abc", in lower-case hex.
    EXPECT_EQ(test_support::waitFor(core::updateFileHash(path)),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(codeOf(core::updateFileHash(folder.filePath(QStringLiteral("missing")))), QStringLiteral("storage"));
}

// Takes the strings by value, so they are kept in the coroutine frame and stay valid after the
// caller's temporaries are gone.
QCoro::Task<core::InstalledApp::PackageInfo> reports(QString version, QString build)
{
    co_return core::InstalledApp::PackageInfo{version, build};
}

TEST(InstalledAppTest, ReadsThePlatformVersionAndRestoresThisBuildsPreRelease)
{
    // Where the reported core equals this build's 0.6.40, the full "v0.6.40-beta.1" is used, with
    // or without the v. A different core is kept as reported, and a null version marks text that
    // must be refused.
    const struct
    {
        const char *reported;
        const char *version;
    } cases[] = {
        {"0.6.40", "v0.6.40-beta.1"},
        {"v0.6.40", "v0.6.40-beta.1"},
        {"0.6.41", "0.6.41"},
        {"0.6.39-rc.2", "0.6.39-rc.2"},
        {"not a version", nullptr},
        {"", nullptr},
    };
    // A pre-release build of 0.6.40.
    core::BuildSettings settings;
    settings.fullVersion = QStringLiteral("v0.6.40-beta.1");
    for (const auto &row : cases) {
        SCOPED_TRACE(row.reported);
        // The init-capture gives the closure its own QString, so it does not depend on the table
        // row.
        core::InstalledApp::PackageInfoSource source = [reported = QString::fromLatin1(row.reported)] {
            return reports(reported, QStringLiteral("640"));
        };
        if (!row.version) {
            EXPECT_EQ(codeOf(core::InstalledApp::load(source, settings)), QStringLiteral("metadata"));
            continue;
        }
        const core::InstalledApp app = test_support::waitFor(core::InstalledApp::load(source, settings));
        EXPECT_EQ(app.version.text(), QString::fromLatin1(row.version));
        EXPECT_EQ(app.buildNumber, QStringLiteral("640"));
        // Ties this test to a Linux run.
        EXPECT_EQ(app.platform, core::UpdatePlatform::Linux);
    }
    // So the final release of this build's version counts as newer.
    const auto installed = test_support::waitFor(core::InstalledApp::load([] { return reports(QStringLiteral("0.6.40"), {}); }, settings));
    // Had the bare 0.6.40 been kept, both would compare equal and the final release would not
    // count as an update.
    EXPECT_LT(installed.version.compareTo(*AppVersion::parse(QStringLiteral("v0.6.40"))), 0);
}

TEST(InstalledAppTest, TheReleaseBuildReadsAsTheProjectVersion)
{
    // Without a settings argument, load falls back to the build's own version.
    const core::InstalledApp app = test_support::waitFor(
        core::InstalledApp::load([] { return reports(platform::buildVersion(), {}); }));
    EXPECT_EQ(app.version.text(), core::buildFullVersion());
    // A prefix check, because the full version may carry a pre-release suffix that the platform
    // version lacks.
    EXPECT_TRUE(core::buildFullVersion().startsWith(QStringLiteral("v") + platform::buildVersion()));
}

TEST(NativeUpdateInstallerTest, HandsTheFileToTheOpener)
{
    QTemporaryDir folder;
    // Spaces, quotes and $(x) would be changed or run if the path went through a shell, so finding
    // it intact in opened.txt shows it was passed as one plain argument.
    const QString installer = folder.filePath(QStringLiteral("it's a \"file\" $(x).deb"));
    writeFile(installer, "deb");

    const core::NativeUpdateInstaller opener(writeOpener(folder, 0));
    EXPECT_EQ(test_support::waitFor(opener.install(installer)), core::UpdateInstallResult::Opened);
    EXPECT_EQ(readFile(folder.filePath(QStringLiteral("opened.txt"))), installer.toUtf8() + '\n');

    // An opener that ends with status 3 and one that cannot be started both give "installer".
    EXPECT_EQ(codeOf(core::NativeUpdateInstaller(writeOpener(folder, 3)).install(installer)), QStringLiteral("installer"));
    EXPECT_EQ(codeOf(core::NativeUpdateInstaller(folder.filePath(QStringLiteral("missing"))).install(installer)),
              QStringLiteral("installer"));
}

} // namespace
