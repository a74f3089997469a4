#pragma once

#include "site_shell/pan_zoom_view.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QMap>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>

namespace articles {

class ArticleImageViewer;

// An article's picture: decoded no wider than the window in physical pixels (at most 1,600),
// at most 650 high (a 4:3 crop in a gallery), with rounded corners; a tap opens it full size in
// a pan-and-zoom viewer. One that cannot load shows its alternative text and "（图片暂不可用）".
class ArticleImageView : public QWidget
{
    Q_OBJECT

public:
    struct Source
    {
        QUrl address;
        // The decoded bytes of a data address, else the address is fetched.
        std::optional<QByteArray> bytes;
        std::optional<QMap<QString, QString>> headers;
        QString siteOrigin;
    };

    ArticleImageView(Source source, QString alt, bool gallery, QWidget *parent = nullptr);

    enum class State { Loading, Shown, Failed };
    State state() const { return m_state; }
    const QImage &image() const { return m_image; }
    const QString &alt() const { return m_alt; }
    // The text shown when the picture is not available.
    QString unavailableText() const;
    // The viewer on top of the window, or null while closed.
    QWidget *viewer() const { return m_viewer; }
    void openViewer();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // The width pictures decode at: the window's in physical pixels, between 1 and 1,600.
    static int decodeWidth(const QWidget *context);

signals:
    void loaded();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QCoro::Task<void> load(QSize bound);
    QCoro::Task<void> loadFull(QPointer<ArticleImageViewer> viewer);

    Source m_source;
    QString m_alt;
    bool m_gallery;
    State m_state = State::Loading;
    QImage m_image;
    QWidget *m_viewer = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The picture of an image view full size under a pan-and-zoom viewer (0.5 to 8 times), with a
// close button in its top right corner; fills its parent.
class ArticleImageViewer : public site_shell::PanZoomView
{
    Q_OBJECT

public:
    ArticleImageViewer(QImage image, QString alt, QWidget *parent);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_close = nullptr;
};

} // namespace articles
