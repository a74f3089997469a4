#pragma once

#include <QImage>
#include <QWidget>

struct mpv_handle;
struct mpv_render_context;

class QLabel;
class QSlider;
class QToolButton;

namespace platform {

class MediaPlayer;

// The picture of one mpv player, drawn by mpv's software renderer at the surface's size.
class MpvVideoSurface final : public QWidget
{
    Q_OBJECT
public:
    // Throws PlatformError when mpv cannot make a renderer.
    MpvVideoSurface(mpv_handle *mpv, QWidget *parent);
    // Frees the renderer; this must happen before the player's mpv goes.
    ~MpvVideoSurface() override;

    int framesRendered() const { return m_framesRendered; }
    const QImage &frame() const { return m_frame; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Called (queued) whenever mpv has something new to draw.
    Q_INVOKABLE void renderIfDue();
    void render();

    mpv_render_context *m_render = nullptr;
    QImage m_frame;
    int m_framesRendered = 0;
};

// A video surface on black with play/pause, a position slider and the time below it.
class MpvVideoView final : public QWidget
{
    Q_OBJECT
public:
    MpvVideoView(mpv_handle *mpv, MediaPlayer *player, QWidget *parent);

    MpvVideoSurface *surface() const { return m_surface; }

private:
    void showPosition();

    MediaPlayer *m_player;
    MpvVideoSurface *m_surface;
    QToolButton *m_playPause;
    QSlider *m_slider;
    QLabel *m_time;
    bool m_dragging = false;
};

} // namespace platform
