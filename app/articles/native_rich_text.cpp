/*
 * Shows a prepared article as one widget that paints text, tables, formulas and code itself and
 * holds child widgets for the rest. parse() takes over the document and rebuildBlocks() starts a
 * builder, but blocks appear in m_blocks only step by step, as far as the viewport, a lookup or
 * idle time asks; the height still to come is guessed from sketches. placeBlocks() sets all
 * positions, and m_layoutWidth names the width they hold for, with -1 forcing a new layout.
 * Painting and hit testing read those positions, so they call ensureLayout() first.
 */
#include "articles/native_rich_text.h"

#include "articles/article_clipboard.h"
#include "articles/article_element_builders.h"
#include "articles/article_styles.h"
#include "articles/prepared_article.h"
#include "articles/code_block_frame.h"
#include "site_shell/native_article_url.h"
#include "core/appearance/site_theme.h"
#include "core/appearance/theme_transition.h"
#include "core/appearance/locale_controller.h"
#include "core/endpoints.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QMenu>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLine>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace articles {

namespace {

constexpr double kInlineMathSize = 17;
constexpr double kDisplayMathSize = 20;

// Compares plain ASCII ranges: a Unicode-aware digit test would also accept digits of other
// scripts, which percent-decoding cannot read.
bool isHex(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'));
}

// The id of an anchor text, or none when its percent-encoding is malformed.
std::optional<QString> anchorId(QString target)
{
    if (target.startsWith(QLatin1Char('#')))
        target.remove(0, 1);
    // Checks each percent sign before decoding, since fromPercentEncoding does not report
    // malformed input. "a%20b" passes and becomes "a b"; "50%" fails, because at index 2 no two
    // characters follow.
    for (qsizetype i = 0; i < target.size(); ++i) {
        if (target.at(i) != QLatin1Char('%'))
            continue;
        if (i + 2 >= target.size() || !isHex(target.at(i + 1)) || !isHex(target.at(i + 2)))
            return std::nullopt;
    }
    const QByteArray bytes = QByteArray::fromPercentEncoding(target.toUtf8());
    QString decoded = QString::fromUtf8(bytes);
    // Bytes that are not valid UTF-8 decode to replacement characters, so encoding them again
    // gives other bytes. "%FF" is refused this way instead of becoming an id that merely looks
    // odd.
    if (decoded.toUtf8() != bytes)
        return std::nullopt;
    return decoded;
}

// Compares scheme, host and port, filling in the scheme's default port, so https without a port
// equals https with port 443. imageHeaders() relies on this to decide who receives the configured
// headers.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port(a.scheme() == QLatin1String("https") ? 443 : 80)
                                                                   == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

// Finds the nearest scroll area that scrolls a content widget around this one. scrollTo() needs
// that widget to map positions, which is why this test goes through area->widget() and not the
// viewport.
QScrollArea *enclosingScrollArea(const QWidget *widget)
{
    for (QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(parent); area && area->widget() && area->widget()->isAncestorOf(widget))
            return area;
    return nullptr;
}

// The scroll area whose viewport holds widget, also while it is being set as the area's widget.
QAbstractScrollArea *enclosingViewport(const QWidget *widget)
{
    for (QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget())
        if (auto *area = qobject_cast<QAbstractScrollArea *>(parent); area && area->viewport()->isAncestorOf(widget))
            return area;
    return nullptr;
}

// A rebuilt block takes over its predecessor's shaping when nothing it is shaped from changed,
// and is shaped again wherever it lies when something did (a formula or colours arrived), so a
// rebuild never undoes shaping.
void keepShaping(RichTextBlock &previous, RichTextBlock &block)
{
    if (previous.kind != block.kind)
        return;
    // Carried over before any other test, so a wide table or code block keeps its sideways
    // position even when it has to be shaped anew.
    block.scrollX = previous.scrollX;
    const bool shapes = isTextBlock(block) || block.kind == RichTextBlock::Kind::Table;
    // A negative shapedWidth means the predecessor was never shaped, so there is nothing to keep
    // and the new block waits for its turn in the window.
    if (!shapes || previous.shapedWidth < 0)
        return;
    // Lists what a text layout depends on here. A further field that influences shaping has to
    // join this comparison, or a rebuilt block would go on showing the old layout. Tables never
    // pass it and go on to keepShaped.
    if (isTextBlock(block) && previous.layout && previous.text == block.text && previous.font == block.font
        && previous.lineHeight == block.lineHeight && previous.align == block.align && previous.formats == block.formats
        && previous.borderBottom == block.borderBottom) {
        block.layout = std::move(previous.layout);
        block.shapedWidth = previous.shapedWidth;
        block.height = previous.height;
        block.contentWidth = previous.contentWidth;
        return;
    }
    // Reached also when the predecessor's layout was already moved into a block of an earlier,
    // unfinished rebuild: its shapedWidth still says it was shaped.
    block.keepShaped = true;
}

// A hidden spoiler as a dark cover with its label in small white text (the label only on the
// first box of a spoiler that wraps); a revealed one on the theme's highest surface.
void paintSpoilerCover(QPainter &painter, const QRectF &box, bool revealed, const QString &label, const QColor &revealedFill)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    QColor fill = revealed ? revealedFill : QColor(0, 0, 0);
    if (!revealed)
        fill.setAlphaF(0.87);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 4, 4);
    if (!revealed && !label.isEmpty()) {
        QFont font = painter.font();
        // The label follows the line height but stays readable: a box 30 high gives 13 pixels, one
        // 20 high would give 9 and is raised to 10.
        font.setPixelSize(std::max(10, int(box.height() * 0.45)));
        painter.setFont(font);
        painter.setPen(Qt::white);
        const QString shown = QFontMetricsF(font).elidedText(label, Qt::ElideRight, box.width() - 8);
        painter.drawText(box.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, shown);
    }
    painter.restore();
}

} // namespace

// The order matters at the end: parse() builds from m_config and asks for layouts, so it runs
// after everything else is set. Click focus lets the copy and select-all keys arrive after a
// click, mouse tracking reports moves without a button so the cursor can change over links, and
// the height-for-width policy makes layouts ask for heightForWidth().
NativeRichText::NativeRichText(NativeRichTextConfig config, QWidget *parent)
    : QWidget(parent), m_config(std::move(config))
{
    installRichTextAccessibility();
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Growing taller (more of the article built below) repaints only what the growth exposes;
    // a new width lays everything out again and repaints all of it (resizeEvent).
    setAttribute(Qt::WA_StaticContents);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    parse();
}

// Raising the generation makes pending jumps count as outdated, as parse() does for a new article.
NativeRichText::~NativeRichText()
{
    ++m_generation;
    *m_alive = false;
}

// Compares before the move, since m_config is overwritten by it. Only source, format, siteUrl and
// headers lead to a new parse; the outline and the anchor have lighter paths of their own, and the
// remaining fields are just stored for their next use.
void NativeRichText::setConfig(NativeRichTextConfig config)
{
    const bool reparse = config.source != m_config.source || config.format != m_config.format
                         || config.siteUrl != m_config.siteUrl || config.headers != m_config.headers;
    const bool anchorChanged = config.anchor != m_config.anchor;
    const bool outlineChanged = config.showOutline != m_config.showOutline;
    m_config = std::move(config);
    if (outlineChanged) {
        // A parse rebuilds the outline itself, so it is rebuilt here only when none follows.
        listenToScrolling();
        if (!reparse)
            rebuildOutline();
    }
    if (reparse)
        parse();
    else if (anchorChanged && !m_config.anchor.isEmpty())
        scheduleAnchor(m_config.anchor);
}

// Replaces the document and drops all state tied to the old one: opened details return to the
// document's defaults, and revealed spoilers are forgotten because they are kept by number. The
// new generation cancels anchors and jumps still waiting for the former article.
void NativeRichText::parse()
{
    ++m_generation;
    const std::shared_ptr<const PreparedArticle> prepared = prepareNativeArticle(m_config.source, m_config.format);
    m_prepared = prepared;
    m_document = prepared->document;
    m_fragment = prepared->fragment;
    m_firstId = prepared->firstId;
    m_ids = prepared->ids;
    m_enclosingDetails = prepared->enclosingDetails;
    m_openDetails = prepared->openDetails;
    m_revealedSpoilers.clear();
    m_copiedCode.clear();
    m_codeNotice.reset();
    m_selectionAnchor = m_selectionFocus = {};

    // Progress and active heading are set before rebuildOutline(), which hands both to the new
    // card. The first heading counts as active until scrolling says otherwise.
    publishProgress(0);
    publishActiveHeading(m_document->headings.isEmpty() ? QString() : m_document->headings.front().id);
    rebuildOutline();
    rebuildBlocks();
    if (!m_config.anchor.isEmpty())
        scheduleAnchor(m_config.anchor);
}

RichTextSettings NativeRichText::blockSettings()
{
    RichTextSettings settings;
    settings.palette = core::SitePalette::of(this);
    settings.narrow = narrow();
    settings.firstId = m_firstId;
    settings.openDetails = m_openDetails;
    const core::SiteTheme theme = core::siteTheme(settings.palette);
    settings.errorColor = theme.colorScheme.error;
    // Each callback passed along schedules a rebuild for a result that arrives later. That rebuild
    // walks the article again with new settings, asks for the same formula or code once more and
    // then gets the finished result.
    settings.inlineMath = [this](const QString &tex) {
        return typesetMath(tex, false, kInlineMathSize, this, [this] { scheduleRebuild(); });
    };
    settings.displayMath = [this](const QString &tex) {
        return typesetMath(tex, true, kDisplayMathSize, this, [this] { scheduleRebuild(); });
    };
    settings.codeRuns = [this](const QString &code, const QString &language) {
        return codeRuns(code, language, this, [this] { scheduleRebuild(); });
    };
    settings.overrides = m_config.overrides;
    // The owner's override comes first; one that returns no make function declines the element,
    // which then falls through to the article's own widgets.
    settings.replacements.widgetFor = [this](const DomNode &element) {
        if (m_config.overrides.widgetFor) {
            if (RichTextReplacement own = m_config.overrides.widgetFor(element); own.make)
                return own;
        }
        return articleElementWidget(*this, element);
    };
    return settings;
}

// Starts the blocks over while keeping what is costly: child widgets wait in m_spareWidgets under
// their key and shaped text in m_previousBlocks, and buildStep() picks both up again. Spares left
// by an unfinished rebuild stay in the pool.
void NativeRichText::rebuildBlocks()
{
    for (RichTextBlock &block : m_blocks)
        if (block.widget)
            m_spareWidgets.insert(block.widgetKey, block.widget);
    RichTextSettings settings = blockSettings();
    m_narrowBuilt = settings.narrow;
    keepingViewport([this, &settings] {
        // The builder writes into m_blocks, so it goes before that vector is moved away.
        m_builder.reset();
        // A rebuild that arrives before the former one has caught up keeps the fuller set. With
        // 300 previous blocks and only 40 built so far, the 300 stay, or the shaping of the other
        // 260 would be lost.
        if (m_blocks.size() >= m_previousBlocks.size()) {
            m_previousBlocks = std::move(m_blocks);
            m_previousEnds = std::move(m_segmentEnds);
        }
        m_blocks.clear();
        m_segmentEnds.clear();
        for (ArticleSpoilerToggle *toggle : m_spoilerToggles)
            delete toggle;
        m_spoilerToggles.clear();
        // Built as far as a layout needs: the window of the enclosing scroll area, or everything.
        m_builder = std::make_unique<RichTextBlockBuilder>(m_fragment, std::move(settings), m_blocks);
        // Laid out when a width is asked for: the owner's layout usually asks for another one first.
        m_layoutWidth = -1;
        // A visible article is laid out inside keepingViewport(), which can then compare old and
        // new positions. A hidden one keeps width -1 and waits until a layout is asked for.
        if (isVisible()) {
            ensureLayout(width());
            applyHeight();
        }
    });
    updateGeometry();
    update();
}

// Lets the builder take one step and finishes the blocks it appended: old shaping, child widgets
// and spoiler toggles. Returns false once nothing is left. The new blocks have no positions yet,
// so callers follow up with placeBlocks() or grew(). Appending can move m_blocks in memory, so
// references into it do not survive a call.
bool NativeRichText::buildStep() const
{
    if (!m_builder || m_builder->finished())
        return false;
    const std::size_t from = m_blocks.size();
    m_builder->step();
    m_segmentEnds.push_back(int(m_blocks.size()));
    const std::size_t step = m_segmentEnds.size() - 1;
    // Old and new blocks are matched by index, which holds only while each step ends at the same
    // count. Old ends 3, 7 against new ends 3, 8 differ at the second step, so the old blocks are
    // dropped before any is matched wrongly.
    if (step >= m_previousEnds.size() || m_previousEnds[step] != m_segmentEnds[step]) {
        m_previousBlocks.clear();
        m_previousEnds.clear();
    }
    auto *self = const_cast<NativeRichText *>(this);
    for (std::size_t i = from; i < m_blocks.size(); ++i) {
        RichTextBlock &block = m_blocks[i];
        if (i < m_previousBlocks.size())
            keepShaping(m_previousBlocks[i], block);
        if (block.makeWidget) {
            // Reuse keeps a child's state, such as a loaded picture, across rebuilds. take()
            // removes the entry, so one widget never serves two blocks.
            if (QWidget *reused = m_spareWidgets.take(block.widgetKey)) {
                block.widget = reused;
            } else {
                block.widget = block.makeWidget(self);
                // A child created after its parent became visible stays hidden until it is shown
                // explicitly.
                block.widget->show();
            }
        }
        // Toggles are numbered in block order, the same numbering spoilerIndex() computes.
        for (const RichTextSpan &spoiler : block.spoilers)
            m_spoilerToggles.push_back(new ArticleSpoilerToggle(*self, int(m_spoilerToggles.size()), spoiler.value));
    }
    // Only a finished build proves that a spare widget is no longer wanted. deleteLater() lets a
    // widget whose own event led to the rebuild return from its handler first.
    if (m_builder->finished()) {
        for (QWidget *unused : std::as_const(m_spareWidgets))
            unused->deleteLater();
        m_spareWidgets.clear();
        m_previousBlocks.clear();
        m_previousEnds.clear();
    }
    return true;
}

// Places the blocks once after the last step, not after each, since every placing walks all
// blocks.
void NativeRichText::buildAll() const
{
    bool built = false;
    while (buildStep())
        built = true;
    if (built)
        grew();
}

void NativeRichText::buildThroughId(const QString &id) const
{
    // An unknown id would otherwise build the whole article only to find nothing.
    if (!m_ids.contains(id))
        return;
    // Kept across steps, so each block is searched once however many steps it takes.
    std::size_t checked = 0;
    bool built = false;
    for (;;) {
        for (; checked < m_blocks.size(); ++checked)
            if (m_blocks[checked].ids.contains(id)) {
                if (built)
                    grew();
                return;
            }
        if (!buildStep())
            break;
        built = true;
    }
    if (built)
        grew();
}

// Positions blocks that were built outside a layout. Without a valid width nothing has been placed
// yet, and the next ensureLayout() covers them anyway.
void NativeRichText::grew() const
{
    if (m_layoutWidth <= 0)
        return;
    const auto [from, to] = shapingWindow();
    placeBlocks(from, to);
    auto *self = const_cast<NativeRichText *>(this);
    if (self->height() != m_layoutHeight)
        self->updateGeometry();
    self->update();
}

// Estimates the height of the nodes not yet walked by summing their sketches. The sum is corrected
// by how far the sketches missed for the part already measured, which keeps the scroll bar's range
// from jumping as building goes on.
double NativeRichText::unbuiltHeight(double width, double built) const
{
    if (!m_builder || m_builder->finished() || !m_prepared)
        return 0;
    const std::vector<RichTextSketch> &sketches = m_prepared->sketches;
    const std::size_t walked = std::min<std::size_t>(m_builder->walked(), sketches.size());
    double guessedBuilt = 0;
    double rest = 0;
    for (std::size_t i = 0; i < sketches.size(); ++i)
        (i < walked ? guessedBuilt : rest) += sketchedHeight(sketches[i], width);
    // With sketches of 400 for the walked part and 600 measured, the factor is 1.5, so a rest
    // sketched at 1000 counts as 1500. Fewer than three walked nodes say too little, and the clamp
    // keeps one odd block from distorting the whole estimate.
    const double scale = walked >= 3 && guessedBuilt > 0 ? std::clamp(built / guessedBuilt, 0.5, 2.0) : 1.0;
    return rest * scale;
}

// At most one slice is pending. The zero timer returns to the event loop between slices, so input
// and painting are not held up.
void NativeRichText::scheduleIdleBuild()
{
    if (m_idleBuildScheduled || !m_builder || m_builder->finished())
        return;
    m_idleBuildScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_idleBuildScheduled = false;
        buildIdleSlice();
    });
}

// Requires the layout to match the current width, because heightForWidth() may have laid the
// article out for another one. When it stops here, the next paint schedules it again.
void NativeRichText::buildIdleSlice()
{
    // A hidden article goes on when it paints again.
    if (!isVisible() || m_layoutWidth <= 0 || m_layoutWidth != width())
        return;
    // The time is checked between steps only, so one long step can exceed the 4 ms.
    constexpr qint64 kSliceNanoseconds = 4'000'000;
    QElapsedTimer spent;
    spent.start();
    bool built = false;
    while (spent.nsecsElapsed() < kSliceNanoseconds && buildStep())
        built = true;
    // What was built lies below what the viewport shows: only the height changes, no repaint.
    if (built) {
        keepingViewport([this] {
            const auto [from, to] = shapingWindow();
            placeBlocks(from, to);
            applyHeight();
        });
    }
    scheduleIdleBuild();
}

// Completes the article first, so callers see every block, placed for the current width. The
// reference shows other contents after the next rebuild.
const std::vector<RichTextBlock> &NativeRichText::blocks() const
{
    buildAll();
    ensureLayout(width());
    return m_blocks;
}

const std::vector<ArticleSpoilerToggle *> &NativeRichText::spoilerToggles() const
{
    buildAll();
    return m_spoilerToggles;
}

void NativeRichText::scheduleRebuild()
{
    // Later calls do not restart the timer, so a steady stream of results cannot put the rebuild
    // off.
    if (m_rebuildScheduled)
        return;
    m_rebuildScheduled = true;
    // Results come one by one from the worker: one rebuild for those of the next moment.
    QTimer::singleShot(40, this, [this] {
        m_rebuildScheduled = false;
        rebuildBlocks();
    });
}

// Resetting the width is what forces the work: ensureLayout() would otherwise return at once for
// an unchanged width.
void NativeRichText::relayout()
{
    m_layoutWidth = -1;
    ensureLayout(width());
    updateGeometry();
    update();
}

// The width is the only key of the stored layout. Whatever else changes heights has to set
// m_layoutWidth to -1. Asking for another width replaces the stored positions, so code that reads
// them asks for width() first.
void NativeRichText::ensureLayout(int width) const
{
    if (width == m_layoutWidth)
        return;
    m_layoutWidth = width;
    const auto [from, to] = shapingWindow();
    placeBlocks(from, to);
}

// Lays out all built blocks and shapes those between from and to, given in widget coordinates,
// building more while the window reaches past the built part. This is where block positions, child
// geometry, m_builtBottom and m_layoutHeight are brought in line with each other.
void NativeRichText::placeBlocks(double from, double to) const
{
    const int width = m_layoutWidth;
    double top = 0;
    if (m_outline) {
        const int card = m_outline->heightForWidth(width);
        m_outline->setGeometry(0, 0, width, card);
        top = card + 20;
    }
    // Blocks are laid out from zero, below the outline card and its gap of 20. The window is
    // therefore moved up by top here and the blocks are moved down by it at the end.
    double bottom = to - top;
    double built = layoutRichTextBlocks(m_blocks, width, from - top, bottom);
    while (m_builder && !m_builder->finished()) {
        // With the window ending at 2000 and 1500 built, a guessed rest of 400 means the end lies
        // inside, so all is built. With a rest of 4000, nodes are added only until the guess
        // passes 2000.
        const bool reachesEnd = built + unbuiltHeight(width, built) <= bottom;
        if (built >= bottom && !reachesEnd)
            break;
        if (reachesEnd) {
            // The window reaches the guessed end: the end is shaped, wherever it turns out to be.
            while (buildStep()) {
            }
            bottom = std::numeric_limits<double>::infinity();
        } else {
            // As many nodes as their sketches say reach the window's bottom, then measured.
            double guess = built;
            // When the guess is too high, the measured height still falls short of the window and
            // the outer loop goes round again. Each round builds at least one step, so it ends.
            while (guess < bottom && buildStep()) {
                const int walked = m_builder->walked();
                if (walked > 0 && walked <= int(m_prepared->sketches.size()))
                    guess += sketchedHeight(m_prepared->sketches[walked - 1], width);
            }
        }
        built = layoutRichTextBlocks(m_blocks, width, from - top, bottom);
    }
    // Measured with the outline included, since shapeWindow() and paintEvent() compare it with
    // widget coordinates.
    m_builtBottom = built + top;
    m_layoutHeight = int(std::ceil(built + unbuiltHeight(width, built)));
    if (top > 0) {
        for (RichTextBlock &block : m_blocks)
            block.y += top;
        m_layoutHeight += int(top);
    }
    // Comes after the shift, so child widgets land at the same place as the painted blocks around
    // them.
    for (const RichTextBlock &block : m_blocks)
        if (block.widget)
            block.widget->setGeometry(QRectF(block.x, block.y, block.width, block.height).toRect());
}

// The part worth shaping: what the viewport shows plus 600 pixels above and below. A viewport 800
// high whose top lies at 1000 gives 400 to 2400. Outside any scroll area the range has no end, so
// the whole article is built and shaped.
std::pair<double, double> NativeRichText::shapingWindow() const
{
    constexpr double kMargin = 600;
    const QAbstractScrollArea *area = enclosingViewport(this);
    if (!area)
        return {0, std::numeric_limits<double>::infinity()};
    const double top = mapFrom(area->viewport(), QPoint(0, 0)).y();
    return {top - kMargin, top + area->viewport()->height() + kMargin};
}

// Looks the scroll bar up anew, since the article may have been moved into another scroll area,
// and does nothing while it is still the same one.
void NativeRichText::followViewport()
{
    QAbstractScrollArea *area = enclosingViewport(this);
    QScrollBar *bar = area ? area->verticalScrollBar() : nullptr;
    if (bar == m_shapingBar)
        return;
    if (m_shapingBar)
        disconnect(m_shapingBar, &QScrollBar::valueChanged, this, &NativeRichText::shapeWindow);
    m_shapingBar = bar;
    if (bar)
        connect(bar, &QScrollBar::valueChanged, this, &NativeRichText::shapeWindow);
}

// Shapes and builds what the viewport has reached, as the scroll bar's slot and after shows and
// paints. It returns early when the window is already complete, which keeps ordinary scrolling
// cheap.
void NativeRichText::shapeWindow()
{
    // A hidden article (a transcript keeps built rows out of sight) shapes when it paints again.
    if (m_shaping || m_layoutWidth <= 0 || m_layoutWidth != width() || !isVisible())
        return;
    const auto [from, to] = shapingWindow();
    // Looks for a block that touches the window but has only an estimated height.
    const auto missing = std::find_if(m_blocks.begin(), m_blocks.end(), [from = from, to = to](const RichTextBlock &block) {
        return !isShaped(block) && block.y + block.height >= from && block.y < to;
    });
    const bool unbuilt = m_builder && !m_builder->finished() && m_builtBottom < to;
    if (missing == m_blocks.end() && !unbuilt)
        return;
    // Scrolled to the very end while the article's end is only guessed: the end is what the
    // reader asked for, so all of it is built and its end shaped, wherever it turns out to be.
    const QAbstractScrollArea *area = enclosingViewport(this);
    QScrollBar *bar = area ? area->verticalScrollBar() : nullptr;
    // The bar being at its maximum is not enough, as the scroll area may hold more below the
    // article. The viewport's lower edge must also reach the article's own end, with one pixel of
    // tolerance.
    const bool toEnd = unbuilt && bar && bar->maximum() > 0 && bar->value() >= bar->maximum()
                       && mapFrom(area->viewport(), QPoint(0, area->viewport()->height())).y() >= height() - 1;
    // Applying the height and correcting the bar emit valueChanged, which calls this slot again.
    // The flag turns those nested calls away until the positions are consistent.
    m_shaping = true;
    keepingViewport([this, from = from, to = to, toEnd] {
        if (toEnd) {
            while (buildStep()) {
            }
        }
        placeBlocks(from, toEnd ? std::numeric_limits<double>::infinity() : to);
        applyHeight();
    });
    if (toEnd)
        bar->setValue(bar->maximum());
    m_shaping = false;
    update();
    // The new heights may have moved the viewport meanwhile (a shorter range pulls it up, a
    // correction moves it): shape where it is now, a few times at most.
    if (m_reshapes < 3 && shapingWindow() != std::pair{from, to}) {
        ++m_reshapes;
        shapeWindow();
        --m_reshapes;
    }
}

// Runs change and then moves the scroll bar by as much as the first visible block moved. Every
// change of heights while the article is on screen should go through here, or the text under the
// reader's eyes jumps.
void NativeRichText::keepingViewport(const std::function<void()> &change)
{
    // Heights changing above the viewport would move what it shows: the first block it shows
    // keeps its place on screen.
    QAbstractScrollArea *area = enclosingViewport(this);
    if (!area || m_layoutWidth <= 0) {
        change();
        return;
    }
    const double seen = mapFrom(area->viewport(), QPoint(0, 0)).y();
    const auto kept = std::find_if(m_blocks.begin(), m_blocks.end(), [seen](const RichTextBlock &block) {
        return block.y + block.height > seen;
    });
    const std::ptrdiff_t keptIndex = kept - m_blocks.begin();
    const std::size_t count = m_blocks.size();
    const double before = kept != m_blocks.end() ? kept->y : 0;
    // The builder steps that made the kept block: the same block is there again when those steps
    // make as many blocks as before.
    const auto steps = std::upper_bound(m_segmentEnds.begin(), m_segmentEnds.end(), int(keptIndex));
    // With step ends 2, 5, 9 and kept index 5, the first end above 5 is 9, so the block came from
    // the third step. After the change the third end must be 9 again for the index to mean the
    // same block.
    const std::size_t keptSteps = std::size_t(steps - m_segmentEnds.begin()) + 1;
    const int keptEnd = steps != m_segmentEnds.end() ? *steps : -1;
    change();
    // When the block cannot be recognised, or no layout was made, the bar is left alone: a
    // correction from the wrong block would be worse than none.
    if (keptIndex >= std::ptrdiff_t(count) || keptEnd < 0 || m_segmentEnds.size() < keptSteps
        || m_segmentEnds[keptSteps - 1] != keptEnd || m_layoutWidth <= 0)
        return;
    const double moved = m_blocks[keptIndex].y - before;
    // The bar counts whole pixels, so movements that would round to nothing are skipped.
    if (std::abs(moved) >= 0.5) {
        QScrollBar *bar = area->verticalScrollBar();
        bar->setValue(bar->value() + int(std::lround(moved)));
    }
}

void NativeRichText::shapeThrough(const QString &id)
{
    // An id has no block before the builder has reached it, so building comes before the search.
    buildThroughId(id);
    ensureLayout(width());
    const auto target = std::find_if(m_blocks.begin(), m_blocks.end(), [&id](const RichTextBlock &block) {
        return block.ids.contains(id);
    });
    if (target == m_blocks.end())
        return;
    const QAbstractScrollArea *area = enclosingViewport(this);
    const double screen = area ? area->viewport()->height() : 0;
    // Each pass shapes down to where the target is now estimated; estimates above it only
    // grow exact, so a few passes reach it.
    for (int pass = 0; pass < 16; ++pass) {
        if (std::all_of(m_blocks.begin(), target + 1, [](const RichTextBlock &block) { return isShaped(block); }))
            break;
        placeBlocks(0, target->y + target->height + screen);
    }
    // scrollTo() clamps to the bar's range, so the scroll area has to learn the new height before
    // the jump.
    applyHeight();
}

// updateGeometry() only posts a layout request. Sending the posted ones at once gives the scroll
// bar its new range before the caller sets its value. The null receiver delivers waiting layout
// requests of other widgets too.
void NativeRichText::applyHeight()
{
    if (height() == m_layoutHeight)
        return;
    updateGeometry();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// The result can contain a guess for the unbuilt part, so the same width may give another height
// later; updateGeometry() then makes the owner ask again.
int NativeRichText::heightForWidth(int width) const
{
    ensureLayout(width);
    return m_layoutHeight;
}

QSize NativeRichText::sizeHint() const
{
    // Before the first layout there is no width to go by, so 640 stands in.
    const int width = m_layoutWidth > 0 ? m_layoutWidth : 640;
    return {width, heightForWidth(width)};
}

bool NativeRichText::narrow() const
{
    // Goes by the window's width, not the article's own, so a narrow column in a wide window does
    // not count as narrow.
    return isNarrowArticleWindow(window()->width());
}

void NativeRichText::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (event->oldSize().width() != width())
        update();
    // The narrow setting is given to the builder, so crossing the limit needs new blocks and not
    // only a new layout.
    if (narrow() != m_narrowBuilt)
        rebuildBlocks();
    ensureLayout(width());
    if (height() != m_layoutHeight)
        updateGeometry();
}

// Makes the card anew from the current headings, or none when there are fewer than two. It takes
// over progress and active heading from the members, so those have to be current before the call.
void NativeRichText::rebuildOutline()
{
    delete m_outline;
    m_outline = nullptr;
    if (m_config.showOutline && m_document->headings.size() > 1) {
        // A hidden article does not yet know the window it will be shown in, so the card starts
        // folded and showEvent() decides later whether it opens.
        m_outline = new ArticleOutlineCard(m_document->headings, isVisible() && window()->width() >= 1100,
                                           [this](const QString &id) { jump(id); }, this);
        m_outline->setProgress(m_progress);
        m_outline->setActiveHeading(m_activeHeading);
        connect(m_outline, &ArticleOutlineCard::expandedChanged, this, &NativeRichText::relayout);
        m_outline->show();
        m_outlineFolded = !isVisible();
    }
    // The card takes room above the blocks, so positions made with the old card no longer hold.
    m_layoutWidth = -1;
}

void NativeRichText::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The card opens at first in a wide window, known once the view is shown in it.
    if (m_outline && m_outlineFolded) {
        m_outlineFolded = false;
        m_outline->setExpanded(window()->width() >= 1100);
    }
    listenToScrolling();
    followViewport();
    // Shaped before it knew its viewport: shape what the viewport shows now.
    QTimer::singleShot(0, this, [this] { shapeWindow(); });
}

void NativeRichText::listenToScrolling()
{
    // Without the outline the bar stays null, so scrolling is not measured.
    QScrollArea *area = m_config.showOutline ? enclosingScrollArea(this) : nullptr;
    QScrollBar *bar = area ? area->verticalScrollBar() : nullptr;
    if (bar == m_listened)
        return;
    if (m_listened)
        disconnect(m_listened, nullptr, this, nullptr);
    m_listened = bar;
    if (bar)
        connect(bar, &QScrollBar::valueChanged, this, &NativeRichText::scheduleMeasurement);
}

// Puts all scroll steps of one event loop turn into a single measurement.
void NativeRichText::scheduleMeasurement()
{
    if (m_measurementScheduled)
        return;
    m_measurementScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_measurementScheduled = false;
        measure();
    });
}

void NativeRichText::measure()
{
    if (!isVisible() || width() <= 0)
        return;
    ensureLayout(width());
    const double top = mapTo(window(), QPoint(0, 0)).y();
    const double height = this->height();
    const double windowHeight = window()->height();
    // Progress runs from 0, when the article's top is 112 below the window's top, to 1 after a
    // further span. An article 2840 high in a window of 1000 has a span of 2000, so a top at -888
    // gives 1000 / 2000, or 0.5. An article too short for a span is either fully in view or not.
    const double span = height - windowHeight + 160;
    double progress = 0;
    if (span > 0)
        progress = std::clamp((112 - top) / span, 0.0, 1.0);
    else
        progress = top + height <= windowHeight ? 1 : 0;
    QString active = m_document->headings.isEmpty() ? QString() : m_document->headings.front().id;
    // Headings come in document order, so the last one above the line at 150 wins.
    // builtAnchorTop() is used because anchorTop() would build the article just to measure it.
    for (const NativeArticleHeading &heading : m_document->headings) {
        // Headings not built yet lie below the built part, far under the line.
        const double at = builtAnchorTop(heading.id);
        if (at >= 0 && top + at <= 150)
            active = heading.id;
    }
    // Compared with the last published value, so small steps add up and are reported once they
    // exceed half a percent.
    if (std::abs(progress - m_progress) > 0.005)
        publishProgress(progress);
    if (active != m_activeHeading)
        publishActiveHeading(active);
}

// The value is stored as well, since a rebuilt outline card starts from it.
void NativeRichText::publishProgress(double progress)
{
    m_progress = progress;
    if (m_outline)
        m_outline->setProgress(progress);
    emit readingProgressChanged(progress);
}

void NativeRichText::publishActiveHeading(const QString &id)
{
    m_activeHeading = id;
    if (m_outline)
        m_outline->setActiveHeading(id);
    emit activeHeadingChanged(id);
}

void NativeRichText::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Colours are stored in the blocks when they are built, so a new palette needs a rebuild.
    // Before the first parse there is no fragment to build from.
    if (event->type() == QEvent::PaletteChange && m_fragment)
        rebuildBlocks();
}

// Builds as far as the id first, so it can be costly; -1 means that no block carries the id. The
// result rests on estimates while blocks above are unshaped.
double NativeRichText::anchorTop(const QString &id) const
{
    buildThroughId(id);
    return builtAnchorTop(id);
}

double NativeRichText::builtAnchorTop(const QString &id) const
{
    ensureLayout(width());
    for (const RichTextBlock &block : m_blocks)
        if (block.ids.contains(id))
            return block.y;
    return -1;
}

// Waits one turn, so the owner can give the article its place first. An article parsed meanwhile
// has another generation, and the anchor meant for the old one is dropped.
void NativeRichText::scheduleAnchor(const QString &anchor)
{
    const quint64 generation = m_generation;
    QTimer::singleShot(0, this, [this, anchor, generation] {
        if (generation == m_generation)
            jump(anchor);
    });
}

// Scrolls to an id given with or without the leading "#", opening the details around it when
// needed. done is told false for an unknown or malformed id, a hidden article or one replaced in
// between, and true once scrolling has started, not when it has ended.
void NativeRichText::jump(const QString &target, std::function<void(bool)> done)
{
    const auto finish = [done](bool result) {
        if (done)
            done(result);
    };
    const std::optional<QString> id = anchorId(target);
    if (!id || !m_ids.contains(*id))
        return finish(false);
    const quint64 generation = m_generation;
    const auto scroll = [this, id = *id, finish] {
        shapeThrough(id);
        const double top = anchorTop(id);
        if (top < 0 || !isVisible())
            return finish(false);
        // Marks the heading at once, so the outline does not have to wait for the scroll to
        // arrive.
        for (const NativeArticleHeading &heading : m_document->headings)
            if (heading.id == id && m_activeHeading != id)
                publishActiveHeading(id);
        scrollTo(top);
        finish(true);
    };
    const QStringList enclosing = m_enclosingDetails.value(*id);
    bool missing = false;
    // An id inside closed details cannot be scrolled to until every level around it is open, so
    // one closed key is enough to take the longer path.
    for (const QString &key : enclosing)
        missing = missing || !m_openDetails.contains(key);
    if (!missing)
        return scroll();
    // Opens all levels together, so a single rebuild is enough for nested details.
    for (const QString &key : enclosing)
        m_openDetails.insert(key);
    rebuildBlocks();
    std::weak_ptr<bool> alive = m_alive;
    // The owner gets a turn to react to the changed height before positions are read.
    QTimer::singleShot(0, this, [this, alive, generation, scroll, finish] {
        if (alive.expired() || generation != m_generation)
            return finish(false);
        scroll();
    });
}

void NativeRichText::scrollTo(double y)
{
    QScrollArea *area = enclosingScrollArea(this);
    if (!area)
        return;
    const int contentY = mapTo(area->widget(), QPoint(0, int(std::lround(y)))).y();
    QScrollBar *bar = area->verticalScrollBar();
    // Leaves a twentieth of the viewport above the target: content position 1000 in a viewport 800
    // high scrolls to 960. The clamp covers targets close to either end.
    const int value = std::clamp(int(std::lround(contentY - 0.05 * area->viewport()->height())), bar->minimum(), bar->maximum());
    if (core::prefersReducedMotion()) {
        bar->setValue(value);
        return;
    }
    // No start value is set, so it runs from the bar's current position. Each step changes the bar
    // and so sets off shaping and measuring like any other scrolling.
    auto *animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(250);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setEndValue(value);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Returns whether the link was taken care of. An owner that claims all links receives even
// anchors; otherwise anchors of this article jump, and web addresses go to onLink with the link as
// written, not the resolved address.
bool NativeRichText::open(const QString &link)
{
    if (m_config.overrides.claimAllLinks) {
        if (m_config.onLink)
            m_config.onLink(link);
        return true;
    }
    // An anchor that leads nowhere in this article is not an end: it goes on and is tried as an
    // address.
    if (link.startsWith(QLatin1Char('#'))) {
        const std::optional<QString> id = anchorId(link);
        if (id && m_ids.contains(*id) && anchorTop(*id) >= 0) {
            jump(link);
            return true;
        }
    }
    const QUrl address = target(link);
    // Other schemes are not opened, and the caller learns this from the false result.
    if (address.isValid() && (address.scheme() == QLatin1String("https") || address.scheme() == QLatin1String("http"))) {
        if (m_config.onLink)
            m_config.onLink(link);
        return true;
    }
    return false;
}

// Resolves relative links against the site's address. A link that nativeArticleUrl() turns into
// nothing gives an empty, invalid URL, which open() tests for.
QUrl NativeRichText::target(const QString &link, bool image) const
{
    const QString clean = site_shell::nativeArticleUrl(link, image);
    if (clean.isEmpty())
        return {};
    return core::endpointUri(m_config.siteUrl).resolved(QUrl(clean));
}

std::optional<QMap<QString, QString>> NativeRichText::imageHeaders(const QUrl &address) const
{
    // The configured headers belong to the site, so an address of another origin gets none.
    if (sameOrigin(address, core::endpointUri(m_config.siteUrl)))
        return m_config.headers;
    return std::nullopt;
}

// Finds the text position under a point. With exact, a point beside the text gives no position, as
// clicks and tooltips need; without it, the nearest text before the point is used, so a selection
// can be dragged through gaps, tables and margins.
NativeRichText::Position NativeRichText::hit(const QPointF &point, bool exact) const
{
    ensureLayout(width());
    Position found;
    for (int i = 0; i < int(m_blocks.size()); ++i) {
        const RichTextBlock &block = m_blocks[i];
        if (!isTextBlock(block))
            continue;
        const QPointF origin = richTextOrigin(block);
        // The point lies in the gap above this block. A drag there ends at the end of the text
        // before it, or at the start of this block when it is the first text.
        if (point.y() < block.y) {
            if (exact)
                return {};
            return found.block < 0 ? Position{i, 0} : found;
        }
        // Remembers the block's end as the answer for a point further down, before testing whether
        // the point lies in the block itself.
        found = {i, int(block.text.size())};
        if (point.y() > block.y + block.height)
            continue;
        if (!isShaped(block) || !block.layout)
            return exact ? Position{} : Position{i, 0};
        const QTextLayout &layout = *block.layout;
        for (int l = 0; l < layout.lineCount(); ++l) {
            const QTextLine line = layout.lineAt(l);
            // The last line also takes points below it, so the block's lower padding still belongs
            // to its text.
            if (point.y() - origin.y() <= line.y() + line.height() || l == layout.lineCount() - 1) {
                const double x = point.x() - origin.x();
                if (exact && (x < line.x() || x > line.x() + line.naturalTextWidth()))
                    return {};
                // Gives the character under the point rather than the nearest gap between two, so
                // the result fits the half-open ranges that spanAt() tests.
                return {i, line.xToCursor(x, QTextLine::CursorOnCharacter)};
            }
        }
    }
    return exact ? Position{} : found;
}

// The member pointer selects the list to search: links, spoilers or tooltips. A span covers start
// but not end, so neighbouring spans never both match. The result points into m_blocks and is
// valid only until the blocks change.
const RichTextSpan *NativeRichText::spanAt(const std::vector<RichTextSpan> RichTextBlock::*spans, Position position) const
{
    if (position.block < 0)
        return nullptr;
    for (const RichTextSpan &span : m_blocks[position.block].*spans)
        if (position.offset >= span.start && position.offset < span.end)
            return &span;
    return nullptr;
}

// Numbers spoilers through the whole article. With 2, 0 and 1 spoilers in three blocks, the only
// one of the third block has number 2. Revealed state, toggles and spoilerBoxes() use the same
// count.
int NativeRichText::spoilerIndex(int blockIndex, int spanIndex) const
{
    int index = 0;
    for (int i = 0; i < blockIndex; ++i)
        index += int(m_blocks[i].spoilers.size());
    return index + spanIndex;
}

QString NativeRichText::selectedText() const
{
    // The anchor is where the drag began and can lie behind the focus, so both ends are put in
    // order first.
    Position from = std::min(m_selectionAnchor, m_selectionFocus);
    Position to = std::max(m_selectionAnchor, m_selectionFocus);
    if (from.block < 0 || from == to)
        return {};
    QStringList parts;
    for (int i = from.block; i <= to.block && i < int(m_blocks.size()); ++i) {
        const RichTextBlock &block = m_blocks[i];
        if (isTextBlock(block)) {
            const int start = i == from.block ? from.offset : 0;
            const int end = i == to.block ? to.offset : int(block.text.size());
            parts.append(richTextBlockText(block, start, end));
        } else if (block.kind == RichTextBlock::Kind::Table) {
            // A table inside the selection is copied whole, one line per row with tabs between
            // cells, which spreadsheets paste as columns.
            for (const auto &row : block.rows) {
                QStringList cells;
                for (const RichTextBlock &cell : row)
                    cells.append(richTextBlockText(cell, 0, int(cell.text.size())));
                parts.append(cells.join(QLatin1Char('\t')));
            }
        } else if (block.kind == RichTextBlock::Kind::Math) {
            parts.append(block.maths.front().tex);
        } else if (block.widget) {
            // Child widgets take part through their plainText property; one without it adds
            // nothing. Its final line break is cut because the join adds one.
            QString text = block.widget->property("plainText").toString();
            if (text.endsWith(QLatin1Char('\n')))
                text.chop(1);
            if (!text.isEmpty())
                parts.append(text);
        }
    }
    return parts.join(QLatin1Char('\n'));
}

void NativeRichText::selectAll()
{
    buildAll();
    ensureLayout(width());
    if (m_blocks.empty())
        return;
    m_selectionAnchor = {0, 0};
    const RichTextBlock &last = m_blocks.back();
    // The offset 1 for a block without text keeps both ends different. Otherwise an article made
    // of a single table would give {0, 0} twice, which counts as no selection.
    m_selectionFocus = {int(m_blocks.size()) - 1, isTextBlock(last) ? int(last.text.size()) : 1};
    update();
}

// Returns false without touching the clipboard when nothing is selected.
bool NativeRichText::copy()
{
    const QString text = selectedText();
    return !text.isEmpty() && writeArticleClipboard(text);
}

void NativeRichText::paintEvent(QPaintEvent *event)
{
    ensureLayout(width());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const core::SitePalette palette = core::SitePalette::of(this);
    const QRectF exposed = event->rect();
    const Position from = std::min(m_selectionAnchor, m_selectionFocus);
    const Position to = std::max(m_selectionAnchor, m_selectionFocus);
    const QColor mathInk = core::siteTheme(palette).colorScheme.onSurface;
    QColor selection = palette.accent();
    selection.setAlphaF(0.28);
    QColor thumb = palette.muted();
    thumb.setAlphaF(0.45);
    QColor codeThumb = kCodeCaptionInk;
    codeThumb.setAlphaF(0.35);

    // Shaping changes heights and child geometry, which must not happen during painting, so it
    // waits for the next turn. The flag folds the requests of many unshaped blocks into one.
    const auto shapeSoon = [this] {
        if (m_shapeScheduled)
            return;
        m_shapeScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_shapeScheduled = false;
            followViewport();
            shapeWindow();
        });
    };
    // Came into view by another way than the scroll bar (a taller viewport, say).
    if (m_builder && !m_builder->finished() && exposed.bottom() > m_builtBottom)
        shapeSoon();
    scheduleIdleBuild();

    // Frames get a pass of their own before any block, so that their fill lies beneath the text.
    // The stack pairs each end with the start opened last.
    std::vector<int> frames;
    for (int i = 0; i < int(m_blocks.size()); ++i) {
        const RichTextBlock &block = m_blocks[i];
        if (block.kind == RichTextBlock::Kind::FrameStart) {
            frames.push_back(i);
            continue;
        }
        if (block.kind == RichTextBlock::Kind::FrameEnd) {
            if (frames.empty())
                continue;
            const RichTextBlock &open = m_blocks[frames.back()];
            frames.pop_back();
            // The box reaches from the start marker to the bottom of the end marker, so its height
            // is known only here.
            const QRectF box(open.x, open.y, open.width, block.y + block.height - open.y);
            if (!box.intersects(exposed))
                continue;
            painter.setPen(open.border.isValid() ? QPen(open.border, 1) : Qt::NoPen);
            painter.setBrush(open.background.isValid() ? QBrush(open.background) : Qt::NoBrush);
            painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), open.barWidth > 0 ? 0 : 8, open.barWidth > 0 ? 0 : 8);
            if (open.barWidth > 0)
                painter.fillRect(QRectF(box.left(), box.top(), open.barWidth, box.height()), open.bar);
        }
    }
    for (int i = 0; i < int(m_blocks.size()); ++i) {
        const RichTextBlock &block = m_blocks[i];
        const QRectF box(block.x, block.y, block.width, block.height);
        if (!box.intersects(exposed.adjusted(0, -40, 0, 40)))
            continue;
        if (!isShaped(block)) {
            shapeSoon();
            continue;
        }
        if (block.kind == RichTextBlock::Kind::Rule) {
            painter.fillRect(QRectF(block.x, block.y, block.width, 1), block.color);
            continue;
        }
        if (block.kind == RichTextBlock::Kind::Table) {
            painter.save();
            // The clip is set before the translation, so it stays on the visible box while the
            // cells move under it by scrollX.
            painter.setClipRect(box);
            painter.translate(-block.scrollX, 0);
            double y = block.y;
            for (std::size_t r = 0; r < block.rows.size(); ++r) {
                double x = block.x;
                // Rows can have different numbers of cells, so the column limit keeps the loop
                // within the measured widths.
                for (std::size_t c = 0; c < block.rows[r].size() && c < block.columnWidths.size(); ++c) {
                    const RichTextBlock &cell = block.rows[r][c];
                    const QRectF cellBox(x, y, block.columnWidths[c], block.rowHeights[r]);
                    if (cell.background.isValid())
                        painter.fillRect(cellBox, cell.background);
                    if (cell.borderBottom.isValid())
                        painter.fillRect(QRectF(cellBox.left(), cellBox.bottom() - 1, cellBox.width(), 1), cell.borderBottom);
                    if (cell.layout)
                        cell.layout->draw(&painter, QPointF(x + 14, y + 10));
                    x += block.columnWidths[c];
                }
                y += block.rowHeights[r];
            }
            painter.restore();
            if (block.contentWidth > block.width + 0.5) {
                paintSidewaysThumb(painter, box, block.contentWidth, block.scrollX, thumb);
                painter.setPen(QPen(block.border, 1));
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(box.adjusted(0.5, 0.5, -0.5, -8.5));
            }
            continue;
        }
        if (block.kind == RichTextBlock::Kind::Math) {
            painter.save();
            painter.setClipRect(box);
            paintMathBox(painter, block.maths.front().math->box, richTextOrigin(block), mathInk);
            painter.restore();
            paintSidewaysThumb(painter, box, block.contentWidth, block.scrollX, thumb);
            continue;
        }
        if (!isTextBlock(block))
            continue;
        const QPointF origin = richTextOrigin(block);
        // The painter stays saved and clipped from here to the second test for Code at the end of
        // the loop body. A continue placed between the two would leave the state unbalanced for
        // all later blocks.
        if (block.kind == RichTextBlock::Kind::Code) {
            paintCodeFrame(painter, codeFrame(block));
            painter.save();
            painter.setClipRect(codeArea(box));
        }
        QList<QTextLayout::FormatRange> overlays;
        for (std::size_t s = 0; s < block.spoilers.size(); ++s) {
            const RichTextSpan &span = block.spoilers[s];
            const bool revealed = m_revealedSpoilers.contains(spoilerIndex(i, int(s)));
            const QString &cover = m_config.overrides.spoilerCover;
            const QColor highest = cover.isEmpty() ? QColor() : core::siteTheme(palette).colorScheme.surfaceContainerHighest;
            const QColor revealedCover = highest.isValid() ? highest : palette.surface();
            bool coverWritten = false;
            for (const QRectF &spoilerBox : spanBoxes(block, span)) {
                if (!cover.isEmpty()) {
                    paintSpoilerCover(painter, spoilerBox, revealed, coverWritten ? QString() : cover, revealedCover);
                    coverWritten = true;
                    continue;
                }
                QColor edge = palette.muted();
                edge.setAlphaF(0.6);
                QColor fill = palette.ink();
                fill.setAlphaF(0.13);
                painter.setPen(QPen(edge, 1));
                painter.setBrush(revealed ? Qt::NoBrush : QBrush(fill));
                painter.drawRoundedRect(spoilerBox, 3, 3);
            }
            QTextLayout::FormatRange range;
            range.start = span.start;
            range.length = span.end - span.start;
            // A hidden spoiler's characters are drawn transparent and keep their room, so
            // revealing it needs a repaint but no new layout.
            range.format.setForeground(revealed ? palette.ink() : QColor(Qt::transparent));
            overlays.append(range);
        }
        if (from.block >= 0 && from != to && i >= from.block && i <= to.block) {
            QTextLayout::FormatRange range;
            range.start = i == from.block ? from.offset : 0;
            range.length = (i == to.block ? to.offset : int(block.text.size())) - range.start;
            range.format.setBackground(selection);
            overlays.append(range);
        }
        if (!block.marker.isEmpty() && block.layout->lineCount() > 0) {
            const QTextLine line = block.layout->lineAt(0);
            painter.setFont(block.font);
            painter.setPen(palette.muted());
            const QFontMetricsF metrics(block.font);
            // The marker is not part of the text: it ends 8 pixels left of the first line and
            // shares its baseline, so it is neither selected nor copied.
            painter.drawText(QPointF(origin.x() - metrics.horizontalAdvance(block.marker) - 8, origin.y() + line.y() + line.ascent()),
                             block.marker);
        }
        block.layout->draw(&painter, origin, overlays);
        // Drawn after the text, on the baseline of the line that holds the formula's position.
        for (const RichTextBlock::InlineMath &math : block.maths) {
            const QTextLine line = block.layout->lineForTextPosition(math.position);
            if (!line.isValid())
                continue;
            const QPointF baseline(origin.x() + line.cursorToX(math.position) + 1, origin.y() + line.y() + line.ascent());
            paintMathBox(painter, math.math->box, baseline, mathInk);
        }
        if (block.borderBottom.isValid())
            painter.fillRect(QRectF(block.x, block.y + block.height - 1, block.width, 1), block.borderBottom);
        if (block.kind == RichTextBlock::Kind::Code) {
            painter.restore();
            paintSidewaysThumb(painter, codeArea(box), block.contentWidth, block.scrollX, codeThumb);
        }
    }
}

// Collects what both painting and codeButtonAt() need, so the clickable area is worked out from
// the same label that is drawn. The state is kept by the code's text, so two blocks with equal
// code show it together.
CodeFrame NativeRichText::codeFrame(const RichTextBlock &block) const
{
    CodeFrame frame;
    frame.box = QRectF(block.x, block.y, block.width, block.height);
    frame.caption = block.caption;
    frame.copied = m_copiedCode.contains(block.code);
    frame.button = core::siteTranslate(this, frame.copied ? QStringLiteral("已复制") : QStringLiteral("复制代码"));
    if (m_codeNotice && *m_codeNotice == block.code)
        frame.notice = core::siteTranslate(this, QStringLiteral("复制失败，请重试"));
    frame.border = core::SitePalette::of(this).line();
    return frame;
}

// The pointer leads into m_blocks and must not be kept across a rebuild.
const RichTextBlock *NativeRichText::codeButtonAt(const QPointF &point) const
{
    ensureLayout(width());
    for (const RichTextBlock &block : m_blocks)
        if (block.kind == RichTextBlock::Kind::Code && codeCopyButton(codeFrame(block)).contains(point))
            return &block;
    return nullptr;
}

bool NativeRichText::copyCode(const QString &code)
{
    const bool done = writeArticleClipboard(code);
    if (done) {
        m_copiedCode.insert(code);
        m_codeNotice.reset();
    } else {
        m_copiedCode.remove(code);
        m_codeNotice = code;
        // Each failure gets its own number, so an older timer cannot remove a newer notice. After
        // failures at 0 and 3 seconds, the timer at 4 finds another number and the notice stays
        // until 7.
        const quint64 notice = ++m_noticeSerial;
        QTimer::singleShot(4000, this, [this, notice] {
            if (notice != m_noticeSerial)
                return;
            m_codeNotice.reset();
            update();
        });
    }
    update();
    return done;
}

void NativeRichText::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // The copy button is tested first and ends the handling, so pressing it neither starts a drag
    // nor clears the selection.
    if (const RichTextBlock *code = codeButtonAt(event->position())) {
        copyCode(code->code);
        return;
    }
    m_pressPoint = event->position();
    m_dragging = true;
    m_selectionAnchor = m_selectionFocus = hit(event->position(), false);
    update();
}

void NativeRichText::mouseMoveEvent(QMouseEvent *event)
{
    // Two lookups with different rules: the cursor needs the exact character, while a drag takes
    // the nearest text so the selection follows the mouse outside the lines.
    const Position exact = hit(event->position(), true);
    setCursor(spanAt(&RichTextBlock::links, exact) || spanAt(&RichTextBlock::spoilers, exact) || codeButtonAt(event->position())
                      || (exact.block >= 0 && !m_blocks[exact.block].detailsKey.isEmpty())
                  ? Qt::PointingHandCursor
                  : Qt::IBeamCursor);
    if (!m_dragging || !(event->buttons() & Qt::LeftButton))
        return;
    m_selectionFocus = hit(event->position(), false);
    update();
}

void NativeRichText::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_dragging)
        return QWidget::mouseReleaseEvent(event);
    m_dragging = false;
    // More than 4 pixels of movement with something selected is a drag, and its selection stays.
    // Anything less counts as a click, so a slightly shaky hand can still open a link.
    if ((event->position() - m_pressPoint).manhattanLength() > 4 && m_selectionAnchor != m_selectionFocus)
        return;
    m_selectionAnchor = m_selectionFocus = {};
    const Position position = hit(event->position(), true);
    if (position.block < 0)
        return update();
    const RichTextBlock &block = m_blocks[position.block];
    // A spoiler comes before the details line and the link at the same place, so clicking linked
    // text inside one switches the spoiler.
    for (std::size_t s = 0; s < block.spoilers.size(); ++s) {
        if (position.offset < block.spoilers[s].start || position.offset >= block.spoilers[s].end)
            continue;
        return toggleSpoiler(spoilerIndex(position.block, int(s)));
    }
    if (!block.detailsKey.isEmpty()) {
        // remove() tells whether the key was open, so one call both closes it and decides about
        // opening. The builder reads this set, hence a rebuild and not just a repaint.
        if (!m_openDetails.remove(block.detailsKey))
            m_openDetails.insert(block.detailsKey);
        return rebuildBlocks();
    }
    if (const RichTextSpan *link = spanAt(&RichTextBlock::links, position))
        open(link->value);
    update();
}

std::pair<double, double> NativeRichText::tableWidths(int index) const
{
    buildAll();
    ensureLayout(width());
    // index counts down on tables only, as the kind is tested first: for 1, the first table lowers
    // it to 0 and the second one matches.
    for (const RichTextBlock &block : m_blocks)
        if (block.kind == RichTextBlock::Kind::Table && index-- == 0)
            return {block.contentWidth, block.width};
    return {0, 0};
}

int NativeRichText::typesetInlineMath() const
{
    buildAll();
    int count = 0;
    // Counts formulas within Text blocks; display formulas and those in table cells are left out.
    for (const RichTextBlock &block : m_blocks)
        if (block.kind == RichTextBlock::Kind::Text)
            count += int(block.maths.size());
    return count;
}

void NativeRichText::toggleSpoiler(int index)
{
    if (!m_revealedSpoilers.remove(index))
        m_revealedSpoilers.insert(index);
    update();
    // The toggles exist only for spoilers built so far, hence the range test. Assistive software
    // is told because the toggle's name changes with its state.
    if (index >= 0 && index < int(m_spoilerToggles.size()) && QAccessible::isActive()) {
        QAccessibleEvent named(m_spoilerToggles[index], QAccessible::NameChanged);
        QAccessible::updateAccessibility(&named);
    }
}

// Gives one box per line the span touches, 2 pixels wider on each side. With lines of characters 0
// to 9 and 10 to 19, a span from 6 to 14 gives a box for 6 to 9 and one for 10 to 13. An unshaped
// block has no lines and gives none.
std::vector<QRectF> NativeRichText::spanBoxes(const RichTextBlock &block, const RichTextSpan &span) const
{
    std::vector<QRectF> boxes;
    if (!block.layout || !isShaped(block))
        return boxes;
    const QPointF origin = richTextOrigin(block);
    for (int l = 0; l < block.layout->lineCount(); ++l) {
        const QTextLine line = block.layout->lineAt(l);
        const int start = std::max(span.start, line.textStart());
        const int end = std::min(span.end, line.textStart() + line.textLength());
        if (start >= end)
            continue;
        boxes.emplace_back(origin.x() + line.cursorToX(start) - 2, origin.y() + line.y(),
                           line.cursorToX(end) - line.cursorToX(start) + 4, line.height());
    }
    return boxes;
}

std::vector<QRectF> NativeRichText::spoilerBoxes(int index) const
{
    buildAll();
    ensureLayout(width());
    for (const RichTextBlock &block : m_blocks) {
        // The reverse of spoilerIndex(): each block passed takes its spoilers off the number,
        // until the rest is an index within one block.
        if (index < int(block.spoilers.size()))
            return spanBoxes(block, block.spoilers[index]);
        index -= int(block.spoilers.size());
    }
    return {};
}

void NativeRichText::wheelEvent(QWheelEvent *event)
{
    // Sideways wheel turns (or shift and the wheel) over a wide table scroll the table.
    const QPoint delta = event->angleDelta();
    const int sideways = delta.x() != 0 ? delta.x() : (event->modifiers() & Qt::ShiftModifier ? delta.y() : 0);
    if (sideways != 0) {
        for (RichTextBlock &block : m_blocks) {
            const bool sideways = block.kind == RichTextBlock::Kind::Table || block.kind == RichTextBlock::Kind::Code
                                  || block.kind == RichTextBlock::Kind::Math;
            if (!sideways || block.contentWidth <= block.width
                || !QRectF(block.x, block.y, block.width, block.height).contains(event->position()))
                continue;
            block.scrollX = std::clamp(block.scrollX - sideways / 2.0, 0.0, block.contentWidth - block.width);
            update();
            event->accept();
            return;
        }
    }
    // Ordinary turns, and sideways ones over nothing that overflows, reach the base class, which
    // leaves them to the surrounding scroll area.
    QWidget::wheelEvent(event);
}

void NativeRichText::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    QWidget::keyPressEvent(event);
}

void NativeRichText::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copyAction = menu.addAction(tr("Copy"), this, [this] { copy(); });
    // Evaluated when the menu opens, so the entry is greyed out without a selection.
    copyAction->setEnabled(!selectedText().isEmpty());
    menu.addAction(tr("Select All"), this, [this] { selectAll(); });
    menu.exec(event->globalPos());
}

bool NativeRichText::event(QEvent *event)
{
    // A child view's height changed (a picture arrived, an embed opened): lay out again.
    if (event->type() == QEvent::LayoutRequest) {
        relayout();
        return true;
    }
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        // Uses the exact lookup, so a tooltip appears over its own characters only; elsewhere one
        // still showing is hidden.
        const RichTextSpan *tip = spanAt(&RichTextBlock::tooltips, hit(help->pos(), true));
        if (tip)
            QToolTip::showText(help->globalPos(), tip->value, this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

} // namespace articles

#include "moc_native_rich_text.cpp"
