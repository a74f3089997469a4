#pragma once

#include "site_shell/navigation/site_header.h"

#include <QWidget>

#include <functional>

namespace room_screens {

// The room's header bar: the site's own header, showing the account of the room controller found
// in the application context. It reads that controller without listening to it, so its owner
// calls refresh() when the account or session state changes; it also reads again whenever it is
// shown or moved under another parent (the context may only be reachable from there).
class RoomNavigation : public QWidget
{
    Q_OBJECT

public:
    // onAccount may be empty: the header's sign-in entry then does nothing.
    RoomNavigation(std::function<void(const QString &path)> onNavigate, std::function<void()> onAccount,
                   QWidget *parent = nullptr);

    void setAccountAction(std::function<void()> onAccount);
    // Reads the signed-in account again and hands the header its new configuration.
    void refresh();

    site_shell::SiteHeader *header() const { return m_header; }

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    site_shell::SiteHeaderConfig configNow() const;

    std::function<void(const QString &path)> m_onNavigate;
    std::function<void()> m_onAccount;
    site_shell::SiteHeader *m_header;
};

} // namespace room_screens
