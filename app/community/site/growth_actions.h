#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace community {

class SitePageState;

// Passing the growth record's invitation on: through the system's share sheet, or as a copied
// link. Each share the site counts reloads the page (the record's counts change).
class GrowthActions
{
public:
    explicit GrowthActions(SitePageState &page) : m_page(page) {}

    // The record's invitation code ("" for none).
    QString inviteCode() const;
    // "/register?invite=" + the code + "&redirect=%2Fgrowth".
    static QString invitePath(const QString &code);

    // Opens the share sheet with the invitation; where there is none the link is copied. A
    // completed share is recorded for a live sign-in.
    QCoro::Task<void> shareInvite();
    // Copies the invitation link; a recorded copy reloads the page.
    QCoro::Task<void> copyInvite();

private:
    SitePageState &m_page;
};

} // namespace community
