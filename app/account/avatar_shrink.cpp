/*
 * Turns picked picture bytes into a PNG within a byte limit. A first full decoding gives the
 * picture's size, from which the first target follows; then each pass decodes, scales and writes
 * again at a smaller target until the PNG fits or the size stops changing.
 */
#include "account/avatar_shrink.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include <cmath>

namespace account {

namespace {

int scaledEdge(double edge)
{
    // The lower bound matters for very long pictures: 4000 × 2 has a factor of 0.105, and its
    // height of 0.21 would round to 0.
    return int(std::clamp(std::round(edge), 1.0, double(AvatarShrink::kMaxEdge)));
}

} // namespace

QSize avatarTargetSize(QSize source)
{
    // 840 × 600 gives a factor of 0.5 and so 420 × 300; a picture already within the limit keeps a
    // factor of 1.
    const double factor = std::min(1.0, double(AvatarShrink::kMaxEdge) / std::max(source.width(), source.height()));
    return {scaledEdge(source.width() * factor), scaledEdge(source.height() * factor)};
}

QSize nextAvatarSize(QSize size)
{
    // An edge of 420 goes on to 336, 269 and 215. Rounding ends the row at small values, since 2 ×
    // 0.8 = 1.6 gives 2 again.
    return {scaledEdge(size.width() * 0.8), scaledEdge(size.height() * 0.8)};
}

AvatarShrink shrinkAvatar(const QByteArray &bytes, qint64 maxPngBytes)
{
    AvatarShrink result;
    QSize target;
    {
        QBuffer source;
        source.setData(bytes);
        QImageReader reader(&source);
        const QImage first = reader.read();
        if (first.isNull()) {
            result.error = reader.errorString();
            return result;
        }
        target = avatarTargetSize(first.size());
    }
    // Each pass starts from the original bytes, so scaling losses do not add up from one size to
    // the next.
    for (;;) {
        QBuffer source;
        source.setData(bytes);
        QImageReader reader(&source);
        reader.setScaledSize(target);
        const QImage frame = reader.read();
        QByteArray png;
        QBuffer sink(&png);
        sink.open(QIODevice::WriteOnly);
        QImageWriter writer(&sink, "png");
        if (frame.isNull() || !writer.write(frame) || png.isEmpty()) {
            result.error = QStringLiteral("图片无法解码");
            return result;
        }
        result.tried.append(target);
        if (png.size() <= maxPngBytes) {
            result.png = png;
            return result;
        }
        const QSize next = nextAvatarSize(target);
        // A 1 × 1 picture that still does not fit cannot shrink any further.
        if (next == target) {
            result.error = QStringLiteral("图片无法解码");
            return result;
        }
        target = next;
    }
}

} // namespace account
