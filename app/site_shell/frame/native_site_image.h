#pragma once

#include "core/async.h"

#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

namespace site_shell {

class SiteImageLoader;

// How a picture fills its box.
enum class SiteImageFit { Cover, Contain, Fill };

struct NativeSiteImageOptions
{
    // Shown when there is no picture; a box with a picture icon when none is given.
    QWidget *fallback = nullptr;
    SiteImageFit fit = SiteImageFit::Cover;
    std::optional<int> width;
    std::optional<int> height;
    QString label;
};

// A picture of the site: the application's copy of a known wiki picture, else a plain download
// of the path resolved against the site address (http and https only, no user information).
// Decoded at the size it is shown at, 1 to 2048 device pixels a side; the fallback stands in
// while there is no picture and when it cannot be had.
class NativeSiteImage : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaxDecodeEdge = 2048;
    static constexpr int kFallbackHeight = 120;

    NativeSiteImage(const QString &siteUrl, const QString &path, NativeSiteImageOptions options = {},
                    QWidget *parent = nullptr);

    // The asset named for the path, or "".
    const QString &assetPath() const { return m_asset; }
    // The address downloaded from; empty for an asset or when the path was refused.
    const QUrl &address() const { return m_address; }
    bool showsFallback() const;
    bool showsPicture() const { return !m_picture.isNull(); }
    QWidget *fallback() const { return m_fallback; }
    // The size the picture is decoded within for the current layout.
    QSize decodeBound() const;
    // Tests give a loader of their own; the shared one otherwise.
    void setLoader(SiteImageLoader *loader) { m_loader = loader; }

    QSize sizeHint() const override;

signals:
    // The picture arrived or could not be had.
    void pictureSettled();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void load();
    void settle(QImage picture);
    QCoro::Task<void> download(QUrl address, QSize bound, int generation);

    NativeSiteImageOptions m_options;
    QString m_asset;
    QUrl m_address;
    QWidget *m_fallback;
    bool m_refused = false;
    bool m_failed = false;
    QSize m_loadedBound;
    QImage m_picture;
    SiteImageLoader *m_loader = nullptr;
    int m_generation = 0;
    core::AliveGuard m_alive;
};

// A picture view (see NativeSiteImage).
NativeSiteImage *nativeSiteImage(const QString &siteUrl, const QString &path, NativeSiteImageOptions options = {});

} // namespace site_shell
