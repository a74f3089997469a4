#include "live2d_stage/stage/stage_backdrop.h"

#include "live2d_stage/loading/worker_task.h"

#include "core/bundle_assets.h"
#include "failure.h"

#include <QBuffer>
#include <QImageReader>
#include <QLoggingCategory>

#include <algorithm>

namespace live2d_stage {

namespace {

Q_LOGGING_CATEGORY(lcBackdrop, "orvessa.live2d_stage.backdrop")

QImage decodeAt(const QString &asset, int height)
{
    QBuffer buffer;
    buffer.setData(core::readBundleAsset(asset));
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize own = reader.size();
    if (own.isValid() && own.height() > 0)
        reader.setScaledSize(QSize(std::max(1, int(std::lround(double(own.width()) * height / own.height()))), height));
    return reader.read();
}

} // namespace

void StageBackdrop::request(const QString &asset, int pixelHeight)
{
    const int height = std::clamp(pixelHeight, 1, 1200);
    if ((asset == m_shownAsset && height == m_shownHeight) || (asset == m_wantedAsset && height == m_wantedHeight))
        return;
    m_wantedAsset = asset;
    m_wantedHeight = height;
    decode(asset, height);
}

QCoro::Task<void> StageBackdrop::decode(QString asset, int height)
{
    const core::AliveToken alive = m_alive.token();
    QImage image;
    try {
        auto work = [asset, height] { return decodeAt(asset, height); };
        QCoro::Task<QImage> decoding = onWorker(std::move(work));
        QImage decoded = co_await std::move(decoding);
        image = std::move(decoded);
    } catch (...) {
        qCDebug(lcBackdrop) << "the backdrop could not be decoded:" << platform::failureSummary(std::current_exception());
    }
    if (!alive || asset != m_wantedAsset || height != m_wantedHeight)
        co_return;
    m_wantedAsset.clear();
    m_wantedHeight = 0;
    if (image.isNull())
        co_return;
    m_image = std::move(image);
    m_shownAsset = asset;
    m_shownHeight = height;
    emit changed();
}

} // namespace live2d_stage

#include "moc_stage_backdrop.cpp"
