#pragma once

#include "site_pages/hub_rules.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;

namespace site_pages {

// The first screen of the hub: the season's picture under a dark veil, the tagline and title,
// the message field (owned by the hub, placed here), quick openers and the button that leads
// further down. It keeps no state: every measure comes from the window size, the palette's
// season and the interface language, and it reports only through its two callbacks. Its
// repaints stay inside it.
class HubHero : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kFieldLimit = 2000;

    HubHero(QLineEdit *field, std::function<void(const QString &text)> onEnter, std::function<void()> onExplore,
            QWidget *parent = nullptr);
    ~HubHero() override;

    QLineEdit *field() const { return m_field; }
    const HubHeroLayout &heroLayout() const { return m_layout; }
    // The window size the measures are taken from.
    QSize windowSize() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    void relayoutIfNeeded();

    QPointer<QLineEdit> m_field;
    std::function<void(const QString &)> m_onEnter;
    std::function<void()> m_onExplore;
    HubHeroLayout m_layout;
    QString m_language;
    core::SiteSeason m_season = core::SiteSeason::Spring;
    QImage m_picture;
    QWidget *m_content = nullptr;
};

} // namespace site_pages
