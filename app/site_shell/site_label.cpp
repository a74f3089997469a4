/*
 * Keeps a label's text colour in step with its tone and the theme. The constructor, the setters
 * and the events that may alter the colour all lead to applyColor, which writes the result of
 * color into the label's own palette. Since that write raises a palette event itself, m_applying
 * marks it as the label's own.
 */
#include "site_shell/site_label.h"

#include "core/appearance/palette_change.h"
#include "core/appearance/site_palette.h"
#include "core/appearance/site_theme.h"

#include <QEvent>

namespace site_shell {

SiteLabel::SiteLabel(const QString &text, Tone tone, qreal pixelSize, int weight, QWidget *parent)
    : core::SiteText(text, parent), m_tone(tone)
{
    QFont font = this->font();
    // QFont takes whole pixels, so 13.5 becomes 14.
    font.setPixelSize(qRound(pixelSize));
    font.setWeight(QFont::Weight(weight));
    setFont(font);
    applyColor();
}

void SiteLabel::setTone(Tone tone)
{
    m_tone = tone;
    applyColor();
}

void SiteLabel::setColor(const QColor &color)
{
    m_tone = Tone::Custom;
    m_custom = color;
    applyColor();
}

QColor SiteLabel::color() const
{
    const core::SitePalette palette = core::SitePalette::of(this);
    switch (m_tone) {
    case Tone::Ink:
        return palette.ink();
    case Tone::Muted:
        return palette.muted();
    case Tone::Accent:
        return palette.accent();
    case Tone::Primary:
        return palette.primary();
    case Tone::Error:
        return core::siteTheme(palette).colorScheme.error;
    case Tone::Custom:
        return m_custom;
    }
    return palette.ink();
}

void SiteLabel::applyColor()
{
    // setPalette delivers a PaletteChange to this label before it returns; without the flag, event
    // would call applyColor again from inside it.
    m_applying = true;
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, color());
    setPalette(colours);
    m_applying = false;
}

bool SiteLabel::event(QEvent *event)
{
    // A theme change reaches a label that holds a colour of its own as a change of the palette it
    // inherits, not as an application palette change.
    if (!m_applying && (core::isPaletteChange(event) || event->type() == QEvent::ParentChange))
        applyColor();
    return core::SiteText::event(event);
}

} // namespace site_shell

#include "moc_site_label.cpp"
