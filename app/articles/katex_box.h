#pragma once

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <memory>
#include <vector>

class QPainter;

namespace articles {

// Typeset math as boxes to paint: glyph runs, rules and KaTeX's inline SVG, placed relative to
// the baseline at the left edge (y grows downwards), with the extent above (height) and below
// (depth) the baseline.
struct MathBox
{
    struct Glyphs
    {
        QPointF at;
        QString text;
        QFont font;
        QColor color;
    };
    struct Rule
    {
        QRectF rect;
        QColor color;
    };
    struct Svg
    {
        QRectF rect;
        QRectF clip;
        QByteArray data;
        QColor color;
    };

    double width = 0;
    double height = 0;
    double depth = 0;
    std::vector<Glyphs> glyphs;
    std::vector<Rule> rules;
    std::vector<Svg> svgs;
};

// Lays KaTeX's HTML output out at fontPixels for its 1em, in the KaTeX fonts.
MathBox layoutKatexHtml(const QString &html, double fontPixels);

// Paints box with its baseline's left end at origin; ink colours what KaTeX leaves uncoloured.
void paintMathBox(QPainter &painter, const MathBox &box, QPointF origin, const QColor &ink);

} // namespace articles
