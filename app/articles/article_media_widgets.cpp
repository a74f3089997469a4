/*
 * Lays out and paints three kinds of article content: a media view above its caption, a card for
 * an attachment and a grid of tiles. The block and the gallery place their children by hand:
 * heightForWidth() tells the surrounding layout the height they need, and resizeEvent() sets the
 * children's geometry from the same sums. The two must stay in step, or children are cut off or
 * leave a gap. The card has no child widgets; it paints everything itself and hands a tap to its
 * callback.
 */
#include "articles/article_media_widgets.h"

#include "articles/native_media_view.h"
#include "core/appearance/site_palette.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace articles {

namespace {

constexpr int kCaptionGap = 6;
constexpr int kTileGap = 12;

} // namespace

ArticleMediaBlock::ArticleMediaBlock(NativeMediaView *media, const QString &caption, QWidget *parent)
    : QWidget(parent), m_media(media), m_caption(new QLabel(caption, this))
{
    // The block becomes the Qt parent and so deletes the media view with itself; media must not be
    // null.
    media->setParent(this);
    // Wrapping lets a long caption grow downwards, which is why its height is asked for anew at
    // each width.
    m_caption->setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QString ArticleMediaBlock::caption() const
{
    return m_caption->text();
}

int ArticleMediaBlock::heightForWidth(int width) const
{
    return m_media->heightForWidth(width) + kCaptionGap + m_caption->heightForWidth(width);
}

void ArticleMediaBlock::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // With media 360 high and a caption of 20, the caption starts at 366 and the block needs 386,
    // the sum heightForWidth() gives.
    const int media = m_media->heightForWidth(width());
    m_media->setGeometry(0, 0, width(), media);
    m_caption->setGeometry(0, media + kCaptionGap, width(), m_caption->heightForWidth(width()));
}

ArticleAttachmentCard::ArticleAttachmentCard(QString title, QString subtitle, std::function<void()> onOpen, QWidget *parent)
    : QWidget(parent), m_title(std::move(title)), m_subtitle(std::move(subtitle)), m_onOpen(std::move(onOpen))
{
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(m_title);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ArticleAttachmentCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const core::SitePalette palette = core::SitePalette::of(this);
    QPainterPath card;
    // The half-pixel inset centres the one-pixel outline on whole pixels, so its straight edges
    // stay sharp and inside the widget.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    painter.fillPath(card, palette.surface());
    painter.setPen(QPen(palette.line(), 1));
    painter.drawPath(card);

    // The attachment mark: a paper clip's loop.
    painter.setPen(QPen(palette.primary(), 1.8, Qt::SolidLine, Qt::RoundCap));
    QPainterPath clip;
    // Drawn in fixed coordinates that suit the card's constant height of 72. The negative sweeps
    // run clockwise: over the top from x 24 to 36, then under the bottom from 36 back to 20.
    clip.moveTo(30, 46);
    clip.lineTo(30, 26);
    clip.arcTo(QRectF(24, 20, 12, 12), 180, -180);
    clip.lineTo(36, 48);
    clip.arcTo(QRectF(20, 42, 16, 12), 0, -180);
    clip.lineTo(20, 28);
    painter.drawPath(clip);
    // Open outside: an arrow leaving its box.
    const QPointF corner(width() - 24, 24);
    painter.setPen(QPen(palette.muted(), 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(corner + QPointF(-8, 8), corner);
    painter.drawLine(corner, corner + QPointF(-6, 0));
    painter.drawLine(corner, corner + QPointF(0, 6));
    painter.drawRect(QRectF(corner + QPointF(-14, -2), QSizeF(14, 14)).adjusted(0, 2, -2, 0));

    // At a height of 72 this is 48 high from y 12: the title sits on the bottom of the upper half,
    // ending at 36, and the subtitle starts at 38.
    const QRectF text(56, 12, width() - 56 - 48, height() - 24);
    QFont strong = font();
    strong.setWeight(QFont::DemiBold);
    painter.setFont(strong);
    painter.setPen(palette.ink());
    painter.drawText(text.adjusted(0, 0, 0, -text.height() / 2), Qt::AlignLeft | Qt::AlignBottom,
                     QFontMetrics(strong).elidedText(m_title, Qt::ElideRight, int(text.width())));
    painter.setFont(font());
    painter.setPen(palette.muted());
    painter.drawText(text.adjusted(0, text.height() / 2 + 2, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                     fontMetrics().elidedText(m_subtitle, Qt::ElideRight, int(text.width())));
}

void ArticleAttachmentCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onOpen)
        m_onOpen();
}

ArticleGallery::ArticleGallery(QWidget *parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ArticleGallery::addTile(QWidget *tile)
{
    tile->setParent(this);
    m_tiles.push_back(tile);
    // Only asks the layout to measure again; the tile gets its place in resizeEvent().
    updateGeometry();
}

int ArticleGallery::columns() const
{
    // Goes by the window and not by the gallery's own width, so a narrow gallery in a wide window
    // still has two columns.
    return window()->width() > 560 ? 2 : 1;
}

// Serves both measuring and placing, so the two cannot drift apart; move decides whether the tiles
// are really moved.
int ArticleGallery::place(int width, bool move) const
{
    const int columns = this->columns();
    // At a width of 652 each of two tiles is 320 wide and the second starts at 332.
    const int tileWidth = columns == 2 ? (width - kTileGap) / 2 : width;
    int y = 0;
    int rowHeight = 0;
    for (std::size_t i = 0; i < m_tiles.size(); ++i) {
        const int column = int(i) % columns;
        // A new row starts below the tallest tile of the last one. Tiles 240, 200 and 100 high in
        // two columns put the third at y 252 and give a height of 352.
        if (column == 0 && i > 0) {
            y += rowHeight + kTileGap;
            rowHeight = 0;
        }
        QWidget *tile = m_tiles[i];
        const int height = tile->hasHeightForWidth() ? tile->heightForWidth(tileWidth) : tile->sizeHint().height();
        if (move)
            tile->setGeometry(column * (tileWidth + kTileGap), y, tileWidth, height);
        rowHeight = std::max(rowHeight, height);
    }
    return m_tiles.empty() ? 0 : y + rowHeight;
}

int ArticleGallery::heightForWidth(int width) const
{
    return place(width, false);
}

void ArticleGallery::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place(width(), true);
}

} // namespace articles

#include "moc_article_media_widgets.cpp"
