#pragma once

#include <QByteArray>
#include <QList>

#include <QCoro/QCoroAsyncGenerator>

#include <memory>
#include <random>

namespace test_support {

// What the body's reader saw: how many chunks were pulled and whether it was released.
struct BodyProbe
{
    int pulled = 0;
    bool released = false;
};

struct ReleaseMark
{
    std::shared_ptr<BodyProbe> probe;
    ~ReleaseMark()
    {
        if (probe)
            probe->released = true;
    }
};

// A body that hands out the given chunks one at a time, as a network reply would.
inline QCoro::AsyncGenerator<QByteArray> bodyOf(QList<QByteArray> chunks, std::shared_ptr<BodyProbe> probe = {})
{
    ReleaseMark mark{probe};
    for (QByteArray &chunk : chunks) {
        if (probe)
            ++probe->pulled;
        co_yield chunk;
    }
}

// Splits bytes at fixed or seeded random sizes; size 0 keeps them whole.
inline QList<QByteArray> split(const QByteArray &bytes, int size, unsigned seed = 0)
{
    if (size <= 0)
        return {bytes};
    QList<QByteArray> chunks;
    std::mt19937 random(seed);
    for (qsizetype offset = 0; offset < bytes.size();) {
        const qsizetype length = seed ? qsizetype(random() % unsigned(size)) + 1 : size;
        chunks.append(bytes.mid(offset, length));
        offset += length;
    }
    return chunks;
}

} // namespace test_support
