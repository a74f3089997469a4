#pragma once

#include "core/json.h"
#include "site_shell/pan_zoom_view.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace asset_library {

// A gallery picture in a box of fixed height: its candidate addresses tried in turn (the session
// cookie only on the site's origin), decoded off the UI thread no wider than the box allows in
// device pixels, and a broken-image icon once none loads. Zoomable (1 to 5 times) or fixed.
class NativeGalleryImage : public site_shell::PanZoomView
{
    Q_OBJECT

public:
    struct Config
    {
        core::Json asset;
        QString siteUrl;
        std::optional<QString> cookie;
        int height = 200;
        bool preview = false;
        Qt::AspectRatioMode fit = Qt::KeepAspectRatio;
        bool zoomable = false;
    };

    enum class State { Loading, Shown, Failed };

    explicit NativeGalleryImage(Config config, QWidget *parent = nullptr);

    State state() const { return m_state; }
    // The address being tried or shown ("" once every one failed).
    QString currentUrl() const { return m_urls.value(m_candidate); }
    const QStringList &candidates() const { return m_urls; }

    // Widest decode in device pixels: 1,200 for previews, 2,560 otherwise.
    static int decodeWidth(double width, double devicePixelRatio, bool preview);

signals:
    void clicked();
    void stateChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QCoro::Task<void> loadFrom(int candidate);

    Config m_config;
    QStringList m_urls;
    int m_candidate = 0;
    bool m_started = false;
    State m_state = State::Loading;
    QPointF m_pressedAt;
};

// The uploader's round picture, or the first letter of the uploader's name when there is none or
// it fails; hidden from accessibility (the name beside it says the same).
class NativeGalleryAvatar : public QWidget
{
    Q_OBJECT

public:
    NativeGalleryAvatar(core::Json asset, QString siteUrl, std::optional<QString> cookie, int size,
                        QWidget *parent = nullptr);

    QString initial() const { return m_initial; }
    bool hasPicture() const { return !m_picture.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<void> load(QString url, std::optional<QString> cookie, QString siteUrl);

    QString m_initial;
    QImage m_picture;
};

} // namespace asset_library
