#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace room_screens {

// The music controls' own drawings: the site's line icons have no media glyphs.
enum class MusicGlyph { Previous, Play, Pause, Next, Speaker, Note, Close };

// glyph filled or stroked in color inside area.
void paintMusicGlyph(QPainter &painter, MusicGlyph glyph, const QRectF &area, const QColor &color);
// glyph as an icon of size logical pixels, sharp at the screen's ratio.
QIcon musicGlyphIcon(MusicGlyph glyph, int size, const QColor &color);

} // namespace room_screens
