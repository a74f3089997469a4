/*
 * Carries the user's consent decision from the page to the site and opens the address the site
 * returns. The origin is fixed in the constructor and later compared with the current settings, so
 * a changed site blocks the decision. authorize() is a coroutine: the account, the site and this
 * object may all change while it waits, so it checks them again before it uses the answer.
 */
#include "site_pages/pelluc_connect_state.h"

#include "core/endpoints.h"
#include "core/failures.h"
#include "core/session.h"
#include "core/site/site_client.h"
#include "core/uri_components.h"
#include "site_pages/pelluc_consent.h"
#include "site_shell/site_json.h"

#include <QPointer>

namespace site_pages {

PellucConnectState::PellucConnectState(core::Session &controller, QUrl address,
                                       std::function<void(const QString &)> open, QObject *parent)
    : QObject(parent), m_controller(controller), m_address(std::move(address)), m_open(std::move(open))
{
    m_origin = currentOrigin();
    // Sign-in, expiry and the site address are read from the session on demand, so its signals
    // only need passing on for the page to ask again.
    for (auto signal : {&core::Session::settingsChanged, &core::Session::accountChanged, &core::Session::expiryChanged})
        connect(&m_controller, signal, this, &PellucConnectState::changed);
}

PellucConnectState::~PellucConnectState() = default;

QString PellucConnectState::currentOrigin() const
{
    try {
        // An address that cannot be parsed becomes an empty origin instead of an exception, and
        // authorize() refuses to send with an empty m_origin.
        return core::originOf(core::endpointUri(m_controller.settings().siteUrl));
    } catch (...) {
        return {};
    }
}

bool PellucConnectState::signedIn() const
{
    return m_controller.account().has_value() && !m_controller.isExpired();
}

QCoro::Task<void> PellucConnectState::authorize(bool approve)
{
    if (m_busy || !signedIn() || siteChanged() || m_origin.isEmpty())
        co_return;
    // Copied before the wait, to be compared with whichever account is signed in afterwards.
    const QString account = m_controller.account()->id;
    // The page can be closed during the request, which deletes this object while the coroutine
    // still runs; members may be touched only after self is tested.
    const QPointer<PellucConnectState> self(this);
    // The decision stands only for the account and site it was made with.
    const auto current = [&] {
        return self && m_controller.account() && m_controller.account()->id == account && !siteChanged();
    };
    m_busy = true;
    m_error.clear();
    emit changed();
    try {
        const core::Json answer = co_await m_controller.siteClient().request(
            m_origin, QStringLiteral("POST"), QStringLiteral("/api/pelluc/oauth/authorize"),
            pelluc::authorizationBody(m_address, approve));
        if (current()) {
            const QUrl redirect(site_shell::textOf(core::jsonMap(core::jsonMember(answer, "data")), "redirect"),
                                QUrl::StrictMode);
            const QUrl target(core::lastQueryValue(m_address, QStringLiteral("redirect_uri")).value_or(QString()),
                              QUrl::StrictMode);
            // The throw lands in the catch below, so a refused address is shown as an error like a
            // failed request.
            if (!pelluc::redirectAccepted(redirect, target))
                throw core::ApiFailure(QStringLiteral("授权返回地址无效"));
            if (m_open)
                m_open(redirect.toString(QUrl::FullyEncoded));
        }
    } catch (...) {
        if (current())
            m_error = core::failureMessage(std::current_exception(), QStringLiteral("站点请求失败"));
    }
    // Tested once more because m_open may have navigated away and deleted the page. busy is
    // cleared even when the account or site changed, or the form would stay locked.
    if (self) {
        m_busy = false;
        emit changed();
    }
}

} // namespace site_pages

#include "moc_pelluc_connect_state.cpp"
