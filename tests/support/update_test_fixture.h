#pragma once

#include "core/build_settings.h"
#include "core/json.h"
#include "core/update/app_update_release.h"
#include "core/update/distribution_update_transport.h"
#include "core/update/update_failure.h"
#include "loopback_http_server.h"
#include "printers.h"
#include "wait_for.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace update_test {

using core::Json;
using Response = test_support::ScriptedResponse;

inline const QString kHost = QStringLiteral("downloads.test");
inline const QString kPageBase = QStringLiteral("https://code.test/orvessa/vizid");

core::BuildSettings testSettings();

// Stands in for name resolution and TLS: requests for https://downloads.test go to the loopback
// server over plain HTTP, anything else to a closed port. The transport's own trust rules run
// unchanged on the addresses it asks for, which are logged here.
class LoopbackRouter final : public QNetworkAccessManager
{
public:
    LoopbackRouter(quint16 port, std::shared_ptr<QList<QUrl>> log);

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;

private:
    quint16 m_port;
    std::shared_ptr<QList<QUrl>> m_log;
};

QString sha256Hex(const QByteArray &data);

// One release as the release list carries it, with its installer and checksum list.
struct ReleaseFixture
{
    QString tag;
    QByteArray installer;
    QByteArray checksums;
    bool withDigest = false;

    QString installerName() const;
    QString installerPath() const { return QStringLiteral("/releases/") + tag + QLatin1Char('/') + installerName(); }
    QString checksumsPath() const { return QStringLiteral("/releases/") + tag + QStringLiteral("/SHA256SUMS.txt"); }
    Json json() const;
    core::AppUpdateRelease release() const;
};

// A release whose installer is size bytes of a repeating pattern, with a matching checksum list.
ReleaseFixture makeRelease(const QString &tag, qsizetype size = 3000, bool withDigest = false);

// A loopback download host and a cache folder of its own.
class UpdateHostTest : public ::testing::Test
{
protected:
    test_support::LoopbackHttpServer server;
    std::shared_ptr<QList<QUrl>> requested = std::make_shared<QList<QUrl>>();
    QTemporaryDir cache;

    core::DistributionUpdateTransport::ClientFactory routerFactory() const;
    core::DistributionUpdateTransport transport(core::UpdateTransportLimits limits = shortTransportLimits()) const;
    static core::UpdateTransportLimits shortTransportLimits();

    void serveList(const Json &list);
    // Serves the installer (in pieces of pieceSize bytes, gapMs apart when given) and the checksums.
    void serveFiles(const ReleaseFixture &release, qsizetype pieceSize = 0, int gapMs = 0);
    // Requests that reached the server for path.
    int hits(const QString &path) const;
    QString updateFolder() const { return cache.path() + QStringLiteral("/orvessa-updates"); }
};

void writeFile(const QString &path, const QByteArray &data);
QByteArray readFile(const QString &path);
// An opener stand-in in folder that writes its arguments, one per line, to "opened.txt" beside
// itself and exits with exitCode.
QString writeOpener(const QTemporaryDir &folder, int exitCode);

// The UpdateFailure code a task ends with, "ok" when it succeeds, "other" for any other failure.
template<typename T>
QString codeOf(QCoro::Task<T> task)
{
    try {
        test_support::waitFor(std::move(task));
        return QStringLiteral("ok");
    } catch (const core::UpdateFailure &failure) {
        return failure.code();
    } catch (...) {
        return QStringLiteral("other");
    }
}

} // namespace update_test
