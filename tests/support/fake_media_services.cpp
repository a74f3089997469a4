/*
 * Stands in for the platform's audio, web view and video services without any device or engine. A
 * call changes a few fields at once and emits the matching signals; the load report of an audio
 * source comes later, through the event loop. Tests drive what a real backend would do on its own,
 * through methods such as finish() or deliver(), and read back what the code under test asked for.
 * The audio factories also keep pointers to what they made, so a test can reach an object its
 * owner holds.
 */
#include "fake_media_services.h"

#include "platform_error.h"

#include <QTimer>
#include <QWidget>

namespace platform_fakes {

void FakeAudioPlayer::setState(platform::AudioPlayerState state)
{
    // Asking for the current state again emits nothing, so a second play() is recorded in calls
    // but raises no second stateChanged.
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void FakeAudioPlayer::setSource(const QUrl &source)
{
    calls.append(QStringLiteral("source ") + source.toString());
    m_source = source;
    // Both values are cleared before the state signal goes out, so a listener does not read the
    // old source's figures. No position or duration signal is sent for the reset.
    m_position = 0;
    m_duration = 0;
    setState(platform::AudioPlayerState::Stopped);
    const int serial = ++m_sourceSerial;
    if (autoLoad) {
        // Two setSource() calls in one turn take serials 1 and 2; the first timer then finds 2 and
        // stays silent, so loaded() comes once. With the player as context, the timer is dropped
        // if the player is destroyed first.
        QTimer::singleShot(0, this, [this, serial] {
            if (serial == m_sourceSerial)
                emit loaded();
        });
    }
}

void FakeAudioPlayer::markLoaded(qint64 durationMs)
{
    // The duration goes out before loaded(), so a listener can rely on it there. After setSource()
    // it is 0, so the default argument emits loaded() alone.
    if (durationMs != m_duration) {
        m_duration = durationMs;
        emit durationChanged(durationMs);
    }
    emit loaded();
}

void FakeAudioPlayer::play()
{
    calls.append(QStringLiteral("play"));
    setState(platform::AudioPlayerState::Playing);
}

void FakeAudioPlayer::pause()
{
    calls.append(QStringLiteral("pause"));
    setState(platform::AudioPlayerState::Paused);
}

void FakeAudioPlayer::stop()
{
    calls.append(QStringLiteral("stop"));
    // The position returns to 0 without a positionChanged, unlike seek(0).
    m_position = 0;
    setState(platform::AudioPlayerState::Stopped);
}

void FakeAudioPlayer::seek(qint64 positionMs)
{
    calls.append(QStringLiteral("seek %1").arg(positionMs));
    m_position = positionMs;
    emit positionChanged(positionMs);
}

// Moves the position as seek() does but leaves calls alone, since the code under test did not ask
// for it.
void FakeAudioPlayer::reportPosition(qint64 positionMs)
{
    m_position = positionMs;
    emit positionChanged(positionMs);
}

void FakeAudioPlayer::finish()
{
    // The state changes first, so a listener of completed() already sees Completed. The position
    // stays where it was.
    setState(platform::AudioPlayerState::Completed);
    emit completed();
}

void FakeAudioPlayer::fail(const QString &message)
{
    setState(platform::AudioPlayerState::Stopped);
    emit failed(message);
}

std::unique_ptr<platform::AudioPlayer> FakeAudioPlayers::create()
{
    auto player = std::make_unique<FakeAudioPlayer>(autoLoad);
    // The caller owns the player; the list holds a QPointer, which turns null once the player is
    // destroyed.
    made.append(player.get());
    return player;
}

QCoro::Task<bool> FakeAudioRecorder::hasPermission()
{
    if (permissionAnswer) {
        // The local copy lives in the coroutine while it waits, so resetting permissionAnswer
        // meanwhile does not disturb it. The permitted flag is ignored on this path.
        const platform::Completion<bool> answer = *permissionAnswer;
        const bool given = co_await answer;
        co_return given;
    }
    co_return permitted;
}

QCoro::Task<void> FakeAudioRecorder::start(platform::RecordingFormat wanted)
{
    // Checked before anything is stored, so a failed start leaves format and the recording flag
    // unchanged. The exception reaches the caller when it awaits the task.
    if (!startFailure.isEmpty())
        throw platform::PlatformError(startFailure);
    format = wanted;
    m_recording = true;
    co_return;
}

QCoro::Task<void> FakeAudioRecorder::stop()
{
    m_recording = false;
    co_return;
}

void FakeAudioRecorder::deliver(const QByteArray &samples)
{
    // Samples delivered before start() or after stop() are dropped.
    if (m_recording)
        emit pcmReceived(samples);
}

std::unique_ptr<platform::AudioRecorder> FakeAudioRecorders::create()
{
    auto recorder = std::make_unique<FakeAudioRecorder>();
    recorder->permitted = permitted;
    recorder->permissionAnswer = permissionAnswer;
    recorder->startFailure = startFailure;
    made.append(recorder.get());
    return recorder;
}

FakeWebView::FakeWebView() : m_widget(new QWidget)
{
}

FakeWebView::~FakeWebView()
{
    // A parent widget may already have deleted it; the QPointer is then null and the delete does
    // nothing.
    delete m_widget;
}

void FakeWebView::load(const QUrl &url)
{
    // A refused load leaves no trace: no entry in loads, no new url and no signal.
    if (m_allow && !m_allow({url, true, false}))
        return;
    loads.append(url);
    m_url = url;
    emit urlChanged(url);
    emit loadFinished(true);
}

// Unlike load(), this does not ask the navigation handler and emits no urlChanged.
void FakeWebView::setHtml(const QString &html, const QUrl &baseUrl)
{
    pages.append(html);
    m_url = baseUrl;
    emit loadFinished(true);
}

void FakeWebView::setNavigationHandler(std::function<bool(const platform::WebNavigation &)> allow)
{
    m_allow = std::move(allow);
}

void FakeWebView::setPermissionHandler(std::function<bool(platform::WebPermission, const QUrl &)> grant)
{
    m_grant = std::move(grant);
}

QCoro::Task<QList<QNetworkCookie>> FakeWebView::cookies(QUrl url)
{
    QList<QNetworkCookie> matching;
    for (const QNetworkCookie &cookie : std::as_const(m_cookies)) {
        // An empty url selects the whole jar.
        if (url.isEmpty() || platform::cookieAppliesTo(cookie, url))
            matching.append(cookie);
    }
    co_return matching;
}

void FakeWebView::setCookie(const QNetworkCookie &cookie, const QUrl &origin)
{
    QNetworkCookie stored = cookie;
    // The domain is part of a cookie's identity, with name and path, so it is filled in before
    // comparing. A cookie set again replaces the old one instead of piling up.
    if (stored.domain().isEmpty())
        stored.setDomain(origin.host());
    m_cookies.removeIf([&stored](const QNetworkCookie &known) { return known.hasSameIdentifier(stored); });
    m_cookies.append(stored);
}

void FakeWebView::deleteCookie(const QNetworkCookie &cookie, const QUrl &origin)
{
    QNetworkCookie target = cookie;
    // Must default the domain just as setCookie() does, or a cookie stored without one would not
    // be found again.
    if (target.domain().isEmpty())
        target.setDomain(origin.host());
    m_cookies.removeIf([&target](const QNetworkCookie &known) { return known.hasSameIdentifier(target); });
}

std::unique_ptr<platform::WebView> FakeWebViews::create(platform::WebViewSettings wanted)
{
    settings.append(wanted);
    return std::make_unique<FakeWebView>();
}

void FakeMediaPlayer::open(const QUrl &url, const QHash<QByteArray, QByteArray> &headers, bool autoplay)
{
    opened.append(url);
    openedHeaders.append(headers);
    m_position = 0;
    // Opening with autoplay while already playing emits nothing; opening without it while playing
    // reports a stop.
    if (autoplay != m_playing) {
        m_playing = autoplay;
        emit playingChanged(m_playing);
    }
}

void FakeMediaPlayer::play()
{
    if (!m_playing) {
        m_playing = true;
        emit playingChanged(true);
    }
}

void FakeMediaPlayer::pause()
{
    if (m_playing) {
        m_playing = false;
        emit playingChanged(false);
    }
}

QWidget *FakeMediaPlayer::createVideoView(QWidget *parent)
{
    return new QWidget(parent);
}

QCoro::Task<void> FakeMediaPlayers::ensureInitialized()
{
    ++initializations;
    co_return;
}

std::unique_ptr<platform::MediaPlayer> FakeMediaPlayers::create()
{
    return std::make_unique<FakeMediaPlayer>();
}

} // namespace platform_fakes

#include "moc_fake_media_services.cpp"
