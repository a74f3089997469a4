/*
 * Runs whole uploads of real temporary files through NativeAssetService against the fake site and
 * checks what was sent, reported and kept. A test writes a file, may tell the site to delay or
 * fail certain requests, then runs the upload to its end and compares the outcome with the site's
 * record of requests and parts. The upload leaves a receipt on the device, which lets a later
 * upload of the same file continue. The site's record, the receipts and the stepping clock are
 * shared by all uploads within a test, so later steps compare against counts taken earlier or
 * clear the recorded waits.
 */
#include "asset_fixture.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>

namespace asset_library_test {
namespace {

using asset_library::AssetUploadCancellation;
using asset_library::AssetUploadFile;
using asset_library::NativeAssetService;
using test_support::ScriptedResponse;

constexpr qint64 kPart = NativeAssetService::kPartBytes;

// Sends the first `refusals` requests to a port nobody listens on, so their connection is refused.
class RefusingManager final : public QNetworkAccessManager
{
public:
    // The counter belongs to the caller and is shared by pointer, so it must outlive the manager,
    // and several managers can draw on the same number of refusals.
    RefusingManager(int *refusals, QObject *parent) : QNetworkAccessManager(parent), m_refusals(refusals)
    {
        core::configureNetworkManager(this);
    }

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *data) override
    {
        QNetworkRequest sent = request;
        if (*m_refusals > 0) {
            --*m_refusals;
            QUrl url = request.url();
            // Just the port changes; host, path and headers stay, so the request differs from a
            // normal one in nothing but where it connects.
            url.setPort(closedPort());
            sent.setUrl(url);
        }
        return QNetworkAccessManager::createRequest(operation, sent, data);
    }

private:
    static int closedPort()
    {
        QTcpServer probe;
        // Port 0 lets the system pick a free port, which avoids a fixed number that some other
        // program might be using.
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort(); // closed again when probe goes
    }
    int *m_refusals;
};
// How failureText() shows an upload that was ended through its cancellation.
const QString kPaused = QStringLiteral("ApiFailure: 上传已暂停，24 小时内重新选择同一文件可继续");

struct UploadTest : ::testing::Test
{
    AssetRig rig;
    // Built from the session and clock inside rig, so rig has to be declared before it.
    NativeAssetService service{rig.controller.session(), rig.timings()};

    // Begins an upload without waiting for it, so that a test can act while parts are under way.
    // The progress callback keeps a pointer to outcome, which must therefore stay alive and in
    // place until the task has ended.
    QCoro::Task<Json> start(const QString &path, UploadOutcome &outcome, AssetUploadCancellation cancellation = {},
                            const QString &storage = QStringLiteral("auto"))
    {
        UploadOutcome *sink = &outcome;
        return service.upload(AssetUploadFile::fromXFile(path), std::move(cancellation),
                              {.onProgress =
                                   [sink](std::optional<double> fraction, const QString &text) {
                                       // Both lists grow together, so equal indexes belong to the
                                       // same report. A report without a fraction is kept as an
                                       // empty optional.
                                       sink->fractions.append(fraction);
                                       sink->texts.append(text);
                                   },
                               .storage = storage});
    }
    // Waits for the task and turns an exception into text, so a failed upload is compared like any
    // other result. On failure the asset stays null, and on success the failure stays kNoFailure.
    static void finish(QCoro::Task<Json> task, UploadOutcome &outcome)
    {
        try {
            outcome.asset = test_support::waitFor(std::move(task));
        } catch (...) {
            outcome.failure = test_support::failureText(std::current_exception());
        }
    }
    UploadOutcome upload(const QString &path, AssetUploadCancellation cancellation = {},
                         const QString &storage = QStringLiteral("auto"))
    {
        UploadOutcome outcome;
        finish(start(path, outcome, std::move(cancellation), storage), outcome);
        return outcome;
    }
    QList<test_support::RecordedRequest> puts() const
    {
        QList<test_support::RecordedRequest> found;
        for (const auto &request : rig.site.requests("/api/assets/uploads/"))
            if (request.method == "PUT")
                found.append(request);
        return found;
    }
    // Paths are matched by prefix: POST with "/api/assets/uploads" finds the requests that create
    // a record as well as those that complete one.
    QList<test_support::RecordedRequest> requestsOf(const QByteArray &method, const QByteArray &prefix) const
    {
        QList<test_support::RecordedRequest> found;
        for (const auto &request : rig.site.requests(prefix))
            if (request.method == method)
                found.append(request);
        return found;
    }
    // Cancels an upload of path once the PUT of part n is waiting for its answer.
    UploadOutcome pauseDuringPart(const QString &path, int n)
    {
        // The record id is fixed to up-1, so this helper fits just the first upload of a test. The
        // 30 second delay keeps the part unanswered until the cancellation arrives.
        rig.assets().misbehave("PUT", "/api/assets/uploads/up-1/" + QByteArray::number(n),
                               {FakeSite::ok().headDelay(30000)});
        // The upload receives a copy, yet cancel() on this object stops it, because copies share
        // their state.
        AssetUploadCancellation cancellation;
        UploadOutcome outcome;
        QCoro::Task<Json> task = start(path, outcome, cancellation);
        const QByteArray target = "/api/assets/uploads/up-1/" + QByteArray::number(n);
        // Cancelling before the request has reached the site would pause the upload at an earlier
        // point, with fewer parts held than the test counts on.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !rig.site.requests(target).isEmpty(); }, 30000));
        // Counted while the part's connection is still open; after the cancellation at least one
        // fewer must remain.
        const int open = rig.site.http().openConnectionCount();
        cancellation.cancel();
        finish(std::move(task), outcome);
        // The site sees the part's connection close.
        EXPECT_TRUE(rig.site.http().waitForOpenConnectionsAtMost(open - 1, 5000));
        return outcome;
    }
};

TEST_F(UploadTest, FilesAreSentInPartsAndTheReceiptIsForgotten)
{
    struct Case
    {
        qint64 size;
        QList<int> parts;
    };
    // The sizes lie around the part limit: one byte and exactly kPart bytes fit in part 0, and one
    // byte more makes a part 1 that holds a single byte.
    for (const Case &c : {Case{1, {0}}, Case{kPart, {0}}, Case{kPart + 1, {0, 1}}}) {
        SCOPED_TRACE(c.size);
        // The site adds up the parts of all uploads in the test, so the parts of this file begin
        // at this index.
        const qsizetype before = rig.assets().receivedParts().size();
        const QString path = rig.writeFile(QStringLiteral("clip-%1.mp4").arg(c.size), patternBytes(c.size, int(c.size)));
        const UploadOutcome outcome = upload(path);
        ASSERT_EQ(outcome.failure, test_support::kNoFailure);
        EXPECT_EQ(rig.assets().receivedParts().mid(before), c.parts);
        EXPECT_EQ(core::jsonText(outcome.asset, "mime_type"), QStringLiteral("video/mp4"));
        EXPECT_EQ(outcome.fractions.first(), std::optional<double>(0.0));
        EXPECT_EQ(outcome.texts.first(), QStringLiteral("正在检查文件…"));
        EXPECT_EQ(outcome.fractions.last(), std::optional<double>(1.0));
        EXPECT_EQ(outcome.texts.last(), QStringLiteral("附件已上传"));
        EXPECT_TRUE(outcome.texts.contains(QStringLiteral("文件已接收，正在保存…")));
        EXPECT_EQ(rig.receipt(path, rig.scope42()), QString());
    }
    // Every part carried the headers the site checks, in order, and the session.
    const test_support::RecordedRequest part = puts().constLast();
    QList<QByteArray> ours;
    // Keeps just the names listed here, so headers that the network library adds itself do not
    // disturb the comparison of the order.
    for (const QByteArray &name : part.headerNames())
        if (QList<QByteArray>{"content-type", "accept", "origin", "x-requested-with", "x-upload-sha256", "cookie"}.contains(name))
            ours.append(name);
    EXPECT_EQ(ours, (QList<QByteArray>{"content-type", "accept", "origin", "x-requested-with", "x-upload-sha256", "cookie"}));
    EXPECT_EQ(part.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(part.header("Origin"), rig.site.origin().toUtf8());
    EXPECT_TRUE(part.header("Cookie").startsWith("orvessa_session="));
}

TEST_F(UploadTest, AFullSizeFileTheSiteHoldsIsAcceptedWithoutAPutAndOneByteMoreIsRefused)
{
    const QString full = rig.dir.filePath(QStringLiteral("zeros.pdf"));
    {
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Growing an empty file by resize() fills it with zeros, so no buffer of the full size is
        // needed.
        ASSERT_TRUE(file.resize(NativeAssetService::kMaxFileBytes));
    }
    const QString zeroPart = QString::fromLatin1(
        QCryptographicHash::hash(QByteArray(kPart, '\0'), QCryptographicHash::Sha256).toHex());
    // The file is all zeros and splits into 25 equal parts, so one hash serves for each of them.
    // The site then reports them as held and there is nothing left to send.
    rig.assets().prefillParts(QStringList(25, zeroPart));
    const UploadOutcome accepted = upload(full);
    EXPECT_EQ(accepted.failure, test_support::kNoFailure);
    EXPECT_TRUE(puts().isEmpty());
    EXPECT_EQ(bodyOf(requestsOf("POST", "/api/assets/uploads").first())["size"], NativeAssetService::kMaxFileBytes);

    const qsizetype requests = rig.site.requests().size();
    {
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(NativeAssetService::kMaxFileBytes + 1));
    }
    EXPECT_EQ(upload(full).failure, QStringLiteral("ApiFailure 413: 单个文件不能超过 100 MB"));
    // The unchanged count shows that the size is refused on the device, before the site is asked
    // anything.
    EXPECT_EQ(rig.site.requests().size(), requests);
}

TEST_F(UploadTest, TheTypeComesFromTheLastExtension)
{
    struct Case
    {
        const char *name;
        const char *mime;
    };
    // Case does not matter and the last extension decides. A name without a dot is looked up
    // whole, so "md" has a type and "README" has none.
    for (const Case &c : {Case{"photo.PNG", "image/png"}, Case{"archive.zip", ""}, Case{"README", ""}, Case{"md", "text/markdown"},
                          Case{"a.tar.markdown", "text/markdown"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(asset_library::assetMimeOf(QString::fromLatin1(c.name)), QString::fromLatin1(c.mime));
    }
    EXPECT_EQ(upload(rig.writeFile(QStringLiteral("archive.zip"), "zip")).failure,
              QStringLiteral("ApiFailure: 请选择图片、音视频、PDF、TXT 或 Markdown"));
    EXPECT_EQ(upload(rig.writeFile(QStringLiteral("empty.txt"), {})).failure, QStringLiteral("ApiFailure: 文件内容为空"));
    // Neither the unsupported type nor the empty file led to a request.
    EXPECT_TRUE(rig.site.requests("/api/assets").isEmpty());

    const UploadOutcome photo = upload(rig.writeFile(QStringLiteral("photo.PNG"), patternBytes(300)), {}, QStringLiteral("oss"));
    ASSERT_EQ(photo.failure, test_support::kNoFailure);
    Json create = bodyOf(requestsOf("POST", "/api/assets/uploads").first());
    EXPECT_TRUE(core::jsonText(create, "requestId").size() == 36);
    // The id differs from run to run, so its length is checked above and it is taken out before
    // the rest is compared as text. The comparison thus covers the order of the members too.
    create.erase("requestId");
    EXPECT_EQ(core::jsonDump(create),
              R"({"size":300,"fileName":"photo.PNG","mimeType":"image/png","alt":"photo","storage":"oss"})");

    // Comes last because the uploads above need the session.
    rig.controller.expireSession();
    EXPECT_EQ(upload(rig.writeFile(QStringLiteral("late.txt"), "x")).failure, QStringLiteral("ApiFailure 401: 请先登录后上传附件"));
}

TEST_F(UploadTest, APausedUploadContinuesFromThePartsTheSiteHolds)
{
    // Ten parts, numbered 0 to 9, of which the last holds one byte. Pausing in part 2 leaves parts
    // 0 and 1 with the site.
    const qint64 size = 9 * kPart + 1;
    const QString path = rig.writeFile(QStringLiteral("long.mov"), patternBytes(size));
    const UploadOutcome paused = pauseDuringPart(path, 2);
    EXPECT_EQ(paused.failure, kPaused);
    EXPECT_EQ(rig.assets().receivedParts(), (QList<int>{0, 1}));
    EXPECT_NE(rig.receipt(path, rig.scope42()), QString());
    // A pause must leave the record on the site, or there would be nothing to continue from.
    EXPECT_TRUE(requestsOf("DELETE", "/api/assets/uploads").isEmpty());

    const UploadOutcome resumed = upload(path);
    ASSERT_EQ(resumed.failure, test_support::kNoFailure);
    // The list still has 0 and 1 once each, so the second upload sent just parts 2 to 9.
    EXPECT_EQ(rig.assets().receivedParts(), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(requestsOf("POST", "/api/assets/uploads").size(), 1 + 1); // one create, one complete
    EXPECT_EQ(rig.assets().uploadIds(), QStringList{QStringLiteral("up-1")});
    // 0.0 while checking, then straight to the first held part.
    ASSERT_GE(resumed.fractions.size(), 2);
    EXPECT_EQ(resumed.fractions.at(0), std::optional<double>(0.0));
    // Sent bytes fill the bar up to 0.95. One part of this file is a little under a ninth, so the
    // value is about 0.1056. The -1 makes a report without a fraction fail the comparison.
    EXPECT_NEAR(resumed.fractions.at(1).value_or(-1), double(kPart) / double(size) * 0.95, 1e-9);
}

TEST_F(UploadTest, AHeldPartWithAnotherHashAbandonsTheRecord)
{
    QByteArray bytes = patternBytes(2 * kPart);
    const QString path = rig.writeFile(QStringLiteral("draft.md"), bytes);
    // Read before the file is rewritten, so that it can be put back afterwards.
    const QDateTime modified = QFileInfo(path).lastModified();
    EXPECT_EQ(pauseDuringPart(path, 1).failure, kPaused);

    // Same name, size, time and first 64 KiB: the same receipt, but part 0 differs.
    bytes[100'000] = char(bytes[100'000] ^ 0x5a);
    rig.writeFile(QStringLiteral("draft.md"), bytes);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    file.close();
    // Shows that the edited file still leads to the old receipt. Otherwise the next upload would
    // simply start a new record and the hash of the held part would not be compared.
    EXPECT_NE(rig.receipt(path, rig.scope42()), QString());

    EXPECT_EQ(upload(path).failure, QStringLiteral("ApiFailure 409: 文件已改变，请重新选择文件上传"));
    ASSERT_EQ(requestsOf("DELETE", "/api/assets/uploads").size(), 1);
    EXPECT_EQ(requestsOf("DELETE", "/api/assets/uploads").first().path(), "/api/assets/uploads/up-1");
    // With the record deleted and the receipt gone, choosing the file again is a fresh start.
    EXPECT_EQ(rig.receipt(path, rig.scope42()), QString());
}

// A file edited (same size) while its parts go out would reach the site as a mix of both versions:
// the upload stops before the site is asked to save it, and the record goes.
TEST_F(UploadTest, AFileEditedDuringTheUploadIsNotSaved)
{
    // Slows the answer to each part, which leaves time to edit the file between the arrival of
    // part 0 and the next step of the upload.
    rig.assets().setPartDelay(300);
    // Two parts, edited in the second before it is read; one part, edited after it was sent.
    for (const qint64 size : {kPart + 100, qint64(500)}) {
        SCOPED_TRACE(size);
        const QString path = rig.writeFile(QStringLiteral("edited-%1.pdf").arg(size), patternBytes(size, 5));
        {
            // Picked days after its last edit, as files usually are, so the edit below moves the
            // time whatever the file system's clock step.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-3), QFileDevice::FileModificationTime));
        }
        const qsizetype partsBefore = rig.assets().receivedParts().size();
        const qsizetype deletesBefore = requestsOf("DELETE", "/api/assets/uploads").size();
        UploadOutcome outcome;
        QCoro::Task<Json> task = start(path, outcome);
        // By now part 0 is with the site in its unedited form, so the edit comes after it was
        // read.
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.assets().receivedParts().size() > partsBefore; }, 30000));
        {
            QFile file(path);
            // ReadWrite keeps the contents; WriteOnly alone would empty the file and change its
            // size.
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            // For kPart + 100 bytes this is offset kPart + 80, inside the second part. For 500
            // bytes it is 480, inside the part already sent. Six bytes are overwritten, so the
            // size stays the same and cannot give the edit away.
            ASSERT_TRUE(file.seek(size - 20));
            ASSERT_EQ(file.write("edited"), 6);
        }
        finish(std::move(task), outcome);
        EXPECT_EQ(outcome.failure, QStringLiteral("ApiFailure 409: 文件已改变，请重新选择文件上传"));
        // In both rounds the site got part 0 and nothing more: the edited second part was held
        // back too.
        EXPECT_EQ(rig.assets().receivedParts().mid(partsBefore), QList<int>{0});
        EXPECT_EQ(requestsOf("DELETE", "/api/assets/uploads").size(), deletesBefore + 1);
    }
    EXPECT_EQ(rig.assets().completeRequests(), 0);
    EXPECT_TRUE(rig.assets().assets().empty());
}

TEST_F(UploadTest, ARecordTheSiteDroppedStartsAfreshWithANewRequestId)
{
    for (int status : {404, 410}) {
        SCOPED_TRACE(status);
        const QString path = rig.writeFile(QStringLiteral("gone-%1.wav").arg(status), patternBytes(kPart + 5, status));
        // Each round creates more than one record, so the id of the next one is worked out from
        // those created so far. That is also why pauseDuringPart(), tied to up-1, is not used
        // here.
        const QString id = QStringLiteral("up-%1").arg(rig.assets().uploadIds().size() + 1);
        rig.assets().misbehave("PUT", "/api/assets/uploads/" + id.toUtf8() + "/1", {FakeSite::ok().headDelay(30000)});
        AssetUploadCancellation cancellation;
        UploadOutcome first;
        QCoro::Task<Json> task = start(path, first, cancellation);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.site.requests("/api/assets/uploads/" + id.toUtf8() + "/1").isEmpty(); }, 30000));
        cancellation.cancel();
        finish(std::move(task), first);
        ASSERT_EQ(first.failure, kPaused);
        // From here on the site answers for this record with the given status, while the receipt
        // on the device still names it.
        rig.assets().dropUpload(id, status);

        const UploadOutcome second = upload(path);
        ASSERT_EQ(second.failure, test_support::kNoFailure);
        QStringList ids;
        // The prefix also matches the requests that complete an upload; comparing the whole path
        // leaves those that create a record.
        for (const auto &request : requestsOf("POST", "/api/assets/uploads"))
            if (request.path() == "/api/assets/uploads")
                ids.append(core::jsonText(bodyOf(request), "requestId"));
        ASSERT_GE(ids.size(), 2);
        // The last two ids are those of this round: the paused upload and the one that replaced
        // it.
        EXPECT_NE(ids.at(ids.size() - 1), ids.at(ids.size() - 2));
        // The upload asks about the old record, learns that it is gone and sends nothing more to
        // it, not even a DELETE.
        EXPECT_EQ(rig.site.requests("/api/assets/uploads/" + id.toUtf8()).constLast().method, "GET");
    }
}

TEST_F(UploadTest, PartFailuresAreRetriedAfterGrowingWaitsOrPassedOnAtOnce)
{
    struct Case
    {
        const char *label;
        ScriptedResponse response;
        bool retried;
        const char *failure;
    };
    // Among the 4xx answers 408, 422 and 429 are tried again like the 5xx ones; 400, 403 and 404
    // end the upload at the first answer.
    const Case cases[] = {
        {"500", FakeSite::failure(500, QStringLiteral("服务器错误")), true, "ApiFailure 500: 服务器错误"},
        {"502", FakeSite::failure(502, QStringLiteral("网关错误")), true, "ApiFailure 502: 网关错误"},
        {"408", FakeSite::failure(408, QStringLiteral("超时")), true, "ApiFailure 408: 超时"},
        {"422", FakeSite::failure(422, QStringLiteral("稍后再试")), true, "ApiFailure 422: 稍后再试"},
        {"429", FakeSite::failure(429, QStringLiteral("太频繁")), true, "ApiFailure 429: 太频繁"},
        {"400", FakeSite::failure(400, QStringLiteral("分片无效")), false, "ApiFailure 400: 分片无效"},
        {"403", FakeSite::failure(403, QStringLiteral("无权上传")), false, "ApiFailure 403: 无权上传"},
        {"404", FakeSite::failure(404, QStringLiteral("记录不存在")), false, "ApiFailure 404: 记录不存在"},
    };
    int file = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ++file;
        const QString path = rig.writeFile(QStringLiteral("retry-%1.txt").arg(file), patternBytes(10, file));
        // Each case creates one record, so the case number is also the number in the record's id.
        const QByteArray partPath = "/api/assets/uploads/up-" + QByteArray::number(file) + "/0";
        // Six is the first try plus five retries. One response is queued for each try, so the last
        // one is the failure that is passed on.
        const int failures = c.retried ? 6 : 1;
        rig.assets().misbehave("PUT", partPath, QList<ScriptedResponse>(failures, c.response));
        rig.steps.waits.clear();
        const UploadOutcome outcome = upload(path);
        EXPECT_EQ(outcome.failure, QString::fromUtf8(c.failure));
        EXPECT_EQ(rig.site.requests(partPath).size(), failures);
        QStringList notices;
        // Retry notices are the reports without a fraction, which separates them from ordinary
        // progress.
        for (qsizetype i = 0; i < outcome.texts.size(); ++i)
            if (!outcome.fractions.at(i))
                notices.append(outcome.texts.at(i));
        if (c.retried) {
            // The wait starts at one second and doubles. No sleeping takes place: the stepping
            // clock records the 31 seconds and lets them pass at once.
            EXPECT_EQ(rig.steps.waits, (QList<qint64>{1000, 2000, 4000, 8000, 16000}));
            EXPECT_EQ(notices, (QStringList{QStringLiteral("连接不稳定，正在重试（1/5）…"), QStringLiteral("连接不稳定，正在重试（2/5）…"),
                                            QStringLiteral("连接不稳定，正在重试（3/5）…"), QStringLiteral("连接不稳定，正在重试（4/5）…"),
                                            QStringLiteral("连接不稳定，正在重试（5/5）…")}));
        } else {
            EXPECT_TRUE(rig.steps.waits.isEmpty());
            EXPECT_TRUE(notices.isEmpty());
        }
    }
    // Refused connections: retried the same way, the sixth refusal is passed on, and five refusals
    // followed by an answer let the part through.
    for (int refusals : {6, 5}) {
        SCOPED_TRACE(refusals);
        // Declared before the service because its managers hold a pointer to this counter.
        int left = refusals;
        NativeAssetService refused(rig.controller.session(), {.clock = &rig.steps,
                                                    .networkManagers = [&left](QObject *parent) -> QNetworkAccessManager * {
                                                        return new RefusingManager(&left, parent);
                                                    }});
        rig.steps.waits.clear();
        const qsizetype before = puts().size();
        const QString path = rig.writeFile(QStringLiteral("refused-%1.txt").arg(refusals), patternBytes(10, refusals + 50));
        const asset_library::AssetUploadFile file = AssetUploadFile::fromXFile(path);
        QString failure = test_support::kNoFailure;
        try {
            test_support::waitFor(refused.upload(file));
        } catch (...) {
            failure = test_support::failureText(std::current_exception());
        }
        EXPECT_EQ(left, 0);
        // Just the first five waits are compared: after five refusals the upload goes on to the
        // saving stage, which can wait on the same clock.
        EXPECT_EQ(rig.steps.waits.mid(0, 5), (QList<qint64>{1000, 2000, 4000, 8000, 16000}));
        if (refusals == 6) {
            // No answer came back, so the failure is a transport error and carries no HTTP status.
            EXPECT_TRUE(failure.startsWith(QStringLiteral("TransportError"))) << failure.toStdString();
            // Refused connections go to another port and leave no trace in the site's requests.
            EXPECT_EQ(puts().size(), before);
        } else {
            EXPECT_EQ(failure, test_support::kNoFailure);
            EXPECT_EQ(puts().size(), before + 1);
        }
    }

    // Five failures and then an answer: the part goes through.
    const QString path = rig.writeFile(QStringLiteral("retry-last.txt"), patternBytes(10, 99));
    // The refused uploads above created records as well, so the id comes from the site's count and
    // not from the file counter.
    const QByteArray partPath = "/api/assets/uploads/up-" + QByteArray::number(rig.assets().uploadIds().size() + 1) + "/0";
    rig.assets().misbehave("PUT", partPath, QList<ScriptedResponse>(5, FakeSite::failure(503, QStringLiteral("忙"))));
    EXPECT_EQ(upload(path).failure, test_support::kNoFailure);
    EXPECT_EQ(rig.site.requests(partPath).size(), 6);
}

TEST_F(UploadTest, SavingIsPolledCompletedAtMostThreeTimesAndBoundedByItsDeadline)
{
    // The site reports the record as still processing for four reads, which gives the four waits
    // of three seconds below and needs no second complete request.
    rig.assets().setProcessingReads(4);
    EXPECT_EQ(upload(rig.writeFile(QStringLiteral("slow.txt"), "slow")).failure, test_support::kNoFailure);
    EXPECT_EQ(rig.assets().completeRequests(), 1);
    EXPECT_EQ(rig.steps.waits, (QList<qint64>{3000, 3000, 3000, 3000}));

    rig.assets().setProcessingReads(0);
    // Each failed save is answered with another complete request until the third, whose error ends
    // the upload.
    rig.assets().setFailingSaves(3);
    const int completes = rig.assets().completeRequests();
    EXPECT_EQ(upload(rig.writeFile(QStringLiteral("broken.txt"), "broken")).failure,
              QStringLiteral("ApiFailure: 存储服务暂不可用"));
    EXPECT_EQ(rig.assets().completeRequests() - completes, 3);

    rig.assets().setFailingSaves(0);
    // More reads than the deadline allows, so the upload stops by time and not by an answer.
    rig.assets().setProcessingReads(1'000'000);
    rig.steps.waits.clear();
    EXPECT_EQ(upload(rig.writeFile(QStringLiteral("stuck.txt"), "stuck")).failure,
              QStringLiteral("ApiFailure: 文件仍在保存，请稍后刷新附件库；重新选择同一文件可继续检查"));
    // At three seconds each, as in the first upload, 240 waits make 720 seconds, or twelve minutes
    // on the stepping clock.
    EXPECT_EQ(rig.steps.waits.size(), 240);
}

TEST_F(UploadTest, APartAnswerThatIsNotJsonOrSaysTheSessionExpired)
{
    // Status 502 is retried, so all six tries need the HTML body. As it is no Json with a message,
    // the failure text is built from the status.
    rig.assets().misbehave("PUT", "/api/assets/uploads/up-1/0",
                           QList<ScriptedResponse>(6, ScriptedResponse::text(502, "<html>bad gateway</html>", "text/html")));
    EXPECT_EQ(upload(rig.writeFile(QStringLiteral("a.txt"), "a")).failure, QStringLiteral("ApiFailure 502: 上传响应异常（HTTP 502）"));

    const QString path = rig.writeFile(QStringLiteral("b.txt"), "b");
    rig.assets().misbehave("PUT", "/api/assets/uploads/up-2/0", {FakeSite::failure(401, QStringLiteral("请先登录"))});
    EXPECT_EQ(upload(path).failure, QStringLiteral("ApiFailure 401: 请先登录"));
    // A 401 on a part also expires the session of the whole app. It is not retried, and the
    // receipt is kept.
    EXPECT_TRUE(rig.controller.isExpired());
    EXPECT_EQ(rig.site.requests("/api/assets/uploads/up-2/0").size(), 1);
    EXPECT_NE(rig.receipt(path, rig.scope42()), QString());
}

TEST_F(UploadTest, AnotherUserSigningInEndsTheUploadAndKeepsTheFirstReceipt)
{
    const QString path = rig.writeFile(QStringLiteral("switch.mp3"), patternBytes(kPart + 10));
    // The late answer leaves time for account 7 to sign in while part 1 is still open.
    rig.assets().misbehave("PUT", "/api/assets/uploads/up-1/1", {FakeSite::ok().headDelay(1500)});
    UploadOutcome outcome;
    QCoro::Task<Json> task = start(path, outcome);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.site.requests("/api/assets/uploads/up-1/1").isEmpty(); }, 30000));
    rig.signIn(7);
    finish(std::move(task), outcome);
    EXPECT_EQ(outcome.failure, QStringLiteral("ApiFailure 409: 账号已切换，请重试"));
    // The record belongs to account 42, so the upload must not try to delete it under the session
    // of account 7.
    EXPECT_TRUE(requestsOf("DELETE", "/api/assets").isEmpty());
    // Receipts are stored per site and account, so the one for 42 is still there when that account
    // returns.
    EXPECT_NE(rig.receipt(path, rig.scope42()), QString());
}

TEST_F(UploadTest, AReceiptWithATextExpiryStartsAfresh)
{
    const QString path = rig.writeFile(QStringLiteral("text-expiry.txt"), patternBytes(kPart + 3));
    // The site sends the expiry as text, and the upload stores it in the receipt as it came.
    rig.assets().setRecordExpiry(Json("tomorrow"));
    EXPECT_EQ(pauseDuringPart(path, 1).failure, kPaused);
    EXPECT_NE(rig.receipt(path, rig.scope42()).indexOf(QStringLiteral("\"expiresAt\":\"tomorrow\"")), -1);
    // Goes back to the site's own expiry, so the text remains just in the receipt that the next
    // upload reads.
    rig.assets().setRecordExpiry(std::nullopt);

    EXPECT_EQ(upload(path).failure, test_support::kNoFailure);
    QStringList ids;
    for (const auto &request : requestsOf("POST", "/api/assets/uploads"))
        if (request.path() == "/api/assets/uploads")
            ids.append(core::jsonText(bodyOf(request), "requestId"));
    // Continuing from the receipt would have created one record; two with different request ids
    // show that it was set aside, although the site still held part 0.
    ASSERT_EQ(ids.size(), 2);
    EXPECT_NE(ids.at(0), ids.at(1));
}

} // namespace
} // namespace asset_library_test
