#pragma once

#include "core/appearance/site_card.h"

namespace site_shell {

class SiteLabel;

// A titled panel: the title as a heading, the subtitle (when given) in the muted colour, then
// the child, on a card with space below it. Title and subtitle are translated catalogue texts.
class NativeSiteSection : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSpaceBelow = 18;

    NativeSiteSection(const QString &title, const QString &subtitle, QWidget *child, int padding = 22,
                      QWidget *parent = nullptr);

    core::SiteCard *card() const { return m_card; }
    SiteLabel *titleLabel() const { return m_title; }
    // nullptr without a subtitle.
    SiteLabel *subtitleLabel() const { return m_subtitle; }

private:
    core::SiteCard *m_card;
    SiteLabel *m_title;
    SiteLabel *m_subtitle = nullptr;
};

} // namespace site_shell
