#pragma once

#include "site_shell/site_label.h"

class QLabel;
class QWidget;

namespace site_shell {

// A wrapping label in the site's look; with translate its text goes through the site catalogue.
SiteLabel *wrappedLabel(const QString &text, SiteLabel::Tone tone = SiteLabel::Tone::Ink, qreal pixelSize = 14,
                        int weight = QFont::Normal, bool translate = true, QWidget *parent = nullptr);
// The same shown as written: names and texts that come from the site are not looked up.
SiteLabel *givenLabel(const QString &text, SiteLabel::Tone tone = SiteLabel::Tone::Ink, qreal pixelSize = 14,
                      int weight = QFont::Normal, QWidget *parent = nullptr);

// A plain label that wraps, in the colours of the palette or style sheet above it.
QLabel *wrappingLabel(const QString &text = {}, QWidget *parent = nullptr);
// The same showing its text as written: nothing in it is read as rich text.
QLabel *plainTextLabel(const QString &text = {}, QWidget *parent = nullptr);
// A plain-text label the reader can select and copy with the mouse or the keyboard.
QLabel *selectableLabel(const QString &text = {}, QWidget *parent = nullptr);

} // namespace site_shell
