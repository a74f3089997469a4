#pragma once

#include "articles/article_dom.h"
#include "core/appearance/site_palette.h"

#include <QColor>
#include <QMap>
#include <QString>

namespace articles {

// Property name to CSS value.
using ArticleStyle = QMap<QString, QString>;

// The window width up to which articles use the narrow type scale.
inline constexpr double kNarrowArticleWidth = 760;
inline constexpr bool isNarrowArticleWindow(double windowWidth) { return windowWidth <= kNarrowArticleWidth; }

// The declarations of one article element on top of the view's defaults: type scale, rhythm and
// the palette's colours. Reads only the element, its parent and its neighbouring elements. first
// holds for an element without id or with the document's first id; narrow for a narrow window.
ArticleStyle nativeArticleStyles(const DomNode &element, const core::SitePalette &palette, bool first, bool narrow);

// "rgba(R,G,B,A)": channels 0-255, opacity as the shortest exact decimal with at least one digit
// after the point ("1.0" when opaque).
QString articleCssColor(const QColor &color);

} // namespace articles
