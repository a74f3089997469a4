// The UI thread's share of a long streamed reply: 262,144 bytes of UTF-8 in 2,000 pieces.
// BM_StreamedTurn runs a whole turn through the room controller and the real chat client against a
// loopback provider; it reports the cost of each stream tick (reading partial() as the transcript
// does) and the longest slice the event loop spent away from a probe timer. BM_StreamTextTicks
// is the worst case of the buffer alone (a tick after every piece), BM_CleanRoomReply the filter on
// the finished reply. Targets: under 1 ms per tick, no slice over 16 ms.

#include "core/device_room_storage.h"
#include "core/site/site_client.h"
#include "fake_clock.h"
#include "fake_media_services.h"
#include "fake_model_provider.h"
#include "fake_site.h"
#include "memory_preferences_store.h"
#include "memory_secure_store.h"
#include "providers/llm_client.h"
#include "providers/speech/audio_voice.h"
#include "room_engine/room_controller.h"
#include "room_engine/room_reply_text.h"
#include "room_engine/stream_text.h"
#include "wait_for.h"

#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

constexpr qsizetype kReplyBytes = 262'144;
constexpr int kPieces = 2000;

// A reply of Chinese lines with some markup, exactly kReplyBytes of UTF-8, opened by a reasoning
// block as many models write one.
QString longReply()
{
    const QString sentence = QStringLiteral("今天的海风很轻，我们沿着码头慢慢走，看灯一盏一盏亮起来。**记住**这个晚上（笑）\n");
    QString text = QStringLiteral("<think>先整理一下思路。</think>");
    while (text.toUtf8().size() + sentence.toUtf8().size() <= kReplyBytes)
        text += sentence;
    while (text.toUtf8().size() < kReplyBytes)
        text += u'.';
    return text;
}

QStringList piecesOf(const QString &text)
{
    QStringList pieces;
    const qsizetype size = (text.size() + kPieces - 1) / kPieces;
    for (qsizetype at = 0; at < text.size(); at += size)
        pieces.append(text.mid(at, size));
    return pieces;
}

void BM_StreamedTurn(benchmark::State &state)
{
    const QString reply = longReply();
    const QStringList pieces = piecesOf(reply);
    double tickTotalMs = 0;
    double tickMaxMs = 0;
    double sliceMaxMs = 0;
    qint64 ticks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        test_support::FakeSite site;
        test_support::FakeModelProvider provider;
        test_support::MemoryPreferencesStore preferences;
        test_support::MemorySecureStore secrets;
        core::DeviceRoomStorage storage{preferences, secrets};
        core::SiteClient client;
        providers::LlmClient llm;
        platform_fakes::FakeAudioRecorders recorders;
        platform_fakes::FakeAudioPlayers players;
        test_support::FakeClock clock{1'741'064'767'089'000};
        providers::AudioVoice voice{players, {.clock = &clock}};
        core::RoomSettings settings;
        settings.siteUrl = site.origin();
        settings.llmUrl = provider.origin() + QStringLiteral("/v1/chat/completions");
        settings.model = QStringLiteral("bench-model");
        settings.apiKey = QStringLiteral("sk-bench");
        test_support::waitFor(storage.settings());
        test_support::waitFor(storage.saveSettings(settings));
        room_engine::RoomController controller(llm, client, storage, voice, {recorders, nullptr, &clock});
        test_support::waitFor(controller.initialize());
        provider.answer("/v1/chat/completions", test_support::FakeModelProvider::stream(QStringLiteral("openai"), pieces, {}, 1));

        QObject::connect(&controller, &room_engine::RoomController::streamTickChanged, [&] {
            QElapsedTimer tick;
            tick.start();
            benchmark::DoNotOptimize(controller.partial().size());
            const double ms = tick.nsecsElapsed() / 1e6;
            tickTotalMs += ms;
            tickMaxMs = std::max(tickMaxMs, ms);
            ++ticks;
        });
        // The probe fires whenever the event loop is free; a long gap is a long slice of other work.
        QTimer probe;
        probe.setInterval(0);
        QElapsedTimer sinceProbe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (sinceProbe.isValid())
                sliceMaxMs = std::max(sliceMaxMs, sinceProbe.nsecsElapsed() / 1e6);
            sinceProbe.restart();
        });
        state.ResumeTiming();

        probe.start();
        test_support::waitFor(controller.send(QStringLiteral("讲一个很长的故事")));
        probe.stop();
        if (controller.history().size() != 1 || controller.history()[0].assistant().size() < reply.size() / 2)
            state.SkipWithError("the turn was not stored");
    }
    state.counters["ticks"] = benchmark::Counter(double(ticks), benchmark::Counter::kAvgIterations);
    state.counters["tick_mean_ms"] = ticks ? tickTotalMs / double(ticks) : 0;
    state.counters["tick_max_ms"] = tickMaxMs;
    state.counters["slice_max_ms"] = sliceMaxMs;
}
BENCHMARK(BM_StreamedTurn)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_StreamTextTicks(benchmark::State &state)
{
    const QStringList pieces = piecesOf(longReply());
    for (auto _ : state) {
        room_engine::StreamText text;
        for (const QString &piece : pieces) {
            text.append(piece);
            benchmark::DoNotOptimize(text.text().size());
        }
    }
    state.counters["per_tick_us"] =
        benchmark::Counter(double(pieces.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StreamTextTicks)->Unit(benchmark::kMillisecond);

void BM_CleanRoomReply(benchmark::State &state)
{
    const QString reply = longReply();
    for (auto _ : state)
        benchmark::DoNotOptimize(room_engine::cleanRoomReply(reply));
    state.SetBytesProcessed(state.iterations() * kReplyBytes);
}
BENCHMARK(BM_CleanRoomReply)->Unit(benchmark::kMillisecond);

} // namespace

