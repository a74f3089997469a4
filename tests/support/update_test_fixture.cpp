/*
 * Lets the update transport ask for HTTPS addresses while a loopback server answers them.
 * makeRelease builds an installer with its checksum list, ReleaseFixture describes both as release
 * JSON, and UpdateHostTest serves them at the paths which that JSON names. The transport gets its
 * network clients from routerFactory, and each client logs the requested address before sending
 * the request to the local port. Addresses and paths are built from the same tag, so a fixture's
 * tag must be set before anything is derived from it.
 */
#include "update_test_fixture.h"

#include "core/update/app_version.h"

#include <QCryptographicHash>
#include <QFile>

namespace update_test {

core::BuildSettings testSettings()
{
    core::BuildSettings settings;
    settings.downloadHost = kHost;
    settings.releasePageBase = kPageBase;
    // A build of another version than the installed ones the tests report.
    settings.fullVersion = QStringLiteral("v0.6.40-beta.1");
    return settings;
}

LoopbackRouter::LoopbackRouter(quint16 port, std::shared_ptr<QList<QUrl>> log) : m_port(port), m_log(std::move(log))
{
    // Qt then hands redirects back to the caller instead of following them itself, so the next hop
    // is a new request that passes through createRequest and the log.
    setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

QNetworkReply *LoopbackRouter::createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData)
{
    QUrl url = request.url();
    // Logged before the rewriting below, so tests see the address that was asked for and not
    // 127.0.0.1.
    m_log->append(url);
    const bool downloadHost = url.scheme() == QLatin1String("https") && url.host() == kHost && url.port(443) == 443;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(downloadHost ? m_port : 1);
    // The copy keeps the headers and attributes of the request; path and query also survive, as
    // only scheme, host and port were replaced.
    QNetworkRequest routed(request);
    routed.setUrl(url);
    return QNetworkAccessManager::createRequest(op, routed, outgoingData);
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(data);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that is missing or cannot be opened reads the same as an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString writeOpener(const QTemporaryDir &folder, int exitCode)
{
    const QString script = folder.filePath(QStringLiteral("opener-%1.sh").arg(exitCode));
    QFile file(script);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/opened.txt\"\nexit " +
               QByteArray::number(exitCode) + "\n");
    // Closing flushes the script and ends the write access; Linux refuses to execute a file that
    // is still open for writing.
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return script;
}

QString sha256Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

QString ReleaseFixture::installerName() const
{
    // The parse result is used unchecked, so the tag has to be a valid version.
    return core::updateInstallerName(*core::AppVersion::parse(tag), core::UpdatePlatform::Linux);
}

Json ReleaseFixture::json() const
{
    const auto address = [this](const QString &name) {
        return core::toUtf8(QStringLiteral("https://") + kHost + QStringLiteral("/releases/") + tag + u'/' + name);
    };
    Json installerAsset = {{"name", core::toUtf8(installerName())},
                           {"state", "uploaded"},
                           {"size", installer.size()},
                           {"browser_download_url", address(installerName())}};
    if (withDigest)
        installerAsset["digest"] = "sha256:" + sha256Hex(installer).toStdString();
    return Json{{"draft", false},
                {"prerelease", !core::AppVersion::parse(tag)->prerelease().isEmpty()},
                {"tag_name", core::toUtf8(tag)},
                {"html_url", core::toUtf8(kPageBase + QStringLiteral("/releases/tag/") + tag)},
                {"assets",
                 Json::array({installerAsset,
                              {{"name", "SHA256SUMS.txt"},
                               {"state", "uploaded"},
                               {"size", checksums.size()},
                               {"browser_download_url", address(QStringLiteral("SHA256SUMS.txt"))}}})},
                {"body", "notes of " + core::toUtf8(tag)}};
}

core::AppUpdateRelease ReleaseFixture::release() const
{
    // Goes through the real parser, so the fixture must describe a release which that parser
    // accepts for Linux.
    return *core::AppUpdateRelease::parse(json(), core::UpdatePlatform::Linux, testSettings());
}

ReleaseFixture makeRelease(const QString &tag, qsizetype size, bool withDigest)
{
    ReleaseFixture fixture;
    fixture.tag = tag;
    fixture.withDigest = withDigest;
    fixture.installer.reserve(size);
    for (qsizetype i = 0; i < size; ++i)
        fixture.installer.append(char('a' + (i * 7 + tag.size()) % 26));
    // The second entry names another installer, so a reader has to pick its line by file name.
    fixture.checksums = (sha256Hex(fixture.installer) + QStringLiteral("  ") + fixture.installerName()
                         + QStringLiteral("\n0000000000000000000000000000000000000000000000000000000000000000 "
                                          " orvessa-space-1.0.0-windows-x64-setup.exe\n"))
                            .toUtf8();
    return fixture;
}

core::DistributionUpdateTransport::ClientFactory UpdateHostTest::routerFactory() const
{
    const quint16 port = server.port();
    auto log = requested;
    // Captures copies, not the fixture; the shared pointer makes the clients append to one list.
    return [port, log] { return new LoopbackRouter(port, log); };
}

core::UpdateTransportLimits UpdateHostTest::shortTransportLimits()
{
    core::UpdateTransportLimits limits;
    limits.open = std::chrono::milliseconds(2000);
    limits.head = std::chrono::milliseconds(2000);
    limits.chunkGap = std::chrono::milliseconds(2000);
    return limits;
}

core::DistributionUpdateTransport UpdateHostTest::transport(core::UpdateTransportLimits limits) const
{
    return core::DistributionUpdateTransport(testSettings(), routerFactory(), limits);
}

void UpdateHostTest::serveList(const Json &list)
{
    server.respond("GET", "/releases.json", Response::json(200, QByteArray::fromStdString(core::jsonDump(list))));
}

void UpdateHostTest::serveFiles(const ReleaseFixture &release, qsizetype pieceSize, int gapMs)
{
    Response installer(200);
    installer.header("Content-Type", "application/octet-stream");
    if (pieceSize <= 0) {
        installer.body(release.installer);
    } else {
        // The last piece may be shorter: 3000 bytes in pieces of 1024 go out as 1024, 1024 and
        // 952.
        for (qsizetype at = 0; at < release.installer.size(); at += pieceSize)
            installer.piece(release.installer.mid(at, pieceSize), gapMs);
    }
    server.respond("GET", release.installerPath().toUtf8(), installer);
    server.respond("GET", release.checksumsPath().toUtf8(), Response::text(200, release.checksums));
}

int UpdateHostTest::hits(const QString &path) const
{
    int count = 0;
    for (const auto &request : server.requests()) {
        // The path excludes the query, so requests that differ only in their query count together.
        if (request.path() == path.toUtf8())
            ++count;
    }
    return count;
}

} // namespace update_test
