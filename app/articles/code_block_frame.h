#pragma once

#include "articles/article_dom.h"
#include "articles/code_highlight.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>
#include <QTextLayout>

class QPainter;

namespace articles {

// The fixed dark look of code blocks, in the light theme as in the dark one.
inline const QColor kCodeBackground = QColor::fromRgba(0xFF182132);
inline const QColor kCodeCaptionBar = QColor::fromRgba(0xFF232E43);
inline const QColor kCodeCaptionInk = QColor::fromRgba(0xFFD2DBEA);
inline const QColor kCodeInk = QColor::fromRgba(0xFFE7EDF7);

inline constexpr double kCodeCaptionHeight = 36;
inline constexpr double kCodePaddingX = 14;
inline constexpr double kCodePaddingTop = 10;
inline constexpr double kCodePaddingBottom = 12;
// Room under code that scrolls sideways for its position indicator.
inline constexpr double kSidewaysIndicator = 8;

// The fence language of a pre element's code class ("language-cpp x" gives "cpp").
QString codeBlockLanguage(const DomNode &pre);
// The title="..." entry of a pre element's data-metadata, else "".
QString codeBlockTitle(const DomNode &pre);
// The code of a pre element: its first code element's text, else its own.
QString codeBlockCode(const DomNode &pre);
// The caption: the title, else the language, else "text".
QString codeBlockCaption(const QString &title, const QString &language);

// The code as laid out: line breaks as line separators, the closing one dropped.
QString codeLayoutText(const QString &code);
// The token colours of runs over the text of codeLayoutText, the code colour around them.
QList<QTextLayout::FormatRange> codeFormats(const std::vector<HighlightRun> &runs);

// What a code block's frame shows.
struct CodeFrame
{
    QRectF box;
    QString caption;
    QString button;
    bool copied = false;
    // A short notice beside the button ("" for none).
    QString notice;
    QColor border;
};

// Where the copy button sits in the frame's caption bar.
QRectF codeCopyButton(const CodeFrame &frame);
// The frame's code area, below the caption bar.
QRectF codeArea(const QRectF &box);
// Paints the rounded block, its caption bar, caption, notice and copy button.
void paintCodeFrame(QPainter &painter, const CodeFrame &frame);
// Paints the thin sideways position thumb of content scrolled by scrollX within box.
void paintSidewaysThumb(QPainter &painter, const QRectF &box, double contentWidth, double scrollX, const QColor &color);

} // namespace articles
