/*
 * Decodes pictures on worker threads and keeps their futures in one mutex-guarded map until
 * takeDecoded() or forgetDecoded() removes them. Both must be given the same file and height as
 * decodeAhead(), since the two make up the key.
 */
#include "core/picture_ahead.h"

#include <QFuture>
#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QtConcurrent>

#include <cmath>
#include <optional>

namespace core {

namespace {

struct Ahead
{
    QMutex lock;
    QHash<QString, QFuture<QImage>> pictures;
};

Ahead &ahead()
{
    static Ahead state;
    return state;
}

QString keyOf(const QString &file, int maxHeight)
{
    return file + QLatin1Char('@') + QString::number(maxHeight);
}

} // namespace

QImage readPicture(const QString &file, int maxHeight)
{
    QImageReader reader(file);
    const QSize full = reader.size();
    // A 4000 by 3000 picture with maxHeight 600 becomes 800 by 600; qMax keeps a very narrow one
    // at least a pixel wide.
    if (maxHeight > 0 && full.isValid() && full.height() > maxHeight)
        reader.setScaledSize(QSize(qMax(1, int(std::lround(full.width() * double(maxHeight) / full.height()))), maxHeight));
    return reader.read();
}

void decodeAhead(const QString &file, int maxHeight)
{
    Ahead &state = ahead();
    const QMutexLocker locker(&state.lock);
    const QString key = keyOf(file, maxHeight);
    if (!state.pictures.contains(key))
        state.pictures.insert(key, QtConcurrent::run([file, maxHeight] { return readPicture(file, maxHeight); }));
}

QImage takeDecoded(const QString &file, int maxHeight)
{
    // The future leaves the map under the lock but is waited for after its release, so a slow
    // decode does not hold up other callers.
    std::optional<QFuture<QImage>> decoding;
    {
        Ahead &state = ahead();
        const QMutexLocker locker(&state.lock);
        if (const auto found = state.pictures.constFind(keyOf(file, maxHeight)); found != state.pictures.cend()) {
            decoding = *found;
            state.pictures.erase(found);
        }
    }
    // A decode still waiting for a worker runs here instead.
    return decoding ? decoding->result() : readPicture(file, maxHeight);
}

void forgetDecoded(const QString &file, int maxHeight)
{
    Ahead &state = ahead();
    const QMutexLocker locker(&state.lock);
    state.pictures.remove(keyOf(file, maxHeight));
}

} // namespace core
