#pragma once

#include "core/appearance/site_text.h"

#include <QColor>

namespace site_shell {

// A translated text in one of the palette's colours and a size and weight of its own; the
// colour follows theme changes.
class SiteLabel : public core::SiteText
{
    Q_OBJECT

public:
    // Error: the theme's error colour.
    enum class Tone { Ink, Muted, Accent, Primary, Error, Custom };

    SiteLabel(const QString &text, Tone tone, qreal pixelSize = 14, int weight = QFont::Normal,
              QWidget *parent = nullptr);

    Tone tone() const { return m_tone; }
    void setTone(Tone tone);
    // Tone Custom with this colour.
    void setColor(const QColor &color);
    QColor color() const;

protected:
    bool event(QEvent *event) override;

private:
    void applyColor();

    Tone m_tone;
    QColor m_custom;
    bool m_applying = false;
};

} // namespace site_shell
