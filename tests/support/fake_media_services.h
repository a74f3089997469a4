#pragma once

#include "completion.h"
#include "services/audio_player.h"
#include "services/audio_recorder.h"
#include "services/media_player.h"
#include "services/web_view.h"

#include <QPointer>
#include <QWidget>
#include <QStringList>

namespace platform_fakes {

// An audio player that plays nothing: it keeps what it was asked and moves only when the test
// calls finish() or fail(). A source reports loaded() on the next turn of the event loop, or,
// without autoLoad, when the test calls markLoaded().
class FakeAudioPlayer final : public platform::AudioPlayer
{
    Q_OBJECT
public:
    explicit FakeAudioPlayer(bool autoLoad = true) : autoLoad(autoLoad) {}

    void setSource(const QUrl &source) override;
    QUrl source() const override { return m_source; }
    void play() override;
    void pause() override;
    void stop() override;
    void seek(qint64 positionMs) override;
    void setVolume(double volume) override { m_volume = volume; }
    double volume() const override { return m_volume; }
    void setLooping(bool looping) override { m_looping = looping; }
    platform::AudioPlayerState state() const override { return m_state; }
    qint64 position() const override { return m_position; }
    qint64 duration() const override { return m_duration; }

    void finish();
    void fail(const QString &message);
    // The current source finished loading, with the duration it reports.
    void markLoaded(qint64 durationMs = 0);
    // The periodic position report of a playing player.
    void reportPosition(qint64 positionMs);

    QStringList calls;
    bool autoLoad;

private:
    void setState(platform::AudioPlayerState state);

    QUrl m_source;
    // Tells a deferred load report from the one of a later source.
    int m_sourceSerial = 0;
    double m_volume = 1;
    bool m_looping = false;
    platform::AudioPlayerState m_state = platform::AudioPlayerState::Stopped;
    qint64 m_position = 0;
    qint64 m_duration = 0;
};

class FakeAudioPlayers final : public platform::AudioPlayers
{
public:
    std::unique_ptr<platform::AudioPlayer> create() override;
    QList<QPointer<FakeAudioPlayer>> made;
    // Handed to every player made from now on.
    bool autoLoad = true;
};

// A recorder whose samples are whatever the test delivers.
class FakeAudioRecorder final : public platform::AudioRecorder
{
    Q_OBJECT
public:
    QCoro::Task<bool> hasPermission() override;
    QCoro::Task<void> start(platform::RecordingFormat format) override;
    QCoro::Task<void> stop() override;
    bool isRecording() const override { return m_recording; }

    void deliver(const QByteArray &samples);

    bool permitted = true;
    // When set, the permission question waits for this answer instead.
    std::optional<platform::Completion<bool>> permissionAnswer;
    QString startFailure;
    std::optional<platform::RecordingFormat> format;

private:
    bool m_recording = false;
};

class FakeAudioRecorders final : public platform::AudioRecorders
{
public:
    std::unique_ptr<platform::AudioRecorder> create() override;
    QList<QPointer<FakeAudioRecorder>> made;
    // Handed to every recorder made from now on.
    bool permitted = true;
    std::optional<platform::Completion<bool>> permissionAnswer;
    QString startFailure;
};

// A web view that shows a blank widget, remembers loads and keeps cookies in memory.
class FakeWebView final : public platform::WebView
{
    Q_OBJECT
public:
    FakeWebView();
    ~FakeWebView() override;

    QWidget *widget() override { return m_widget; }
    void load(const QUrl &url) override;
    void setHtml(const QString &html, const QUrl &baseUrl) override;
    QUrl url() const override { return m_url; }
    QString title() const override { return {}; }
    void setNavigationHandler(std::function<bool(const platform::WebNavigation &)> allow) override;
    void setPermissionHandler(std::function<bool(platform::WebPermission, const QUrl &)> grant) override;
    QCoro::Task<QList<QNetworkCookie>> cookies(QUrl url) override;
    void setCookie(const QNetworkCookie &cookie, const QUrl &origin) override;
    void deleteCookie(const QNetworkCookie &cookie, const QUrl &origin) override;
    void deleteAllCookies() override { m_cookies.clear(); }

    QList<QUrl> loads;
    QStringList pages;
    // What the owner's handlers answer, as the engine would ask them.
    bool askNavigation(const platform::WebNavigation &navigation) const { return !m_allow || m_allow(navigation); }
    bool askPermission(platform::WebPermission permission, const QUrl &origin) const
    {
        return m_grant && m_grant(permission, origin);
    }

private:
    std::function<bool(platform::WebPermission, const QUrl &)> m_grant;
    QPointer<QWidget> m_widget;
    QUrl m_url;
    QList<QNetworkCookie> m_cookies;
    std::function<bool(const platform::WebNavigation &)> m_allow;
};

class FakeWebViews final : public platform::WebViews
{
public:
    std::unique_ptr<platform::WebView> create(platform::WebViewSettings settings) override;
    bool isLoaded() const override { return true; }
    QList<platform::WebViewSettings> settings;
};

class FakeMediaPlayer final : public platform::MediaPlayer
{
    Q_OBJECT
public:
    void open(const QUrl &url, const QHash<QByteArray, QByteArray> &headers, bool autoplay) override;
    void play() override;
    void pause() override;
    void seek(qint64 positionMs) override { m_position = positionMs; }
    void setVolume(double) override {}
    bool isPlaying() const override { return m_playing; }
    qint64 position() const override { return m_position; }
    qint64 duration() const override { return 0; }
    QWidget *createVideoView(QWidget *parent) override;

    QList<QUrl> opened;
    QList<QHash<QByteArray, QByteArray>> openedHeaders;

private:
    bool m_playing = false;
    qint64 m_position = 0;
};

class FakeMediaPlayers final : public platform::MediaPlayers
{
public:
    QCoro::Task<void> ensureInitialized() override;
    std::unique_ptr<platform::MediaPlayer> create() override;
    bool isLoaded() const override { return true; }
    int initializations = 0;
};

} // namespace platform_fakes
