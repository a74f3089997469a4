#pragma once

#include "site_shell/navigation/site_navigation_entries.h"
#include "site_shell/navigation/site_panel_dialog.h"

#include <QRect>

namespace site_shell {

class SiteNavButton;

// The explore menu's floating panel on wide windows: the groups of destinations and actions in
// columns, 800 wide below the menu button. Arrow keys move among the entries in reading order.
class SiteExplorePanel : public SitePanelDialog
{
    Q_OBJECT

public:
    static constexpr int kWidth = 800;
    static constexpr int kInset = 18;
    static constexpr int kFadeMillis = 160;

    SiteExplorePanel(const QList<SiteNavGroup> &groups, const SiteExtraEntries &extraEntries,
                     const QString &currentPath, QWidget *parent = nullptr);

    // Where the panel lies in a window of size window, given the button's place on it.
    static QRect placement(const QSize &window, const QRect &button, int wantedHeight);
    // Group columns for the content width.
    static int columnsFor(qreal width);
    // An entry's label before translation.
    static QString entrySource(const QObject *context, const QString &key, const SiteExtraEntries &extraEntries);
    // Whether an entry is selected on currentPath.
    static bool entrySelected(const QString &currentPath, const QString &key);

    const QList<SiteNavButton *> &entries() const { return m_entries; }
    SiteNavButton *entry(const QString &key) const;

    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *m_content;
    QList<SiteNavButton *> m_entries;
};

} // namespace site_shell
