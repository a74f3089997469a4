/*
 * Decodes a picture on a worker, crops it to what can show over an area, and announces it with
 * changed(). request() records the wish in m_wanted and starts decode(), which makes it m_shown
 * once the pixels arrive. m_whole and m_origin remember where the crop sat in the scaled picture;
 * placement() needs both to put it back.
 */
#include "live2d_stage/stage/stage_backdrop.h"

#include "live2d_stage/live2d_stage_logging.h"
#include "live2d_stage/loading/worker_task.h"

#include "core/bundle_assets.h"
#include "core/failures.h"
#include "failure.h"

#include <QBuffer>
#include <QImageReader>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

namespace live2d_stage {

namespace {

struct Decoded
{
    QImage part;
    QSize whole;
    QPoint origin;
};

// Columns and rows past the visible ones that smooth scaling still samples.
constexpr int kSampledMargin = 2;

// The pixels of a picture of size whole that show when it covers area.
QRect visiblePart(QSize whole, QSizeF area)
{
    // A 1600 x 800 picture over 400 x 400 is shown 800 wide from x -200, at 0.5 per pixel: columns
    // 400 to 1199 are visible and 398 to 1201 are kept.
    const QRectF cover = StageBackdrop::coverRect(QSizeF(whole), area);
    if (cover.isEmpty())
        return QRect(QPoint(0, 0), whole);
    const double perPixel = cover.width() / whole.width();
    const int left = int(std::floor(-cover.x() / perPixel)) - kSampledMargin;
    const int top = int(std::floor(-cover.y() / perPixel)) - kSampledMargin;
    const int right = int(std::ceil((area.width() - cover.x()) / perPixel)) + kSampledMargin;
    const int bottom = int(std::ceil((area.height() - cover.y()) / perPixel)) + kSampledMargin;
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)) & QRect(QPoint(0, 0), whole);
}

Decoded decodeAt(const QString &asset, QSizeF area, int height)
{
    QBuffer buffer;
    buffer.setData(core::readBundleAsset(asset));
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize own = reader.size();
    if (own.isValid() && own.height() > 0)
        reader.setScaledSize(QSize(std::max(1, int(std::lround(double(own.width()) * height / own.height()))), height));
    QImage image = reader.read();
    const QRect part = visiblePart(image.size(), area);
    // Size and origin are taken before the image may be moved from below.
    Decoded decoded{{}, image.size(), part.topLeft()};
    decoded.part = part == image.rect() ? std::move(image) : image.copy(part);
    return decoded;
}

} // namespace

QRectF StageBackdrop::coverRect(QSizeF picture, QSizeF area)
{
    const QSizeF shown = picture.scaled(area, Qt::KeepAspectRatioByExpanding);
    return {QPointF((area.width() - shown.width()) / 2, (area.height() - shown.height()) / 2), shown};
}

QRectF StageBackdrop::placement(QSizeF area) const
{
    const QRectF cover = coverRect(QSizeF(m_whole), area);
    if (m_image.isNull() || cover.isEmpty())
        return {};
    const double perPixel = cover.width() / m_whole.width();
    const QRectF part(cover.topLeft() + QPointF(m_origin) * perPixel, QSizeF(m_image.size()) * perPixel);
    // With cover x -200 and 0.5 per pixel, a part 804 wide from column 398 spans -1 to 401 and
    // fills an area 400 wide. If the area has changed and the part leaves a gap, the part alone is
    // made to cover it.
    return part.contains(QRectF(QPointF(0, 0), area)) ? part : coverRect(QSizeF(m_image.size()), area);
}

void StageBackdrop::request(const QString &asset, QSizeF area, int pixelHeight)
{
    // Clamped before comparing, so for the same asset and area 1300 and 1500 both become 1200 and
    // count as one request.
    const Wanted wanted{asset, area, std::clamp(pixelHeight, 1, 1200)};
    if (wanted == m_shown || wanted == m_wanted)
        return;
    m_wanted = wanted;
    decode(wanted);
}

QCoro::Task<void> StageBackdrop::decode(Wanted wanted)
{
    const core::AliveToken alive = m_alive.token();
    Decoded decoded;
    try {
        auto work = [wanted] { return decodeAt(wanted.asset, wanted.area, wanted.height); };
        QCoro::Task<Decoded> decoding = onWorker(std::move(work));
        Decoded result = co_await std::move(decoding);
        decoded = std::move(result);
    } catch (...) {
        core::logFailure(lcLive2DStage(), QtDebugMsg, "the backdrop could not be decoded", std::current_exception());
    }
    // The object may be gone after the await, so alive is tested before any member is read. If a
    // newer request has replaced this one, m_wanted belongs to that request and is left alone.
    if (!alive || !(wanted == m_wanted))
        co_return;
    // Cleared after a failure too, so the same request can be made again.
    m_wanted = {};
    if (decoded.part.isNull())
        co_return;
    m_image = std::move(decoded.part);
    m_whole = decoded.whole;
    m_origin = decoded.origin;
    m_shown = wanted;
    emit changed();
}

} // namespace live2d_stage

#include "moc_stage_backdrop.cpp"
