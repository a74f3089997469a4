#include "platform_error.h"
#include "printers.h"
#include "services/clipboard_share_service.h"
#include "services/dbus_keep_awake.h"
#include "services/qt_geolocation.h"
#include "services/qt_package_info.h"
#include "services/qt_screen_info.h"
#include "services/sqlite_preferences_service.h"
#include "services/system_url_launcher.h"
#include "wait_for.h"

#include <QBuffer>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QGuiApplication>
#include <QNmeaPositionInfoSource>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(SystemUrlLauncher, HandsTheAddressOverAsOneArgument)
{
    QTemporaryDir dir;
    const QString opener = dir.filePath("opener");
    const QString record = dir.filePath("args.txt");
    QFile script(opener);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script prints its argument count and then one argument per line, so an address split at
    // its spaces would show as a count above 1. It writes to a temporary name and renames that
    // file, so the polling loop below never finds a record that is half written.
    script.write("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"" + record.toUtf8() + "\"\n");
    script.close();
    // The launcher starts this file as a program, so the owner needs the execute bit. Closing it
    // first matters too: Linux refuses to execute a file that is still open for writing.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    platform::SystemUrlLauncher launcher(opener);

    // Expected to be refused: schemes other than http and https, an http address without a host,
    // mailto (which has its own method, openMail), an empty address, and texts the opener could
    // read as options.
    const QStringList refused = {"javascript:alert(1)", "file:///etc/passwd", "ftp://example.org/x",
                                 "http:///no-host", "mailto:someone@example.org", "", "-h", "--help https://x.org"};
    for (const QString &address : refused)
        EXPECT_FALSE(test_support::waitFor(launcher.openUrl(QUrl(address)))) << address.toStdString();

    // QUrl lower-cases the scheme and host, and the space and angle brackets arrive as %20, %3C
    // and %3E. The shell fragment after the semicolon stays inside the one argument, so the count
    // in the record is 1.
    EXPECT_TRUE(test_support::waitFor(launcher.openUrl(QUrl("HTTPS://Example.org/a b?q=1&x=<y>; rm -rf ~"))));
    // The launcher may answer while the opener is still running, so the record gets up to 100 x 20
    // ms, two seconds, to appear.
    for (int i = 0; i < 100 && !QFile::exists(record); ++i)
        QTest::qWait(20);
    QFile written(record);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("1\nhttps://example.org/a%20b?q=1&x=%3Cy%3E;%20rm%20-rf%20~\n"));
}

// The opener's end is the verdict: failing at once (no program for the address) is a refusal;
// one still running when the wait is over runs the browser itself, which has the address.
TEST(SystemUrlLauncher, TheOpenersEndTellsWhetherTheAddressWasTaken)
{
    QTemporaryDir dir;
    // Each pair is a script body and the verdict expected with a wait of 150 ms. The third script
    // sleeps 400 ms, so its exit code 3 comes after the verdict and no longer turns it into a
    // refusal.
    const std::pair<const char *, bool> openers[] = {
        {"echo 'xdg-open: no method available' >&2\nexit 3", false},
        {"exit 0", true},
        {"sleep 0.4\nexit 3", true},
    };
    int made = 0;
    for (const auto &[body, taken] : openers) {
        SCOPED_TRACE(body);
        // Gives opener1, opener2 and opener3: with a file of its own for each case, no script is
        // rewritten while an earlier run of it may still be going.
        const QString opener = dir.filePath(QStringLiteral("opener%1").arg(++made));
        QFile script(opener);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QByteArray("#!/bin/sh\n") + body + "\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        platform::SystemUrlLauncher launcher(opener, 150ms);
        EXPECT_EQ(test_support::waitFor(launcher.openUrl(QUrl("https://example.org/x"))), taken);
        // Mail goes through the same opener and the same wait, so both calls must come to the same
        // verdict.
        EXPECT_EQ(test_support::waitFor(launcher.openMail(QStringLiteral("ops@mail.example"), QStringLiteral("s"))), taken);
    }
    // A program that cannot be started counts as a refusal as well: the result is false, not an
    // exception.
    platform::SystemUrlLauncher missing(dir.filePath("no-such-opener"), 150ms);
    EXPECT_FALSE(test_support::waitFor(missing.openUrl(QUrl("https://example.org/x"))));
    // The slow openers end by themselves.
    QTest::qWait(600);
}

TEST(SystemUrlLauncher, OpensMailOnlyForOnePlainAddress)
{
    // A null link means that mailLink must refuse the address. The bad ones carry a space, try to
    // add fields or recipients through ?, &, a comma or a line break (raw or as %0A), or lack the
    // @, the part before it or the part after it.
    const std::pair<const char *, const char *> cases[] = {
        {"ops@mail.example", "mailto:ops@mail.example?subject=%E8%B4%A6%E5%8F%B7%20%2F%20Account%3F%26"},
        {"a b@mail.example", nullptr},
        {"ops@mail.example?cc=x@y.example", nullptr},
        {"ops@mail.example&body=x", nullptr},
        {"ops@mail.example,x@y.example", nullptr},
        {"ops@mail.example%0Abcc", nullptr},
        {"ops\n@mail.example", nullptr},
        {"no-at.example", nullptr},
        {"@mail.example", nullptr},
        {"ops@", nullptr},
        {"", nullptr},
    };
    for (const auto &[address, link] : cases) {
        SCOPED_TRACE(address);
        // The subject is percent-encoded throughout, so its own ? and & become %3F and %26 and
        // cannot start another field of the link.
        const std::optional<QString> made =
            platform::UrlLauncher::mailLink(QString::fromUtf8(address), QStringLiteral("账号 / Account?&"));
        // QString::fromUtf8 turns a null pointer into an empty string, not into an empty optional,
        // so the null link is mapped to std::nullopt by hand.
        EXPECT_EQ(made, link ? std::optional<QString>(QString::fromUtf8(link)) : std::nullopt);
    }

    QTemporaryDir dir;
    const QString opener = dir.filePath("opener");
    const QString record = dir.filePath("args.txt");
    QFile script(opener);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"" + record.toUtf8() + "\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    platform::SystemUrlLauncher launcher(opener);
    // openMail must apply the same address check as mailLink, here to an address with a leading
    // dash and a question mark. The valid call after it shows that the link reaches the opener as
    // one argument, with the subject as percent-encoded UTF-8 and its space as %20.
    EXPECT_FALSE(test_support::waitFor(launcher.openMail(QStringLiteral("-h@x.example?x"), QStringLiteral("s"))));
    EXPECT_TRUE(test_support::waitFor(launcher.openMail(QStringLiteral("ops@mail.example"), QStringLiteral("注销 申请"))));
    for (int i = 0; i < 100 && !QFile::exists(record); ++i)
        QTest::qWait(20);
    QFile written(record);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("1\nmailto:ops@mail.example?subject=%E6%B3%A8%E9%94%80%20%E7%94%B3%E8%AF%B7\n"));
}

TEST(ClipboardShareService, CopiesTheTextAndSaysSo)
{
    platform::ClipboardShareService share;
    QGuiApplication::clipboard()->setText("before");
    // Empty content is answered with Unavailable and must leave the clipboard alone; the text set
    // just before makes an accidental overwrite visible.
    const auto empty = test_support::waitFor(share.share({}));
    EXPECT_EQ(empty.status, platform::ShareStatus::Unavailable);
    EXPECT_FALSE(empty.copiedToClipboard);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

    // Only the first field ends up on the clipboard: the expected text has the message and its
    // link, but not the second field.
    const auto shared = test_support::waitFor(share.share({"邀请同行者\nhttps://orvessa.example/i/abc", "邀请", {}}));
    EXPECT_EQ(shared.status, platform::ShareStatus::Success);
    EXPECT_TRUE(shared.copiedToClipboard);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("邀请同行者\nhttps://orvessa.example/i/abc"));
}

namespace {

// The desktop's screen-saver service, served by the test on a bus connection of its own.
class FakeScreenSaver final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    // Filled in the order the calls arrive, so a test can check how often the service was asked as
    // well as with which texts.
    QStringList inhibitions;
    QList<uint> released;

public slots:
    // The cookie is 100 plus the number of inhibitions including this one: the first caller gets
    // 101, the second 102. That lets a test tell from the released list which inhibition was given
    // back.
    uint Inhibit(const QString &application, const QString &reason)
    {
        inhibitions.append(application + " / " + reason);
        return uint(100 + inhibitions.size());
    }
    void UnInhibit(uint cookie) { released.append(cookie); }
};

// Keeps the fake on the session bus for as long as this object lives. The object is registered
// before the service name, so whoever sees the name also finds something answering at the path;
// the destructor goes the opposite way. The test that needs the name to be free relies on this
// clean-up.
class ScreenSaverOnBus
{
public:
    ScreenSaverOnBus() : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-screensaver"))
    {
        m_bus.registerObject(platform::DbusKeepAwake::kPath, &saver, QDBusConnection::ExportAllSlots);
        // Registration fails without a session bus or when another process owns the name. The
        // result is kept so that the test can stop early with a clear message.
        registered = m_bus.registerService(platform::DbusKeepAwake::kService);
    }
    ~ScreenSaverOnBus()
    {
        m_bus.unregisterService(platform::DbusKeepAwake::kService);
        m_bus.unregisterObject(platform::DbusKeepAwake::kPath);
        // Gives up the connection's name in Qt's process-wide table. The member still refers to
        // the connection here, so it closes only when m_bus is destroyed after this body.
        QDBusConnection::disconnectFromBus("fake-screensaver");
    }

    FakeScreenSaver saver;
    bool registered = false;

private:
    QDBusConnection m_bus;
};

} // namespace

TEST(DbusKeepAwake, InhibitsTheScreenSaverOnceAndGivesItBack)
{
    ScreenSaverOnBus bus;
    ASSERT_TRUE(bus.registered) << "needs a session bus (the test runs inside dbus-run-session)";
    platform::DbusKeepAwake keepAwake("orvessa_vizid", "Playing media");

    EXPECT_TRUE(test_support::waitFor(keepAwake.setEnabled(true)));
    EXPECT_TRUE(keepAwake.isEnabled());
    // Switching on twice must ask the bus once: the list below has a single entry, and switching
    // off releases that entry's cookie, 101.
    EXPECT_TRUE(test_support::waitFor(keepAwake.setEnabled(true)));
    EXPECT_EQ(bus.saver.inhibitions, QStringList({"orvessa_vizid / Playing media"}));
    EXPECT_TRUE(test_support::waitFor(keepAwake.setEnabled(false)));
    EXPECT_FALSE(keepAwake.isEnabled());
    EXPECT_EQ(bus.saver.released, QList<uint>({101}));

    // Switched off while the inhibition is still on its way: it is given back when it arrives.
    auto enabling = keepAwake.setEnabled(true);
    // The first call is deliberately left pending, so this one overtakes it. The overtaken call
    // then resolves to false, and its cookie, 102, must still be released or the screen saver
    // would stay blocked.
    EXPECT_TRUE(test_support::waitFor(keepAwake.setEnabled(false)));
    EXPECT_FALSE(test_support::waitFor(std::move(enabling)));
    // The release is a bus call of its own and may arrive after both results are known, so it gets
    // up to 100 x 10 ms, one second.
    for (int i = 0; i < 100 && bus.saver.released.size() < 2; ++i)
        QTest::qWait(10);
    EXPECT_EQ(bus.saver.released, QList<uint>({101, 102}));
    EXPECT_FALSE(keepAwake.isEnabled());
}

TEST(DbusKeepAwake, WithoutAScreenSaverServiceNothingIsHeld)
{
    // Precondition for the rest: nothing in this session may own the name, neither a real screen
    // saver nor a ScreenSaverOnBus left over from another test.
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(platform::DbusKeepAwake::kService));
    platform::DbusKeepAwake keepAwake("orvessa_vizid");
    EXPECT_FALSE(test_support::waitFor(keepAwake.setEnabled(true)));
    EXPECT_FALSE(keepAwake.isEnabled());
    // Switching off what was never on succeeds, so a caller can let go without asking first.
    EXPECT_TRUE(test_support::waitFor(keepAwake.setEnabled(false)));
}

namespace {

// Frames one sentence. The NMEA checksum is the XOR of the bytes between $ and *, written as two
// upper-case hex digits: a body of AB gives 0x41 ^ 0x42 = 0x03 and so $AB*03, with the leading
// zero supplied by rightJustified.
QByteArray nmea(const QByteArray &body)
{
    quint8 sum = 0;
    for (const char c : body)
        sum ^= quint8(c);
    return '$' + body + '*' + QByteArray::number(sum, 16).rightJustified(2, '0').toUpper() + "\r\n";
}

// Reads positions from recorded NMEA sentences, as a receiver would send them.
QGeoPositionInfoSource *recordedSource(QObject *parent)
{
    // Simulation mode replays the sentences at the pace of their time stamps; 123519 and 123520
    // are one second apart, so the second fix follows the first by a second.
    auto *source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode, parent);
    // setDevice does not take ownership. The buffer is therefore a child of the source, and the
    // source a child of the given parent, so deleting the parent frees both.
    auto *data = new QBuffer(source);
    data->setData(nmea("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W")
                  + nmea("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,")
                  + nmea("GPRMC,123520,A,4807.040,N,01131.002,E,022.4,084.4,230394,003.1,W"));
    data->open(QIODevice::ReadOnly);
    source->setDevice(data);
    // NMEA states only a dilution of precision, 0.9 in the GGA sentence. Qt needs this range error
    // to turn it into an accuracy estimate.
    source->setUserEquivalentRangeError(5.0);
    return source;
}

// A location service that refuses access, as GeoClue does when the user said no.
class RefusingSource final : public QGeoPositionInfoSource
{
public:
    explicit RefusingSource(QObject *parent) : QGeoPositionInfoSource(parent) {}
    QGeoPositionInfo lastKnownPosition(bool) const override { return {}; }
    PositioningMethods supportedPositioningMethods() const override { return AllPositioningMethods; }
    int minimumUpdateInterval() const override { return 1000; }
    Error error() const override { return AccessError; }
    void startUpdates() override {}
    void stopUpdates() override {}
    void requestUpdate(int) override
    {
        // The queued call delivers the refusal from the event loop, after requestUpdate has
        // returned, as a real service would. With the source as context, the call is dropped if
        // the source is deleted first.
        QMetaObject::invokeMethod(this, [this] { emit errorOccurred(AccessError); }, Qt::QueuedConnection);
    }
};

} // namespace

TEST(QtGeolocation, ReadsThePositionFromTheLocationService)
{
    platform::QtGeolocation location(recordedSource);
    EXPECT_TRUE(test_support::waitFor(location.isLocationServiceEnabled()));
    EXPECT_EQ(test_support::waitFor(location.checkPermission()), platform::LocationPermission::WhileInUse);
    const platform::GeoPosition position = test_support::waitFor(location.currentPosition(5s));
    // NMEA packs degrees and minutes together: 4807.038 is 48 + 7.038 / 60 = 48.1173, and
    // 01131.000 is 11 + 31 / 60 = 11.516667. The second fix lies about 0.00003 degrees away,
    // inside the tolerance, so either fix passes.
    EXPECT_NEAR(position.latitude, 48.1173, 1e-4);
    EXPECT_NEAR(position.longitude, 11.516667, 1e-4);
    EXPECT_GE(position.accuracy, 0.0);
}

TEST(QtGeolocation, ARefusalIsRememberedAsDenied)
{
    bool refuse = true;
    // The flag is captured by reference and read on each call of the factory. The last read can
    // succeed only if the factory is called again after the refusal, because a RefusingSource
    // never delivers a position.
    platform::QtGeolocation location([&refuse](QObject *parent) -> QGeoPositionInfoSource * {
        if (refuse)
            return new RefusingSource(parent);
        return recordedSource(parent);
    });
    EXPECT_EQ(test_support::waitFor(location.requestPermission()), platform::LocationPermission::Denied);
    EXPECT_EQ(test_support::waitFor(location.checkPermission()), platform::LocationPermission::Denied);
    try {
        // A try block instead of EXPECT_THROW, because the message is checked as well; ADD_FAILURE
        // covers the path on which no exception comes.
        test_support::waitFor(location.currentPosition(1s));
        ADD_FAILURE() << "read a position without access";
    } catch (const platform::PlatformError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("access to the location was refused"));
    }
    // The user allowed it in the desktop's settings: the next read succeeds and clears the refusal.
    refuse = false;
    test_support::waitFor(location.currentPosition(5s));
    EXPECT_EQ(test_support::waitFor(location.checkPermission()), platform::LocationPermission::WhileInUse);
}

TEST(QtGeolocation, WithoutALocationServiceReadsFail)
{
    // A factory that returns null means there is no location service: asking whether it is enabled
    // gives a plain false, while a read throws.
    platform::QtGeolocation location([](QObject *) -> QGeoPositionInfoSource * { return nullptr; });
    EXPECT_FALSE(test_support::waitFor(location.isLocationServiceEnabled()));
    EXPECT_THROW(test_support::waitFor(location.currentPosition(1s)), platform::PlatformError);
}

TEST(QtPackageInfo, ReportsTheApplicationAndTheBuild)
{
    // The application name belongs to the whole process, so it is saved here and put back at the
    // end for the tests that run later.
    const QString name = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName("orvessa_vizid");
    QCoreApplication::setApplicationVersion("1.2.3");
    platform::QtPackageInfo info;
    const platform::PackageDetails details = test_support::waitFor(info.details());
    EXPECT_EQ(details.packageName, QStringLiteral("orvessa_vizid"));
    EXPECT_EQ(details.version, QStringLiteral("1.2.3"));
    EXPECT_EQ(details.buildNumber, platform::buildNumber());
    EXPECT_FALSE(platform::buildVersion().isEmpty());
    // With no application version set, details() falls back to the version of the build, which the
    // check above has shown not to be empty.
    QCoreApplication::setApplicationVersion({});
    EXPECT_EQ(test_support::waitFor(info.details()).version, platform::buildVersion());
    QCoreApplication::setApplicationName(name);
}

TEST(QtScreenInfo, ListsThePrimaryScreenFirst)
{
    platform::QtScreenInfo info;
    const auto screens = info.screens();
    ASSERT_EQ(screens.size(), QGuiApplication::screens().size());
    EXPECT_TRUE(screens.first().primary);
    EXPECT_EQ(screens.first().geometry, QGuiApplication::primaryScreen()->geometry());
    // A null argument falls back to the primary screen, which is also the first in the list.
    EXPECT_EQ(info.screenOf(nullptr), screens.first());
}

TEST(SqlitePreferencesService, OpensOneStoreAndRetriesAFailedOpen)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("prefs.sqlite3");
    {
        platform::SqlitePreferencesService service(path);
        const auto store = test_support::waitFor(service.open());
        EXPECT_EQ(test_support::waitFor(service.open()), store);
        EXPECT_TRUE(test_support::waitFor(store->setValue("settings", QStringLiteral("{}"))));
    }
    // The first service and its store handle ended with the block above, so this value has to come
    // from the file.
    platform::SqlitePreferencesService again(path);
    EXPECT_EQ(test_support::waitFor(again.open())->text("settings"), QStringLiteral("{}"));

    // A regular file stands where the path needs a directory, so the database can be neither found
    // nor created, whatever rights the user has.
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    platform::SqlitePreferencesService broken(dir.filePath("file/prefs.sqlite3"));
    EXPECT_THROW(test_support::waitFor(broken.open()), platform::PlatformError);
    // A failed open must not be kept as if it were a store: asking again has to throw again.
    EXPECT_THROW(test_support::waitFor(broken.open()), platform::PlatformError);
}

#include "desktop_services_test.moc"
