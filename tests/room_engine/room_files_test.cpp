/*
 * Checks how a chosen picture becomes a PNG data URL record, and how archive files are read and
 * written through the system's file dialogs. Some tests pass bytes made in memory straight to
 * prepareRoomImage; the fixture tests queue file paths in the fake dialogs and wait for the
 * asynchronous pick, import and export calls. Queued answers are used up in call order, so the
 * calls in a test must follow its list. recordPicture decodes results for the size and content
 * checks, and the last test measures whether the UI thread stays free meanwhile.
 */
#include "room_engine/room_files.h"

#include "fake_desktop_services.h"
#include "failure_text.h"
#include "fixture_files.h"
#include "printers.h"
#include "test_pictures.h"
#include "wait_for.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <time.h>

using room_engine::prepareRoomImage;
using test_support::encodedPicture;
using test_support::failureText;

namespace {

const QString kCompressionFailure = QStringLiteral("ApiFailure: 图片压缩失败，请选择较小的图片");
const QString kImageTooLarge = QStringLiteral("ApiFailure: 图片不能超过 20 MB");

// The picture inside a prepared record's data URL, checked to be a PNG of the record's size.
QImage recordPicture(const core::Json &record)
{
    const std::string url = record.at("dataUrl").get<std::string>();
    const std::string prefix = "data:image/png;base64,";
    EXPECT_EQ(url.substr(0, prefix.size()), prefix);
    const QByteArray png = QByteArray::fromBase64(QByteArray::fromStdString(url.substr(prefix.size())));
    // The size field counts the decoded PNG's bytes, not the Base64 text, which is about a third
    // longer.
    EXPECT_EQ(record.at("size").get<qint64>(), png.size());
    EXPECT_TRUE(record.at("size").is_number_integer());
    EXPECT_LE(png.size(), room_engine::kRoomImageMaxPngBytes);
    EXPECT_TRUE(png.startsWith("\x89PNG"));
    QImage picture;
    EXPECT_TRUE(picture.loadFromData(png, "PNG"));
    return picture;
}

// A bitmap header announcing a picture of the given size, followed by far too few pixels: only
// a reader that decodes before checking the size would notice.
QByteArray bitmapHeader(qint32 width, qint32 height)
{
    // 54 bytes are the 14-byte file header plus the 40-byte info header; the compression field
    // stays zero, which means plain uncompressed pixels.
    QByteArray bytes(54, '\0');
    char *data = bytes.data();
    data[0] = 'B';
    data[1] = 'M';
    // Bitmap fields are little-endian whatever the host. The file size says 54 + 64 = 118 bytes,
    // which is what is returned, so only the width and height overstate the content.
    qToLittleEndian<quint32>(54 + 64, data + 2);
    qToLittleEndian<quint32>(54, data + 10);
    qToLittleEndian<quint32>(40, data + 14);
    qToLittleEndian<qint32>(width, data + 18);
    qToLittleEndian<qint32>(height, data + 22);
    qToLittleEndian<quint16>(1, data + 26);
    qToLittleEndian<quint16>(24, data + 28);
    return bytes + QByteArray(64, '\x7f');
}

// Two soft colour ramps: a picture that compresses well at any size.
QImage gradientPicture(QSize size)
{
    // RGB32 has four bytes a pixel, so a scan line can be written as QRgb values.
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb(255 * x / size.width(), 255 * y / size.height(), 160);
    }
    return picture;
}

// Gives each test its own fake dialogs and a temporary folder that is deleted with the fixture, so
// no answers, requests or files pass from one test to the next.
class RoomFilesTest : public ::testing::Test
{
protected:
    platform_fakes::FakeFileDialogs dialogs;
    QTemporaryDir folder;

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = folder.filePath(name);
        // QFile flushes and closes when it leaves scope, so the returned path names a complete
        // file; WriteOnly also empties an existing file of that name.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
};

TEST(PrepareRoomImage, TakesTheLargestSideThatFitsAndNeverEnlarges)
{
    // The longer side is cut to 1,600 and the other follows in proportion: the strip's 20 becomes
    // 20 * 1600 / 10000 = 3.2, so 3, and the WebP's 30 becomes 30 * 1600 / 4000 = 12. The icon is
    // already smaller and keeps its size.
    const struct
    {
        const char *label;
        QImage picture;
        const char *format;
        QSize expected;
    } cases[] = {
        {"a 4,000 x 3,000 drawing at 1,600 x 1,200 first", gradientPicture({4000, 3000}), "PNG",
         {1600, 1200}},
        {"a 200 x 100 icon unchanged", test_support::photoLikePicture({200, 100}), "PNG", {200, 100}},
        {"a 10,000 x 20 strip keeps at least one pixel a side", test_support::photoLikePicture({10000, 20}), "PNG",
         {1600, 3}},
        {"a tall 30 x 4,000 WebP", test_support::photoLikePicture({30, 4000}), "WEBP", {12, 1600}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // The name "picture.x" has no picture extension, so the format must be told from the
        // bytes.
        const core::Json record = prepareRoomImage(encodedPicture(c.picture, c.format), QStringLiteral("picture.x"));
        EXPECT_EQ(record.at("name"), "picture.x");
        EXPECT_EQ(record.at("type"), "image/png");
        EXPECT_EQ(record.size(), 4u);
        EXPECT_EQ(recordPicture(record).size(), c.expected);
    }
}

TEST(PrepareRoomImage, StepsDownUntilThePngFits)
{
    // Too detailed for 512 KiB at 1,600 x 1,200, fine at some smaller step of the same shape.
    const QByteArray grainy = encodedPicture(test_support::noisePicture({4000, 3000}).convertedTo(QImage::Format_RGB32),
                                             "JPG", 95);
    const QImage picture = recordPicture(prepareRoomImage(grainy, QStringLiteral("grain.jpg")));
    // Each step is three quarters of the one before, cut to a whole number: 1600 * 0.75 = 1200,
    // then 900, 675, 506.25 to 506 and 379.5 to 379. 1,600 is not listed because the picture must
    // fail at that size first.
    const QList<int> steps{1200, 900, 675, 506, 379};
    EXPECT_TRUE(steps.contains(picture.width())) << picture.width();
    EXPECT_EQ(picture.height(), qRound(picture.width() * 0.75));

    // Noise with opacity does not fit even at 379 (574,564 bytes of pixels alone).
    EXPECT_EQ(failureText([&] { prepareRoomImage(encodedPicture(test_support::noisePicture({379, 379}), "PNG"), {}); }),
              kCompressionFailure);
}

TEST(PrepareRoomImage, AnimatedPictureGivesItsFirstFrame)
{
    const QImage picture =
        recordPicture(prepareRoomImage(test_support::fixtureBytes(QStringLiteral("images/two_frames.gif")), {}));
    // ASSERT stops here before pixel() could read outside a picture of another size.
    ASSERT_EQ(picture.size(), QSize(40, 30));
    EXPECT_EQ(QColor(picture.pixel(20, 15)), QColor(Qt::red));
}

TEST(PrepareRoomImage, RefusesBeforeDecoding)
{
    EXPECT_EQ(failureText([] { prepareRoomImage(bitmapHeader(10'001, 10'000), {}); }),
              QStringLiteral("ApiFailure: 图片尺寸过大"));
    // Exactly the limit is read on (and fails only because the pixels are missing).
    EXPECT_NE(failureText([] { prepareRoomImage(bitmapHeader(10'000, 10'000), {}); }),
              QStringLiteral("ApiFailure: 图片尺寸过大"));
    // One byte over the limit gives the size message although zero bytes are no picture, so the
    // length is checked before the format.
    EXPECT_EQ(failureText([] { prepareRoomImage(QByteArray(room_engine::kRoomFileMaxBytes + 1, '\0'), {}); }),
              kImageTooLarge);
    EXPECT_TRUE(failureText([] { prepareRoomImage("not a picture", {}); }).startsWith("PlatformError: "));
}

TEST_F(RoomFilesTest, OpenFunctionsAcceptExactly20MiB)
{
    // Decoders ignore what follows the end of a PNG, so padding makes a picture of any length.
    QByteArray picture = encodedPicture(test_support::photoLikePicture({64, 48}), "PNG");
    picture.append(QByteArray(room_engine::kRoomFileMaxBytes - picture.size(), '\0'));
    QByteArray archive = "{\"entries\":[]}";
    // Spaces after the closing brace keep the archive valid JSON. The text is plain ASCII, so its
    // length in QString units equals its length in bytes, which the size check below relies on.
    archive.append(QByteArray(room_engine::kRoomFileMaxBytes - archive.size(), ' '));

    // The answers pair up with the calls below: exact and one-byte-over picture, then exact and
    // one-byte-over archive.
    dialogs.answers = {{writeFile("exact.png", picture)}, {writeFile("over.png", picture + "x")},
                       {writeFile("exact.json", archive)}, {writeFile("over.json", archive + " ")}};
    const std::optional<core::Json> record = test_support::waitFor(room_engine::pickRoomImage(dialogs));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->at("name"), "exact.png");
    EXPECT_EQ(recordPicture(*record).size(), QSize(64, 48));
    EXPECT_EQ(failureText(room_engine::pickRoomImage(dialogs)), kImageTooLarge);

    const std::optional<QString> text = test_support::waitFor(room_engine::importRoomFile(dialogs));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), room_engine::kRoomFileMaxBytes);
    EXPECT_TRUE(text->startsWith("{\"entries\":[]}"));
    EXPECT_EQ(failureText(room_engine::importRoomFile(dialogs)), QStringLiteral("ApiFailure: 存档不能超过 20 MB"));

    ASSERT_EQ(dialogs.requests.size(), 4);
    EXPECT_EQ(dialogs.requests[0].filters.size(), 1);
    EXPECT_EQ(dialogs.requests[0].filters[0].label, QStringLiteral("图片"));
    EXPECT_EQ(dialogs.requests[0].filters[0].extensions, QStringList({"jpg", "jpeg", "png", "webp", "gif"}));
    EXPECT_EQ(dialogs.requests[2].filters[0].label, QStringLiteral("JSON 存档"));
    EXPECT_EQ(dialogs.requests[2].filters[0].extensions, QStringList({"json"}));
}

TEST_F(RoomFilesTest, ImportReadsUtf8AndRefusesAnythingElse)
{
    // \xC3 announces a second byte that "(" (0x28) cannot be, and \xE6\xB1 begins a three-byte
    // character whose last byte is missing because the file ends. Both must fail rather than turn
    // into replacement characters.
    dialogs.answers = {{writeFile("ok.json", "{\"名\":\"汐\"}")}, {writeFile("bad.json", "{\"a\":\"\xC3\x28\"}")},
                       {writeFile("cut.json", "{\"a\":\"\xE6\xB1")}};
    EXPECT_EQ(test_support::waitFor(room_engine::importRoomFile(dialogs)), QStringLiteral("{\"名\":\"汐\"}"));
    EXPECT_TRUE(failureText(room_engine::importRoomFile(dialogs)).startsWith("FormatError: "));
    EXPECT_TRUE(failureText(room_engine::importRoomFile(dialogs)).startsWith("FormatError: "));
}

TEST_F(RoomFilesTest, CancellingGivesNothingAndNoError)
{
    // No answers are queued, which the fake dialogs treat as the user cancelling.
    EXPECT_FALSE(test_support::waitFor(room_engine::exportRoomFile(dialogs, "x", "a.json", "application/json")));
    EXPECT_FALSE(test_support::waitFor(room_engine::importRoomFile(dialogs)));
    EXPECT_FALSE(test_support::waitFor(room_engine::pickRoomImage(dialogs)));
    EXPECT_EQ(dialogs.requests.size(), 3);
}

TEST_F(RoomFilesTest, ExportWritesTheBytesUnchanged)
{
    const QString path = folder.filePath("diary.json");
    // The old file is longer than the new bytes, so an export that overwrote without truncating
    // would leave its tail behind.
    writeFile("diary.json", "an older archive that is longer than the new one");
    // The explicit length carries the data past the embedded zero byte, where a plain C string
    // would end.
    const QByteArray bytes("{\"日记\":[1,2]}\n\0tail", 21);
    dialogs.answers = {{path}, {folder.filePath("missing/folder/a.json")}};

    EXPECT_TRUE(test_support::waitFor(room_engine::exportRoomFile(dialogs, bytes, "日记.json", "application/json")));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), bytes);
    EXPECT_EQ(dialogs.requests[0].suggestedName, QStringLiteral("日记.json"));
    ASSERT_EQ(dialogs.requests[0].filters.size(), 1);
    EXPECT_TRUE(dialogs.requests[0].filters[0].extensions.contains("json"));

    EXPECT_TRUE(failureText(room_engine::exportRoomFile(dialogs, bytes, "a.json", "application/json"))
                    .startsWith("PlatformError: "));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList({"diary.json"}));
}

// The UI thread's own processor time: unlike the wall clock it does not count the moments the
// system gives its core to another program, which on a loaded machine says nothing about us.
qint64 uiThreadCpuMicros()
{
    // This clock belongs to the calling thread, so it must be read on the UI thread itself, as the
    // timer callback below does.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

TEST_F(RoomFilesTest, UiThreadKeepsTurningWhileAPictureIsPrepared)
{
    dialogs.answers = {{writeFile("photo.jpg", encodedPicture(test_support::photoLikePicture({4000, 3000}), "JPG", 92))}};
    QElapsedTimer wall;
    qint64 lastWall = 0;
    qint64 lastCpu = 0;
    qint64 longestWallGap = 0;
    qint64 longestCpuGap = 0;
    int turns = 0;
    QTimer probe;
    probe.setInterval(2);
    // Runs on this thread's event loop whenever waitFor lets it turn, so the time between two
    // calls shows how long the loop was held up.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 nowWall = wall.elapsed();
        const qint64 nowCpu = uiThreadCpuMicros();
        longestWallGap = std::max(longestWallGap, nowWall - lastWall);
        longestCpuGap = std::max(longestCpuGap, nowCpu - lastCpu);
        lastWall = nowWall;
        lastCpu = nowCpu;
        ++turns;
    });
    wall.start();
    // Encoding the test photo already used processor time on this thread; reading the clock here
    // keeps that out of the first gap.
    lastCpu = uiThreadCpuMicros();
    probe.start();
    const std::optional<core::Json> record = test_support::waitFor(room_engine::pickRoomImage(dialogs));
    probe.stop();
    const qint64 preparation = wall.elapsed();
    ASSERT_TRUE(record);
    const QImage picture = recordPicture(*record);
    // A width under 1,600 shows that at least one size was tried and rejected, so the measured
    // work included more than one attempt.
    EXPECT_LT(picture.width(), 1600);
    EXPECT_EQ(picture.height(), qRound(picture.width() * 0.75));
    // The preparation takes seconds, so the loop had many turns to take, and the UI thread never
    // worked more than a frame's 16 ms between two of them. The wall clock catches a blocking
    // wait (which costs no processor time) with room for the system's own scheduling.
    EXPECT_GT(preparation, 500);
    EXPECT_GT(turns, 100);
    EXPECT_LE(longestCpuGap, 16'000);
    EXPECT_LT(longestWallGap, 250);
    RecordProperty("longestWallGapMs", int(longestWallGap));
}

} // namespace
