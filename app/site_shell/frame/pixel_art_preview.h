#pragma once

#include "core/async.h"
#include "core/json.h"

#include <QColor>
#include <QImage>
#include <QWidget>

namespace site_shell {

struct PixelArtData;

// A pixel artwork as a crisp thumbnail filling its box: the background colour everywhere, the
// picture scaled to fit without smoothing. The picture is made off the UI thread, once at first
// and again only when the artwork's content changes; the latest decode wins.
class PixelArtPreview : public QWidget
{
    Q_OBJECT

public:
    explicit PixelArtPreview(const core::Json &artwork = core::Json::object(), QWidget *parent = nullptr);
    ~PixelArtPreview() override;

    // A new artwork map; decodes again only when one of the read keys changed.
    void setArtwork(const core::Json &artwork);

    const QImage &image() const { return m_image; }
    QColor background() const { return m_background; }
    // Raised by every decode that started.
    int generation() const { return m_generation; }

    // The bounded copy of the keys the artwork is read from.
    static core::Json boundedCopy(const core::Json &artwork);
    // Whether artwork differs from a copy taken by boundedCopy in any read key.
    static bool differs(const core::Json &copy, const core::Json &artwork);

signals:
    // A decoded picture became the shown one.
    void imageChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<void> decode();
    // The artwork's picture; runs on a worker thread.
    static QImage render(const PixelArtData &data);

    core::Json m_copy = core::Json::object();
    QImage m_image;
    QColor m_background = Qt::transparent;
    int m_generation = 0;
    core::AliveGuard m_alive;
};

} // namespace site_shell
