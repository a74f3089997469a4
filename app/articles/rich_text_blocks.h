#pragma once

#include "articles/article_dom.h"
#include "articles/code_runs.h"
#include "articles/math_typesetter.h"
#include "core/appearance/site_palette.h"

#include <QColor>
#include <QFont>
#include <QSet>
#include <QString>
#include <QTextLayout>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

class QWidget;

namespace articles {

// A range of a text block that reacts to the pointer.
struct RichTextSpan
{
    int start = 0;
    int end = 0;
    QString value;
};

// One laid-out piece of an article: a run of text (a paragraph, a heading, a list item, a table
// cell), a code block (text that does not wrap, under a caption bar), typeset display math, a
// rule, a table, a child widget standing in for an element, or the open or close edge of a framed
// region (quote, callout, details) that paints behind the blocks between them.
struct RichTextBlock
{
    enum class Kind { Text, Code, Math, Rule, Table, Widget, FrameStart, FrameEnd };
    Kind kind = Kind::Text;

    QString text;
    QList<QTextLayout::FormatRange> formats;
    QFont font;
    QColor color;
    double lineHeight = 1.6;
    Qt::Alignment align = Qt::AlignLeft;
    double marginTop = 0;
    double marginBottom = 0;
    double indent = 0;
    QColor background;
    QColor borderBottom;
    QString marker;
    QStringList ids;
    std::vector<RichTextSpan> links;
    std::vector<RichTextSpan> spoilers;
    std::vector<RichTextSpan> tooltips;
    // Inline math: one placeholder character at each position, painted over with the boxes.
    struct InlineMath
    {
        int position = 0;
        QString tex;
        std::shared_ptr<const TypesetMath> math;
    };
    std::vector<InlineMath> maths;
    // A details summary: tapping it opens or closes this details key.
    QString detailsKey;

    // Code: the code as copied, and the caption.
    QString code;
    QString caption;

    // Frames: padding inside the edge, fill, border and the bar along the left edge.
    double padding = 0;
    QColor border;
    QColor bar;
    double barWidth = 0;

    // Tables: rows of cells, and whether the first row is a header.
    std::vector<std::vector<RichTextBlock>> rows;
    // Widgets: made for the build, parented to the view; a rebuild keeps the widget of an equal key.
    std::function<QWidget *(QWidget *parent)> makeWidget;
    QString widgetKey;
    QWidget *widget = nullptr;

    // Layout results, in the view's coordinates.
    std::shared_ptr<QTextLayout> layout;
    // The width text, code and tables were shaped at; -1 while their height is an estimate.
    double shapedWidth = -1;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    std::vector<double> columnWidths;
    // A table's, code block's or formula's full width, and how far it is scrolled sideways.
    double contentWidth = 0;
    double scrollX = 0;
    std::vector<double> rowHeights;
    // Shaped wherever it lies: it was shaped before the view rebuilt its blocks.
    bool keepShaped = false;
    // The height estimated while not shaped, and the width it was estimated at.
    double estimatedWidth = -1;
    double estimated = 0;
};

// A view that stands in for an element: how to make it, and a key that is equal exactly when
// two elements would make the same view.
struct RichTextReplacement
{
    QString key;
    std::function<QWidget *(QWidget *parent)> make;
};

struct RichTextReplacements
{
    // A view for a block element, or an empty make to lay it out as text.
    std::function<RichTextReplacement(const DomNode &element)> widgetFor;
};

// What an owner changes in how its fragments read, asked before the article's own rules: a view
// for an element (blocks and pictures), the class that marks a span as a spoiler beside
// "ov-spoiler", and the base text size and line height.
struct RichTextOverrides
{
    std::function<RichTextReplacement(const DomNode &element)> widgetFor;
    QString spoilerClass;
    // Shown on the cover of a hidden spoiler; without it a hidden spoiler is a plain box.
    QString spoilerCover;
    double fontPixels = 0;
    double lineHeight = 0;
    // Every link goes to the owner as written, in-page anchors included.
    bool claimAllLinks = false;
};

struct RichTextSettings
{
    core::SitePalette palette;
    bool narrow = false;
    QString firstId;
    QSet<QString> openDetails;
    RichTextReplacements replacements;
    RichTextOverrides overrides;
    // Typeset inline and display math, or null while it is not ready.
    std::function<std::shared_ptr<const TypesetMath>(const QString &tex)> inlineMath;
    std::function<std::shared_ptr<const TypesetMath>(const QString &tex)> displayMath;
    // The coloured runs of code, or null while they are not ready.
    std::function<std::shared_ptr<const CodeRuns>(const QString &code, const QString &language)> codeRuns;
    QColor errorColor;
};

// The block's text from start to end with its inline math as TeX.
QString richTextBlockText(const RichTextBlock &block, int start, int end);

// The blocks of a sanitised article fragment, in document order.
std::vector<RichTextBlock> buildRichTextBlocks(const DomNode &fragment, const RichTextSettings &settings);

// Builds the same blocks a top-level node of the fragment at a time, appending them to blocks, so
// that a view builds what it shows first and the rest later. The last block built may still gain
// bottom margin from the next step.
class RichTextBlockBuilder
{
public:
    RichTextBlockBuilder(std::shared_ptr<const DomNode> fragment, RichTextSettings settings, std::vector<RichTextBlock> &blocks);
    ~RichTextBlockBuilder();
    RichTextBlockBuilder(const RichTextBlockBuilder &) = delete;
    RichTextBlockBuilder &operator=(const RichTextBlockBuilder &) = delete;

    // Walks the next top-level node, or after the last one ends the text left over; false once
    // everything is built.
    bool step();
    bool finished() const;
    // How many top-level nodes were walked.
    int walked() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// What the height of a top-level node is guessed from before its blocks are built: its text in
// ems of the base font (wide scripts a full em, the rest about half), the pieces of text it breaks
// into, its lines of code and code blocks, and the height of what is not text.
struct RichTextSketch
{
    double ems = 0;
    int pieces = 0;
    int codeLines = 0;
    int codeBlocks = 0;
    double fixed = 0;
};

std::vector<RichTextSketch> sketchRichText(const DomNode &fragment);
// The sketched height at width (the wide base font).
double sketchedHeight(const RichTextSketch &sketch, double width);

// The base font of articles: 17 px wide, 16 px narrow, with the article's fallbacks.
QFont articleBaseFont(bool narrow);
QFont articleMonospaceFont(double pixelSize);

// Whether the block holds text that can be selected (text and code), shaped or not.
bool isTextBlock(const RichTextBlock &block);
// Whether the block's text, code or table is shaped (other kinds need no shaping).
bool isShaped(const RichTextBlock &block);
// Where the block's text layout starts, in the view's coordinates.
QPointF richTextOrigin(const RichTextBlock &block);

// Lays the blocks out at width from top 0; gives the total height. Text, code and tables are
// shaped only where their box meets [from, to): elsewhere they keep a shaping made at their
// width, or get a height estimated from their text.
double layoutRichTextBlocks(std::vector<RichTextBlock> &blocks, double width, double from = 0,
                            double to = std::numeric_limits<double>::infinity());

} // namespace articles
