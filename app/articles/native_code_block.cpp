/*
 * Draws a code string without wrapping, inside a shared frame, with its own sideways scrolling.
 * setCode() leads to highlight(), which fetches coloured runs or puts plain ones in their place,
 * and then to relayout(), which measures m_naturalWidth and m_textHeight. Size hints, wheel
 * scrolling and painting read those measures. When colours arrive late, a callback fetches them
 * and lays the text out again.
 */
#include "articles/native_code_block.h"

#include "articles/article_clipboard.h"
#include "articles/rich_text_blocks.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_palette.h"

#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QTextLine>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

namespace articles {

namespace {

constexpr double kLineHeight = 1.7;

QFont codeFont()
{
    return articleMonospaceFont(14.08);
}

} // namespace

NativeCodeBlock::NativeCodeBlock(const QString &code, const QString &language, const QString &title, QWidget *parent)
    : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Without tracking, move events come only while a button is held, and the cursor would not
    // change on hovering over the copy button.
    setMouseTracking(true);
    setCode(code, language, title);
}

void NativeCodeBlock::setCode(const QString &code, const QString &language, const QString &title)
{
    m_title = title;
    // m_runs is still null in the constructor's call, so even empty code is highlighted once.
    // Later, unchanged code keeps its runs and copied flag, and a repaint is enough for a new
    // title.
    if (m_runs && code == m_code && language == m_language) {
        update();
        return;
    }
    m_code = code;
    m_language = language;
    m_copied = false;
    highlight();
}

void NativeCodeBlock::highlight()
{
    // Numbers the request so that a late answer for older code is dropped: if request 1 is pending
    // when setCode() starts request 2, its callback finds 2 and returns. The callback carries no
    // runs, so it asks codeRuns() again.
    const quint64 request = ++m_request;
    QPointer<NativeCodeBlock> self(this);
    m_runs = codeRuns(m_code, m_language, this, [self, request] {
        if (!self || request != self->m_request)
            return;
        self->m_runs = codeRuns(self->m_code, self->m_language, self, {});
        if (!self->m_runs)
            return;
        self->relayout();
        emit self->runsChanged();
    });
    // No runs yet: plain ones give relayout() something to format until the callback comes.
    if (!m_runs)
        m_runs = std::make_shared<const CodeRuns>(CodeRuns{plainRuns(m_code), false});
    relayout();
}

void NativeCodeBlock::relayout()
{
    const QString text = codeLayoutText(m_code);
    QTextLayout::FormatRange whole;
    whole.start = 0;
    whole.length = int(text.size());
    whole.format.setForeground(kCodeInk);
    m_layout.setText(text);
    m_layout.setFont(codeFont());
    // The range with the base ink covers the whole text and is listed first, so the colours of the
    // later ranges win where they overlap.
    m_layout.setFormats(QList<QTextLayout::FormatRange>{whole} + codeFormats(m_runs->runs));
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    m_layout.setTextOption(option);
    const double lineBox = codeFont().pixelSize() * kLineHeight;
    m_layout.beginLayout();
    double y = 0;
    m_naturalWidth = 0;
    for (QTextLine line = m_layout.createLine(); line.isValid(); line = m_layout.createLine()) {
        // The width is far beyond real code, so naturalTextWidth() reports the full length of the
        // line.
        line.setLineWidth(1e7);
        const double box = std::max(lineBox, line.height());
        line.setPosition(QPointF(0, y + (box - line.height()) / 2));
        y += box;
        m_naturalWidth = std::max(m_naturalWidth, line.naturalTextWidth());
    }
    m_layout.endLayout();
    m_textHeight = y;
    updateGeometry();
    update();
}

QString NativeCodeBlock::buttonText() const
{
    return core::siteTranslate(this, m_copied ? QStringLiteral("已复制") : QStringLiteral("复制代码"));
}

CodeFrame NativeCodeBlock::frame() const
{
    CodeFrame frame;
    frame.box = QRectF(rect());
    frame.caption = caption();
    frame.button = buttonText();
    frame.copied = m_copied;
    frame.notice = m_notice;
    frame.border = core::SitePalette::of(this).line();
    return frame;
}

void NativeCodeBlock::copy()
{
    m_copied = writeArticleClipboard(m_code);
    m_notice = m_copied ? QString() : core::siteTranslate(this, QStringLiteral("复制失败，请重试"));
    if (!m_copied) {
        // The serial ties the timer to its own failure. After failures at 0 and 3 seconds the
        // first timer does nothing and the notice goes at 7 seconds.
        const quint64 serial = ++m_noticeSerial;
        QTimer::singleShot(4000, this, [this, serial] {
            if (serial != m_noticeSerial)
                return;
            m_notice.clear();
            update();
        });
    }
    update();
}

int NativeCodeBlock::heightForWidth(int width) const
{
    // Room for the sideways thumb is added only if the content exceeds the given width, with half
    // a pixel of tolerance for fractions.
    const bool sideways = contentWidth() > width + 0.5;
    return int(std::ceil(kCodeCaptionHeight + kCodePaddingTop + m_textHeight + kCodePaddingBottom
                         + (sideways ? kSidewaysIndicator : 0) + 2));
}

QSize NativeCodeBlock::sizeHint() const
{
    const int width = std::max(200, int(contentWidth()));
    return {width, heightForWidth(width)};
}

void NativeCodeBlock::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const CodeFrame shown = frame();
    paintCodeFrame(painter, shown);
    const QRectF area = codeArea(shown.box);
    // Clamped again because width or code may have changed since the last scroll: with content 900
    // wide, an offset of 300 at width 600 drops to 100 at width 800.
    m_scrollX = std::clamp(m_scrollX, 0.0, std::max(0.0, contentWidth() - width()));
    painter.save();
    painter.setClipRect(area);
    m_layout.draw(&painter, QPointF(area.left() + kCodePaddingX - m_scrollX, area.top() + kCodePaddingTop));
    painter.restore();
    QColor thumb = kCodeCaptionInk;
    thumb.setAlphaF(0.35);
    paintSidewaysThumb(painter, area, contentWidth(), m_scrollX, thumb);
}

void NativeCodeBlock::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && copyButton().contains(event->position()))
        return copy();
    QWidget::mousePressEvent(event);
}

void NativeCodeBlock::mouseMoveEvent(QMouseEvent *event)
{
    setCursor(copyButton().contains(event->position()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

void NativeCodeBlock::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    // A horizontal delta wins; a vertical one counts only with Shift. Other wheel events go to the
    // base class, so that the surroundings can scroll.
    const int sideways = delta.x() != 0 ? delta.x() : (event->modifiers() & Qt::ShiftModifier ? delta.y() : 0);
    if (sideways == 0 || contentWidth() <= width())
        return QWidget::wheelEvent(event);
    // A usual wheel step of 120 units moves the code by 60 pixels, a negative delta moving towards
    // the line ends.
    m_scrollX = std::clamp(m_scrollX - sideways / 2.0, 0.0, contentWidth() - width());
    update();
}

void NativeCodeBlock::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The button text is translated while painting, so a repaint picks up the new language.
    if (event->type() == QEvent::LanguageChange)
        update();
}

} // namespace articles

#include "moc_native_code_block.cpp"
