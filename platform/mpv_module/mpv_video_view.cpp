/*
 * Draws mpv's picture into a widget and puts the playback controls below it. When mpv announces a
 * change, the surface queues renderIfDue() on its own thread, renders into m_frame and asks for a
 * repaint, which only copies that image. The controls keep no playback state of their own: they
 * call the player and change when its signals come back. The exception is m_dragging, which holds
 * the slider still under the user's hand.
 */
#include "mpv_video_view.h"

#include "platform_error.h"
#include "services/media_player.h"

#include <mpv/render.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace platform {
namespace {

void frameReady(void *context)
{
    // Called on one of mpv's threads.
    auto *surface = static_cast<QWidget *>(context);
    // The slot is found by its name at run time, so renderIfDue must stay invokable and keep this
    // name; the compiler does not check it.
    QMetaObject::invokeMethod(surface, "renderIfDue", Qt::QueuedConnection);
}

// Hours appear only when needed: 65000 ms gives "1:05" and 3725000 ms gives "1:02:05". Negative
// times give "0:00".
QString timeText(qint64 ms)
{
    const qint64 seconds = std::max<qint64>(0, ms) / 1000;
    if (seconds >= 3600)
        return QStringLiteral("%1:%2:%3").arg(seconds / 3600).arg(seconds / 60 % 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

MpvVideoSurface::MpvVideoSurface(mpv_handle *mpv, QWidget *parent) : QWidget(parent)
{
    // Qt no longer clears the widget before painting, so paintEvent() must cover the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setObjectName(QStringLiteral("videoSurface"));
    setMinimumSize(64, 36);
    char apiType[] = MPV_RENDER_API_TYPE_SW;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, apiType},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_create(&m_render, mpv, params) < 0)
        throw PlatformError(QStringLiteral("mpv could not make a video renderer"));
    mpv_render_context_set_update_callback(m_render, frameReady, this);
}

MpvVideoSurface::~MpvVideoSurface()
{
    // The callback goes first, so that mpv cannot announce a frame to a surface whose renderer is
    // being freed.
    mpv_render_context_set_update_callback(m_render, nullptr, nullptr);
    mpv_render_context_free(m_render);
}

void MpvVideoSurface::renderIfDue()
{
    // mpv expects this update call after its callback; the flag says whether there is a new frame,
    // and without one the picture stays as it is.
    if (mpv_render_context_update(m_render) & MPV_RENDER_UPDATE_FRAME)
        render();
}

void MpvVideoSurface::render()
{
    // Rendered in device pixels to stay sharp on scaled screens: 640x360 at a ratio of 1.5 gives a
    // 960x540 image.
    const QSize size = (QSizeF(this->size()) * devicePixelRatioF()).toSize();
    if (size.isEmpty())
        return;
    if (m_frame.size() != size) {
        m_frame = QImage(size, QImage::Format_RGB32);
        m_frame.setDevicePixelRatio(devicePixelRatioF());
        // A new image has undefined contents, which would show if the rendering below failed.
        m_frame.fill(Qt::black);
    }
    // Format_RGB32 keeps blue, green, red and an unused byte in that order in memory.
    int surfaceSize[2] = {size.width(), size.height()};
    char format[] = "bgr0";
    // Bytes from one row to the next, 3840 for a width of 960.
    size_t stride = size_t(m_frame.bytesPerLine());
    // bits() detaches the image, so a copy taken earlier through frame() keeps its own picture.
    // The invalid entry ends the list.
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, surfaceSize},
        {MPV_RENDER_PARAM_SW_FORMAT, format},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride},
        {MPV_RENDER_PARAM_SW_POINTER, m_frame.bits()},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_render(m_render, params) >= 0)
        ++m_framesRendered;
    update();
}

void MpvVideoSurface::resizeEvent(QResizeEvent *)
{
    // mpv learns the size only through render(), so a paused picture would otherwise stay at its
    // old size, merely stretched.
    render();
}

void MpvVideoSurface::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_frame.isNull())
        painter.fillRect(rect(), Qt::black);
    else
        painter.drawImage(rect(), m_frame);
}

MpvVideoView::MpvVideoView(mpv_handle *mpv, MediaPlayer *player, QWidget *parent)
    : QWidget(parent),
      m_player(player),
      m_surface(new MpvVideoSurface(mpv, this)),
      m_playPause(new QToolButton(this)),
      m_slider(new QSlider(Qt::Horizontal, this)),
      m_time(new QLabel(this))
{
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::WindowText, Qt::white);
    setPalette(black);

    auto *controls = new QHBoxLayout;
    controls->setContentsMargins(8, 4, 8, 4);
    controls->addWidget(m_playPause);
    controls->addWidget(m_slider, 1);
    controls->addWidget(m_time);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_surface, 1);
    layout->addLayout(controls);

    m_playPause->setAutoRaise(true);
    // Empty until the player knows a duration; the slider counts in milliseconds.
    m_slider->setRange(0, 0);
    const auto showPlaying = [this](bool playing) {
        m_playPause->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
        m_playPause->setToolTip(playing ? tr("Pause") : tr("Play"));
    };
    // The signal tells only of later changes, so the present state is shown once by hand.
    showPlaying(player->isPlaying());
    connect(player, &MediaPlayer::playingChanged, this, showPlaying);
    // The icon is not touched here: it follows playingChanged, once mpv has really changed state.
    connect(m_playPause, &QToolButton::clicked, this, [this] {
        if (m_player->isPlaying())
            m_player->pause();
        else
            m_player->play();
    });
    connect(player, &MediaPlayer::positionChanged, this, &MpvVideoView::showPosition);
    connect(player, &MediaPlayer::durationChanged, this, &MpvVideoView::showPosition);
    connect(m_slider, &QSlider::sliderPressed, this, [this] { m_dragging = true; });
    // The seek is made once, on release, and not for each step of the drag.
    connect(m_slider, &QSlider::sliderReleased, this, [this] {
        m_dragging = false;
        m_player->seek(m_slider->value());
    });
    showPosition();
}

void MpvVideoView::showPosition()
{
    const qint64 duration = m_player->duration();
    // A position slightly past the end is held at the duration: 10040 of 10000 ms shows as 10000.
    // With an unknown duration of 0 the position is shown as it is.
    const qint64 position = std::min(m_player->position(), duration > 0 ? duration : m_player->position());
    // QSlider holds int values, so times above 2147483647 ms, about 24 days, stay at that limit.
    m_slider->setRange(0, int(std::min<qint64>(duration, std::numeric_limits<int>::max())));
    // Moving the handle during a drag would pull it away from the user and change the value that
    // the release seeks to.
    if (!m_dragging)
        m_slider->setValue(int(std::min<qint64>(position, std::numeric_limits<int>::max())));
    m_time->setText(QStringLiteral("%1 / %2").arg(timeText(position), timeText(duration)));
}

} // namespace platform

#include "moc_mpv_video_view.cpp"
