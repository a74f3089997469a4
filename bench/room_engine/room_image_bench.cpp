// prepareRoomImage of a 4,000 x 3,000 photograph (JPEG, quality 90): the header read, the scaled
// decodes and the PNG encodes until one fits 512 KiB. It runs on a worker thread (pickRoomImage),
// so this is the wait before a picked picture appears, not time taken from the UI thread.

#include "room_engine/room_files.h"
#include "test_pictures.h"

#include <benchmark/benchmark.h>

namespace {

void BM_PrepareRoomImagePhoto(benchmark::State &state)
{
    const QByteArray photo =
        test_support::encodedPicture(test_support::photoLikePicture({4000, 3000}), "JPG", 90);
    qint64 side = 0;
    for (auto _ : state) {
        const core::Json record = room_engine::prepareRoomImage(photo, QStringLiteral("photo.jpg"));
        benchmark::DoNotOptimize(record);
        side = record.at("size").get<qint64>();
    }
    state.counters["sourceBytes"] = double(photo.size());
    state.counters["pngBytes"] = double(side);
}
BENCHMARK(BM_PrepareRoomImagePhoto)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
