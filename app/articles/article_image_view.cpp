/*
 * Shows one article picture, decoded or fetched once when the view is made, then painted scaled or
 * cropped to the view. load() runs as a coroutine started by the constructor and moves m_state
 * from Loading to Shown or Failed, which heightForWidth(), paintEvent() and the tap handler go by.
 * A tap puts a viewer over the window with a picture that is ready at once, and for a fetched
 * address loadFull() later swaps in a larger one. View and viewer can end in either order:
 * m_viewer is cleared when the viewer is destroyed, and loadFull() follows the viewer through a
 * QPointer.
 */
#include "articles/article_image_view.h"

#include "core/appearance/locale_controller.h"
#include "core/appearance/site_palette.h"
#include "site_shell/site_image_loader.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QWheelEvent>

#include <cmath>

namespace articles {

namespace {

constexpr int kMaxHeight = 650;
constexpr int kMaxDecodeWidth = 1600;
constexpr int kFullSize = 8192;

} // namespace

ArticleImageView::ArticleImageView(Source source, QString alt, bool gallery, QWidget *parent)
    : QWidget(parent), m_source(std::move(source)), m_alt(std::move(alt)), m_gallery(gallery)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("查看") + m_alt);
    const int width = decodeWidth(this);
    // Given bytes reach no co_await, so for them the whole load, loaded() included, ends inside
    // this constructor.
    load(QSize(width, kFullSize));
}

int ArticleImageView::decodeWidth(const QWidget *context)
{
    const QWidget *window = context->window();
    // Rounds up so that a fractional ratio loses no pixel: 1,001 wide at 1.25 gives 1,252. A
    // window 1,200 wide at 2.0 would need 2,400 and is held to 1,600.
    const double physical = std::ceil(window->width() * window->devicePixelRatioF());
    return std::clamp(int(physical), 1, kMaxDecodeWidth);
}

QCoro::Task<void> ArticleImageView::load(QSize bound)
{
    // Taken before the first suspension. m_alive goes away with the view, so an expired pointer
    // after the co_await means that this is gone and no member may be touched.
    std::weak_ptr<bool> alive = m_alive;
    QImage image;
    if (m_source.bytes) {
        image = site_shell::SiteImageLoader::decode(*m_source.bytes, bound);
    } else {
        site_shell::HeaderList headers;
        const QMap<QString, QString> given = m_source.headers.value_or(QMap<QString, QString>{});
        for (auto header = given.cbegin(); header != given.cend(); ++header)
            headers.append({header.key().toUtf8(), header.value().toUtf8()});
        const QImage fetched = co_await site_shell::SiteImageLoader::shared().load(m_source.address, m_source.siteOrigin, headers, bound);
        if (alive.expired())
            co_return;
        image = fetched;
    }
    m_image = image;
    m_state = image.isNull() ? State::Failed : State::Shown;
    if (m_state == State::Shown)
        setAccessibleName(QStringLiteral("查看") + m_alt);
    // The height now follows the picture or the failure text instead of the placeholder, so the
    // layout has to ask for it again.
    updateGeometry();
    update();
    emit loaded();
}

QString ArticleImageView::unavailableText() const
{
    return m_alt + QStringLiteral("（") + core::siteTranslate(this, QStringLiteral("图片暂不可用")) + QStringLiteral("）");
}

int ArticleImageView::heightForWidth(int width) const
{
    if (m_gallery)
        return width * 3 / 4;
    // Of the 8 extra pixels paintEvent() leaves 4 above the text.
    if (m_state == State::Failed)
        return fontMetrics().boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, unavailableText()).height() + 8;
    // Until the size is known a 16:9 box holds the place: 360 high at a width of 640.
    if (m_state == State::Loading || m_image.isNull())
        return std::min(kMaxHeight, width * 9 / 16);
    // Image pixels count as physical ones: 1600 by 1200 at a ratio of 2 is 800 by 600. At a width
    // of 640 that shrinks to 480 high, the 1e9 leaving width as the only limit. A narrower picture
    // is not enlarged.
    const QSizeF logical = QSizeF(m_image.size()) / devicePixelRatioF();
    const QSizeF shown = logical.width() > width ? logical.scaled(width, 1e9, Qt::KeepAspectRatio) : logical;
    return std::min(kMaxHeight, int(std::ceil(shown.height())));
}

QSize ArticleImageView::sizeHint() const
{
    return {640, heightForWidth(640)};
}

void ArticleImageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const core::SitePalette palette = core::SitePalette::of(this);
    if (m_state == State::Failed) {
        painter.setPen(palette.muted());
        painter.drawText(rect().adjusted(0, 4, 0, 0), Qt::TextWordWrap, unavailableText());
        return;
    }
    QPainterPath clip;
    if (m_state == State::Loading || m_image.isNull()) {
        clip.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(clip, palette.soft());
        return;
    }
    QRectF box;
    QRectF from(QPointF(0, 0), QSizeF(m_image.size()));
    if (m_gallery) {
        // Cover: the middle of the picture cut to the box's shape.
        box = QRectF(rect());
        // The largest area of the box's shape that fits in the picture: a 400 by 300 box on a 1600
        // by 900 picture cuts 1200 by 900, starting 200 pixels from the left.
        const QSizeF cut = box.size().scaled(from.size(), Qt::KeepAspectRatio);
        from = QRectF(QPointF((from.width() - cut.width()) / 2, (from.height() - cut.height()) / 2), cut);
    } else {
        const QSizeF logical = QSizeF(m_image.size()) / devicePixelRatioF();
        // The height matters too because heightForWidth() stops at 650: a picture of 800 by 1300
        // in a view of 800 by 650 is drawn 400 by 650, at the left edge.
        const QSizeF fitted = logical.width() > width() || logical.height() > height()
                                  ? logical.scaled(QSizeF(size()), Qt::KeepAspectRatio)
                                  : logical;
        box = QRectF(QPointF(0, 0), fitted);
    }
    clip.addRoundedRect(box, 12, 12);
    painter.setClipPath(clip);
    painter.drawImage(box, m_image, from);
}

void ArticleImageView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_state == State::Shown && rect().contains(event->position().toPoint()))
        openViewer();
}

void ArticleImageView::openViewer()
{
    if (m_viewer)
        return;
    // A fetched picture opens with the copy already on screen, so the viewer is never empty while
    // loadFull() runs. Given bytes are decoded again at the larger bound instead.
    QImage full = m_image;
    if (m_source.bytes)
        full = site_shell::SiteImageLoader::decode(*m_source.bytes, QSize(kFullSize, kFullSize));
    auto *viewer = new ArticleImageViewer(full, m_alt, window());
    m_viewer = viewer;
    // The viewer deletes itself on close, and clearing the pointer then is what lets a tap open
    // another. With this as context the connection ends if the view goes first.
    connect(viewer, &QObject::destroyed, this, [this] { m_viewer = nullptr; });
    viewer->show();
    viewer->raise();
    viewer->setFocus();
    if (m_source.bytes)
        return;
    // The full-size picture replaces the window-wide one when it arrives.
    loadFull(QPointer<ArticleImageViewer>(viewer));
}

// Reads the view's members only before the suspension. Afterwards it uses just viewer, which lives
// in the coroutine's own frame, so the view may be gone by then. If the viewer was closed or the
// load gave no image, nothing changes.
QCoro::Task<void> ArticleImageView::loadFull(QPointer<ArticleImageViewer> viewer)
{
    site_shell::HeaderList headers;
    const QMap<QString, QString> given = m_source.headers.value_or(QMap<QString, QString>{});
    for (auto header = given.cbegin(); header != given.cend(); ++header)
        headers.append({header.key().toUtf8(), header.value().toUtf8()});
    const QImage image = co_await site_shell::SiteImageLoader::shared().load(m_source.address, m_source.siteOrigin, headers,
                                                                               QSize(kFullSize, kFullSize));
    if (viewer && !image.isNull())
        viewer->setImage(image);
}

ArticleImageViewer::ArticleImageViewer(QImage image, QString alt, QWidget *parent)
    : PanZoomView({.minScale = 0.5, .maxScale = 8.0}, QColor(0, 0, 0, 230), parent)
{
    setImage(std::move(image));
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(alt);
    // The viewer is still hidden, so Qt holds the resize event back until show(). By then m_close,
    // which resizeEvent() uses unchecked, is set.
    setGeometry(parent->rect());
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("article-image-close"));
    close->setText(QStringLiteral("✕"));
    close->setAutoRaise(true);
    close->setToolTip(core::siteTranslate(this, QStringLiteral("关闭图片")));
    connect(close, &QToolButton::clicked, this, &QWidget::close);
    m_close = close;
}

void ArticleImageViewer::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        return (void)close();
    QWidget::keyPressEvent(event);
}

void ArticleImageViewer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_close->adjustSize();
    m_close->move(width() - m_close->width() - 16, 16);
}

} // namespace articles

#include "moc_article_image_view.cpp"
