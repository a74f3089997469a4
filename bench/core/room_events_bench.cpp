#include "core/site/room_events.h"

#include <benchmark/benchmark.h>

namespace {

// A room event stream as the site sends it: named events with small JSON objects, comments
// between them, CR LF line ends, delivered in network-sized chunks.
QByteArray syntheticStream(int events)
{
    QByteArray stream;
    for (int i = 0; i < events; ++i) {
        stream += ": keep-alive\r\n";
        stream += (i % 3 == 0) ? "event: chat\r\n" : "event: memory\r\n";
        stream += "data: {\"turnId\":\"app-1700000000000000-" + QByteArray::number(i) +
                  "\",\"summary\":\"汐珀记得你说过喜欢下雨天的声音\",\"importance\":0.75}\r\n\r\n";
    }
    return stream;
}

void decodeStream(benchmark::State &state)
{
    const QByteArray stream = syntheticStream(20000);
    const qsizetype chunk = state.range(0);
    for (auto _ : state) {
        core::RoomEventDecoder decoder;
        qsizetype produced = 0;
        for (qsizetype at = 0; at < stream.size(); at += chunk)
            produced += decoder.feed(stream.mid(at, chunk)).size();
        produced += decoder.finish().size();
        benchmark::DoNotOptimize(produced);
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
}

} // namespace

BENCHMARK(decodeStream)->Arg(1460)->Arg(16384)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
