/*
 * Paints an article's outline as one widget with no children and handles its taps. titleRect() and
 * rowRect() are the shared geometry: painting, hit testing and the pointer's shape use them, and
 * heightForWidth() adds up the same constants, so a change to one measure has to reach them all.
 * Folding changes the height and is announced by a signal, while progress and the active heading
 * only cause a repaint. While folded, the rows are neither painted nor open to taps.
 */
#include "articles/article_outline_card.h"

#include "articles/rich_text_blocks.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_palette.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace articles {

namespace {

constexpr double kTitleHeight = 52;
constexpr double kBarHeight = 4;
constexpr double kRowHeight = 36;
constexpr double kInset = 16;

QFont outlineFont(bool title)
{
    QFont font = articleBaseFont(true);
    font.setPixelSize(title ? 16 : 14);
    if (title)
        font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

ArticleOutlineCard::ArticleOutlineCard(QList<NativeArticleHeading> headings, bool expanded,
                                       std::function<void(const QString &id)> onJump, QWidget *parent)
    : QWidget(parent), m_headings(std::move(headings)), m_expanded(expanded), m_onJump(std::move(onJump))
{
    // Without tracking, Qt sends move events only while a button is held, and mouseMoveEvent()
    // could not change the pointer on hover.
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QString ArticleOutlineCard::title() const
{
    return core::siteTranslate(this, QStringLiteral("文章目录"));
}

void ArticleOutlineCard::setExpanded(bool expanded)
{
    // An unchanged value sends no signal, so a listener that passes the state back does not start
    // a loop.
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    updateGeometry();
    update();
    emit expandedChanged(expanded);
}

void ArticleOutlineCard::setProgress(double progress)
{
    // Kept as given, so progress() may return a value outside 0 to 1; paintEvent() limits it when
    // drawing.
    m_progress = progress;
    update();
}

void ArticleOutlineCard::setActiveHeading(const QString &id)
{
    // Matched against the headings' ids when painting: an id that none has selects no row, and
    // headings sharing the id are all selected.
    m_active = id;
    update();
}

QRectF ArticleOutlineCard::titleRect() const
{
    return {0, 0, double(width()), kTitleHeight};
}

QRectF ArticleOutlineCard::rowRect(int index) const
{
    // Pure arithmetic: index is not checked, and a folded card gives the same rectangles, so
    // callers test m_expanded themselves. Row 0 starts at y 64 and row 2 at 136.
    return {8, kTitleHeight + kBarHeight + 8 + index * kRowHeight, width() - 16.0, kRowHeight};
}

int ArticleOutlineCard::heightForWidth(int) const
{
    if (!m_expanded)
        return int(kTitleHeight);
    // Three headings give 52 + 4 + 8 + 108 + 12 = 184. The 8 is the gap above the first row, as in
    // rowRect(), and the 12 is the space below the last.
    return int(kTitleHeight + kBarHeight + 8 + m_headings.size() * kRowHeight + 12);
}

QSize ArticleOutlineCard::sizeHint() const
{
    return {320, heightForWidth(320)};
}

void ArticleOutlineCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const core::SitePalette palette = core::SitePalette::of(this);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
    painter.fillPath(card, palette.surface());
    painter.setPen(QPen(palette.line(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(card);

    const QFont titleFont = outlineFont(true);
    painter.setFont(titleFont);
    painter.setPen(palette.ink());
    const QRectF title = titleRect().adjusted(kInset + 4, 0, -kInset - 24, 0);
    painter.drawText(title, Qt::AlignVCenter | Qt::AlignLeft, title.width() > 0 ? this->title() : QString());
    // The fold chevron at the end of the title.
    const QPointF tip(width() - kInset - 8, kTitleHeight / 2 + (m_expanded ? -2 : 2));
    QPainterPath chevron;
    chevron.moveTo(tip + QPointF(-5, m_expanded ? 3 : -3));
    chevron.lineTo(tip + QPointF(0, m_expanded ? -2 : 2));
    chevron.lineTo(tip + QPointF(5, m_expanded ? 3 : -3));
    painter.setPen(QPen(palette.muted(), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(chevron);
    if (!m_expanded)
        return;

    const QRectF track(kInset, kTitleHeight, width() - 2 * kInset, kBarHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.soft());
    painter.drawRoundedRect(track, 2, 2);
    painter.setBrush(palette.primary());
    // The filled part grows from the left: in a card 320 wide the track is 288, so a progress of
    // 0.25 fills 72.
    painter.drawRoundedRect(QRectF(track.topLeft(), QSizeF(track.width() * std::clamp(m_progress, 0.0, 1.0), kBarHeight)), 2, 2);

    const QFont rowFont = outlineFont(false);
    const QFontMetricsF metrics(rowFont);
    painter.setFont(rowFont);
    for (int i = 0; i < int(m_headings.size()); ++i) {
        const NativeArticleHeading &heading = m_headings[i];
        const QRectF row = rowRect(i);
        const bool selected = heading.id == m_active;
        if (selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(palette.selected());
            painter.drawRoundedRect(row, 10, 10);
        }
        // The indent also narrows the text area, so deeper headings are elided sooner.
        const double indent = heading.level >= 3 ? 32 : 16;
        painter.setPen(selected ? palette.primary() : palette.ink());
        const QRectF text = row.adjusted(indent, 0, -12, 0);
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, metrics.elidedText(heading.text, Qt::ElideRight, text.width()));
    }
}

void ArticleOutlineCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // Tested before the rows because the title works in both states; it is what opens a folded
    // card.
    if (titleRect().contains(event->position()))
        return setExpanded(!m_expanded);
    if (!m_expanded)
        return;
    // QRectF counts its edges as inside, so a tap at y 100 lies in both row 0 and row 1, and the
    // first match takes it. The callback comes last, with no member used after it.
    for (int i = 0; i < int(m_headings.size()); ++i)
        if (rowRect(i).contains(event->position()) && m_onJump)
            return m_onJump(m_headings[i].id);
}

void ArticleOutlineCard::mouseMoveEvent(QMouseEvent *event)
{
    bool over = titleRect().contains(event->position());
    // Folded, the loop does not run and only the title shows the hand.
    for (int i = 0; m_expanded && i < int(m_headings.size()); ++i)
        over = over || rowRect(i).contains(event->position());
    setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ArticleOutlineCard::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The title is translated and the colours are looked up on each paint, so a repaint is enough
    // to follow either change.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        update();
}

} // namespace articles

#include "moc_article_outline_card.cpp"
