/*
 * Keeps a trimmed copy of the artwork, decodes it and paints the result centred over the
 * background colour. A new artwork is compared with the copy first, and only a difference replaces
 * the copy and starts another decode. Reading the map happens on the calling thread; only the
 * picture is made on a worker, and the coroutine then stores it and announces it. Until that
 * moment the previous picture stays visible over the new background.
 */
#include "site_shell/frame/pixel_art_preview.h"

#include "core/failures.h"
#include "site_shell/frame/pixel_art_data.h"
#include "site_shell/site_shell_logging.h"

#include <QCoro/QCoroFuture>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <array>

namespace site_shell {

namespace {

// Must list each key that PixelArtData::fromMap reads: one left out would neither reach the decode
// nor count as a change.
constexpr std::array<const char *, 8> kReadKeys = {"width", "height", "size", "background_color", "backgroundColor",
                                                   "palette", "pixels", "pixels_base64"};
constexpr size_t kMaxListEntries = size_t(PixelArtData::kMaxEdge) * PixelArtData::kMaxEdge;

// The same limits serve copying and comparing. If they differed, a long list would look changed on
// each call and be decoded again.
size_t listLimit(std::string_view key)
{
    return key == "palette" ? size_t(PixelArtData::kMaxPalette) : kMaxListEntries;
}

} // namespace

PixelArtPreview::PixelArtPreview(const core::Json &artwork, QWidget *parent) : QWidget(parent)
{
    m_copy = boundedCopy(artwork);
    core::runDetached(decode(), core::logDroppedFailure(lcSiteShell(), "decode failed"));
}

PixelArtPreview::~PixelArtPreview()
{
    // A decode still running finds its generation gone and drops its picture.
    ++m_generation;
    m_image = QImage();
}

core::Json PixelArtPreview::boundedCopy(const core::Json &artwork)
{
    core::Json copy = core::Json::object();
    if (!artwork.is_object())
        return copy;
    // Absent keys stay absent in the copy, which lets differs tell a missing key from one that
    // holds null.
    for (const char *key : kReadKeys) {
        const auto found = artwork.find(key);
        if (found == artwork.end())
            continue;
        if (!found->is_array()) {
            copy[key] = *found;
            continue;
        }
        core::Json list = core::Json::array();
        const size_t limit = std::min(found->size(), listLimit(key));
        for (size_t i = 0; i < limit; ++i)
            list.push_back((*found)[i]);
        copy[key] = std::move(list);
    }
    return copy;
}

bool PixelArtPreview::differs(const core::Json &copy, const core::Json &artwork)
{
    for (const char *key : kReadKeys) {
        const core::Json &kept = core::jsonMember(copy, key);
        const core::Json &given = core::jsonMember(artwork, key);
        const bool keptPresent = copy.is_object() && copy.contains(key);
        const bool givenPresent = artwork.is_object() && artwork.contains(key);
        if (kept.is_array() && given.is_array()) {
            // Only the part that would be copied is compared: with 300 palette entries given, 256
            // are kept, and a change in entry 280 starts no decode.
            const size_t limit = std::min(given.size(), listLimit(key));
            if (kept.size() != limit)
                return true;
            for (size_t i = 0; i < limit; ++i) {
                if (kept[i] != given[i])
                    return true;
            }
            continue;
        }
        if (keptPresent != givenPresent || kept != given)
            return true;
    }
    return false;
}

void PixelArtPreview::setArtwork(const core::Json &artwork)
{
    if (!differs(m_copy, artwork))
        return;
    m_copy = boundedCopy(artwork);
    core::runDetached(decode(), core::logDroppedFailure(lcSiteShell(), "decode failed"));
}

QCoro::Task<void> PixelArtPreview::decode()
{
    // Taken before the suspension, so that a later call raises the counter and makes this run's
    // result stale.
    const int generation = ++m_generation;
    const core::AliveToken alive = m_alive.token();
    const PixelArtData data = PixelArtData::fromMap(m_copy);
    m_background = data.background;
    update();
    // The worker gets its own copy of the data and touches no member of the widget, which may
    // change or be destroyed meanwhile.
    QFuture<QImage> work = QtConcurrent::run(&PixelArtPreview::render, data);
    QImage decoded = co_await work;
    // The widget may be gone by now, so the token has to be tested before m_generation is read.
    // The second test drops a slow decode that a newer one has overtaken.
    if (!alive || generation != m_generation)
        co_return;
    m_image = std::move(decoded);
    update();
    emit imageChanged();
}

QImage PixelArtPreview::render(const PixelArtData &data)
{
    const QByteArray rgba = data.rgba();
    // This QImage only borrows the bytes of the local buffer; the deep copy is what remains valid
    // after the function returns.
    return QImage(reinterpret_cast<const uchar *>(rgba.constData()), data.width, data.height, data.width * 4,
                  QImage::Format_RGBA8888)
        .copy();
}

void PixelArtPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    // For a 96 × 54 picture in a box of 192 × 200 the fitted size is 192 × 108, placed 46 below
    // the top.
    const QSize fitted = m_image.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(target, m_image);
}

} // namespace site_shell

#include "moc_pixel_art_preview.cpp"
