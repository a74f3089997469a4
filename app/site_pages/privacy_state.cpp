/*
 * Keeps the signed-in user's account-deletion request in step with the site. load(), submit() and
 * cancel() check their own conditions and then meet in run(), which sends the request and stores
 * the answer. They share a generation counter and an identity string: a new request or an account
 * change moves the counter on, and an answer that no longer matches is dropped. start() has to
 * follow construction, because the constructor neither connects signals nor reads the record.
 */
#include "site_pages/privacy_state.h"

#include "core/async.h"
#include "core/clock.h"
#include "core/endpoints.h"
#include "core/failures.h"
#include "core/session.h"
#include "core/site/site_client.h"
#include "core/uri_components.h"
#include "services/url_launcher.h"
#include "site_pages/privacy_policy.h"
#include "site_pages/site_pages_logging.h"
#include "site_shell/site_json.h"

#include <QPointer>
#include <QUrl>

namespace site_pages {

namespace {

const QString kAccountDeletionPath = QStringLiteral("/api/account-deletion");

QString privacyRoutePath(const QString &route)
{
    // "/delete-account?a=1" gives "/delete-account", so a query or fragment does not change the
    // mode.
    return QUrl(route).path();
}

} // namespace

PrivacyState::PrivacyState(core::Session &controller, QString route,
                           std::shared_ptr<platform::UrlLauncher> launcher, QObject *parent)
    : QObject(parent), m_controller(controller), m_launcher(std::move(launcher))
{
    m_deleting = privacyRoutePath(route) == u"/delete-account";
}

PrivacyState::~PrivacyState()
{
    ++m_generation;
}

void PrivacyState::start()
{
    // Taken before connecting, so the first signal is compared with a real identity and does not
    // count as a change by itself.
    m_identity = identity();
    for (auto signal : {&core::Session::settingsChanged, &core::Session::accountChanged, &core::Session::expiryChanged,
                        &core::Session::loadingChanged, &core::Session::siteSessionChanged})
        connect(&m_controller, signal, this, &PrivacyState::accountChanged);
    if (m_deleting)
        core::runDetached(load(), core::logDroppedFailure(lcSitePages(), "reading the deletion request failed"));
}

bool PrivacyState::signedIn() const
{
    return !m_controller.isLoading() && m_controller.account().has_value() && !m_controller.isExpired();
}

QString PrivacyState::identity() const
{
    QString origin;
    try {
        origin = core::originOf(core::endpointUri(m_controller.settings().siteUrl));
    } catch (...) {
        // An unusable address is an identity of its own: nothing is read for it.
    }
    const std::optional<core::Account> &account = m_controller.account();
    // With account 42, not expired, not loading and session revision 3, the result is the origin
    // followed by ":42:0:0:3". A change in any part makes a different identity.
    return QStringList{origin, account ? account->id : QString(), m_controller.isExpired() ? QStringLiteral("1") : QStringLiteral("0"),
                       m_controller.isLoading() ? QStringLiteral("1") : QStringLiteral("0"),
                       QString::number(m_controller.siteClient().sessionRevision())}
        .join(u':');
}

QString PrivacyState::status() const
{
    return site_shell::textOf(m_data, "status");
}

// No record, a cancelled one and a completed one all allow a new request. An error blocks it until
// run() or an account change clears the message.
bool PrivacyState::canRequest() const
{
    const QString current = status();
    return signedIn() && !m_loading && current != u"pending" && current != u"processing" && m_error.isEmpty();
}

void PrivacyState::setConfirmed(bool on)
{
    // Ticking is ignored while a request runs, and an unchanged value emits nothing, so a control
    // that writes the value back causes no loop.
    if (m_busy || m_confirmed == on)
        return;
    m_confirmed = on;
    emit changed();
}

QString PrivacyState::statusLabel(const QString &status, bool english)
{
    if (status == u"pending")
        return english ? QStringLiteral("Awaiting verification") : QStringLiteral("等待站长核验");
    if (status == u"processing")
        return english ? QStringLiteral("Being processed") : QStringLiteral("站长处理中");
    if (status == u"cancelled")
        return english ? QStringLiteral("Request cancelled") : QStringLiteral("已撤回申请");
    if (status == u"completed")
        return english ? QStringLiteral("Completed") : QStringLiteral("已完成处理");
    // A status without a label here is shown as the site sent it.
    return status;
}

void PrivacyState::accountChanged()
{
    // Several signals can arrive for one change; those that leave the identity as it was end here
    // and keep the record and the tick.
    const QString now = identity();
    if (now == m_identity)
        return;
    m_identity = now;
    ++m_generation;
    m_data = core::Json::object();
    m_confirmed = false;
    // Cleared here because the request just outdated fails the generation test in run() and will
    // not clear it.
    m_busy = false;
    m_error.clear();
    emit changed();
    if (m_deleting)
        core::runDetached(load(), core::logDroppedFailure(lcSitePages(), "reading the deletion request failed"));
}

QCoro::Task<void> PrivacyState::load()
{
    if (!signedIn()) {
        // Without a session nothing is sent, so the waiting state has to end here and not in
        // run().
        m_loading = false;
        emit changed();
        co_return;
    }
    // A fresh value each time, so no cache between here and the site answers an old record.
    const qint64 now = m_controller.clock().microsecondsSinceEpoch() / 1000;
    co_await run(QStringLiteral("GET"), kAccountDeletionPath + QStringLiteral("/me?_=") + QString::number(now), std::nullopt);
}

QCoro::Task<void> PrivacyState::submit()
{
    if (!m_confirmed || m_busy || !canRequest())
        co_return;
    core::Json body = core::Json::object();
    body["confirmation"] = "DELETE_ACCOUNT";
    body["policyVersion"] = core::toUtf8(PrivacyPolicy::deletionPolicyVersion());
    co_await run(QStringLiteral("POST"), kAccountDeletionPath, std::move(body));
}

QCoro::Task<void> PrivacyState::cancel()
{
    const QString id = site_shell::textOf(m_data, "id");
    // The id comes from the last record read, so a withdrawal needs a successful answer first.
    if (m_busy || status() != u"pending" || id.isEmpty())
        co_return;
    co_await run(QStringLiteral("POST"), kAccountDeletionPath + u'/' + core::uriComponent(id) + QStringLiteral("/cancel"),
                 core::Json::object());
}

QCoro::Task<void> PrivacyState::run(QString method, QString path, std::optional<core::Json> body)
{
    if (!signedIn())
        co_return;
    // Starting a request outdates the one before: if number 3 is still under way when number 4
    // starts, the answer to 3 is dropped.
    const int generation = ++m_generation;
    const QString identityBefore = identity();
    const QPointer<PrivacyState> self(this);
    // self is tested first, because the object may be gone after the await and the other tests
    // read its members.
    const auto current = [&] { return self && m_generation == generation && identity() == identityBefore; };
    m_busy = true;
    m_error.clear();
    emit changed();
    try {
        const core::Json answer = co_await m_controller.siteClient().request(m_controller.settings().siteUrl, method,
                                                                            path, std::move(body));
        if (current() && signedIn()) {
            // The answer to a POST replaces the record too, so the new status shows without
            // another read.
            m_data = core::jsonMap(core::jsonMember(answer, "data"));
            m_confirmed = false;
        }
    } catch (...) {
        if (current()) {
            const QString fallback = m_english ? QStringLiteral("Request failed. Retry or contact us by email.")
                                               : QStringLiteral("请求失败，请重试或通过邮箱联系。");
            m_error = core::failureMessage(std::current_exception(), fallback);
        }
    }
    // The identity is left out of this test, so a request whose answer was dropped for a changed
    // identity still releases the flags.
    if (self && m_generation == generation) {
        m_busy = false;
        m_loading = false;
        emit changed();
    }
}

QCoro::Task<void> PrivacyState::email(QString contact)
{
    const QPointer<PrivacyState> self(this);
    bool opened = false;
    try {
        // Without a launcher, opened stays false and the user gets the same message as after a
        // failure.
        if (m_launcher)
            opened = co_await m_launcher->openMail(contact, QStringLiteral("汐珀空间 / Orvessa Vizid 账号注销申请"));
    } catch (...) {
        opened = false;
    }
    if (!self || opened)
        co_return;
    m_error = m_english ? QStringLiteral("Could not open mail. Copy the email address and send your request.")
                        : QStringLiteral("未能打开邮件应用，请复制邮箱地址自行发送。");
    emit changed();
}

} // namespace site_pages

#include "moc_privacy_state.cpp"
