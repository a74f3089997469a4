// A 100 MiB attachment upload through NativeAssetService to the loopback asset site, which runs
// on a thread of its own, against a bare loop over the same file and site: the same 4 MiB reads,
// SHA-256 of each part, 25 PUTs with QNetworkAccessManager, one after another, between the same
// create and complete requests. Each iteration times both, so "vs_bare" is the service's wall
// time over the bare loop's in the same run. The service then waits its 3 s saving poll once
// before it reads the saved record, which the bare loop does not: "vs_bare_parts" compares the
// service up to its "saving" report (create, reads, hashes and PUTs) with the whole bare loop.
// "max_ui_gap_ms" is the longest the event loop of this (the UI) thread went without running a
// zero-interval probe during the service's uploads, "ui_gaps_over_16ms" how often it passed 16 ms.

#include "asset_library/asset_upload_cancellation.h"
#include "asset_library/asset_upload_file.h"
#include "asset_library/native_asset_service.h"
#include "core/device_room_storage.h"
#include "core/site/site_client.h"
#include "fake_clock.h"
#include "fake_media_services.h"
#include "fake_site.h"
#include "memory_preferences_store.h"
#include "memory_secure_store.h"
#include "providers/llm_client.h"
#include "providers/speech/audio_voice.h"
#include "room_engine/room_controller.h"
#include "wait_for.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <QCoro/QCoroNetworkReply>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using core::Json;

constexpr qint64 kFileBytes = 104'857'600;
constexpr qint64 kPartBytes = asset_library::NativeAssetService::kPartBytes;

// The fake site, made, used and destroyed on its own thread.
class SiteThread
{
public:
    SiteThread()
    {
        m_anchor.moveToThread(&m_thread);
        m_thread.start();
        onThread([this] {
            m_site = std::make_unique<test_support::FakeSite>(3'600'000);
            m_site->addAccount(Json{{"id", 42}, {"username", "user42"}, {"nickname", "Nick"}}, QStringLiteral("pw42"));
            m_origin = m_site->origin();
        });
    }
    ~SiteThread()
    {
        onThread([this] { m_site.reset(); });
        m_thread.quit();
        m_thread.wait();
    }
    QString origin() const { return m_origin; }

private:
    void onThread(const std::function<void()> &work)
    {
        QMetaObject::invokeMethod(&m_anchor, work, Qt::BlockingQueuedConnection);
    }

    // Declared first, destroyed last: the thread has ended by then.
    QObject m_anchor;
    QThread m_thread;
    std::unique_ptr<test_support::FakeSite> m_site;
    QString m_origin;
};

// The room controller of the application over that site, signed in as 42.
struct Room
{
    explicit Room(const QString &origin)
    {
        core::RoomSettings settings;
        settings.siteUrl = origin;
        test_support::waitFor(storage.saveSettings(settings));
        test_support::waitFor(controller.initialize());
        test_support::waitFor(controller.login(QStringLiteral("/api/auth/login"), Json{{"username", "user42"}, {"password", "pw42"}}));
    }

    test_support::MemoryPreferencesStore preferences;
    test_support::MemorySecureStore secrets;
    core::DeviceRoomStorage storage{preferences, secrets};
    core::SiteClient client;
    providers::LlmClient llm;
    platform_fakes::FakeAudioRecorders recorders;
    platform_fakes::FakeAudioPlayers players;
    test_support::FakeClock clock{1'741'064'767'089'000};
    providers::AudioVoice voice{players, {.clock = &clock}};
    room_engine::RoomController controller{llm, client, storage, voice, {recorders, nullptr, &clock}};
};

// Gives the file a first byte of its own, so that each upload is a new one to the site.
void mark(const QString &path, int round)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return;
    const QByteArray stamp = QByteArray::number(round).rightJustified(8, '0');
    file.write(stamp);
}

QCoro::Task<void> bareLoop(Room &room, QString path, int round)
{
    core::SiteClient &client = room.client;
    const QString site = room.controller.settings().siteUrl;
    const Json create{{"requestId", "bare-" + std::to_string(round)},
                      {"fileName", "film.mp4"},
                      {"mimeType", "video/mp4"},
                      {"size", kFileBytes},
                      {"alt", "film"},
                      {"storage", "auto"}};
    const Json record = co_await client.request(site, QStringLiteral("POST"), QStringLiteral("/api/assets/uploads"), create);
    const QString id = core::jsonText(core::jsonMember(record, "data"), "id");
    const QString cookie = client.cookie().value_or(QString());
    QNetworkAccessManager manager;
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    for (qint64 n = 0; n * kPartBytes < kFileBytes; ++n) {
        file.seek(n * kPartBytes);
        const QByteArray bytes = file.read(kPartBytes);
        const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
        QNetworkRequest request(QUrl(site + QStringLiteral("/api/assets/uploads/%1/%2").arg(id).arg(n)));
        request.setRawHeader("Content-Type", "application/octet-stream");
        request.setRawHeader("X-Upload-SHA256", hash);
        request.setRawHeader("Cookie", cookie.toUtf8());
        QNetworkReply *reply = manager.put(request, bytes);
        co_await reply;
        reply->deleteLater();
    }
    co_await client.request(site, QStringLiteral("POST"), QStringLiteral("/api/assets/uploads/%1/complete").arg(id), Json::object());
}

void BM_AttachmentUploadAgainstBareLoop(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("film.mp4"));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, Qt::Uninitialized);
        quint32 seed = 2166136261u;
        for (qint64 written = 0; written < kFileBytes; written += block.size()) {
            for (char &byte : block) {
                seed = seed * 1103515245u + 12345u;
                byte = char(seed >> 24);
            }
            file.write(block);
        }
    }
    SiteThread site;
    Room room(site.origin());
    asset_library::NativeAssetService service(room.controller.session());

    double bareMs = 0;
    double serviceMs = 0;
    double partsMs = 0;
    double maxGapMs = 0;
    int longGaps = 0;
    int round = 0;
    for (auto _ : state) {
        mark(path, ++round);
        QElapsedTimer bare;
        bare.start();
        test_support::waitFor(bareLoop(room, path, round));
        bareMs += bare.nsecsElapsed() / 1e6;

        mark(path, ++round);
        const asset_library::AssetUploadFile upload = asset_library::AssetUploadFile::fromXFile(path);
        QElapsedTimer gap;
        QTimer probe;
        probe.setInterval(0);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const double ms = gap.nsecsElapsed() / 1e6;
            maxGapMs = std::max(maxGapMs, ms);
            longGaps += ms > 16;
            gap.restart();
        });
        QElapsedTimer timed;
        timed.start();
        gap.start();
        probe.start();
        double partsDone = 0;
        asset_library::AssetUploadOptions options;
        options.onProgress = [&](std::optional<double> fraction, const QString &) {
            if (fraction && *fraction > 0.95 && partsDone == 0)
                partsDone = timed.nsecsElapsed() / 1e6;
        };
        const Json asset = test_support::waitFor(service.upload(upload, asset_library::AssetUploadCancellation(), options));
        partsMs += partsDone;
        probe.stop();
        const double ms = timed.nsecsElapsed() / 1e6;
        serviceMs += ms;
        state.SetIterationTime(ms / 1e3);
        if (!asset.is_object())
            state.SkipWithError("the upload gave no asset");
    }
    state.counters["bare_ms"] = benchmark::Counter(bareMs / double(state.iterations()));
    state.counters["vs_bare"] = benchmark::Counter(serviceMs / bareMs);
    state.counters["vs_bare_parts"] = benchmark::Counter(partsMs / bareMs);
    state.counters["max_ui_gap_ms"] = benchmark::Counter(maxGapMs);
    state.counters["ui_gaps_over_16ms"] = benchmark::Counter(longGaps);
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}

} // namespace

BENCHMARK(BM_AttachmentUploadAgainstBareLoop)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
