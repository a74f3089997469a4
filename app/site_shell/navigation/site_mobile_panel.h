#pragma once

#include "site_shell/navigation/site_panel_dialog.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace site_shell {

class SiteSeasonalSurface;

// The full-window mobile navigation panel: content on a seasonal surface at the bottom centre
// of the window, over a dimmed barrier; it fades and rises in over 180 ms.
class SiteMobilePanel : public SitePanelDialog
{
    Q_OBJECT

public:
    static constexpr int kEntranceMillis = 180;
    static constexpr int kMaxWidth = 560;
    static constexpr int kMargin = 12;

    explicit SiteMobilePanel(QWidget *parent = nullptr);

    void setContent(QWidget *content);
    QWidget *content() const;
    SiteSeasonalSurface *surface() const { return m_surface; }

    // Where the panel lies in a window of size area.
    static QRect placement(const QSize &area, const QSize &wanted);

private:
    SiteSeasonalSurface *m_surface;
};

// Makes the content of a panel; the content closes the panel through it.
using SitePanelBuilder = std::function<QWidget *(SiteMobilePanel &panel)>;

// Shows a panel over the window of context and completes with the key it closed with, or none
// when it was dismissed (or context's window went away).
QCoro::Task<std::optional<QString>> showSiteMobilePanel(QWidget *context, SitePanelBuilder builder);

// The mobile panel open over window, or nullptr.
SiteMobilePanel *openSiteMobilePanel(const QWidget *window);

} // namespace site_shell
