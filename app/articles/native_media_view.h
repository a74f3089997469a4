#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class QPushButton;

namespace platform {
class MediaPlayer;
}

namespace articles {

// A video or audio file of an article, played inside the client: poster and a play button until
// the reader starts it (nothing loads before), then the player's video view with its controls;
// a failure shows at the bottom with "重试". Playback pauses when the application leaves the
// foreground or the view's page is covered, and never resumes by itself.
class NativeMediaView : public QWidget
{
    Q_OBJECT

public:
    NativeMediaView(QString src, std::optional<QString> poster, std::optional<QMap<QString, QString>> headers,
                    QWidget *parent = nullptr);
    ~NativeMediaView() override;

    const QString &src() const { return m_src; }
    // A new address or other headers end playback and bring back the poster and play button; a
    // new poster alone only changes the poster.
    void setMedia(QString src, std::optional<QString> poster, std::optional<QMap<QString, QString>> headers);

    // Starts playback (the play button); a retry releases the player first.
    void open();
    void retry();
    // Whether the screen holding the view is the topmost one; leaving it pauses after a frame.
    void setRouteCurrent(bool current);

    bool started() const { return m_started; }
    QString errorText() const { return m_error; }
    // The shown error: through the site's text translation.
    QString shownError() const;
    platform::MediaPlayer *player() const { return m_player.get(); }
    const QImage &posterImage() const { return m_posterImage; }
    quint64 generation() const { return m_generation; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width * 9 / 16; }
    QSize sizeHint() const override { return {640, 360}; }

signals:
    void stateChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QCoro::Task<void> start(quint64 generation);
    QCoro::Task<void> loadPoster(quint64 serial);
    void disposePlayer();
    void pause();
    void refresh();
    void place();
    QMap<QString, QString> headerMap() const { return m_headers.value_or(QMap<QString, QString>{}); }

    QString m_src;
    std::optional<QString> m_poster;
    std::optional<QMap<QString, QString>> m_headers;

    std::unique_ptr<platform::MediaPlayer> m_player;
    QPointer<QWidget> m_video;
    QMetaObject::Connection m_errors;
    QString m_error;
    bool m_started = false;
    quint64 m_generation = 0;
    bool m_routeCurrent = true;
    QImage m_posterImage;
    quint64 m_posterSerial = 0;

    QPushButton *m_play = nullptr;
    QPushButton *m_retry = nullptr;
    QNetworkAccessManager *m_network = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace articles
