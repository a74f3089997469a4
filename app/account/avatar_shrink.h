#pragma once

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>

namespace account {

// A picked avatar made small enough to send: the first frame of the picture scaled to fit 420
// pixels (never enlarged), written as PNG, and shrunk by a fifth a side until the PNG fits.
struct AvatarShrink
{
    static constexpr qint64 kMaxFileBytes = 20971520;
    static constexpr qint64 kMaxPngBytes = 262144;
    static constexpr int kMaxEdge = 420;

    QByteArray png;
    // Every size a PNG was made at, in order.
    QList<QSize> tried;
    // The failure's message; "" on success.
    QString error;
};

// The first target size of a picture of the given size.
QSize avatarTargetSize(QSize source);
// The next, smaller target size.
QSize nextAvatarSize(QSize size);

AvatarShrink shrinkAvatar(const QByteArray &bytes, qint64 maxPngBytes = AvatarShrink::kMaxPngBytes);

} // namespace account
