/*
 * Lays out the HTML that KaTeX produces as glyph runs, rules and SVG shapes at fixed positions,
 * and paints the result. layoutKatexHtml parses the markup and walks it with Layout, which passes
 * font, size and colour down and hands advances back up, while everything drawable is appended to
 * one shared MathBox. Coordinates are pixels with the baseline at y = 0 and y growing downwards.
 * Widths known only once a vertical list is measured are filled in afterwards. paintMathBox then
 * needs just the finished box, an origin and an ink.
 */
#include "articles/katex_box.h"

#include "articles/article_css.h"
#include "articles/html_fragment.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <array>

namespace articles {

namespace {

// KaTeX's size ladder (the "sizeN" classes).
constexpr std::array<double, 12> kSizes{0, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.2, 1.44, 1.728, 2.074, 2.488};

// What a node inherits from its parent. em is the font size in pixels; an invalid color means none
// was set, and paintMathBox then uses its ink.
struct Context
{
    double em = 16;
    QString family = QStringLiteral("KaTeX_Main");
    bool italic = false;
    bool bold = false;
    QColor color;
};

QHash<QString, QString> inlineStyle(const DomNode &node)
{
    QHash<QString, QString> style;
    for (const QString &declaration : node.attribute(QStringLiteral("style")).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype colon = declaration.indexOf(QLatin1Char(':'));
        if (colon > 0)
            style.insert(declaration.left(colon).trimmed(), declaration.mid(colon + 1).trimmed());
    }
    return style;
}

// The number in the first class made of prefix and a number from 1 to 11, or 0 when there is none.
// For the classes sizing, reset-size6 and size3, the prefix size gives 3, because neither of the
// other two starts with it. The range keeps the result a valid index into kSizes.
int sizeClass(const QStringList &classes, const QString &prefix)
{
    for (const QString &name : classes)
        if (name.startsWith(prefix)) {
            bool ok = false;
            const int size = name.mid(prefix.size()).toInt(&ok);
            if (ok && size >= 1 && size <= 11)
                return size;
        }
    return 0;
}

// The font a span's classes choose, as katex.css does.
void applyFontClasses(Context &context, const QStringList &classes)
{
    // Classes apply in the order they are listed, and each branch touches only the properties it
    // names; mathcal after mathit, for instance, changes the family and leaves the text italic.
    for (const QString &name : classes) {
        if (name == QLatin1String("mathnormal") || name == QLatin1String("mathit")) {
            context.family = QStringLiteral("KaTeX_Math");
            context.italic = true;
        } else if (name == QLatin1String("mathbf") || name == QLatin1String("textbf")) {
            context.family = QStringLiteral("KaTeX_Main");
            context.bold = true;
        } else if (name == QLatin1String("boldsymbol")) {
            context.family = QStringLiteral("KaTeX_Math");
            context.bold = context.italic = true;
        } else if (name == QLatin1String("mathrm") || name == QLatin1String("textrm") || name == QLatin1String("mathupright")) {
            context.family = QStringLiteral("KaTeX_Main");
            context.italic = false;
        } else if (name == QLatin1String("amsrm") || name == QLatin1String("mathbb") || name == QLatin1String("textbb")) {
            context.family = QStringLiteral("KaTeX_AMS");
            context.italic = false;
        } else if (name == QLatin1String("mathcal")) {
            context.family = QStringLiteral("KaTeX_Caligraphic");
        } else if (name == QLatin1String("mathfrak") || name == QLatin1String("textfrak")) {
            context.family = QStringLiteral("KaTeX_Fraktur");
        } else if (name == QLatin1String("mathtt") || name == QLatin1String("texttt")) {
            context.family = QStringLiteral("KaTeX_Typewriter");
        } else if (name == QLatin1String("mathsf") || name == QLatin1String("textsf")) {
            context.family = QStringLiteral("KaTeX_SansSerif");
        } else if (name == QLatin1String("mathscr")) {
            context.family = QStringLiteral("KaTeX_Script");
        } else if (name == QLatin1String("textit") || name == QLatin1String("mainit")) {
            context.family = QStringLiteral("KaTeX_Main");
            context.italic = true;
        } else if (name == QLatin1String("small-op")) {
            context.family = QStringLiteral("KaTeX_Size1");
            context.italic = false;
        } else if (name == QLatin1String("large-op")) {
            context.family = QStringLiteral("KaTeX_Size2");
            context.italic = false;
        }
    }
    if (classes.contains(QStringLiteral("delimsizing")) || classes.contains(QStringLiteral("delimsizinginner"))) {
        for (int size = 1; size <= 4; ++size)
            if (classes.contains(QStringLiteral("size") + QString::number(size))
                || classes.contains(QStringLiteral("delim-size") + QString::number(size))) {
                context.family = QStringLiteral("KaTeX_Size") + QString::number(size);
                context.italic = false;
            }
    }
}

class Layout
{
public:
    explicit Layout(MathBox &box) : m_box(box) {}

    // Lays node's content out from (x, baseline); gives the advance. Rules whose width depends on
    // their container are collected into stretch and sized by the caller.
    double node(const DomNode &node, const Context &outer, double x, double baseline)
    {
        if (node.isText()) {
            QString text = node.data();
            text.remove(QChar(0x200B));
            if (text.isEmpty())
                return 0;
            QFont font(outer.family);
            // Whole pixels, at least 1 because Qt rejects a pixel size of 0: an em of 11.2 becomes
            // 11. The advance is measured with this same rounded font, so it fits what is painted.
            font.setPixelSize(std::max(1, qRound(outer.em)));
            font.setItalic(outer.italic);
            font.setBold(outer.bold);
            font.setKerning(false);
            const QFontMetricsF metrics(font);
            m_box.glyphs.push_back({QPointF(x, baseline), text, font, outer.color});
            return metrics.horizontalAdvance(text);
        }
        if (node.isElement(QStringLiteral("svg")))
            return svg(node, outer, x, baseline);
        const QStringList classes = node.classes();
        // The MathML copy of the formula, meant for assistive tools; laying it out too would show
        // the formula twice.
        if (classes.contains(QStringLiteral("katex-mathml")))
            return 0;
        Context context = outer;
        const QHash<QString, QString> style = inlineStyle(node);
        if (classes.contains(QStringLiteral("sizing")) || classes.contains(QStringLiteral("fontsize-ensurer"))) {
            // From reset-size6 to size3 at an em of 16 gives 16 * 0.7 / 1.0 = 11.2. Both classes
            // must be found, which also keeps kSizes[0] = 0 out of the division.
            const int from = sizeClass(classes, QStringLiteral("reset-size"));
            const int to = sizeClass(classes, QStringLiteral("size"));
            if (from > 0 && to > 0)
                context.em = outer.em * kSizes[to] / kSizes[from];
        }
        applyFontClasses(context, classes);
        if (style.contains(QStringLiteral("color"))) {
            const QColor color = cssColor(style.value(QStringLiteral("color")));
            context.color = color.isValid() ? color : QColor(style.value(QStringLiteral("color")));
        }
        const double em = context.em;
        double left = x + cssLength(style.value(QStringLiteral("margin-left")), em)
                      + cssLength(style.value(QStringLiteral("padding-left")), em);
        double shift = baseline;
        if (style.contains(QStringLiteral("top")) && style.value(QStringLiteral("position")) == QLatin1String("relative"))
            shift += cssLength(style.value(QStringLiteral("top")), em);

        double advance = 0;
        if (classes.contains(QStringLiteral("vlist-t")))
            advance = vlist(node, context, left, shift);
        else if (classes.contains(QStringLiteral("strut")) || classes.contains(QStringLiteral("pstrut")))
            advance = 0;
        else if (classes.contains(QStringLiteral("nulldelimiter")))
            advance = 0.12 * em;
        else if (isLine(classes)) {
            const double thickness = std::max(1.0, cssLength(style.value(QStringLiteral("border-bottom-width")), em, 0.04 * em));
            // The width is unknown until the list around this line is measured, so the rule starts
            // at width 0 and its index and left edge are noted for vlist.
            m_stretch.push_back({m_box.rules.size(), left});
            m_box.rules.push_back({QRectF(left, shift - thickness, 0, thickness), context.color});
            advance = 0;
        } else {
            double cursor = left;
            for (const auto &child : node.children())
                cursor += this->node(*child, context, cursor, shift);
            advance = cursor - left;
        }
        // Like min-width below, this can only widen the advance. Both come before the margins are
        // added, so margins lie outside them.
        if (style.contains(QStringLiteral("width")))
            advance = std::max(advance, cssLength(style.value(QStringLiteral("width")), em));
        if (style.contains(QStringLiteral("min-width")))
            advance = std::max(advance, cssLength(style.value(QStringLiteral("min-width")), em));
        advance += cssLength(style.value(QStringLiteral("margin-right")), em);
        // The advance so far counts from left, while the caller counts from x. With x = 10, a left
        // margin of 2 and content of 5, left is 12 and the advance 5 + 2 = 7, which puts the next
        // sibling at 17.
        advance += cssLength(style.value(QStringLiteral("margin-left")), em) + cssLength(style.value(QStringLiteral("padding-left")), em);
        // Struts draw nothing but set the box's extent. At an em of 16, a height of 1em with
        // vertical-align -0.25em gives 16 - 4 = 12 above the baseline and 4 below.
        if (classes.contains(QStringLiteral("strut"))) {
            m_box.height = std::max(m_box.height, cssLength(style.value(QStringLiteral("height")), em)
                                                      + cssLength(style.value(QStringLiteral("vertical-align")), em));
            m_box.depth = std::max(m_box.depth, -cssLength(style.value(QStringLiteral("vertical-align")), em));
        }
        return advance;
    }

private:
    struct Stretch
    {
        std::size_t rule;
        double left;
    };

    static bool isLine(const QStringList &classes)
    {
        return classes.contains(QStringLiteral("frac-line")) || classes.contains(QStringLiteral("overline-line"))
               || classes.contains(QStringLiteral("underline-line")) || classes.contains(QStringLiteral("hline"));
    }

    // A vertical list: each positioned child's baseline lies at its top plus its pstrut's height.
    double vlist(const DomNode &table, const Context &context, double x, double baseline)
    {
        double width = 0;
        // Marks where this list's own entries begin; earlier ones were noted outside it and must
        // not be sized here.
        const std::size_t firstStretch = m_stretch.size();
        const std::size_t firstSvg = m_box.svgs.size();
        for (const auto &row : table.children()) {
            if (!row->hasClass(QStringLiteral("vlist-r")))
                continue;
            for (const auto &list : row->children()) {
                if (!list->hasClass(QStringLiteral("vlist")))
                    continue;
                for (const auto &child : list->children()) {
                    if (!child->isElement())
                        continue;
                    const QHash<QString, QString> style = inlineStyle(*child);
                    double pstrut = 0;
                    for (const auto &inner : child->children())
                        if (inner->hasClass(QStringLiteral("pstrut")))
                            pstrut = cssLength(inlineStyle(*inner).value(QStringLiteral("height")), context.em);
                    // At an em of 10, a top of -3.7em and a pstrut of 3em give -37 + 30 = -7, a
                    // baseline 7 pixels above the list's own. Without a pstrut its height counts
                    // as 0.
                    const double childBaseline = baseline + cssLength(style.value(QStringLiteral("top")), context.em) + pstrut;
                    double cursor = x + cssLength(style.value(QStringLiteral("margin-left")), context.em);
                    for (const auto &inner : child->children())
                        cursor += node(*inner, context, cursor, childBaseline);
                    width = std::max(width, cursor - x + cssLength(style.value(QStringLiteral("margin-right")), context.em));
                }
            }
        }
        // Each line runs from its own left edge to the list's right edge: with x = 10, width = 30
        // and left = 12 it becomes 28 wide.
        for (std::size_t i = firstStretch; i < m_stretch.size(); ++i) {
            QRectF &rect = m_box.rules[m_stretch[i].rule].rect;
            rect.setWidth(std::max(0.0, x + width - m_stretch[i].left));
        }
        // Dropped once sized, so an enclosing list does not stretch a nested fraction's line to
        // its own width.
        m_stretch.resize(firstStretch);
        // A clip without width is svg's sign for a shape to be cut here; others, including those a
        // nested list has already cut, are left alone.
        for (std::size_t i = firstSvg; i < m_box.svgs.size(); ++i)
            if (m_box.svgs[i].clip.width() <= 0)
                m_box.svgs[i].clip.setRight(x + width);
        return width;
    }

    // KaTeX's stretchy shapes: drawn at their height, cut at the width of the list around them.
    double svg(const DomNode &node, const Context &context, double x, double baseline)
    {
        const double em = context.em;
        const double height = cssLength(node.attribute(QStringLiteral("height")), em);
        const QString widthText = node.attribute(QStringLiteral("width"));
        const double width = cssLength(widthText, em);
        auto fragment = DomNode::fragment();
        // serializeFragment writes only the children of its argument, so the element is cloned
        // into a wrapper to get its own tag written too.
        fragment->appendChild(cloneOf(node));
        const QString markup = serializeFragment(*fragment);
        MathBox::Svg shape;
        shape.rect = QRectF(x, baseline - height, width, height);
        // KaTeX makes stretchy shapes far too wide, for example 400em, and relies on clipping.
        // Above 50em the clip width and the advance are 0, so the shape does not widen the list
        // that vlist then cuts it to; rect keeps the full width.
        shape.clip = QRectF(x, baseline - height, widthText.endsWith(QLatin1String("em")) && width > 50 * em ? 0 : width, height);
        shape.data = markup.toUtf8();
        shape.color = context.color;
        m_box.svgs.push_back(shape);
        return widthText.endsWith(QLatin1String("em")) && width > 50 * em ? 0 : width;
    }

    // A deep copy, since the wrapper must own its nodes and the source is const. SVG attribute
    // names are case-sensitive and the parser has lowered them, so these two get their capitals
    // back for the renderer.
    static std::unique_ptr<DomNode> cloneOf(const DomNode &node)
    {
        if (node.isText())
            return DomNode::text(node.data());
        auto copy = DomNode::element(node.name());
        for (const auto &[name, value] : node.attributes())
            copy->setAttribute(name == QLatin1String("viewbox") ? QStringLiteral("viewBox")
                               : name == QLatin1String("preserveaspectratio") ? QStringLiteral("preserveAspectRatio")
                                                                               : name,
                               value);
        for (const auto &child : node.children())
            copy->appendChild(cloneOf(*child));
        return copy;
    }

    MathBox &m_box;
    std::vector<Stretch> m_stretch;
};

} // namespace

MathBox layoutKatexHtml(const QString &html, double fontPixels)
{
    MathBox box;
    const auto fragment = parseHtmlFragment(html);
    Context context;
    context.em = fontPixels;
    Layout layout(box);
    double x = 0;
    for (const auto &child : fragment->children())
        x += layout.node(*child, context, x, 0);
    box.width = x;
    // Glyphs can reach past the struts (large operators); keep them inside the box.
    for (const MathBox::Glyphs &glyphs : box.glyphs) {
        const QFontMetricsF metrics(glyphs.font);
        // The bounds are relative to the text's own origin, so translating by at puts them in box
        // coordinates; a top of -14 asks for a height of at least 14.
        const QRectF bounds = metrics.tightBoundingRect(glyphs.text).translated(glyphs.at);
        box.height = std::max(box.height, -bounds.top());
        box.depth = std::max(box.depth, bounds.bottom());
        box.width = std::max(box.width, bounds.right());
    }
    return box;
}

void paintMathBox(QPainter &painter, const MathBox &box, QPointF origin, const QColor &ink)
{
    painter.save();
    painter.translate(origin);
    // Rules on whole device rows: a thin line split over two rows reads as grey.
    const QPointF device = painter.deviceTransform().map(QPointF(0, 0));
    for (const MathBox::Rule &rule : box.rules) {
        QRectF rect = rule.rect;
        // With an unscaled painter whose origin maps to y = 100.3, a top of -5.6 falls on 94.7,
        // rounds to 95 and is moved to -5.3.
        const double top = std::round(device.y() + rect.top()) - device.y();
        rect.moveTop(top);
        rect.setHeight(std::max(1.0, std::round(rect.height())));
        painter.fillRect(rect, rule.color.isValid() ? rule.color : ink);
    }
    for (const MathBox::Glyphs &glyphs : box.glyphs) {
        painter.setFont(glyphs.font);
        painter.setPen(glyphs.color.isValid() ? glyphs.color : ink);
        painter.drawText(glyphs.at, glyphs.text);
    }
    for (const MathBox::Svg &shape : box.svgs) {
        QByteArray data = shape.data;
        // The colour goes into a copy of the markup, so one box can be painted with different
        // inks. The match relies on serializeFragment writing a space after the tag name when
        // attributes follow.
        data.replace("<path ", QStringLiteral("<path fill=\"%1\" ").arg((shape.color.isValid() ? shape.color : ink).name()).toUtf8());
        QSvgRenderer renderer(data);
        if (!renderer.isValid())
            continue;
        // Scales the drawing until it covers rect at its own proportions. A clip with a width cuts
        // off the excess, and the inner save and restore confine it to this shape.
        renderer.setAspectRatioMode(Qt::KeepAspectRatioByExpanding);
        painter.save();
        if (shape.clip.width() > 0)
            painter.setClipRect(shape.clip);
        renderer.render(&painter, shape.rect);
        painter.restore();
    }
    painter.restore();
}

} // namespace articles
