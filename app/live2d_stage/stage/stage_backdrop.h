#pragma once

#include "core/async.h"

#include <QImage>
#include <QObject>
#include <QRectF>
#include <QString>

namespace live2d_stage {

// The scene's backdrop picture, decoded off the UI thread at the height it is shown at and
// covering the scene (centred, the overflow cut). Only the part that can show is kept. The
// picture shown stays until its replacement is decoded, so a change never shows a blank frame.
class StageBackdrop final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Asks for the asset covering an area of logical pixels at a pixel height (kept within
    // 1..1200); nothing when it is the one shown or on its way.
    void request(const QString &asset, QSizeF area, int pixelHeight);
    // The part of the decoded picture that can show, and where it is drawn over an area so that
    // the picture covers it; a part left from another size is drawn covering the area itself.
    const QImage &image() const { return m_image; }
    QRectF placement(QSizeF area) const;
    const QString &asset() const { return m_shown.asset; }

    // Where a picture of the given size lies when it covers area: centred, the overflow cut.
    static QRectF coverRect(QSizeF picture, QSizeF area);

signals:
    void changed();

private:
    struct Wanted
    {
        QString asset;
        QSizeF area;
        int height = 0;
        bool operator==(const Wanted &) const = default;
    };

    QCoro::Task<void> decode(Wanted wanted);

    QImage m_image;
    QSize m_whole;
    QPoint m_origin;
    Wanted m_shown;
    Wanted m_wanted;
    core::AliveGuard m_alive;
};

} // namespace live2d_stage
