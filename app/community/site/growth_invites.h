#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace community {

class SitePageState;

// The invitation code a friend's link brings to "/growth": kept on the device per site origin
// (shared with the sign-in page) until the site has accepted or refused it for the signed-in
// account.
class GrowthInvites
{
public:
    explicit GrowthInvites(SitePageState &page) : m_page(page) {}

    // "pending-referral:" + the site origin.
    QString draftKey() const;
    // Stores a valid "invite" of the page's path, once per page state and code.
    QCoro::Task<void> capture();
    // Claims the stored code for the signed-in account; the growth record the site answered
    // with, or none. The site's refusal (400-499) drops the code and is raised; other failures
    // keep it and are raised.
    QCoro::Task<std::optional<core::Json>> claim();

    static bool isCode(const QString &text);

private:
    SitePageState &m_page;
    // origin ":" code of the last code stored here.
    QString m_captured;
};

} // namespace community
