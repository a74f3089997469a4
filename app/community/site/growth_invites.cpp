/*
 * Stores the invitation code of a page link on the device and later spends it for the signed-in
 * account. capture writes the code to a draft keyed by the site's origin; claim reads that draft,
 * posts it and clears it once the site has taken or refused it. Only the draft carries the code
 * from one to the other, so claim can run long after capture.
 */
#include "community/site/growth_invites.h"

#include "community/site/site_page_state.h"
#include "core/async.h"
#include "core/device_room_storage.h"
#include "core/failures.h"
#include "core/js_regex.h"
#include "core/session.h"
#include "core/site/site_repository.h"
#include "site_shell/site_json.h"
#include "site_shell/site_uri.h"

#include <QPointer>

namespace community {

bool GrowthInvites::isCode(const QString &text)
{
    static const core::JsRegExp pattern(QStringLiteral("^[A-F0-9]{10}$"));
    return pattern.test(text);
}

QString GrowthInvites::draftKey() const
{
    return QStringLiteral("pending-referral:") + site_shell::siteOrigin(m_page.siteUrl());
}

QCoro::Task<void> GrowthInvites::capture()
{
    // Upper-casing comes before the check because isCode takes capitals only: " a1b2c3d4e5 " is
    // stored as "A1B2C3D4E5".
    const QString code = m_page.location().query(QStringLiteral("invite")).trimmed().toUpper();
    const QString origin = site_shell::siteOrigin(m_page.siteUrl());
    const QString captured = origin + u':' + code;
    if (!isCode(code) || captured == m_captured)
        co_return;
    co_await m_page.session().storage().saveDraft(draftKey(), code);
    // Set only after the save has returned, so a save that throws is tried again by the next call.
    m_captured = captured;
}

QCoro::Task<std::optional<core::Json>> GrowthInvites::claim()
{
    core::Session &controller = m_page.session();
    if (controller.isLoading() || !controller.account() || controller.isExpired())
        co_return std::nullopt;
    const QPointer<SitePageState> page(&m_page);
    const QString scope = m_page.scope();
    const QString key = draftKey();
    core::DeviceRoomStorage &storage = controller.storage();
    auto same = [&] { return page && page->mounted() && page->scope() == scope; };

    const QString code = co_await storage.draft(key);
    // The account may have changed during the read; an empty draft also ends here, as it fails
    // isCode.
    if (!same() || controller.isExpired() || !isCode(code))
        co_return std::nullopt;

    // co_await is not allowed in a catch handler, so the failure is kept and dealt with below.
    std::exception_ptr failure;
    core::Json reply;
    core::Json body = core::Json::object();
    body["code"] = code.toStdString();
    try {
        reply = co_await m_page.repo().write(QStringLiteral("POST"), QStringLiteral("/api/growth/referrals/claim"),
                                             std::move(body));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const std::optional<int> status = core::failureStatus(failure);
        // The site refused this code for good (unknown, used, one's own): never offer it again.
        if (status && *status >= 400 && *status <= 499 && same()) {
            // Another code may have been stored during the request; only the one that was sent is
            // cleared.
            if (co_await storage.draft(key) == code && same())
                co_await storage.saveDraft(key, QString());
        }
        std::rethrow_exception(failure);
    }
    if (!same() || controller.isExpired())
        co_return std::nullopt;
    if (co_await storage.draft(key) == code && same())
        co_await storage.saveDraft(key, QString());
    const core::Json state = site_shell::mapOf(core::jsonMember(core::jsonMember(reply, "data"), "state"));
    if (state.empty())
        co_return std::nullopt;
    co_return state;
}

} // namespace community
