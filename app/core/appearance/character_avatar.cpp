#include "core/appearance/character_avatar.h"

#include "core/bundle_assets.h"

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace core {

namespace {

constexpr double kPortraitWidth = 3.5;
constexpr double kPortraitHeight = 4.375;
// Where the portrait sits in the square, from -1 to 1 on each axis: a little right of centre
// and well above the middle, which brings the face into the square.
constexpr double kAlignX = 0.22;
constexpr double kAlignY = -0.56;

// Portraits being decoded on a worker, started when the first avatar of them is made, so that
// its first paint finds the picture ready instead of decoding it. The paint that uses one takes it out:
// only avatars drawn off the pixel grid keep the full picture.
QHash<QString, QFuture<QImage>> &portraitsInDecoding()
{
    static QHash<QString, QFuture<QImage>> decoding;
    return decoding;
}

QImage takeDecodedPortrait(const QString &file)
{
    const auto found = portraitsInDecoding().constFind(file);
    if (found == portraitsInDecoding().constEnd())
        return QImage(file);
    const QFuture<QImage> decoding = *found;
    portraitsInDecoding().erase(found);
    return decoding.result();
}

QString portraitFile(const QString &portrait)
{
    return portrait.isEmpty() ? bundleAssetPath(QString::fromLatin1(CharacterAvatar::kPortraitAsset)) : portrait;
}

// The decoded portrait, kept for avatars drawn off the pixel grid (turned, or at a fraction of a
// pixel).
const QImage &portraitImage(const QString &file)
{
    static QHash<QString, QImage> images;
    auto found = images.find(file);
    if (found == images.end())
        found = images.insert(file, takeDecodedPortrait(file));
    return *found;
}

// Draws the portrait cut to the rounded square at topLeft.
void paintPortrait(QPainter &painter, const QImage &image, QPointF topLeft, double size, double radius)
{
    const QRectF square(topLeft, QSizeF(size, size));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(square, radius, radius);
    painter.setClipPath(clip, Qt::IntersectClip);
    const QSizeF drawn(kPortraitWidth * size, kPortraitHeight * size);
    const QPointF offset((size - drawn.width()) / 2 * (1 + kAlignX), (size - drawn.height()) / 2 * (1 + kAlignY));
    const QRectF target(topLeft + offset, drawn);
    if (!image.isNull()) {
        // Cover the target: scale to the larger ratio and centre what overflows.
        const double scale = std::max(drawn.width() / image.width(), drawn.height() / image.height());
        const QSizeF cover(image.width() * scale, image.height() * scale);
        const QRectF coverRect(target.center() - QPointF(cover.width() / 2, cover.height() / 2), cover);
        painter.drawImage(coverRect, image);
    }
    painter.restore();
}

// Avatars drawn on the pixel grid come from one finished square per portrait, size, corner and
// pixel ratio: the decoded portrait, many times larger than any avatar, is not kept for them.
const QImage &finishedAvatar(const QString &file, double size, double radius, qreal ratio)
{
    static QHash<QString, QImage> avatars;
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(file).arg(size).arg(radius).arg(ratio);
    auto found = avatars.find(key);
    if (found == avatars.end()) {
        const int side = int(std::ceil(size * ratio));
        QImage square(side, side, QImage::Format_ARGB32_Premultiplied);
        square.fill(Qt::transparent);
        QPainter painter(&square);
        painter.scale(ratio, ratio);
        paintPortrait(painter, takeDecodedPortrait(file), QPointF(0, 0), size, radius);
        painter.end();
        square.setDevicePixelRatio(ratio);
        found = avatars.insert(key, square);
    }
    return *found;
}

} // namespace

CharacterAvatar::CharacterAvatar(double size, double radius, QWidget *parent, QString portrait)
    : QWidget(parent), m_size(size), m_radius(radius), m_portrait(std::move(portrait))
{
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    // Once per portrait: later avatars mostly reuse a finished square.
    static QSet<QString> started;
    const QString file = portraitFile(m_portrait);
    if (!started.contains(file)) {
        started.insert(file);
        portraitsInDecoding().insert(file, QtConcurrent::run([file] { return QImage(file); }));
    }
}

QSize CharacterAvatar::sizeHint() const
{
    const int side = int(std::ceil(m_size));
    return {side, side};
}

void CharacterAvatar::paint(QPainter &painter, QPointF topLeft, double size, double radius, const QString &portrait)
{
    const QString file = portraitFile(portrait);
    // On the pixel grid: a scale alone, the square's corner on a whole device pixel.
    const QTransform device = painter.deviceTransform();
    const QPointF corner = device.map(topLeft);
    const auto whole = [](double value) { return std::abs(value - std::round(value)) < 1e-6; };
    const bool onGrid = device.type() <= QTransform::TxScale && device.m11() > 0 && device.m11() == device.m22()
        && whole(corner.x()) && whole(corner.y());
    if (onGrid) {
        painter.drawImage(topLeft, finishedAvatar(file, size, radius, device.m11()));
        return;
    }
    paintPortrait(painter, portraitImage(file), topLeft, size, radius);
}

void CharacterAvatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QPointF(0, 0), m_size, m_radius, m_portrait);
}

} // namespace core

#include "moc_character_avatar.cpp"
