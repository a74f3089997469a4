#pragma once

#include "core/appearance/site_card.h"

#include <QList>

class QAbstractButton;

namespace site_shell {

class SiteLabel;

// The large heading panel at the top of a page: an eyebrow line in the accent colour (when
// given), the title, the subtitle in the muted colour (when given) and a wrapping row of
// actions, on a card that clips its content to its corners, with space below it.
class SitePageHero : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSpaceBelow = 18;

    SitePageHero(const QString &title, const QString &eyebrow = {}, const QString &subtitle = {},
                 const QList<QWidget *> &actions = {}, QWidget *parent = nullptr);

    core::SiteCard *card() const { return m_card; }
    SiteLabel *titleLabel() const { return m_title; }
    // nullptr when not given.
    SiteLabel *eyebrowLabel() const { return m_eyebrow; }
    SiteLabel *subtitleLabel() const { return m_subtitle; }
    QWidget *actionRow() const { return m_actions; }

private:
    core::SiteCard *m_card;
    SiteLabel *m_title;
    SiteLabel *m_eyebrow = nullptr;
    SiteLabel *m_subtitle = nullptr;
    QWidget *m_actions = nullptr;
};

} // namespace site_shell
