#pragma once

#include "core/async.h"

#include <QImage>
#include <QObject>
#include <QString>

namespace live2d_stage {

// The scene's backdrop picture, decoded off the UI thread at the height it is shown at. The
// picture shown stays until its replacement is decoded, so a change never shows a blank frame.
class StageBackdrop final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Asks for the asset at a pixel height (kept within 1..1200); nothing when it is the one
    // shown or on its way.
    void request(const QString &asset, int pixelHeight);
    const QImage &image() const { return m_image; }
    const QString &asset() const { return m_shownAsset; }

signals:
    void changed();

private:
    QCoro::Task<void> decode(QString asset, int height);

    QImage m_image;
    QString m_shownAsset;
    int m_shownHeight = 0;
    QString m_wantedAsset;
    int m_wantedHeight = 0;
    core::AliveGuard m_alive;
};

} // namespace live2d_stage
