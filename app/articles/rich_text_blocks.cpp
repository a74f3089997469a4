/*
 * Turns an article's DOM into a flat list of blocks and gives each block its place and height. A
 * recursive walk gathers inline text, formats and spans as pending state until a block boundary
 * flushes them; quotes, callouts and details become a start and an end entry around their content.
 * Building runs in one go or a top-level node per step. Layout then goes down the list, shaping
 * the text in a wanted vertical range and using estimates for the rest, so it has to run again
 * when the width or the range changes.
 */
#include "articles/rich_text_blocks.h"

#include "articles/article_css.h"
#include "articles/article_styles.h"
#include "articles/code_block_frame.h"

#include <QFontMetricsF>
#include <QTextLine>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace articles {

namespace {

// Element names that end the running text. Any other element is walked inline, display math aside,
// so a name missing here has its text joined to its neighbours'. The set is built once, on first
// use.
const QSet<QString> &blockNames()
{
    static const QSet<QString> names{
        QStringLiteral("p"), QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3"), QStringLiteral("h4"),
        QStringLiteral("h5"), QStringLiteral("h6"), QStringLiteral("ul"), QStringLiteral("ol"), QStringLiteral("li"),
        QStringLiteral("blockquote"), QStringLiteral("pre"), QStringLiteral("table"), QStringLiteral("hr"),
        QStringLiteral("div"), QStringLiteral("section"), QStringLiteral("figure"), QStringLiteral("figcaption"),
        QStringLiteral("details"), QStringLiteral("summary"), QStringLiteral("dl"), QStringLiteral("dt"),
        QStringLiteral("dd"), QStringLiteral("ov-media"), QStringLiteral("iframe"), QStringLiteral("video"),
        QStringLiteral("audio"), QStringLiteral("header"), QStringLiteral("footer"), QStringLiteral("article"),
        QStringLiteral("aside"), QStringLiteral("nav"), QStringLiteral("main")};
    return names;
}

// An ov-math with another data-display value, or none, stays in the line, where walkInline handles
// it.
bool isDisplayMath(const DomNode &node)
{
    return node.isElement(QStringLiteral("ov-math")) && node.attribute(QStringLiteral("data-display")) == QLatin1String("true");
}

// The colour of a callout's kind: its first markdown-callout- class.
QColor calloutColor(const DomNode &callout)
{
    QString kind = QStringLiteral("note");
    for (const QString &name : callout.classes())
        if (name.startsWith(QLatin1String("markdown-callout-"))) {
            // The prefix has 17 characters, so markdown-callout-tip leaves tip. A kind without a
            // case below gets the same colour as note.
            kind = name.mid(17);
            break;
        }
    if (kind == QLatin1String("tip"))
        return QColor::fromRgba(0xFF429D85);
    if (kind == QLatin1String("warning"))
        return QColor::fromRgba(0xFFB48B42);
    if (kind == QLatin1String("caution"))
        return QColor::fromRgba(0xFFD57487);
    return QColor::fromRgba(0xFF8B7CD8);
}

bool isBlock(const DomNode &node)
{
    return node.isElement() && (blockNames().contains(node.name()) || isDisplayMath(node));
}

QStringList fontFallbacks()
{
    return {QStringLiteral("PingFang SC"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Microsoft YaHei")};
}

// The text style in effect at a point of the walk.
struct Style
{
    QFont font;
    QColor color;
    double lineHeight = 1.6;
    // Pixels from the article's left edge, already summed over the enclosing lists and frames.
    double indent = 0;
    Qt::Alignment align = Qt::AlignLeft;
};

// Gathers the text, runs and spans of one block at a time and appends finished blocks to a list it
// does not own. walk flushes before it enters a block element, so the cases of walkBlock start
// with no pending text. Margins, ids, the list marker, the heading border and the details key wait
// as pending values for the block that takes them.
class BlockBuilder
{
public:
    // Both arguments are kept by reference and must outlive the builder.
    BlockBuilder(const RichTextSettings &settings, std::vector<RichTextBlock> &blocks) : m_settings(settings), m_blocks(blocks) {}

    Style baseStyle() const
    {
        Style style;
        style.font = articleBaseFont(m_settings.narrow);
        if (m_settings.overrides.fontPixels > 0)
            style.font.setPixelSize(int(m_settings.overrides.fontPixels));
        style.color = m_settings.palette.ink();
        // An override counts only above 0; otherwise the factor is 1.85 in a narrow view and 1.9
        // in a wide one.
        style.lineHeight = m_settings.overrides.lineHeight > 0 ? m_settings.overrides.lineHeight : m_settings.narrow ? 1.85 : 1.9;
        return style;
    }

    // The fragment is walked a top-level node at a time; the text after the last block ends it.
    void walkTopLevel(const DomNode &node, const Style &style) { walk(node, style); }
    // Without this last flush, text after the final block element would stay in m_text and be
    // missing from the list.
    void finish(const Style &style) { flush(style); }

private:
    ArticleStyle stylesOf(const DomNode &element) const
    {
        const QString id = element.attribute(QStringLiteral("id"));
        // An element without an id passes as first too; only an id other than firstId makes this
        // false.
        const bool first = id.isEmpty() || id == m_settings.firstId;
        return nativeArticleStyles(element, m_settings.palette, first, m_settings.narrow);
    }

    // QFont::pixelSize is -1 for a font sized in points, so the point size stands in then.
    static double fontPixels(const QFont &font) { return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF(); }

    // Applies the declarations that shape text: size, weight, colour, family, line height.
    Style textStyle(const Style &outer, const ArticleStyle &css) const
    {
        Style style = outer;
        // Relative sizes are measured against the outer font, so they compound through nested
        // elements.
        const double em = fontPixels(outer.font);
        if (css.contains(QStringLiteral("font-size")))
            style.font.setPixelSize(std::max(1, int(std::lround(cssLength(css.value(QStringLiteral("font-size")), em, em)))));
        const QString weight = css.value(QStringLiteral("font-weight"));
        if (!weight.isEmpty())
            style.font.setWeight(QFont::Weight(std::clamp(weight.toInt(), 100, 900)));
        const QColor color = cssColor(css.value(QStringLiteral("color")));
        if (color.isValid())
            style.color = color;
        // This follows font-size because it takes nine tenths of the resolved size: 17 pixels
        // become 15.3, which articleMonospaceFont rounds to 15.
        if (css.value(QStringLiteral("font-family")) == QLatin1String("monospace"))
            style.font = articleMonospaceFont(fontPixels(style.font) * 0.9);
        if (css.contains(QStringLiteral("line-height")))
            style.lineHeight = css.value(QStringLiteral("line-height")).toDouble();
        // Any other value, left included, keeps the alignment of the outer style.
        const QString align = css.value(QStringLiteral("text-align"));
        if (align == QLatin1String("center"))
            style.align = Qt::AlignHCenter;
        else if (align == QLatin1String("right"))
            style.align = Qt::AlignRight;
        return style;
    }

    void walkChildren(const DomNode &parent, const Style &style)
    {
        for (const auto &child : parent.children())
            walk(*child, style);
    }

    // Text and inline elements add to the pending block; a block element ends it first. That flush
    // uses the style around the element, so text before a nested list keeps its parent's indent
    // and line height.
    void walk(const DomNode &node, const Style &style)
    {
        if (node.isText()) {
            appendText(node.data(), style);
            return;
        }
        if (!isBlock(node)) {
            walkInline(node, style);
            return;
        }
        flush(style);
        walkBlock(node, style);
    }

    // Emits the blocks of one block element. The cases return early in a fixed order: a
    // replacement widget wins over the element's own look, then come rules, tables, callouts,
    // quotes and details, lists, display math and code, and last the plain containers.
    void walkBlock(const DomNode &element, const Style &outer)
    {
        const QString &name = element.name();
        const ArticleStyle css = stylesOf(element);
        Style style = textStyle(outer, css);
        // Taken after the element's own font size is applied, so its margins and padding grow with
        // its text.
        const double em = fontPixels(style.font);
        const QString id = element.attribute(QStringLiteral("id"));
        // The id waits for the next block pushed, so a jump to the element lands where its content
        // starts. It is queued before the widget case so that a replaced element keeps its id.
        if (!id.isEmpty())
            m_pendingIds.append(id);

        if (m_settings.replacements.widgetFor) {
            // A replacement without a make function means that the element is built as usual.
            if (RichTextReplacement replacement = m_settings.replacements.widgetFor(element); replacement.make) {
                pushWidget(std::move(replacement), outer, em);
                return;
            }
        }

        // The single sides are read after the shorthand, so a margin-bottom replaces the bottom
        // value that margin gave.
        CssBox margin = cssBox(css.value(QStringLiteral("margin")), em);
        if (css.contains(QStringLiteral("margin-top")))
            margin.top = cssLength(css.value(QStringLiteral("margin-top")), em);
        if (css.contains(QStringLiteral("margin-bottom")))
            margin.bottom = cssLength(css.value(QStringLiteral("margin-bottom")), em);

        if (name == QLatin1String("hr")) {
            RichTextBlock block;
            block.kind = RichTextBlock::Kind::Rule;
            block.indent = outer.indent;
            block.color = m_settings.palette.line();
            block.marginTop = block.marginBottom = em;
            push(std::move(block));
            return;
        }
        if (name == QLatin1String("table")) {
            buildTable(element, style, margin);
            return;
        }
        if (element.hasClass(QStringLiteral("markdown-callout"))) {
            const QColor color = calloutColor(element);
            // A frame is two entries in the list: FrameStart opens it with its colours and top
            // padding, FrameEnd closes it with the bottom padding, and the blocks between them lie
            // inside. A start needs its end, as layoutRichTextBlocks keeps a stack of open frames.
            RichTextBlock open;
            open.kind = RichTextBlock::Kind::FrameStart;
            open.indent = outer.indent;
            open.marginTop = 1.1 * em;
            open.padding = 14;
            open.background = color;
            open.background.setAlphaF(0.09);
            open.border = color;
            open.border.setAlphaF(0.42);
            open.bar = color;
            open.barWidth = 4;
            push(std::move(open));
            Style inner = style;
            // Inner text starts 20 pixels in, clear of the 4-pixel bar.
            inner.indent = outer.indent + 20;
            walkChildren(element, inner);
            // The last paragraph has to be pushed before FrameEnd, or it would land below the
            // frame.
            flush(inner);
            RichTextBlock close;
            close.kind = RichTextBlock::Kind::FrameEnd;
            close.padding = 14;
            close.marginBottom = 1.25 * em;
            push(std::move(close));
            return;
        }
        if (name == QLatin1String("blockquote") || name == QLatin1String("details")) {
            RichTextBlock open;
            open.kind = RichTextBlock::Kind::FrameStart;
            open.indent = outer.indent;
            // Details use fixed margins and padding, while a quote takes its own from the
            // stylesheet.
            open.marginTop = name == QLatin1String("details") ? 0.8 * em : margin.top;
            const CssBox padding = cssBox(css.value(QStringLiteral("padding")), em);
            open.padding = name == QLatin1String("details") ? 12 : padding.top;
            if (name == QLatin1String("blockquote")) {
                open.background = cssColor(css.value(QStringLiteral("background-color")));
                open.bar = cssBorderColor(css.value(QStringLiteral("border-left")));
                open.barWidth = cssBorderWidth(css.value(QStringLiteral("border-left")));
            } else {
                QColor tint = m_settings.palette.ink();
                tint.setAlphaF(0.03);
                open.background = tint;
                open.border = m_settings.palette.line();
            }
            push(std::move(open));
            Style inner = style;
            inner.indent = outer.indent + (name == QLatin1String("details") ? 14 : padding.left);
            if (name == QLatin1String("details"))
                walkDetails(element, inner);
            else
                walkChildren(element, inner);
            // Serves both cases: the last text of a quote or of open details must come before the
            // FrameEnd that follows.
            flush(inner);
            RichTextBlock close;
            close.kind = RichTextBlock::Kind::FrameEnd;
            close.padding = name == QLatin1String("details") ? 12 : padding.bottom;
            close.marginBottom = name == QLatin1String("details") ? 0.8 * em : margin.bottom;
            push(std::move(close));
            return;
        }

        // Margins of nested containers collapse to the largest instead of adding up: a section
        // with 10 holding a paragraph with 17 gives the first block 17.
        m_marginTop = std::max(m_marginTop, margin.top);
        if (name == QLatin1String("ul") || name == QLatin1String("ol")) {
            Style inner = style;
            inner.indent = outer.indent + cssLength(css.value(QStringLiteral("padding-left")), em, 1.6 * em);
            // The count begins at the start attribute, or at 1, and goes up for task items too:
            // with start 3 and a task in second place, the markers of three items are 3., none and
            // 5.
            int number = element.hasAttribute(QStringLiteral("start")) ? element.attribute(QStringLiteral("start")).toInt() : 1;
            const bool ordered = name == QLatin1String("ol");
            for (const auto &child : element.children()) {
                if (!child->isElement(QStringLiteral("li"))) {
                    walk(*child, inner);
                    continue;
                }
                // A task item gets no marker; its box character comes from the input element in
                // walkInline.
                const bool task = child->hasClass(QStringLiteral("markdown-task"))
                                  || stylesOf(*child).value(QStringLiteral("list-style-type")) == QLatin1String("none");
                // Ends loose text before the item, so that the marker set next goes to the item's
                // own text.
                flush(inner);
                if (!task)
                    m_pendingMarker = ordered ? QString::number(number) + QLatin1Char('.') : QStringLiteral("•");
                ++number;
                walkChildren(*child, inner);
                flush(inner);
                // Leaves at least 0.3 em between items; the value waits for the next block pushed.
                m_marginTop = std::max(m_marginTop, 0.3 * em);
            }
            m_marginBottom = std::max(m_marginBottom, margin.bottom);
            // An item without text leaves its marker unused; cleared here, it cannot slip onto the
            // paragraph after the list.
            m_pendingMarker.clear();
            return;
        }

        // These four do not end a paragraph themselves: text left open in them runs on until the
        // next block element, or finish, flushes it.
        const bool textBlock = name != QLatin1String("div") && name != QLatin1String("section")
                               && name != QLatin1String("li") && name != QLatin1String("figure");
        if (isDisplayMath(element)) {
            appendDisplayMath(element.textContent(), style);
            return;
        }
        if (name == QLatin1String("pre")) {
            appendCode(element, style);
            return;
        }
        walkChildren(element, style);
        if (textBlock) {
            // Set just before the flush, so the line goes under the heading's text and not under a
            // block pushed earlier from inside it. A heading without text loses it again in
            // clearPending.
            if (name == QLatin1String("h2"))
                m_pendingBorder = cssBorderColor(css.value(QStringLiteral("border-bottom")));
            flush(style);
        }
        // Raised after the flush, because push folds the pending bottom margin into the block
        // before the one it adds. The block just flushed therefore gets this margin at the next
        // push; set earlier, it would go to the block above.
        m_marginBottom = std::max(m_marginBottom, margin.bottom);
    }

    // Typeset display math as a block of its own; its source, centred in monospace, while KaTeX
    // works, when it refuses (in the error colour) and when it is too long to typeset.
    void appendDisplayMath(const QString &tex, const Style &style)
    {
        std::shared_ptr<const TypesetMath> math;
        // math stays null when the TeX is too long, no callback is set or the callback has no
        // result yet; a result with failed set means refused. Each of these falls through to the
        // source text below.
        if (tex.size() <= kMaxTypesetTex && m_settings.displayMath)
            math = m_settings.displayMath(tex);
        if (math && !math->failed) {
            RichTextBlock block;
            block.kind = RichTextBlock::Kind::Math;
            block.indent = style.indent;
            block.marginTop = 0.6 * fontPixels(style.font);
            block.marginBottom = 1.25 * fontPixels(style.font);
            // A Math block has no text and holds its one formula at position 0. layoutMath and
            // richTextOrigin read that first entry unasked, so it must be there.
            block.maths.push_back({0, tex, std::move(math)});
            push(std::move(block));
            return;
        }
        Style source = style;
        source.font = articleMonospaceFont(15);
        source.align = Qt::AlignHCenter;
        // Refused TeX gets the error colour and TeX still waiting a muted one; TeX over the length
        // limit keeps the colour of its surroundings.
        if (math && m_settings.errorColor.isValid())
            source.color = m_settings.errorColor;
        else if (!math && tex.size() <= kMaxTypesetTex)
            source.color = m_settings.palette.muted();
        // The source is a text block, so its spacing goes through the pending margins. They use
        // the same 0.6 and 1.25 em as the typeset block, so the spacing holds when the formula
        // takes the source's place.
        m_marginTop = std::max(m_marginTop, 0.6 * fontPixels(style.font));
        appendText(tex, source, /*preserve*/ true);
        flush(source);
        m_marginBottom = std::max(m_marginBottom, 1.25 * fontPixels(style.font));
    }

    void appendCode(const DomNode &pre, const Style &style)
    {
        const QString code = codeBlockCode(pre);
        const QString language = codeBlockLanguage(pre);
        QString title = codeBlockTitle(pre);
        std::shared_ptr<const CodeRuns> runs;
        // A null result falls back to plain runs below, so the code shows uncoloured instead of
        // being held back.
        if (m_settings.codeRuns)
            runs = m_settings.codeRuns(code, language);
        RichTextBlock block;
        block.kind = RichTextBlock::Kind::Code;
        block.indent = style.indent;
        // Keeps the code as taken from the element, while text holds the form that codeLayoutText
        // makes of it for laying out.
        block.code = code;
        block.caption = codeBlockCaption(title.isEmpty() ? language : title, language);
        block.text = codeLayoutText(code);
        // The font function rounds 14.08 to 14, so a code line is 14 * 1.7 = 23.8 pixels high, the
        // figure sketchedHeight uses as well.
        block.font = articleMonospaceFont(14.08);
        block.color = kCodeInk;
        block.lineHeight = 1.7;
        // One format over the whole text comes first as the base, and the coloured runs lie on top
        // of it.
        QTextLayout::FormatRange whole;
        whole.start = 0;
        whole.length = int(block.text.size());
        whole.format = runFormat(block.font, kCodeInk);
        block.formats = QList<QTextLayout::FormatRange>{whole} + codeFormats(runs ? runs->runs : plainRuns(code));
        block.border = m_settings.palette.line();
        block.marginTop = 0.4 * fontPixels(style.font);
        block.marginBottom = 1.25 * fontPixels(style.font);
        push(std::move(block));
    }

    // The block carries the make function and the key, not a widget, so nothing is created during
    // the walk. Callers flush first, which keeps the text before the element ahead of it in the
    // list.
    void pushWidget(RichTextReplacement replacement, const Style &outer, double em)
    {
        RichTextBlock block;
        block.kind = RichTextBlock::Kind::Widget;
        block.indent = outer.indent;
        block.marginTop = 0.6 * em;
        block.marginBottom = 1.25 * em;
        block.makeWidget = std::move(replacement.make);
        block.widgetKey = replacement.key;
        push(std::move(block));
    }

    // Writes the title line, then the content only if the key is in openDetails. Closed details
    // thus have no blocks for their content, and opening them means building again with the key
    // added.
    void walkDetails(const DomNode &details, const Style &style)
    {
        const QString key = details.attribute(QStringLiteral("data-native-details"));
        const bool open = m_settings.openDetails.contains(key);
        // The first summary child gives the title and is skipped in the content; further ones are
        // walked like other children.
        const DomNode *summary = nullptr;
        for (const auto &child : details.children())
            if (child->isElement(QStringLiteral("summary"))) {
                summary = child.get();
                break;
            }
        Style title = style;
        title.font.setWeight(QFont::DemiBold);
        appendText((open ? QStringLiteral("▾ ") : QStringLiteral("▸ "))
                       + (summary ? summary->textContent().trimmed() : QStringLiteral("Details")),
                   title);
        // Set before the flush so that the title's block carries the key. clearPending drops it
        // right after, so the content blocks do not.
        m_pendingDetails = key;
        flush(title);
        if (!open)
            return;
        for (const auto &child : details.children())
            if (child.get() != summary)
                walk(*child, style);
    }

    // Adds an inline element to the pending text. Font and colour travel down in the style, while
    // raised text, backgrounds and dotted underlines, like links, spoilers and tooltips, are
    // recorded as ranges over m_text, measured before and after the children are walked.
    void walkInline(const DomNode &element, const Style &outer)
    {
        const QString &name = element.name();
        if (name == QLatin1String("br")) {
            // The separator breaks the line inside the block. flush trims it from the block's end,
            // and appendText drops white space that follows it.
            m_text += QChar::LineSeparator;
            return;
        }
        if (name == QLatin1String("input")) {
            appendText(element.hasAttribute(QStringLiteral("checked")) ? QStringLiteral("☑ ") : QStringLiteral("☐ "), outer);
            return;
        }
        if (name == QLatin1String("img")) {
            // A picture stands on its own line: the text around it goes on in new blocks.
            if (m_settings.replacements.widgetFor) {
                if (RichTextReplacement replacement = m_settings.replacements.widgetFor(element); replacement.make) {
                    // Text before the picture has to become a block first, or it would end up
                    // after the picture.
                    flush(outer);
                    pushWidget(std::move(replacement), outer, fontPixels(outer.font));
                    return;
                }
            }
            // Without a widget the alt text takes the picture's place in the line; an empty one
            // adds nothing.
            appendText(element.attribute(QStringLiteral("alt")), outer);
            return;
        }
        if (name == QLatin1String("ov-math")) {
            appendMath(element.textContent(), outer);
            return;
        }
        const ArticleStyle css = stylesOf(element);
        Style style = textStyle(outer, css);
        QTextCharFormat format;
        bool formatted = false;
        if (name == QLatin1String("strong") || name == QLatin1String("b")) {
            style.font.setWeight(QFont::Bold);
        } else if (name == QLatin1String("em") || name == QLatin1String("i")) {
            style.font.setItalic(true);
        } else if (name == QLatin1String("del") || name == QLatin1String("s")) {
            style.font.setStrikeOut(true);
        } else if (name == QLatin1String("u") || name == QLatin1String("ins")) {
            style.font.setUnderline(true);
        } else if (name == QLatin1String("sup") || name == QLatin1String("sub")) {
            format.setVerticalAlignment(name == QLatin1String("sup") ? QTextCharFormat::AlignSuperScript
                                                                     : QTextCharFormat::AlignSubScript);
            formatted = true;
        }
        if (css.value(QStringLiteral("text-decoration")) == QLatin1String("underline"))
            style.font.setUnderline(true);
        const QColor background = cssColor(css.value(QStringLiteral("background-color")));
        if (background.isValid()) {
            format.setBackground(background);
            formatted = true;
        }
        if (name == QLatin1String("abbr")) {
            format.setUnderlineStyle(QTextCharFormat::DotLine);
            formatted = true;
        }
        const bool footnoteRef = name == QLatin1String("sup") && element.hasClass(QStringLiteral("footnote-ref"));
        if (footnoteRef) {
            style.color = m_settings.palette.primary();
            style.font.setPixelSize(12);
        }
        if (name == QLatin1String("a") && element.hasClass(QStringLiteral("footnote-backref")))
            style.color = m_settings.palette.primary();

        // With "see " already pending and a link on "docs", start is 4 and end becomes 8.
        const int start = int(m_text.size());
        // Anchored links and spans stay inline without a place to jump to, except the link of a
        // footnote reference, which its back-reference jumps to.
        const QString id = element.attribute(QStringLiteral("id"));
        const bool anchored = (name != QLatin1String("a") && name != QLatin1String("span"))
                              || (element.parent() && element.parent()->hasClass(QStringLiteral("footnote-ref")));
        if (!id.isEmpty() && anchored)
            m_pendingIds.append(id);
        // The brackets are added between start and end, so they share the raised format, while a
        // link inside the reference covers just its own text.
        if (footnoteRef)
            appendText(QStringLiteral("["), style);
        walkChildren(element, style);
        if (footnoteRef)
            appendText(QStringLiteral("]"), style);
        const int end = int(m_text.size());
        if (formatted && end > start) {
            QTextLayout::FormatRange range;
            range.start = start;
            range.length = end - start;
            range.format = format;
            m_extraFormats.append(range);
        }
        // There is nothing to mark when the element was empty, or when a picture or block inside
        // it flushed the text and m_text began anew.
        if (end <= start)
            return;
        if (name == QLatin1String("a") && element.hasAttribute(QStringLiteral("href")))
            m_links.push_back({start, end, element.attribute(QStringLiteral("href"))});
        if (name == QLatin1String("ov-spoiler")
            || (!m_settings.overrides.spoilerClass.isEmpty() && element.hasClass(m_settings.overrides.spoilerClass)))
            m_spoilers.push_back({start, end, element.textContent()});
        if (name == QLatin1String("abbr"))
            m_tooltips.push_back({start, end, element.attribute(QStringLiteral("title"))});
        if (name == QLatin1String("a") && element.hasClass(QStringLiteral("footnote-backref")))
            m_tooltips.push_back({start, end, QStringLiteral("返回引用")});
    }

    // Typeset TeX as a placeholder as wide as its boxes and about as tall; the source while
    // KaTeX works, when it refuses (in the error colour) and when it is too long to typeset.
    void appendMath(const QString &tex, const Style &outer)
    {
        std::shared_ptr<const TypesetMath> math;
        if (tex.size() <= kMaxTypesetTex && m_settings.inlineMath)
            math = m_settings.inlineMath(tex);
        // A formula that is not ready shows its source in the colour of its surroundings; preserve
        // keeps the spaces in the TeX.
        if (!math || math->failed) {
            Style source = outer;
            source.font = articleMonospaceFont(fontPixels(outer.font) * 0.92);
            if (math && m_settings.errorColor.isValid())
                source.color = m_settings.errorColor;
            appendText(tex, source, true);
            return;
        }
        const MathBox &box = math->box;
        QFont font = outer.font;
        // The placeholder's font grows until its ascent and descent cover the box, so that the
        // line makes room: a box 24 high over an ascent of 16 scales by 1.5, and 17 pixels become
        // 26. The scale stays at 1 or above, so a small formula does not lower the line.
        const QFontMetricsF base(font);
        const double scale = std::max({1.0, box.height / base.ascent(), box.depth / base.descent()});
        font.setPixelSize(std::max(1, int(std::ceil(fontPixels(outer.font) * scale))));
        const double advance = QFontMetricsF(font).horizontalAdvance(QChar::Nbsp);
        // The spacing turns the space's own advance into box.width + 2: for a width of 40 and an
        // advance of 6 it is 36, together 42.
        font.setLetterSpacing(QFont::AbsoluteSpacing, box.width + 2 - advance);
        // When a formula opens the block, the block's font must come from the surrounding text and
        // not from the enlarged placeholder.
        if (m_runs.isEmpty())
            m_blockStyle = outer;
        QTextLayout::FormatRange range;
        range.start = int(m_text.size());
        range.length = 1;
        range.format.setFont(font);
        range.format.setForeground(QColor(Qt::transparent));
        m_runs.append(range);
        // The position is read before the space is appended, so it points at the placeholder. A
        // no-break space survives the collapsing in appendText and the trimming in flush, which an
        // ordinary space would not.
        m_maths.push_back({int(m_text.size()), tex, std::move(math)});
        m_text += QChar::Nbsp;
    }

    // Appends text with HTML's white-space collapsing unless preserve is set.
    void appendText(const QString &text, const Style &style, bool preserve = false)
    {
        const int start = int(m_text.size());
        if (preserve) {
            QString kept = text;
            // One final newline is dropped, since it would add an empty line; the others become
            // separators, which break lines within a single layout.
            if (kept.endsWith(QLatin1Char('\n')))
                kept.chop(1);
            kept.replace(QLatin1Char('\n'), QChar::LineSeparator);
            m_text += kept;
        } else {
            for (const QChar c : text) {
                if (c.isSpace() && c != QChar::Nbsp) {
                    // The check looks at the end of m_text, not just at this node, so a trailing
                    // space in one node and a leading one in the next give a single space. At the
                    // start of a block and after a line break white space vanishes.
                    if (m_text.isEmpty() || m_text.back() == QLatin1Char(' ') || m_text.back() == QChar::LineSeparator)
                        continue;
                    m_text += QLatin1Char(' ');
                } else {
                    m_text += c;
                }
            }
        }
        // Without this return, white space that collapsed away would leave an empty run and could
        // decide the block's style.
        if (m_text.size() == start)
            return;
        // The first run sets the font and colour that flush gives the block. Line height,
        // alignment and indent come from the style passed to flush instead.
        if (m_runs.isEmpty()) {
            m_blockStyle = style;
        }
        QTextLayout::FormatRange range;
        range.start = start;
        range.length = int(m_text.size()) - start;
        range.format = runFormat(style.font, style.color);
        m_runs.append(range);
    }

    // Setting a font on a format is costly, and an article has few distinct runs: the recent
    // ones are shared.
    QTextCharFormat runFormat(const QFont &font, const QColor &color)
    {
        for (const RunFormat &recent : m_recentFormats)
            if (recent.color == color && recent.font == font)
                return recent.format;
        QTextCharFormat format;
        format.setFont(font);
        format.setForeground(color);
        // At 24 entries the oldest is dropped; a hit does not move its entry up.
        if (m_recentFormats.size() == 24)
            m_recentFormats.erase(m_recentFormats.begin());
        m_recentFormats.push_back({font, color, format});
        return format;
    }

    // Turns the pending text into a Text block. Text that is blank after trimming gives no block,
    // but ids, margins and the list marker stay pending for a later one.
    void flush(const Style &style)
    {
        while (!m_text.isEmpty() && (m_text.back() == QLatin1Char(' ') || m_text.back() == QChar::LineSeparator))
            m_text.chop(1);
        if (m_text.isEmpty()) {
            clearPending();
            return;
        }
        RichTextBlock block;
        block.text = m_text;
        const Style &first = m_runs.isEmpty() ? style : m_blockStyle;
        block.font = first.font;
        block.color = first.color;
        block.lineHeight = style.lineHeight;
        block.align = style.align;
        block.indent = style.indent;
        // Runs were measured before the trimming, so they are cut to the text left: a run of 6
        // over "Hello " ends as 5, and one that covered only trimmed characters is dropped.
        for (QTextLayout::FormatRange range : m_runs) {
            range.length = std::min<int>(range.length, int(m_text.size()) - range.start);
            if (range.length > 0)
                block.formats.append(range);
        }
        // These overlap the font runs and carry only their own property, so they add to a run's
        // font instead of replacing it.
        for (QTextLayout::FormatRange range : m_extraFormats) {
            range.length = std::min<int>(range.length, int(m_text.size()) - range.start);
            if (range.length > 0)
                block.formats.append(range);
        }
        block.links = std::move(m_links);
        block.spoilers = std::move(m_spoilers);
        block.tooltips = std::move(m_tooltips);
        block.maths = std::move(m_maths);
        block.marker = m_pendingMarker;
        block.borderBottom = m_pendingBorder;
        block.detailsKey = m_pendingDetails;
        // A marker goes to one block, so further paragraphs of the same list item get none.
        m_pendingMarker.clear();
        push(std::move(block));
    }

    // Resets what belongs to the text being gathered, the members that flush has moved from
    // included. Ids, margins and the marker are left alone, as they may belong to a block still to
    // come.
    void clearPending()
    {
        m_text.clear();
        m_runs.clear();
        m_extraFormats.clear();
        m_links.clear();
        m_spoilers.clear();
        m_tooltips.clear();
        m_maths.clear();
        m_pendingBorder = QColor();
        m_pendingDetails.clear();
    }

    // Blocks enter the list here. The pending top margin goes to the new block and the pending
    // bottom margin to the one before it, the larger value winning each time, so the last block in
    // the list can still change until the next push.
    void push(RichTextBlock block)
    {
        block.marginTop = std::max(block.marginTop, m_marginTop);
        block.ids = m_pendingIds + block.ids;
        m_pendingIds.clear();
        if (!m_blocks.empty())
            m_blocks.back().marginBottom = std::max(m_blocks.back().marginBottom, m_marginBottom);
        m_marginTop = 0;
        m_marginBottom = 0;
        // A Text block has taken the pending text over by now. Frames, rules, code, formulas and
        // widgets are pushed after a flush, so they have none to clear.
        if (block.kind == RichTextBlock::Kind::Text || block.kind == RichTextBlock::Kind::Table)
            clearPending();
        m_blocks.push_back(std::move(block));
    }

    // Makes one block of the whole table, with a block per cell in its rows. Rows are looked up
    // among all descendants, so those inside thead or tbody need no case of their own.
    void buildTable(const DomNode &table, const Style &style, const CssBox &margin)
    {
        RichTextBlock block;
        block.kind = RichTextBlock::Kind::Table;
        block.indent = style.indent;
        block.marginTop = margin.top + 0.8 * fontPixels(style.font);
        block.marginBottom = std::max(margin.bottom, 1.25 * fontPixels(style.font));
        block.border = m_settings.palette.line();
        for (DomNode *row : table.descendantElements()) {
            if (!row->isElement(QStringLiteral("tr")))
                continue;
            std::vector<RichTextBlock> cells;
            for (const auto &cell : row->children()) {
                if (!cell->isElement(QStringLiteral("td")) && !cell->isElement(QStringLiteral("th")))
                    continue;
                const ArticleStyle css = stylesOf(*cell);
                Style cellStyle = textStyle(style, css);
                // Cells are laid out within their column, so the table's indent must not count a
                // second time.
                cellStyle.indent = 0;
                cellStyle.lineHeight = 1.5;
                std::vector<RichTextBlock> cellBlocks;
                // Each cell has a builder of its own, which keeps its text, ids and margins apart
                // from the pending state of this one.
                BlockBuilder inner(m_settings, cellBlocks);
                inner.walkChildren(*cell, cellStyle);
                inner.appendText(QString(), cellStyle);
                RichTextBlock content;
                if (!inner.m_text.isEmpty()) {
                    inner.flush(cellStyle);
                    content = std::move(cellBlocks.back());
                } else {
                    // Line heights are worked out from the block's font, so an empty cell needs
                    // one as well.
                    content.font = cellStyle.font;
                    content.color = cellStyle.color;
                }
                content.background = cssColor(css.value(QStringLiteral("background-color")));
                content.borderBottom = cssBorderColor(css.value(QStringLiteral("border-bottom")));
                content.align = cellStyle.align;
                content.lineHeight = 1.5;
                cells.push_back(std::move(content));
            }
            // Rows without cells are left out, so the first row kept can give layoutTable its
            // column count.
            if (!cells.empty())
                block.rows.push_back(std::move(cells));
        }
        push(std::move(block));
    }

    const RichTextSettings &m_settings;
    std::vector<RichTextBlock> &m_blocks;
    QString m_text;
    // Style of the first run; it means something only while m_runs is not empty.
    Style m_blockStyle;
    QList<QTextLayout::FormatRange> m_runs;
    QList<QTextLayout::FormatRange> m_extraFormats;
    std::vector<RichTextSpan> m_links;
    std::vector<RichTextSpan> m_spoilers;
    std::vector<RichTextSpan> m_tooltips;
    std::vector<RichTextBlock::InlineMath> m_maths;
    struct RunFormat
    {
        QFont font;
        QColor color;
        QTextCharFormat format;
    };
    std::vector<RunFormat> m_recentFormats;
    QStringList m_pendingIds;
    QString m_pendingMarker;
    QColor m_pendingBorder;
    QString m_pendingDetails;
    // Margins waiting for push: the top one for the next block, the bottom one for the last block
    // already in the list.
    double m_marginTop = 0;
    double m_marginBottom = 0;
};

// Lays text out in lines of width (code in one line per line break); gives the height at the
// block's line height.
double layoutText(RichTextBlock &block, double width)
{
    const bool code = block.kind == RichTextBlock::Kind::Code;
    // The layout is made once and kept for later widths, so a change to the block's text, formats
    // or alignment shows only after this pointer is reset.
    if (!block.layout) {
        block.layout = std::make_shared<QTextLayout>(block.text, block.font);
        block.layout->setFormats(block.formats);
        QTextOption option(block.align);
        option.setWrapMode(code ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
        block.layout->setTextOption(option);
        block.layout->setCacheEnabled(true);
    }
    QTextLayout &layout = *block.layout;
    const double pixel = block.font.pixelSize() > 0 ? block.font.pixelSize() : block.font.pointSizeF();
    const double lineBox = pixel * block.lineHeight;
    layout.beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Code lines are not held to the block's width, as layoutCode measures them and lets the
        // block scroll; other lines get at least 1 pixel.
        line.setLineWidth(code ? 1e7 : std::max(1.0, width));
        // A line is at least as high as the block's line height and grows for taller content, such
        // as a formula's placeholder. Spare room is split above and below: text 24 high in a box
        // of 32.3 starts 4.15 down.
        const double box = std::max(lineBox, line.height());
        line.setPosition(QPointF(0, y + (box - line.height()) / 2));
        y += box;
    }
    layout.endLayout();
    return y;
}

// Lays the code out unwrapped and lets its longest line decide whether the block scrolls sideways.
// Of the 2 extra pixels in the width and in the height, richTextOrigin skips 1 before the text.
void layoutCode(RichTextBlock &block)
{
    const double textHeight = layoutText(block, 0);
    double natural = 0;
    for (int l = 0; l < block.layout->lineCount(); ++l)
        natural = std::max(natural, block.layout->lineAt(l).naturalTextWidth());
    block.contentWidth = std::ceil(natural) + 2 * kCodePaddingX + 2;
    // The half pixel keeps a rounding difference from adding the scroll indicator.
    const bool sideways = block.contentWidth > block.width + 0.5;
    // A wider view can leave the old offset past the end of the content, so it is clamped again
    // here; it returns to 0 when everything fits.
    block.scrollX = std::clamp(block.scrollX, 0.0, std::max(0.0, block.contentWidth - block.width));
    block.height = kCodeCaptionHeight + kCodePaddingTop + textHeight + kCodePaddingBottom + (sideways ? kSidewaysIndicator : 0) + 2;
}

// Space above and below a display formula; richTextOrigin adds the same value to find the
// baseline.
constexpr double kMathPadding = 6;

void layoutMath(RichTextBlock &block)
{
    // The box's height lies above the baseline and its depth below it, so the block needs the sum
    // of both.
    const MathBox &box = block.maths.front().math->box;
    block.contentWidth = std::ceil(box.width) + 2;
    const bool sideways = block.contentWidth > block.width + 0.5;
    block.scrollX = std::clamp(block.scrollX, 0.0, std::max(0.0, block.contentWidth - block.width));
    block.height = std::ceil(box.height + box.depth) + 2 * kMathPadding + (sideways ? kSidewaysIndicator : 0);
}

// Shared by layoutTable and estimatedHeight, so a guessed row gets the same padding as one laid
// out.
constexpr double kCellPaddingX = 14;
constexpr double kCellPaddingY = 10;

// Columns as wide as their content wants, the table at least as wide as the article and at most
// 122 pixels a column (or the article's width); what is wider scrolls sideways.
void layoutTable(RichTextBlock &block)
{
    // The first row sets the number of columns. A table without rows counts as one column, which
    // keeps the sum of the widths above zero for the division below.
    const std::size_t columns = block.rows.empty() || block.rows.front().empty() ? 1 : block.rows.front().size();
    std::vector<double> natural(columns, 90);
    for (auto &row : block.rows)
        for (std::size_t c = 0; c < row.size() && c < columns; ++c) {
            // First pass: at a width of a million pixels text breaks only where it is forced to,
            // so the longest line tells how wide the cell would like to be. The loop over the rows
            // further down lays the cells out again at their final widths, which decides the
            // heights.
            layoutText(row[c], 1e6);
            double wide = 0;
            for (int l = 0; l < row[c].layout->lineCount(); ++l)
                wide = std::max(wide, row[c].layout->lineAt(l).naturalTextWidth());
            natural[c] = std::max(natural[c], std::ceil(wide) + 2 * kCellPaddingX + 1);
        }
    double wanted = 0;
    for (double width : natural)
        wanted += width;
    const double most = std::max(block.width, 122.0 * double(columns));
    // In an article 700 wide, columns wanting 90, 200 and 110 sum to 400, so the table is
    // stretched to 700 and each column by 1.75. Eight columns wanting 150 each sum to 1200 and are
    // held to 976, so each gets 122 and longer text wraps.
    const double width = std::clamp(wanted, block.width, most);
    block.columnWidths.clear();
    for (double column : natural)
        block.columnWidths.push_back(column * width / wanted);
    block.contentWidth = width;
    block.rowHeights.clear();
    double height = 0;
    for (auto &row : block.rows) {
        double rowHeight = 0;
        for (std::size_t c = 0; c < row.size() && c < columns; ++c)
            rowHeight = std::max(rowHeight, layoutText(row[c], block.columnWidths[c] - 2 * kCellPaddingX) + 2 * kCellPaddingY);
        block.rowHeights.push_back(rowHeight);
        height += rowHeight;
    }
    block.scrollX = std::clamp(block.scrollX, 0.0, std::max(0.0, width - block.width));
    // Room for the sideways scroll indicator.
    block.height = height + (width > block.width + 0.5 ? 8 : 0);
}

} // namespace

// The size set here, 16 pixels narrow or 17 wide, is the one that overrides.fontPixels replaces in
// baseStyle.
QFont articleBaseFont(bool narrow)
{
    QFont font;
    font.setFamilies(fontFallbacks());
    font.setPixelSize(narrow ? 16 : 17);
    return font;
}

// The fallbacks of the body text follow the monospace families, so characters those lack are still
// found. QFont takes whole pixels, so the size is rounded, and held at 1 or more.
QFont articleMonospaceFont(double pixelSize)
{
    QFont font;
    font.setFamilies(QStringList{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")} + fontFallbacks());
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    return font;
}

// Gives the text from start up to but not including end, with each formula's placeholder swapped
// for its TeX. For the text a, placeholder, b with x^2 at position 1, the range 0 to 3 gives
// ax^2b. The entries of maths must be in order of position, as the builder appends them.
QString richTextBlockText(const RichTextBlock &block, int start, int end)
{
    QString text;
    int from = start;
    for (const RichTextBlock::InlineMath &math : block.maths) {
        if (math.position < start || math.position >= end)
            continue;
        text += block.text.mid(from, math.position - from) + math.tex;
        // A placeholder is one character long, so copying goes on right after it.
        from = math.position + 1;
    }
    text += block.text.mid(from, end - from);
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

bool isTextBlock(const RichTextBlock &block)
{
    return block.kind == RichTextBlock::Kind::Text || block.kind == RichTextBlock::Kind::Code;
}

// Rules, frames, formulas and widgets count as shaped at all times. Text, code and tables do so
// once layoutRichTextBlocks has stored a width; a negative one means that their height is only an
// estimate.
bool isShaped(const RichTextBlock &block)
{
    const bool shapes = isTextBlock(block) || block.kind == RichTextBlock::Kind::Table;
    return !shapes || block.shapedWidth >= 0;
}

// Gives the origin of the block's content, less the sideways scroll for code and formulas. It is
// the top left corner of the text, but for a formula the left end of its baseline. A formula
// narrower than the block is centred: 302 in 700 leaves 199 on each side.
QPointF richTextOrigin(const RichTextBlock &block)
{
    if (block.kind == RichTextBlock::Kind::Code)
        return {block.x + 1 + kCodePaddingX - block.scrollX, block.y + kCodeCaptionHeight + 1 + kCodePaddingTop};
    if (block.kind == RichTextBlock::Kind::Math) {
        const double free = std::max(0.0, block.width - block.contentWidth) / 2;
        return {block.x + free + 1 - block.scrollX, block.y + kMathPadding + block.maths.front().math->box.height};
    }
    return {block.x, block.y};
}

// Builds the whole list in one call, in the same order of walking and finishing that
// RichTextBlockBuilder spreads over its steps.
std::vector<RichTextBlock> buildRichTextBlocks(const DomNode &fragment, const RichTextSettings &settings)
{
    std::vector<RichTextBlock> blocks;
    BlockBuilder builder(settings, blocks);
    const Style style = builder.baseStyle();
    for (const auto &child : fragment.children())
        builder.walkTopLevel(*child, style);
    builder.finish(style);
    return blocks;
}

struct RichTextBlockBuilder::State
{
    // The builder gets this->settings, because the parameter has been moved from and ends with the
    // constructor, while the member lives as long as the builder that refers to it.
    State(std::shared_ptr<const DomNode> fragment, RichTextSettings settings, std::vector<RichTextBlock> &blocks)
        : fragment(std::move(fragment)), settings(std::move(settings)), builder(this->settings, blocks),
          style(builder.baseStyle())
    {
    }

    // The order of these members matters: they are set up from top to bottom, the builder refers
    // to settings, and style is asked of the builder.
    std::shared_ptr<const DomNode> fragment;
    RichTextSettings settings;
    BlockBuilder builder;
    Style style;
    std::size_t next = 0;
    bool finished = false;
};

// The fragment is shared and the settings are taken over, but the list is held by reference and
// must outlive this object.
RichTextBlockBuilder::RichTextBlockBuilder(std::shared_ptr<const DomNode> fragment, RichTextSettings settings,
                                           std::vector<RichTextBlock> &blocks)
    : m_state(std::make_unique<State>(std::move(fragment), std::move(settings), blocks))
{
}

// Defined here, where State is complete, because unique_ptr needs the full type to delete it.
RichTextBlockBuilder::~RichTextBlockBuilder() = default;

// Walks one top-level node or, after the last one, flushes the text still pending. A fragment of 3
// nodes gives true 4 times and then false. A step may add no block, since text waits for whatever
// ends it, and it may still raise the bottom margin of the block that was last.
bool RichTextBlockBuilder::step()
{
    State &state = *m_state;
    if (state.finished)
        return false;
    const auto &children = state.fragment->children();
    if (state.next < children.size()) {
        state.builder.walkTopLevel(*children[state.next++], state.style);
        return true;
    }
    state.builder.finish(state.style);
    state.finished = true;
    return true;
}

bool RichTextBlockBuilder::finished() const
{
    return m_state->finished;
}

// Reaches the number of top-level nodes one step before finished turns true; text from the last
// nodes may still be pending in between.
int RichTextBlockBuilder::walked() const
{
    return int(m_state->next);
}

namespace {

// The same figure layoutText takes as the least height of a line, so estimates and shaped heights
// share their base.
double lineBoxOf(const RichTextBlock &block)
{
    const double pixel = block.font.pixelSize() > 0 ? block.font.pixelSize() : block.font.pointSizeF();
    return pixel * block.lineHeight;
}

// How wide a character runs: wide scripts a full em, the rest about half.
double emsOf(QChar c)
{
    return c.unicode() >= 0x2E80 ? 1 : 0.52;
}

// Lines of width the text fills, a forced break starting a new one.
int estimatedLines(const RichTextBlock &block, double width)
{
    const double pixel = block.font.pixelSize() > 0 ? block.font.pixelSize() : block.font.pointSizeF();
    width = std::max(1.0, width);
    int lines = 0;
    double run = 0;
    for (QChar c : block.text) {
        if (c == QChar::LineSeparator) {
            // 100 narrow characters at 17 pixels make 52 em or 884 pixels, which is 2 lines in a
            // width of 680. A stretch between breaks counts at least 1, so an empty text gives 1
            // as well.
            lines += std::max(1, int(std::ceil(run * pixel / width)));
            run = 0;
            continue;
        }
        run += emsOf(c);
    }
    return lines + std::max(1, int(std::ceil(run * pixel / width)));
}

// Guesses a height without shaping anything. layoutRichTextBlocks asks for text, code and tables
// only; the other kinds get their height there and give 0 here.
double estimatedHeight(const RichTextBlock &block)
{
    switch (block.kind) {
    case RichTextBlock::Kind::Text:
        // The 10 pixels for a bottom border are the same that layoutRichTextBlocks adds after
        // shaping.
        return estimatedLines(block, block.width) * lineBoxOf(block) + (block.borderBottom.isValid() ? 10 : 0);
    case RichTextBlock::Kind::Code:
        // Code does not wrap, so its lines can be counted from the breaks, whichever of the two
        // characters stands for them.
        return kCodeCaptionHeight + kCodePaddingTop + (block.text.count(QChar::LineSeparator) + block.text.count(QLatin1Char('\n')) + 1) * lineBoxOf(block)
               + kCodePaddingBottom + 2;
    case RichTextBlock::Kind::Table: {
        double height = 0;
        const std::size_t columns = block.rows.empty() ? 1 : std::max<std::size_t>(1, block.rows.front().size());
        // Columns count as equally wide here: 700 pixels in 3 columns leave 205.3 for text after
        // the padding. However many columns there are, 60 is the least.
        const double cellWidth = std::max(60.0, block.width / double(columns) - 2 * kCellPaddingX);
        for (const auto &row : block.rows) {
            double rowHeight = 0;
            for (const RichTextBlock &cell : row)
                rowHeight = std::max(rowHeight, estimatedLines(cell, cellWidth) * lineBoxOf(cell));
            height += rowHeight + 2 * kCellPaddingY;
        }
        return height;
    }
    default:
        return 0;
    }
}

// Adds up what a node would take, without fonts or styles. The early returns stop at elements
// counted as a whole, so the text of a code block is not counted in ems on top of its lines.
void sketch(const DomNode &node, RichTextSketch &into)
{
    if (node.isText()) {
        for (QChar c : node.data())
            into.ems += emsOf(c);
        return;
    }
    if (!node.isElement())
        return;
    const QString &name = node.name();
    if (name == QLatin1String("pre")) {
        into.codeLines += int(node.textContent().count(QLatin1Char('\n'))) + 1;
        ++into.codeBlocks;
        return;
    }
    if (isDisplayMath(node)) {
        // Formulas get a flat 80 pixels, and pictures and other media 240 below, since their size
        // is not worked out from the DOM here.
        into.fixed += 80;
        return;
    }
    if (name == QLatin1String("img") || name == QLatin1String("iframe") || name == QLatin1String("video")
        || name == QLatin1String("ov-media")) {
        into.fixed += 240;
        return;
    }
    // Elements that start a paragraph or row of their own. Lists, tables and quotes are not among
    // them, because their items, rows and paragraphs are counted instead.
    static const QSet<QString> pieces{
        QStringLiteral("p"), QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3"), QStringLiteral("h4"),
        QStringLiteral("h5"), QStringLiteral("h6"), QStringLiteral("li"), QStringLiteral("tr"), QStringLiteral("summary"),
        QStringLiteral("dt"), QStringLiteral("dd"), QStringLiteral("figcaption"), QStringLiteral("hr")};
    if (pieces.contains(name))
        ++into.pieces;
    for (const auto &child : node.children())
        sketch(*child, into);
}

} // namespace

// Gives one sketch per top-level node in order, so the sketch at index n belongs to the node that
// RichTextBlockBuilder walks at index n.
std::vector<RichTextSketch> sketchRichText(const DomNode &fragment)
{
    std::vector<RichTextSketch> sketches;
    sketches.reserve(fragment.children().size());
    for (const auto &child : fragment.children()) {
        RichTextSketch made;
        sketch(*child, made);
        // Text at the top level makes a paragraph of its own.
        if (child->isText() || (made.pieces == 0 && made.ems > 0))
            made.pieces = 1;
        sketches.push_back(made);
    }
    return sketches;
}

double sketchedHeight(const RichTextSketch &sketch, double width)
{
    // These repeat the wide base style, 17 pixels at 1.9, and the code style, 14 at 1.7, so a
    // change to baseStyle or appendCode has to be carried over here.
    constexpr double kPixel = 17;
    constexpr double kLine = kPixel * 1.9;
    constexpr double kCodeLine = 14 * 1.7;
    // 200 em in a width of 680 make 5 lines of 32.3, or 161.5. One piece adds 16.15 + 17, which
    // gives 194.65 in all.
    return sketch.ems * kPixel / std::max(1.0, width) * kLine + sketch.pieces * (0.5 * kLine + kPixel)
           + sketch.codeLines * kCodeLine + sketch.codeBlocks * (kCodeCaptionHeight + kCodePaddingTop + kCodePaddingBottom + 20)
           + sketch.fixed;
}

// Places the blocks from top to bottom and gives the total height. Text, code and tables are
// shaped when they touch the range between from and to or have keepShaped set; others keep an
// earlier shape of the same width or stand on an estimate. When an estimate turns into a real
// height, the blocks below it move, so positions hold only until the next call.
double layoutRichTextBlocks(std::vector<RichTextBlock> &blocks, double width, double from, double to)
{
    double y = 0;
    double previousMargin = 0;
    std::vector<double> frameIndents;
    double frameInset = 0;
    for (RichTextBlock &block : blocks) {
        // Neighbouring margins collapse to the larger one: 21 below and 17 above leave 21 between
        // the blocks.
        y += std::max(previousMargin, block.marginTop);
        previousMargin = 0;
        block.y = y;
        block.x = block.indent;
        // indent covers the left side of the open frames and frameInset the right. In an article
        // 700 wide, the text of a callout is 700 - 20 - 14 = 666 wide.
        block.width = std::max(1.0, width - block.indent - frameInset);
        switch (block.kind) {
        case RichTextBlock::Kind::FrameStart:
            frameIndents.push_back(block.padding);
            frameInset += block.padding;
            // The frame's own padding is taken out again, because it narrows the content and not
            // the frame itself; the insets of outer frames still count.
            block.width = width - block.indent - (frameInset - block.padding);
            block.height = block.padding;
            break;
        case RichTextBlock::Kind::FrameEnd:
            // The stack gives back just the inset of the frame being closed, so frames can nest.
            if (!frameIndents.empty()) {
                frameInset -= frameIndents.back();
                frameIndents.pop_back();
            }
            block.height = block.padding;
            break;
        case RichTextBlock::Kind::Rule:
            block.height = 1;
            break;
        case RichTextBlock::Kind::Text:
        case RichTextBlock::Kind::Code:
        case RichTextBlock::Kind::Table:
            // Already shaped for this width, so the height stands and the work is skipped, even
            // outside the range.
            if (block.shapedWidth == block.width)
                break;
            // The estimate is kept with its width, so a call that changes only the range does not
            // count the text again.
            if (block.estimatedWidth != block.width) {
                block.estimatedWidth = block.width;
                block.estimated = estimatedHeight(block);
            }
            if (!block.keepShaped && (block.y + block.estimated < from || block.y >= to)) {
                // A width is 1 or more, so -1 matches none: isShaped reports the height as a
                // guess, and a later call with the block in range shapes it.
                block.shapedWidth = -1;
                block.height = block.estimated;
                break;
            }
            block.shapedWidth = block.width;
            if (block.kind == RichTextBlock::Kind::Code) {
                layoutCode(block);
            } else if (block.kind == RichTextBlock::Kind::Table) {
                layoutTable(block);
            } else {
                block.height = layoutText(block, block.width);
                if (block.borderBottom.isValid())
                    block.height += 10;
            }
            break;
        case RichTextBlock::Kind::Math:
            layoutMath(block);
            break;
        case RichTextBlock::Kind::Widget:
            // Until the widget has been made, the height stays as it was.
            if (block.widget) {
                const int wanted = block.widget->hasHeightForWidth() ? block.widget->heightForWidth(int(block.width))
                                                                     : block.widget->sizeHint().height();
                // An invalid size hint has a height of -1, so the lower bound keeps the blocks
                // that follow from moving up.
                block.height = std::clamp(wanted, 0, block.widget->maximumHeight());
            }
            break;
        }
        y += block.height;
        previousMargin = block.marginBottom;
    }
    return std::ceil(y + previousMargin * 0);
}

} // namespace articles
