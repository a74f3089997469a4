#pragma once

#include "core/appearance/site_palette.h"
#include "core/json.h"

#include <QHash>
#include <QString>
#include <QWidget>

#include <optional>

class QPushButton;
class QVBoxLayout;

namespace community {

class PlazaActions;
class SitePageState;

// One sidebar section: its title's catalogue key, id, icon and whether it starts open in the
// wide layout.
struct PlazaSection
{
    QString titleKey;
    QString id;
    QString icon;
    bool expanded = false;
};

// The plaza's sidebar: trending topics, links around the plaza and what the plaza is. Wide, each
// section is a card with a disclosure that remembers whether it is open; compact, a row of three
// toggles opens at most one section below them.
class PlazaSidebar : public QWidget
{
    Q_OBJECT

public:
    static const QList<PlazaSection> &sections();

    PlazaSidebar(SitePageState &page, PlazaActions &actions, QWidget *parent = nullptr);

    // The layout the view gives it; the sidebar stays empty until the first call.
    void setCompact(bool compact);
    bool isCompact() const { return m_compact; }
    // Builds the sections again from the page's data when what they show changed.
    void refresh();
    // Builds them again when the theme's colours changed.
    void restyle();
    bool isOpen(const QString &id) const;

private:
    QWidget *sectionRows(const PlazaSection &section);
    QWidget *topicRows();
    QWidget *aroundRows();
    QWidget *infoRows();

    SitePageState &m_page;
    PlazaActions &m_actions;
    QVBoxLayout *m_layout = nullptr;
    bool m_compact = false;
    bool m_placed = false;
    // Wide layout: which sections are open, for the page's life.
    QHash<QString, bool> m_open;
    // What the last build showed and in which colours; a refresh with nothing new keeps the
    // widgets.
    QString m_shown;
    std::optional<core::SitePalette> m_palette;
};

} // namespace community
