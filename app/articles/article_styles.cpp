/*
 * Works out the CSS declarations of one element from its name, its classes and its place among
 * parent and siblings, taking most colours from the palette. The blocks of nativeArticleStyles are
 * tested one after another and do not exclude each other, so an element can collect from several.
 * As the result is a map, a later block replaces a property that an earlier one set, which makes
 * their order part of the behaviour. An element that meets no block gets an empty map.
 */
#include "articles/article_styles.h"

#include <QLocale>

#include <cmath>

namespace articles {

namespace {

QString line(const QColor &color)
{
    return QStringLiteral("1px solid ") + articleCssColor(color);
}

// Takes exactly h1 to h6: "hr" has the right length but fails on its second character. The length
// check also lets the caller read the digit at index 1.
bool isHeading(const QString &name)
{
    return name.size() == 2 && name.front() == QLatin1Char('h') && name.at(1) >= QLatin1Char('1')
           && name.at(1) <= QLatin1Char('6');
}

// level is the digit character of the tag name, not a number: '2' gives 23px narrow and 26px wide.
// With names that passed isHeading, the default case is h6, at the base size.
QString headingSize(QChar level, bool narrow)
{
    switch (level.unicode()) {
    case '1': return narrow ? QStringLiteral("28px") : QStringLiteral("32px");
    case '2': return narrow ? QStringLiteral("23px") : QStringLiteral("26px");
    case '3': return narrow ? QStringLiteral("19px") : QStringLiteral("21px");
    case '4': return QStringLiteral("18px");
    // 1.08 and 1 times the base size (16 narrow, 17 wide).
    case '5': return narrow ? QStringLiteral("17.28px") : QStringLiteral("18.36px");
    default: return narrow ? QStringLiteral("16px") : QStringLiteral("17px");
    }
}

// False for an element without a parent, so callers need no null check of their own.
bool parentIs(const DomNode &element, const QString &name)
{
    return element.parent() && element.parent()->isElement(name);
}

// The top byte is the opacity. fromRgba keeps it, whereas the QColor constructor that takes a QRgb
// ignores it and gives an opaque colour.
QColor argb(quint32 value)
{
    return QColor::fromRgba(value);
}

} // namespace

QString articleCssColor(const QColor &color)
{
    // From the 16-bit channels in double precision: the float accessors lose digits of the opacity.
    const QRgba64 wide = color.rgba64();
    // An 8-bit channel is held as 257 times its value, so it comes back exactly: 164 is stored as
    // 42148, and 42148 / 65535 * 255 is 164.
    const auto channel = [](quint16 value) { return QString::number(std::lround(value / 65535.0 * 255.0)); };
    // Full opacity prints as "1" and becomes "1.0", and zero becomes "0.0". An opacity of 68 out
    // of 255 prints as a fraction near 0.2667 and stays as it is. Very small values may print with
    // an exponent, where an added ".0" would spoil the number.
    QString alpha = QString::number(wide.alpha() / 65535.0, 'g', QLocale::FloatingPointShortest);
    if (!alpha.contains(QLatin1Char('.')) && !alpha.contains(QLatin1Char('e')))
        alpha += QLatin1String(".0");
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(channel(wide.red()), channel(wide.green()), channel(wide.blue()), alpha);
}

ArticleStyle nativeArticleStyles(const DomNode &element, const core::SitePalette &palette, bool first, bool narrow)
{
    ArticleStyle style;
    const QString &name = element.name();
    const QStringList classes = element.classes();
    if (isHeading(name)) {
        style[QStringLiteral("font-size")] = headingSize(name.at(1), narrow);
        style[QStringLiteral("font-weight")] = QStringLiteral("700");
        style[QStringLiteral("line-height")] = QStringLiteral("1.45");
        style[QStringLiteral("color")] = articleCssColor(palette.ink());
        // In CSS these em count from the heading's own size, so a 26px h2 gets 46.8px above and
        // 18.2px below.
        style[QStringLiteral("margin")] = QStringLiteral("1.8em 0 .7em");
        if (name == QLatin1String("h2")) {
            style[QStringLiteral("padding-bottom")] = QStringLiteral("10px");
            style[QStringLiteral("border-bottom")] = line(palette.line());
        }
        // A heading that opens the article needs no gap above it. The separate margin-top can
        // refine margin because QMap iterates in key order, with the shorthand first; the same
        // holds for border and border-bottom.
        if (!element.previousSiblingElement() && !parentIs(element, QStringLiteral("li")) && first)
            style[QStringLiteral("margin-top")] = QStringLiteral("0");
    }
    if (name == QLatin1String("p") || name == QLatin1String("ul") || name == QLatin1String("ol")) {
        style[QStringLiteral("margin")] = QStringLiteral("0 0 1.25em");
        if (name == QLatin1String("p")) {
            style[QStringLiteral("line-height")] = QStringLiteral("1.62");
            style[QStringLiteral("color")] = articleCssColor(palette.muted());
        } else {
            style[QStringLiteral("padding-left")] = QStringLiteral("1.6em");
            // A nested list replaces the whole margin, so it sits closer to its item's text than a
            // list of its own does to the next block.
            if (parentIs(element, QStringLiteral("li")))
                style[QStringLiteral("margin")] = QStringLiteral(".4em 0");
        }
        // The last block in a quote or callout gives up its bottom margin, which would otherwise
        // add to the box's own padding: at 16px text, 20px on top of a blockquote's 16px.
        const DomNode *parent = element.parent();
        if (!element.nextSiblingElement() && parent
            && (parent->isElement(QStringLiteral("blockquote")) || parent->hasClass(QStringLiteral("markdown-callout"))))
            style[QStringLiteral("margin-bottom")] = QStringLiteral("0");
    }
    if (name == QLatin1String("a")) {
        style[QStringLiteral("color")] = articleCssColor(palette.accent());
        style[QStringLiteral("text-decoration")] = QStringLiteral("underline");
    }
    if (name == QLatin1String("blockquote")) {
        style[QStringLiteral("border-left")] = QStringLiteral("3px solid ") + articleCssColor(palette.accent());
        style[QStringLiteral("background-color")] = articleCssColor(palette.soft());
        style[QStringLiteral("color")] = articleCssColor(palette.muted());
        style[QStringLiteral("padding")] = QStringLiteral("16px 22px");
        style[QStringLiteral("margin")] = QStringLiteral("1.2em 0");
    }
    // Inline code only; code directly inside a pre belongs to a code block, which has its own
    // background and ink.
    if (name == QLatin1String("code") && !parentIs(element, QStringLiteral("pre"))) {
        style[QStringLiteral("font-family")] = QStringLiteral("monospace");
        style[QStringLiteral("color")] = articleCssColor(palette.ink());
        style[QStringLiteral("background-color")] = articleCssColor(palette.soft());
        style[QStringLiteral("padding")] = QStringLiteral(".08em .3em");
    }
    if (name == QLatin1String("table")) {
        style[QStringLiteral("width")] = QStringLiteral("100%");
        style[QStringLiteral("border-collapse")] = QStringLiteral("collapse");
        // Cells take their em padding from this size too, so changing it also changes the row
        // height.
        style[QStringLiteral("font-size")] = QStringLiteral(".94em");
        style[QStringLiteral("border")] = QStringLiteral("0");
    }
    if (name == QLatin1String("th") || name == QLatin1String("td")) {
        style[QStringLiteral("padding")] = QStringLiteral(".75em 1em");
        style[QStringLiteral("min-width")] = QStringLiteral("90px");
        style[QStringLiteral("border")] = QStringLiteral("0");
        // Last is judged within the row's own parent. A lone header row in a thead has no sibling
        // after it either, which is why only td drops the line and th keeps the one that parts it
        // from the body.
        const bool lastRow = element.parent() && !element.parent()->nextSiblingElement();
        style[QStringLiteral("border-bottom")] = name == QLatin1String("td") && lastRow ? QStringLiteral("0")
                                                                                       : line(palette.line());
        const QString align = element.attribute(QStringLiteral("align"));
        style[QStringLiteral("text-align")] = element.hasAttribute(QStringLiteral("align")) ? align : QStringLiteral("left");
        if (name == QLatin1String("th")) {
            style[QStringLiteral("background-color")] = articleCssColor(palette.soft());
            style[QStringLiteral("font-weight")] = QStringLiteral("600");
        }
    }
    if (classes.contains(QStringLiteral("markdown-task")))
        style[QStringLiteral("list-style-type")] = QStringLiteral("none");
    // Has to follow the paragraph block: a title that is a p gets its muted colour and wide margin
    // there, and both are replaced here, while its line height stays.
    if (classes.contains(QStringLiteral("markdown-callout-title")) || classes.contains(QStringLiteral("markdown-alert-title"))) {
        style[QStringLiteral("font-weight")] = QStringLiteral("700");
        style[QStringLiteral("color")] = articleCssColor(palette.ink());
        style[QStringLiteral("margin")] = QStringLiteral("0 0 .55em");
    }
    if (name == QLatin1String("mark")) {
        // The variant is searched for in all classes joined together, so it is found at the end of
        // a longer class name. The first match in this order wins, and a mark without one of the
        // four keeps the initial colour.
        const QString joined = classes.join(QLatin1Char(' '));
        QColor background = argb(0x44A48AEA);
        if (joined.contains(QLatin1String("-secondary")))
            background = argb(0x4477B8CF);
        else if (joined.contains(QLatin1String("-tertiary")))
            background = argb(0x44DF9ABD);
        else if (joined.contains(QLatin1String("-error")))
            background = argb(0x44ED8282);
        else if (joined.contains(QLatin1String("-tip")))
            background = argb(0x4457BD97);
        // The tints have an opacity of 68 out of 255, about 27 percent, so the page colour shows
        // through.
        style[QStringLiteral("background-color")] = articleCssColor(background);
        style[QStringLiteral("color")] = articleCssColor(palette.muted());
        style[QStringLiteral("padding")] = QStringLiteral(".06em .2em");
    }
    if (classes.contains(QStringLiteral("footnotes"))) {
        // This em counts from the reduced size set below: with a 17px parent the text is 14.96px
        // and the gap 29.92px.
        style[QStringLiteral("margin-top")] = QStringLiteral("2em");
        style[QStringLiteral("font-size")] = QStringLiteral(".88em");
        style[QStringLiteral("color")] = articleCssColor(palette.muted());
    }
    return style;
}

} // namespace articles
