#pragma once

#include "core/async.h"
#include "site_shell/site_image_loader.h"

#include <QImage>
#include <QString>
#include <QWidget>

namespace site_shell {

// A user's round picture: a data address, a path on the site or a web address, drawn to cover
// a circle in the palette's primary colour; while there is none (or it fails) the circle shows
// the first grapheme of the name, or "月".
class SiteAvatar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaxDecodeEdge = 512;

    explicit SiteAvatar(int size = 40, QWidget *parent = nullptr);

    void setUrl(const QString &url);
    void setName(const QString &name);
    void setSiteUrl(const QString &siteUrl);
    void setDiameter(int size);
    // Sent only with pictures on the site's own origin.
    void setHeaders(const HeaderList &headers);
    // Tests give a loader of their own; the shared one otherwise.
    void setLoader(SiteImageLoader *loader);

    const QString &url() const { return m_url; }
    int diameter() const { return m_size; }
    // The letter drawn while no picture is shown.
    QString fallbackText() const;
    bool showsPicture() const { return !m_picture.isNull(); }
    QSize pictureSize() const { return m_picture.size(); }
    // The edge pictures are decoded within: the diameter in device pixels, 1 to 512.
    int decodeEdge() const;

    QSize sizeHint() const override { return {m_size, m_size}; }

signals:
    // A downloaded picture arrived or failed.
    void pictureSettled();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    QCoro::Task<void> download(QUrl address, QString siteOrigin, int generation);

    QString m_url;
    QString m_name;
    QString m_siteUrl;
    int m_size;
    HeaderList m_headers;
    SiteImageLoader *m_loader = nullptr;

    // A data address is decoded once while it stays the same.
    QString m_decodedAddress;
    QByteArray m_decodedBytes;
    QImage m_picture;
    int m_generation = 0;
    core::AliveGuard m_alive;
};

} // namespace site_shell
