/*
 * Plays, records and browses with real backends on input made here: a WAV tone, a raw grey video
 * and pages from a local server. Signal spies turn playback and page loads into waits with a time
 * limit. For the web engine and libmpv, the process's own memory map shows whether the library has
 * been loaded yet, which is how the tests check that loading is put off until the first use.
 */
#include "platform_error.h"
#include "printers.h"
#include "services/lazy_media_players.h"
#include "services/lazy_web_views.h"
#include "services/qt_audio_player.h"
#include "services/qt_audio_recorder.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Searches the process's memory map for the library name, which works on Linux. A map that cannot
// be opened gives false, the same answer as for a library that is not loaded.
bool isMapped(const char *library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

// sizeof decides how many bytes are written, so callers pass types of fixed width such as quint16.
// The conversion keeps the file the same on a big-endian host.
template<typename T>
void appendLittle(QByteArray &out, T value)
{
    const T little = qToLittleEndian(value);
    out.append(reinterpret_cast<const char *>(&little), sizeof little);
}

// A mono 16-bit PCM WAV file with a tone of the given length.
QByteArray toneWav(int milliseconds)
{
    constexpr int rate = 8000;
    QByteArray samples;
    // For 300 ms this makes 8000 * 300 / 1000 = 2400 samples, or 4800 bytes; the tone is 440 Hz at
    // about a quarter of the 16-bit range.
    for (int i = 0; i < rate * milliseconds / 1000; ++i)
        appendLittle(samples, qint16(8000 * std::sin(i * 2 * M_PI * 440 / rate)));
    QByteArray wav("RIFF");
    // The RIFF size counts what follows this field: 4 bytes for WAVE, 24 for the format chunk and
    // 8 for the data header make 36, plus the samples. 4800 bytes of samples give 4836.
    appendLittle(wav, quint32(36 + samples.size()));
    wav += "WAVEfmt ";
    appendLittle(wav, quint32(16));
    // In the order the format fixes: PCM, one channel, samples per second, bytes per second, bytes
    // per sample frame and bits per sample. The fourth and fifth follow from the others, so a
    // change of rate, channels or width has to reach them too.
    appendLittle(wav, quint16(1));
    appendLittle(wav, quint16(1));
    appendLittle(wav, quint32(rate));
    appendLittle(wav, quint32(rate * 2));
    appendLittle(wav, quint16(2));
    appendLittle(wav, quint16(16));
    wav += "data";
    appendLittle(wav, quint32(samples.size()));
    return wav + samples;
}

// One second of uncompressed 64 x 48 video, all light grey, ten frames a second.
QByteArray greyY4m()
{
    QByteArray video("YUV4MPEG2 W64 H48 F10:1 Ip A1:1 C420jpeg\n");
    for (int frame = 0; frame < 10; ++frame) {
        video += "FRAME\n";
        // The brightness plane takes one byte a pixel, 64 * 48 = 3072. The two colour planes have
        // half the width and height, 2 * 32 * 24 = 1536 bytes, and 128 in them means no colour.
        // Frames carry no length of their own, so these sizes must agree with the header line.
        video += QByteArray(64 * 48, char(200));
        video += QByteArray(32 * 24 * 2, char(128));
    }
    return video;
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    // The file is closed and flushed by its destructor on return, so the caller can hand the path
    // straight to a player.
    return file.fileName();
}

} // namespace

TEST(QtAudioPlayer, PlaysAFileToItsEndAndAgain)
{
    QTemporaryDir dir;
    const QString tone = writeFile(dir, "tone.wav", toneWav(300));
    platform::QtAudioPlayers players;
    auto player = players.create();
    QSignalSpy completed(player.get(), &platform::AudioPlayer::completed);
    QSignalSpy positions(player.get(), &platform::AudioPlayer::positionChanged);
    QSignalSpy failures(player.get(), &platform::AudioPlayer::failed);
    // A volume above 1 is cut to 1, so 7 reads back as 1.0.
    player->setVolume(7);
    EXPECT_EQ(player->volume(), 1.0);
    player->setVolume(0.25);
    player->setSource(QUrl::fromLocalFile(tone));
    player->play();
    // On a timeout the message shows the first reported failure. value() gives an empty default
    // when there was none, where an index would run out of range.
    ASSERT_TRUE(completed.wait(5000)) << failures.value(0).value(0).toString().toStdString();
    EXPECT_EQ(player->state(), platform::AudioPlayerState::Completed);
    EXPECT_NEAR(double(player->duration()), 300.0, 50.0);
    EXPECT_FALSE(positions.isEmpty());

    // Playing again after the end starts over without setting the source anew, and completes a
    // second time.
    player->play();
    EXPECT_TRUE(completed.wait(5000));
    EXPECT_EQ(completed.size(), 2);

    player->setSource(QUrl::fromLocalFile(dir.filePath("missing.wav")));
    player->play();
    // A missing file is reported through the failed signal and not by an exception, and the player
    // ends up stopped.
    EXPECT_TRUE(failures.wait(5000));
    EXPECT_EQ(player->state(), platform::AudioPlayerState::Stopped);
}

TEST(QtAudioRecorder, WithoutAMicrophoneStartingFailsClearly)
{
    // The failure can only be seen without an audio input, so the test skips itself where there is
    // one.
    if (!QMediaDevices::defaultAudioInput().isNull())
        GTEST_SKIP() << "this machine has a microphone";
    platform::QtAudioRecorders recorders;
    auto recorder = recorders.create();
    EXPECT_TRUE(test_support::waitFor(recorder->hasPermission())) << "a missing microphone is not a refusal";
    try {
        test_support::waitFor(recorder->start({}));
        ADD_FAILURE() << "started without a microphone";
    } catch (const platform::PlatformError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("no microphone is available"));
    }
    EXPECT_FALSE(recorder->isRecording());
    // Stopping a recorder that never started must finish without an exception.
    test_support::waitFor(recorder->stop());
}

namespace {

// Serves one page that sets a cookie, and a second page its link leads to.
class PageServer
{
public:
    PageServer()
    {
        // Port 0 lets the system pick a free port, which url() reads back, so runs side by side do
        // not collide.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            // One signal can stand for several waiting connections, so the loop takes them until
            // none is left.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }

    // Paths in the order they were asked for. A navigation the view refuses must leave no entry
    // here.
    QStringList requested;

private:
    void answer(QTcpSocket *socket)
    {
        const QByteArray request = socket->readAll();
        // The path is the second word of the request line: GET /next HTTP/1.1 gives /next.
        // value(1) gives an empty array if there is no second word.
        const QByteArray path = request.split(' ').value(1);
        requested.append(QString::fromUtf8(path));
        QByteArray body;
        QByteArray headers = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n";
        if (path == "/") {
            headers += "Set-Cookie: session=abc123; Path=/; HttpOnly\r\n";
            body = "<!doctype html><title>汐珀</title><a id=next href=/next>next</a>";
        } else {
            body = "<!doctype html><title>next</title>";
        }
        // The length counts bytes and not characters: the two characters of the first title take
        // six bytes in UTF-8. The browser uses it to tell where the body ends.
        socket->write(headers + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // Closes only after the pending bytes have been written, so the answer is not cut off.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
};

} // namespace

TEST(LazyWebViews, LoadsTheWebEngineWithTheFirstViewAndKeepsCookiesPerView)
{
    // Qt WebEngine reads this variable when it starts, so it has to be set before the first view
    // is created.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    platform::LazyWebViews views;
    EXPECT_FALSE(views.isLoaded());
    // Holds only while no earlier test in the same process has loaded the web engine.
    EXPECT_FALSE(isMapped("libQt6WebEngineCore")) << "the web engine was loaded before the first view";

    PageServer server;
    auto view = views.create({});
    EXPECT_TRUE(views.isLoaded());
    EXPECT_TRUE(isMapped("libQt6WebEngineCore"));
    QList<QUrl> asked;
    // The handler is asked before a navigation goes ahead, and returning false stops it. Here it
    // notes each address it is asked about and refuses only /next.
    view->setNavigationHandler([&asked](const platform::WebNavigation &navigation) {
        asked.append(navigation.url);
        return navigation.url.path() != QLatin1String("/next");
    });
    QSignalSpy finished(view.get(), &platform::WebView::loadFinished);
    view->widget()->resize(320, 240);
    view->widget()->show();
    view->load(server.url("/"));
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_TRUE(finished.first().first().toBool());
    EXPECT_EQ(view->title(), QStringLiteral("汐珀"));

    const QList<QNetworkCookie> cookies = test_support::waitFor(view->cookies(server.url("/")));
    ASSERT_EQ(cookies.size(), 1);
    EXPECT_EQ(cookies.first().name(), QByteArray("session"));
    EXPECT_EQ(cookies.first().value(), QByteArray("abc123"));
    // Cookies are filtered by address: the view holds the session cookie by now, but an unrelated
    // host is shown none.
    EXPECT_TRUE(test_support::waitFor(view->cookies(QUrl("http://other.example/"))).isEmpty());

    // The handler refuses the second page: the view stays where it is.
    view->load(server.url("/next"));
    // No page is expected to load, so a fixed half second gives a request that slipped through the
    // time to reach the server's list.
    QTest::qWait(500);
    EXPECT_EQ(asked.last(), server.url("/next"));
    EXPECT_FALSE(server.requested.contains("/next"));
    EXPECT_EQ(view->url(), server.url("/"));

    // A second view starts with an empty store of its own.
    auto other = views.create({});
    EXPECT_TRUE(test_support::waitFor(other->cookies({})).isEmpty());
}

TEST(CookieAppliesTo, MatchesDomainPathSchemeAndExpiry)
{
    const auto cookie = [](const char *domain, const char *path, bool secure = false) {
        QNetworkCookie c("n", "v");
        c.setDomain(domain);
        c.setPath(path);
        c.setSecure(secure);
        return c;
    };
    struct Case
    {
        QNetworkCookie cookie;
        const char *url;
        bool applies;
    };
    QNetworkCookie expired = cookie("site.example", "/");
    expired.setExpirationDate(QDateTime::currentDateTimeUtc().addSecs(-10));
    // Without a leading dot a domain matches that host alone. With one it also matches subdomains,
    // but only at a dot, so evilsite.example does not pass for site.example. A path matches whole
    // segments: /api covers /api/x but not /apix. A secure cookie needs https, and an expired one
    // no longer applies.
    const QList<Case> cases = {
        {cookie("site.example", "/"), "https://site.example/a", true},
        {cookie("site.example", "/"), "https://www.site.example/", false},
        {cookie(".site.example", "/"), "https://www.site.example/", true},
        {cookie(".site.example", "/"), "https://site.example/", true},
        {cookie(".site.example", "/"), "https://evilsite.example/", false},
        {cookie("site.example", "/api"), "https://site.example/api/x", true},
        {cookie("site.example", "/api"), "https://site.example/apix", false},
        {cookie("site.example", "/api/"), "https://site.example/api/", true},
        {cookie("site.example", "/", true), "http://site.example/", false},
        {cookie("site.example", "/", true), "https://site.example/", true},
        {expired, "https://site.example/", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(platform::cookieAppliesTo(c.cookie, QUrl(c.url)), c.applies)
            << c.cookie.toRawForm().toStdString() << " for " << c.url;
}

TEST(LazyMediaPlayers, LoadsLibmpvOnlyWhenAskedAndPlaysVideo)
{
    QTemporaryDir dir;
    const QString video = writeFile(dir, "grey.y4m", greyY4m());
    platform::LazyMediaPlayers players;
    EXPECT_FALSE(players.isLoaded());
    EXPECT_FALSE(isMapped("libmpv.so")) << "libmpv was loaded before the first player";
    // Creating LazyMediaPlayers loads nothing; this call does, before any player exists.
    test_support::waitFor(players.ensureInitialized());
    EXPECT_TRUE(isMapped("libmpv.so"));

    auto player = players.create();
    QWidget host;
    host.resize(160, 120);
    QWidget *view = player->createVideoView(&host);
    view->setGeometry(0, 0, 160, 120);
    host.show();
    // The spies are connected before open(), which here also starts playback, so no early signal
    // is missed.
    QSignalSpy completed(player.get(), &platform::MediaPlayer::completed);
    QSignalSpy errors(player.get(), &platform::MediaPlayer::errorOccurred);
    QSignalSpy playing(player.get(), &platform::MediaPlayer::playingChanged);
    player->setVolume(0.5);
    // The second header name contains a line break. Playback must still run to its end without an
    // error being reported.
    player->open(QUrl::fromLocalFile(video), {{"X-Test", "1"}, {"Bad\r\nHeader", "x"}}, true);
    ASSERT_TRUE(completed.wait(15000)) << errors.value(0).value(0).toString().toStdString();
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_FALSE(playing.isEmpty());
    // Ten frames at ten a second last 1000 ms; the tolerance is one and a half frames.
    EXPECT_NEAR(double(player->duration()), 1000.0, 150.0);

    // The picture: grey video letter-boxed on black inside the surface.
    QWidget *surface = view->findChild<QWidget *>(QStringLiteral("videoSurface"));
    ASSERT_NE(surface, nullptr);
    const QImage frame = surface->grab().toImage();
    const QColor centre = frame.pixelColor(frame.width() / 2, frame.height() / 2);
    // The video's brightness is 200. The bounds leave room for conversion and scaling, yet tell
    // the picture from the black bars and from plain white.
    EXPECT_GT(centre.lightness(), 150);
    EXPECT_LT(centre.lightness(), 240);
    // The video is 4:3, so bars appear at the sides once width * 3 exceeds height * 4; the extra 8
    // leaves out bars too thin to sample at column 1. At 200 x 120, 600 > 488 and the bars are 20
    // pixels wide; at 160 x 120, 480 > 488 is false and the check is skipped.
    if (frame.width() * 3 > frame.height() * 4 + 8) { // wider than the video: bars left and right
        EXPECT_LT(frame.pixelColor(1, frame.height() / 2).lightness(), 30);
    }

    player->open(QUrl::fromLocalFile(dir.filePath("missing.mkv")), {}, true);
    EXPECT_TRUE(errors.wait(10000));
    player->open(QUrl("ftp://example.org/video.mp4"), {}, true);
    // wait() notices only signals sent after it begins, so the refusal of the address has to
    // arrive through the event loop and not from inside open().
    EXPECT_TRUE(errors.wait(2000));
    EXPECT_EQ(errors.last().first().toString(), QStringLiteral("cannot play ftp addresses"));
}
