/*
 * Plays media through one mpv handle and turns mpv's events into the player's signals. Commands
 * and play, pause, seek and volume changes are handed to mpv asynchronously; the state that
 * callers read changes when the matching event is drained on the player's thread, except that
 * open() resets it at once. The player counts as playing only while a file is loaded and mpv is
 * not paused. The view draws from the same handle, so it must go first.
 */
#include "mpv_media_player.h"

#include "mpv_video_view.h"
#include "platform_error.h"

#include <mpv/client.h>

#include <QFile>

#include <algorithm>
#include <clocale>
#include <cmath>

namespace platform {
namespace {

// Sent to mpv as reply_userdata when observing, and compared in drainEvents() to tell which
// property changed.
enum PropertyId : quint64 { kPause = 1, kTimePos, kDuration };

// A line break inside a part would begin another header line, and a zero byte would cut short the
// C string given to mpv.
bool isSafeHeaderPart(const QByteArray &part)
{
    return !part.contains('\r') && !part.contains('\n') && !part.contains('\0');
}

} // namespace

// mpv does not allow its client functions to be called from inside this callback, so it only
// queues the work.
void MpvMediaPlayer::wakeUp(void *context)
{
    // Called on one of mpv's threads: hop to the player's thread, which drains the events.
    auto *player = static_cast<MpvMediaPlayer *>(context);
    QMetaObject::invokeMethod(player, &MpvMediaPlayer::drainEvents, Qt::QueuedConnection);
}

bool MpvMediaPlayer::isPlayableAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("file"))
        return !url.toLocalFile().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

MpvMediaPlayer::MpvMediaPlayer()
{
    // mpv refuses to start unless numbers are formatted the C way.
    std::setlocale(LC_NUMERIC, "C");
    m_mpv = mpv_create();
    if (!m_mpv)
        throw PlatformError(QStringLiteral("mpv could not be created"));
    // These must be set before mpv_initialize(). "idle" keeps mpv running with no file loaded, and
    // "vo=libmpv" sends the picture to the render API that the view uses instead of a window of
    // mpv's own.
    const std::pair<const char *, const char *> options[] = {
        {"config", "no"},
        {"load-scripts", "no"},
        {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"},
        {"osc", "no"},
        {"ytdl", "no"},
        {"terminal", "no"},
        {"idle", "yes"},
        {"vo", "libmpv"},
        {"hwdec", "no"},
        {"audio-fallback-to-null", "yes"},
    };
    for (const auto &[name, value] : options)
        mpv_set_option_string(m_mpv, name, value);
    if (const int error = mpv_initialize(m_mpv); error < 0) {
        // The destructor does not run when the constructor throws, so the handle is released here.
        mpv_terminate_destroy(m_mpv);
        m_mpv = nullptr;
        throw PlatformError(QStringLiteral("mpv could not start: %1").arg(QLatin1String(mpv_error_string(error))));
    }
    mpv_observe_property(m_mpv, kPause, "pause", MPV_FORMAT_FLAG);
    mpv_observe_property(m_mpv, kTimePos, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(m_mpv, kDuration, "duration", MPV_FORMAT_DOUBLE);
    mpv_set_wakeup_callback(m_mpv, wakeUp, this);
}

MpvMediaPlayer::~MpvMediaPlayer()
{
    // The view's renderer must be freed while mpv still exists.
    delete m_view;
    if (m_mpv) {
        // No wake-up may reach this object once it is being destroyed, so the callback goes before
        // the handle.
        mpv_set_wakeup_callback(m_mpv, nullptr, nullptr);
        mpv_terminate_destroy(m_mpv);
    }
}

void MpvMediaPlayer::open(const QUrl &url, const QHash<QByteArray, QByteArray> &headers, bool autoplay)
{
    if (!isPlayableAddress(url)) {
        // Queued so that the caller hears of the error after open() has returned. Nothing has been
        // sent to mpv yet, so what was playing goes on.
        QMetaObject::invokeMethod(this, [this, url] {
            emit errorOccurred(QStringLiteral("cannot play %1").arg(url.scheme().isEmpty() ? QStringLiteral("this address") : url.scheme() + QStringLiteral(" addresses")));
        }, Qt::QueuedConnection);
        return;
    }
    QList<QByteArray> lines;
    // A header with a part that cannot be sent is left out silently, and the others still go. A
    // colon in the name would move the point where name and value are split.
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        if (isSafeHeaderPart(it.key()) && isSafeHeaderPart(it.value()) && !it.key().contains(':'))
            lines.append(it.key() + ": " + it.value());
    }
    // The items point into the byte arrays of lines, which must stay unchanged until
    // mpv_set_property() returns.
    std::vector<mpv_node> items(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        items[i].format = MPV_FORMAT_STRING;
        items[i].u.string = lines[i].data();
    }
    mpv_node_list list{int(items.size()), items.data(), nullptr};
    mpv_node node;
    node.format = MPV_FORMAT_NODE_ARRAY;
    node.u.list = &list;
    // Given as an array because a comma in a value would split a plain string list. It is set even
    // when empty, so that the headers of the previous file do not go out with this one.
    mpv_set_property(m_mpv, "http-header-fields", MPV_FORMAT_NODE, &node);

    int pause = autoplay ? 0 : 1;
    // Set before loadfile, so the new file begins in the wanted state and does not play for a
    // moment first.
    mpv_set_property(m_mpv, "pause", MPV_FORMAT_FLAG, &pause);
    const QByteArray target = url.isLocalFile() ? QFile::encodeName(url.toLocalFile()) : url.toEncoded(QUrl::FullyEncoded);
    const char *command[] = {"loadfile", target.constData(), "replace", nullptr};
    m_loaded = false;
    m_position = 0;
    m_duration = 0;
    // Reports that the old file stopped playing; playing becomes true again only after
    // MPV_EVENT_FILE_LOADED.
    updatePlaying();
    mpv_command_async(m_mpv, 0, command);
}

void MpvMediaPlayer::play()
{
    int pause = 0;
    mpv_set_property_async(m_mpv, 0, "pause", MPV_FORMAT_FLAG, &pause);
}

void MpvMediaPlayer::pause()
{
    int pause = 1;
    mpv_set_property_async(m_mpv, 0, "pause", MPV_FORMAT_FLAG, &pause);
}

void MpvMediaPlayer::seek(qint64 positionMs)
{
    // Negative positions become 0, and 1500 ms becomes "1.500" seconds.
    const QByteArray seconds = QByteArray::number(double(std::max<qint64>(0, positionMs)) / 1000.0, 'f', 3);
    const char *command[] = {"seek", seconds.constData(), "absolute", nullptr};
    mpv_command_async(m_mpv, 0, command);
}

void MpvMediaPlayer::setVolume(double volume)
{
    // NaN would pass through clamp unchanged, so it is made silence. 0.5 becomes 50 percent.
    double percent = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0) * 100.0;
    mpv_set_property_async(m_mpv, 0, "volume", MPV_FORMAT_DOUBLE, &percent);
}

// Called after each change to m_loaded or m_paused; it emits only when the combined result differs
// from the last one.
void MpvMediaPlayer::updatePlaying()
{
    const bool playing = m_loaded && !m_paused;
    if (playing == m_playing)
        return;
    m_playing = playing;
    emit playingChanged(playing);
}

void MpvMediaPlayer::drainEvents()
{
    // One wake-up can stand for several events, so the queue is read until it is empty. The zero
    // timeout keeps the thread from blocking, and an event's data is valid only until the next
    // mpv_wait_event().
    while (m_mpv) {
        const mpv_event *event = mpv_wait_event(m_mpv, 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        switch (event->event_id) {
        case MPV_EVENT_PROPERTY_CHANGE: {
            const auto *property = static_cast<const mpv_event_property *>(event->data);
            // A property with no value yet arrives without data and with another format, so the
            // format is checked before the data is read; the last known value then stays.
            if (event->reply_userdata == kPause && property->format == MPV_FORMAT_FLAG) {
                m_paused = *static_cast<const int *>(property->data) != 0;
                updatePlaying();
            } else if (event->reply_userdata == kTimePos && property->format == MPV_FORMAT_DOUBLE) {
                m_position = qint64(std::llround(*static_cast<const double *>(property->data) * 1000.0));
                emit positionChanged(m_position);
            } else if (event->reply_userdata == kDuration && property->format == MPV_FORMAT_DOUBLE) {
                m_duration = qint64(std::llround(*static_cast<const double *>(property->data) * 1000.0));
                emit durationChanged(m_duration);
            }
            break;
        }
        case MPV_EVENT_FILE_LOADED:
            m_loaded = true;
            updatePlaying();
            break;
        case MPV_EVENT_END_FILE: {
            const auto *end = static_cast<const mpv_event_end_file *>(event->data);
            // Replacing or stopping a file also ends here, with a reason that emits neither
            // completed() nor errorOccurred().
            m_loaded = false;
            updatePlaying();
            if (end->reason == MPV_END_FILE_REASON_EOF)
                emit completed();
            else if (end->reason == MPV_END_FILE_REASON_ERROR)
                emit errorOccurred(QString::fromUtf8(mpv_error_string(end->error)));
            break;
        }
        default:
            break;
        }
    }
}

QWidget *MpvMediaPlayer::createVideoView(QWidget *parent)
{
    // mpv allows one renderer for each handle, so the old view must free its own before the new
    // one asks. m_view is a QPointer and is already null if a parent widget deleted the view.
    delete m_view;
    m_view = new MpvVideoView(m_mpv, this, parent);
    return m_view;
}

QCoro::Task<void> MpvMediaPlayers::ensureInitialized()
{
    co_return;
}

std::unique_ptr<MediaPlayer> MpvMediaPlayers::create()
{
    return std::make_unique<MpvMediaPlayer>();
}

} // namespace platform

// The C linkage keeps the exported name unmangled, so it can be looked up by that name. The caller
// owns the returned object.
extern "C" Q_DECL_EXPORT platform::MediaPlayers *orvessa_create_media_players()
{
    return new platform::MpvMediaPlayers;
}

#include "moc_mpv_media_player.cpp"
