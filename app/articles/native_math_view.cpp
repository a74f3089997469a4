/*
 * Shows one TeX formula in a scroll area whose single widget is either a label with the source or
 * a canvas with the typeset boxes. The constructor asks for the typeset result and shows the label
 * if it is not ready; a callback then repeats the request and passes the result to show(). From
 * there a non-null m_math tells the size methods to measure the boxes, and a null one the label.
 */
#include "articles/native_math_view.h"

#include "articles/rich_text_blocks.h"
#include "core/appearance/site_theme.h"

#include <QLabel>
#include <QPainter>
#include <QScrollBar>

#include <cmath>

namespace articles {

namespace {

constexpr double kDisplaySize = 20;
constexpr int kVerticalPadding = 6;

// Paints the boxes held by the view and keeps no copy, so a paint uses the view's current result.
// The view must outlive it, since it is held by reference.
class MathCanvas : public QWidget
{
public:
    explicit MathCanvas(const NativeMathView &view) : m_view(view) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        const TypesetMath *math = m_view.math();
        if (!math)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor ink = core::siteTheme(core::SitePalette::of(this)).colorScheme.onSurface;
        // A box 200 wide in a canvas of 600 starts at 200; one wider than the canvas starts at 0.
        // The vertical origin is the baseline, so the depth extends below it.
        const double x = std::max(0.0, (width() - math->box.width) / 2);
        paintMathBox(painter, math->box, QPointF(x, kVerticalPadding + math->box.height), ink);
    }

private:
    const NativeMathView &m_view;
};

} // namespace

NativeMathView::NativeMathView(const QString &tex, QWidget *parent) : QScrollArea(parent), m_tex(tex)
{
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(false);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    m_source = new QLabel;
    m_source->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_source->setFont(articleMonospaceFont(15));
    m_source->setText(m_tex);
    m_source->setAlignment(Qt::AlignCenter);
    // Source longer than the limit is never sent to be typeset and wraps instead of scrolling; a
    // length equal to the limit is still typeset.
    if (m_tex.size() > kMaxTypesetTex) {
        m_state = State::TooLong;
        m_source->setWordWrap(true);
        setWidgetResizable(true);
        setWidget(m_source);
        // QScrollArea::setWidget() switches the background fill on, so it has to be switched off
        // after the call, here and at the other places.
        m_source->setAutoFillBackground(false);
        return;
    }
    QPointer<NativeMathView> self(this);
    auto math = typesetMath(m_tex, true, kDisplaySize, this, [self] {
        if (self)
            self->show(typesetMath(self->m_tex, true, kDisplaySize, self, {}));
    });
    if (math) {
        show(std::move(math));
    } else {
        // Until KaTeX is done: the source, quietly.
        QPalette colours = m_source->palette();
        colours.setColor(QPalette::WindowText, core::siteTheme(core::SitePalette::of(this)).colorScheme.onSurfaceVariant);
        m_source->setPalette(colours);
        setWidgetResizable(true);
        setWidget(m_source);
        m_source->setAutoFillBackground(false);
    }
}

void NativeMathView::show(std::shared_ptr<const TypesetMath> math)
{
    // A null result leaves the current display as it is.
    if (!math)
        return;
    m_math = std::move(math);
    if (m_math->failed) {
        m_state = State::Failed;
        // Dropping the result makes math() return null and sends the size methods back to the
        // label.
        m_math.reset();
        QPalette colours = m_source->palette();
        colours.setColor(QPalette::WindowText, core::siteTheme(core::SitePalette::of(this)).colorScheme.error);
        m_source->setPalette(colours);
        if (widget() != m_source) {
            setWidgetResizable(true);
            setWidget(m_source);
            m_source->setAutoFillBackground(false);
        }
    } else {
        m_state = State::Typeset;
        // setWidget() deletes the widget it replaces. Taking the label out first keeps m_source
        // valid.
        if (widget() == m_source)
            takeWidget();
        m_canvas = new MathCanvas(*this);
        // Must not be resizable: the canvas keeps the size from placeCanvas() and can grow past
        // the viewport, which is what brings up the scroll bar.
        setWidgetResizable(false);
        setWidget(m_canvas);
        m_canvas->setAutoFillBackground(false);
        placeCanvas();
    }
    updateGeometry();
    emit typeset();
}

void NativeMathView::placeCanvas()
{
    // Resize events can arrive while the source is still shown.
    if (!m_canvas || !m_math)
        return;
    // A height of 20.3 and a depth of 5.2 round up to 26, and the padding makes it 38. The canvas
    // is at least as wide as the viewport, so that the formula can be centred.
    const int height = int(std::ceil(m_math->box.height + m_math->box.depth)) + 2 * kVerticalPadding;
    m_canvas->resize(std::max(viewport()->width(), int(std::ceil(m_math->box.width)) + 2), height);
}

int NativeMathView::heightForWidth(int width) const
{
    if (m_math) {
        const int height = int(std::ceil(m_math->box.height + m_math->box.depth)) + 2 * kVerticalPadding;
        // Adds the scroll bar's height when the formula does not fit, so the bar does not cover
        // its lower part.
        return height + (m_math->box.width + 2 > width ? horizontalScrollBar()->sizeHint().height() : 0);
    }
    return m_source->heightForWidth(width) > 0 ? m_source->heightForWidth(width) : m_source->sizeHint().height();
}

QSize NativeMathView::sizeHint() const
{
    const int width = m_math ? int(std::ceil(m_math->box.width)) + 2 : m_source->sizeHint().width();
    return {width, heightForWidth(width)};
}

void NativeMathView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    placeCanvas();
}

} // namespace articles
