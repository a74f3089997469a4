#pragma once

#include "site_shell/navigation/site_navigation_entries.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>
#include <optional>

namespace site_shell {

class SitePanelDialog;

struct SiteExploreMenuConfig
{
    // The chosen key, once the menu has closed.
    std::function<void(const QString &key)> onSelected;
    // Handed to the mobile panel ("theme", "language:...").
    std::function<void(const QString &action)> onAction;
    QString currentPath;
    std::optional<QString> accountName;
    bool administrator = false;
    SiteExtraEntries extraEntries;
    // The header's wide form: menu glyph, "更多" and a chevron; else the stacked "探索".
    bool wide = false;
};

// The header's menu button. On a window wider than 860 it opens the floating explore panel
// below itself; on narrower windows the mobile navigation panel. It hands the chosen key back
// and never navigates by itself.
class SiteExploreMenu : public QAbstractButton
{
    Q_OBJECT

public:
    explicit SiteExploreMenu(SiteExploreMenuConfig config, QWidget *parent = nullptr);
    ~SiteExploreMenu() override;

    const SiteExploreMenuConfig &config() const { return m_config; }
    // Replaces the fields; a change of account or administrator closes an open menu.
    void setConfig(SiteExploreMenuConfig config);
    bool isOpen() const { return m_open; }
    // The colour of glyph and label (invalid: the palette's ink).
    void setInk(const QColor &ink)
    {
        m_ink = ink;
        update();
    }
    // The panel on screen while open (either kind), else nullptr.
    SitePanelDialog *openPanel() const { return m_panel; }

    // The groups with the account group extended by the extra and administrator entries.
    static QList<SiteNavGroup> menuGroups(const SiteExploreMenuConfig &config);

    QCoro::Task<void> show();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void retext();
    void dismissMenu();

    SiteExploreMenuConfig m_config;
    bool m_open = false;
    QColor m_ink;
    QPointer<SitePanelDialog> m_panel;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace site_shell
