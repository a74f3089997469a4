/*
 * Runs sign-in, registration, password reset and sign-in through a provider on one page, whose
 * fields, checks and requests all follow from the mode, the grant, the step and the login method.
 * A user action passes a busy guard and starts a detached coroutine, which takes a new
 * m_generation, marks the page busy, awaits the network and redraws. The run coroutines compare
 * their QPointer and generation after waiting, so a route change, a site change or a newer
 * operation retires them. Without a grant the controller's login makes the session; with one,
 * requests use the grant's own HTTP client and finishProvider passes its cookie to the controller.
 * Both ways then claim a stored invitation, call onAuthenticated and navigate.
 */
#include "account/native_auth_page.h"

#include "account/account_logging.h"
#include "account/auth_build_settings.h"
#include "account/auth_redirect.h"
#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_card.h"
#include "core/appearance/site_palette.h"
#include "core/appearance/site_text.h"
#include "core/async.h"
#include "core/bundle_assets.h"
#include "core/clock.h"
#include "core/device_room_storage.h"
#include "core/endpoints.h"
#include "core/failures.h"
#include "core/session.h"
#include "core/site/site_client.h"
#include "core/uri_components.h"
#include "site_shell/frame/native_site_feedback.h"
#include "site_shell/native_site_shell.h"
#include "site_shell/site_avatar.h"
#include "site_shell/site_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace account {

namespace {

// Sixty seconds in microseconds, the unit of m_cooldowns. cooldown() clamps its result to the same
// 60, so a longer wait needs both places changed.
constexpr qint64 kCooldownMicros = 60'000'000;
const QString kAuthFailed = QStringLiteral("操作失败，请稍后再试");

// An address that cannot be parsed gives an empty origin instead of an exception, so the
// constructor and the settings slot can call this without a guard.
QString siteOrigin(const core::Session &controller)
{
    try {
        return core::originOf(core::endpointUri(controller.settings().siteUrl));
    } catch (...) {
        return {};
    }
}

} // namespace

// The order matters: the origin is set before captureInvite, whose storage key contains it, and
// readRoute only sets state, which the final refresh puts on the widgets. m_clock reads m_config
// rather than the parameter, which has been moved from by then; this relies on m_config being
// declared before m_clock.
NativeAuthPage::NativeAuthPage(core::AppContext &context, core::Session &controller,
                               NativeAuthPageConfig config, QWidget *parent)
    : QWidget(parent), m_context(context), m_controller(controller), m_config(std::move(config)),
      m_clock(m_config.clock ? *m_config.clock : core::Clock::system())
{
    setObjectName(QStringLiteral("native-auth-page"));
    m_origin = siteOrigin(m_controller);
    readRoute();
    build();
    connect(&m_controller, &core::Session::settingsChanged, this, &NativeAuthPage::onControllerChanged);
    captureInvite();
    refresh();
    // The zero timer defers the start until the event loop runs, when the constructor has
    // returned. With the page as its context object, the call is dropped if the page is destroyed
    // first.
    if (m_config.autoStartQQ)
        QTimer::singleShot(0, this, [this] { startProvider(QStringLiteral("qq")); });
}

// QPointers to the page stay set until the base class destructors run, so raising the generation
// is what stops a coroutine that resumes while this body is still working. The grant's client is
// disposed here because a coroutine may still share ownership of it.
NativeAuthPage::~NativeAuthPage()
{
    ++m_generation;
    if (m_grant)
        m_grant->http->dispose();
    for (FieldRow &field : m_fields)
        field.edit->clear();
}

// ---- derived values --------------------------------------------------------------------------

QString NativeAuthPage::text(Field field) const
{
    return m_fields[field].edit->text();
}

// Parsed from the route on each call, so after setRoute a later sign-in goes to the new target.
QString NativeAuthPage::redirect() const
{
    return sanitizeAuthRedirect(routeQueryValue(m_config.route, QStringLiteral("redirect")));
}

std::optional<QString> NativeAuthPage::queryInvite() const
{
    return routeQueryValue(m_config.route, QStringLiteral("invite"));
}

// The origin is part of the key, so a code captured on one site is not claimed on another.
QString NativeAuthPage::referralKey() const
{
    return QStringLiteral("pending-referral:") + m_origin;
}

QString NativeAuthPage::providerName() const
{
    if (m_provider == u"google")
        return QStringLiteral("Google");
    if (m_provider == u"github")
        return QStringLiteral("GitHub");
    return QStringLiteral("QQ");
}

// Sent to the site with a code request and also used as the first half of the cooldown key. With a
// grant, only the "email" step binds an address; the "bind" step proves an existing account and
// therefore counts as a login.
QString NativeAuthPage::purpose() const
{
    if (!m_grant) {
        if (m_mode == AuthMode::Register)
            return QStringLiteral("register");
        if (m_mode == AuthMode::Reset)
            return QStringLiteral("password_reset");
        return QStringLiteral("login");
    }
    return m_step == u"email" ? QStringLiteral("oauth_bind") : QStringLiteral("login");
}

// The Name field doubles as the address wherever an existing account signs in by code: in Code
// mode, and in a provider step other than "email". Elsewhere the Email field holds it.
QString NativeAuthPage::codeEmail() const
{
    const bool fromName = m_grant ? m_step != u"email" : m_mode == AuthMode::Code;
    return (fromName ? text(Name) : text(Email)).trimmed();
}

// Lower-cased so that a change of letter case does not escape the wait. Purposes wait separately:
// a "register" code for an address does not block a "login" code for it. runSendCode builds the
// same form from its noted values, and the two must stay alike.
QString NativeAuthPage::cooldownKey() const
{
    return purpose() + u':' + codeEmail().toLower();
}

// The division drops fractions: 59,400,000 microseconds left gives 59, and 900,000 gives 0, so
// sending is allowed again up to a second before the entry expires. The clamp covers entries
// already past and a clock that was set back.
int NativeAuthPage::cooldown() const
{
    const auto found = m_cooldowns.constFind(cooldownKey());
    if (found == m_cooldowns.cend())
        return 0;
    const qint64 seconds = (*found - m_clock.microsecondsSinceEpoch()) / 1'000'000;
    return int(std::clamp<qint64>(seconds, 0, 60));
}

// Compares with the live Email field, not only the pending answer: as soon as the user types a
// different address this turns false, and the form then needs a new password and its confirmation.
// Only a JSON true counts as a match.
bool NativeAuthPage::githubExisting() const
{
    return m_provider == u"github" && core::jsonMember(m_pending, "hasEmailMatch") == core::Json(true)
           && text(Email).trimmed().compare(core::jsonText(m_pending, "email"), Qt::CaseInsensitive) == 0;
}

bool NativeAuthPage::codeMethod() const
{
    return m_grant ? m_step == u"bind" && m_loginMethod == u"code" : m_mode == AuthMode::Code;
}

bool NativeAuthPage::nameShown() const
{
    return m_grant ? m_step == u"bind" : m_mode != AuthMode::Reset;
}

bool NativeAuthPage::emailShown() const
{
    return m_grant ? m_step == u"email" : m_mode == AuthMode::Register || m_mode == AuthMode::Reset;
}

// Wider than codeMethod: registration, reset and the "email" step also need a code, though none of
// them signs in to an existing account with it.
bool NativeAuthPage::needsCode() const
{
    if (!m_grant)
        return m_mode != AuthMode::Password;
    return m_step == u"email" || (m_step == u"bind" && m_loginMethod == u"code");
}

// The "create" step asks for neither password nor code, and neither does an "email" step whose
// GitHub address already has an account need a password.
bool NativeAuthPage::needsPassword() const
{
    if (!m_grant)
        return m_mode != AuthMode::Code;
    return (m_step == u"email" && !githubExisting()) || (m_step == u"bind" && m_loginMethod == u"password");
}

bool NativeAuthPage::newPassword() const
{
    if (!m_grant)
        return m_mode == AuthMode::Register || m_mode == AuthMode::Reset;
    return m_step == u"email" && !githubExisting();
}

// Empty when signed out, so comparing two results also catches a sign-in or sign-out that happened
// in between, not just a switch of users.
std::optional<QString> NativeAuthPage::accountId() const
{
    const auto &account = m_controller.account();
    return account ? std::optional<QString>(account->id) : std::nullopt;
}

// Two conditions: the grant is for the site this page shows now, and its HTTP client talks to the
// origin the grant names. Both must hold before the client's cookie may become the controller's
// session.
bool NativeAuthPage::originsMatch(const QQAuthGrant &grant) const
{
    return core::originOf(grant.target.site()) == m_origin && grant.http->origin() == grant.target.origin();
}

QString NativeAuthPage::title() const
{
    if (m_grant)
        return m_step == u"email" ? QStringLiteral("绑定邮箱") : providerName() + QStringLiteral(" 登录确认");
    switch (m_mode) {
    case AuthMode::Register:
        return QStringLiteral("创建账号");
    case AuthMode::Reset:
        return QStringLiteral("重设密码");
    default:
        return QStringLiteral("欢迎回来");
    }
}

// ---- route, site and invitation --------------------------------------------------------------

void NativeAuthPage::readRoute()
{
    // Without a route error the message is left as it was, so setRoute blanks it beforehand.
    const AuthRouteState state = readAuthRoute(m_config.route);
    m_mode = state.mode;
    if (!state.error.isEmpty()) {
        m_message = state.error;
        m_messageIsError = true;
    }
}

// The generation is raised first to retire a running operation. That operation then skips its own
// cleanup, which is why m_busy has to be reset here; otherwise the page would stay locked. Name
// and e-mail texts and the cooldowns survive the change.
void NativeAuthPage::setRoute(const QString &route)
{
    if (route == m_config.route)
        return;
    m_config.route = route;
    ++m_generation;
    clearProvider();
    m_message.clear();
    m_messageIsError = false;
    m_busy = false;
    readRoute();
    captureInvite();
    refresh();
}

// Stored at once rather than at sign-in, so the code outlives a later route that lacks it. A route
// without a valid code leaves an earlier stored one in place.
void NativeAuthPage::captureInvite()
{
    const auto code = normalisedInvite(routeQueryValue(m_config.route, QStringLiteral("invite")).value_or(QString()));
    if (!code)
        return;
    core::runDetached(m_controller.storage().saveDraft(referralKey(), *code),
                      core::logDroppedFailure(lcAccount(), "saveDraft failed"));
}

// The signal covers other settings too, so nothing is reset unless the origin differs. On a new
// site all fields are emptied, as what was typed was meant for the old one, and m_busy is released
// on behalf of the operation the new generation retires.
void NativeAuthPage::onControllerChanged()
{
    const QString origin = siteOrigin(m_controller);
    if (origin == m_origin)
        return;
    m_origin = origin;
    ++m_generation;
    clearProvider();
    for (FieldRow &field : m_fields)
        field.edit->clear();
    m_busy = false;
    showMessage(QStringLiteral("站点已切换，请重新登录"), true);
}

// ---- state changes ---------------------------------------------------------------------------

void NativeAuthPage::showMessage(const QString &message, bool error)
{
    m_message = message;
    m_messageIsError = error;
    refresh();
}

void NativeAuthPage::setBusy(bool busy)
{
    m_busy = busy;
    refresh();
}

void NativeAuthPage::emptyFields(std::initializer_list<Field> fields)
{
    for (Field field : fields)
        m_fields[field].edit->clear();
}

// Disposes the client before dropping the grant, since coroutines may hold copies that share it.
// m_provider, m_loginMethod and m_generation are left alone; a caller that must also retire a
// running operation raises the generation itself.
void NativeAuthPage::clearProvider()
{
    if (m_grant)
        m_grant->http->dispose();
    m_grant.reset();
    m_pending = core::Json::object();
    m_step.clear();
    emptyFields({Password, Confirm, Code});
}

// Refused while busy, so the mode cannot change under a running request.
void NativeAuthPage::changeMode(AuthMode mode)
{
    if (m_busy)
        return;
    const QString name = text(Name).trimmed();
    // The login name may be a plain user name, so it is carried into the reset form only when it
    // contains an @.
    if (mode == AuthMode::Reset && name.contains(u'@'))
        m_fields[Email].edit->setText(name);
    m_mode = mode;
    m_message.clear();
    m_messageIsError = false;
    emptyFields({Password, Confirm, Code});
    refresh();
}

void NativeAuthPage::chooseStep(const QString &step)
{
    if (m_busy)
        return;
    m_step = step;
    emptyFields({Password, Code});
    m_message.clear();
    refresh();
}

void NativeAuthPage::chooseLoginMethod(const QString &method)
{
    if (m_busy)
        return;
    m_loginMethod = method;
    emptyFields({Password, Code});
    refresh();
}

void NativeAuthPage::navigate(const QString &path)
{
    if (m_config.onNavigate)
        m_config.onNavigate(path);
}

// ---- validation ------------------------------------------------------------------------------

bool NativeAuthPage::validate()
{
    QString errors[FieldCount];
    const QString placeholder = authBuildSettings().providerAccountEmailDomain;
    // Keeps the first error of a field, so the order of the calls is the order of priority: in
    // registration a user name error wins over the one for a missing value.
    const auto check = [&](Field field, const QString &error) {
        if (errors[field].isEmpty())
            errors[field] = error;
    };
    if (nameShown()) {
        if (codeMethod()) {
            check(Name, emailError(text(Name), placeholder));
        } else if (!m_grant && m_mode == AuthMode::Register) {
            check(Name, userNameError(text(Name)));
            check(Name, requiredError(text(Name)));
        } else {
            check(Name, requiredError(text(Name)));
        }
    }
    if (m_grant && m_step == u"create")
        check(QQName, requiredError(text(QQName)));
    if (emailShown())
        check(Email, emailError(text(Email), placeholder));
    if (needsCode())
        check(Code, codeError(text(Code)));
    if (needsPassword()) {
        const bool upperBound = m_grant.has_value() || m_mode == AuthMode::Reset;
        check(Password, passwordError(text(Password), newPassword(), upperBound));
    }
    if (newPassword())
        check(Confirm, confirmationError(text(Password), text(Confirm)));

    bool valid = true;
    // Goes over hidden fields as well: their entry is empty because no check ran for them, which
    // removes an error left from another mode or step.
    for (int field = 0; field < FieldCount; ++field) {
        const QString shown = errors[field].isEmpty() ? QString() : core::siteTranslate(this, errors[field]);
        m_fields[field].error->setText(shown);
        m_fields[field].error->setVisible(!shown.isEmpty());
        valid = valid && errors[field].isEmpty();
    }
    return valid;
}

// ---- operations ------------------------------------------------------------------------------

void NativeAuthPage::submit()
{
    // A grant without a step has no form to send: its pending data has not arrived, or it needed
    // none. validate comes last because it writes to the error labels.
    if (m_busy || (m_grant && m_step.isEmpty()) || !validate())
        return;
    core::runDetached(runSubmit(), core::logDroppedFailure(lcAccount(), "runSubmit failed"));
}

QCoro::Task<void> NativeAuthPage::runSubmit()
{
    // The coroutine can outlive the page, so members may be touched after a wait only once this
    // pointer has been checked.
    QPointer<NativeAuthPage> self(this);
    const int generation = ++m_generation;
    m_busy = true;
    m_message.clear();
    refresh();
    try {
        if (m_grant) {
            // Copied because clearProvider may reset m_grant during the wait; the copy keeps the
            // HTTP client object alive until the request returns.
            const QQAuthGrant grant = *m_grant;
            const QString step = m_step.isEmpty() ? QStringLiteral("create") : m_step;
            core::Json body = {{"ticket", core::toUtf8(grant.ticket)}};
            if (step == u"email") {
                body["email"] = core::toUtf8(text(Email).trimmed());
                body["emailCode"] = core::toUtf8(text(Code).trimmed());
                body["username"] = core::toUtf8(text(QQName).trimmed());
                // Left out when the address already belongs to an account, matching validate,
                // which then asked for no password.
                if (!githubExisting())
                    body["newPassword"] = core::toUtf8(text(Password));
            } else if (step == u"bind") {
                body["username"] = core::toUtf8(text(Name).trimmed());
                body["password"] = core::toUtf8(text(Password));
                body["emailCode"] = core::toUtf8(text(Code).trimmed());
                // Both credentials are in the body, and this names the one in use.
                // chooseLoginMethod empties both fields on a switch, so nothing typed for the
                // other method is sent along.
                body["loginMethod"] = core::toUtf8(m_loginMethod);
            } else {
                body["username"] = core::toUtf8(text(QQName).trimmed());
            }
            // For example, provider "github" at step "email" posts to
            // /api/auth/oauth/github/email.
            const QString path = QStringLiteral("/api/auth/oauth/") + m_provider + u'/' + step;
            const core::Json answer = co_await grant.http->request(QStringLiteral("POST"), path, body);
            if (!self || generation != m_generation)
                co_return;
            co_await finishProvider(grant, core::jsonMap(core::jsonMember(answer, "data")));
            if (self && generation == m_generation)
                setBusy(false);
            co_return;
        }

        QString path = QStringLiteral("/api/auth/login");
        core::Json body;
        switch (m_mode) {
        case AuthMode::Password:
            body = {{"username", core::toUtf8(text(Name).trimmed())},
                    {"password", core::toUtf8(text(Password))},
                    {"loginMethod", "password"}};
            break;
        case AuthMode::Code:
            body = {{"username", core::toUtf8(text(Name).trimmed())},
                    {"emailCode", core::toUtf8(text(Code).trimmed())},
                    {"loginMethod", "code"}};
            break;
        case AuthMode::Register:
            path = QStringLiteral("/api/auth/register");
            body = {{"username", core::toUtf8(text(Name).trimmed())},
                    {"email", core::toUtf8(text(Email).trimmed())},
                    {"emailCode", core::toUtf8(text(Code).trimmed())},
                    {"password", core::toUtf8(text(Password))}};
            break;
        case AuthMode::Reset:
            path = QStringLiteral("/api/auth/password/reset");
            body = {{"email", core::toUtf8(text(Email).trimmed())},
                    {"emailCode", core::toUtf8(text(Code).trimmed())},
                    {"newPassword", core::toUtf8(text(Password))},
                    {"redirect", core::toUtf8(redirect())}};
            break;
        }
        // Registration and reset use the same call as the two sign-ins, differing only in path and
        // body, and are treated as signed in afterwards.
        co_await m_controller.login(path, body);
        if (!self || generation != m_generation)
            co_return;
        co_await claimInvite();
        if (!self || generation != m_generation)
            co_return;
        // Busy is cleared and the target read before the callback, because onAuthenticated may
        // destroy the page or give it another route.
        setBusy(false);
        const QString target = redirect();
        if (m_config.onAuthenticated)
            m_config.onAuthenticated();
        if (self)
            navigate(target);
    } catch (...) {
        // A failure of a retired operation is dropped, so it cannot overwrite the message or busy
        // state of whatever replaced it.
        if (self && generation == m_generation) {
            m_busy = false;
            showMessage(core::failureMessage(std::current_exception(), kAuthFailed), true);
        }
    }
}

void NativeAuthPage::sendCode()
{
    // The wait is looked up for the address and purpose the form shows now, so typing another
    // address makes sending possible at once.
    if (m_busy || cooldown() > 0)
        return;
    if (!isValidEmail(codeEmail(), authBuildSettings().providerAccountEmailDomain)) {
        showMessage(QStringLiteral("发送验证码前请填写有效邮箱"), true);
        return;
    }
    core::runDetached(runSendCode(), core::logDroppedFailure(lcAccount(), "runSendCode failed"));
}

QCoro::Task<void> NativeAuthPage::runSendCode()
{
    QPointer<NativeAuthPage> self(this);
    const int generation = ++m_generation;
    const QString address = codeEmail();
    const QString notedPurpose = purpose();
    m_busy = true;
    m_message.clear();
    refresh();
    const core::Json body = {{"email", core::toUtf8(address)}, {"purpose", core::toUtf8(notedPurpose)}};
    try {
        if (m_grant) {
            const std::shared_ptr<QQOAuthHttp> http = m_grant->http;
            co_await http->request(QStringLiteral("POST"), QStringLiteral("/api/auth/email-code"), body);
        } else {
            co_await m_controller.siteClient().request(m_controller.settings().siteUrl, QStringLiteral("POST"),
                                                       QStringLiteral("/api/auth/email-code"), body);
        }
        if (!self || generation != m_generation)
            co_return;
        // Only the address that was sent a code waits; what the fields show by now may differ.
        m_cooldowns.insert(notedPurpose + u':' + address.toLower(), m_clock.microsecondsSinceEpoch() + kCooldownMicros);
        // One countdown serves all entries. Starting another while it runs would double the ticks.
        if (!m_countdown)
            m_countdown = m_clock.callAfter(std::chrono::seconds(1), this, [this] { tick(); });
        m_busy = false;
        showMessage(QStringLiteral("验证码已发送，请查看邮箱"), false);
    } catch (...) {
        if (self && generation == m_generation) {
            m_busy = false;
            showMessage(core::failureMessage(std::current_exception(), kAuthFailed), true);
        }
    }
}

// Removes expired entries and redraws the remaining seconds, then books the next tick only while
// an entry is left, so an idle page has no timer running.
void NativeAuthPage::tick()
{
    const qint64 now = m_clock.microsecondsSinceEpoch();
    for (auto it = m_cooldowns.begin(); it != m_cooldowns.end();) {
        if (*it <= now)
            it = m_cooldowns.erase(it);
        else
            ++it;
    }
    // Reset by hand because the timer that just fired may still exist; a pointer left set would
    // keep runSendCode from starting the next countdown.
    m_countdown = nullptr;
    if (!m_cooldowns.isEmpty())
        m_countdown = m_clock.callAfter(std::chrono::seconds(1), this, [this] { tick(); });
    refresh();
}

void NativeAuthPage::startProvider(const QString &provider)
{
    if (m_busy)
        return;
    core::runDetached(runProvider(provider), core::logDroppedFailure(lcAccount(), "runProvider failed"));
}

QCoro::Task<void> NativeAuthPage::runProvider(QString provider)
{
    QPointer<NativeAuthPage> self(this);
    const int generation = ++m_generation;
    // Noted before the browser step, which may take minutes, to detect that another account signed
    // in meanwhile.
    const std::optional<QString> noted = accountId();
    m_busy = true;
    m_message.clear();
    clearProvider();
    // Any name other than "github" or "google" becomes "qq", so the request paths below are built
    // from one of three known values.
    m_provider = provider == u"github" || provider == u"google" ? provider : QStringLiteral("qq");
    refresh();
    const Authoriser &authoriser = m_provider == u"github"   ? m_config.onGitHubAuthorize
                                   : m_provider == u"google" ? m_config.onGoogleAuthorize
                                                             : m_config.onQQAuthorize;
    std::optional<QQAuthGrant> grant;
    bool finishing = false;
    try {
        // No authorisation container for this provider in this build.
        if (!authoriser)
            throw core::ApiFailure(
                QStringLiteral("当前平台没有支持 OAuth 浏览器绑定 Cookie 的授权容器，请使用密码或邮箱验证码登录"));
        // An expired session does not count as signed in: the authoriser is then asked for a plain
        // sign-in, not for a binding to that account.
        const bool bind = m_controller.account().has_value() && !m_controller.isExpired();
        grant = co_await authoriser(this, m_controller, redirect(), bind);
        // A grant that arrives too late has not reached m_grant, so neither clearProvider nor the
        // destructor would dispose it; that has to happen here. The same goes for the two refusals
        // below.
        if (!self || generation != m_generation) {
            if (grant)
                grant->http->dispose();
            co_return;
        }
        if (accountId() != noted) {
            if (grant)
                grant->http->dispose();
            throw core::ApiFailure(QStringLiteral("账号已切换，请重新授权"));
        }
        // The user cancelled, which is no error: the page returns to its normal form without a
        // message.
        if (!grant) {
            setBusy(false);
            co_return;
        }
        if (!originsMatch(*grant)) {
            grant->http->dispose();
            throw core::ApiFailure(QStringLiteral("QQ 授权站点不匹配"));
        }
        // Stored before the next wait, so that a route change, a site change or the destructor can
        // dispose the client while the request is under way.
        m_grant = grant;
        refresh();
        // An empty ticket means there is no pending form to complete, so the session is adopted
        // directly. The redirect is wrapped as JSON to give finishProvider the same shape as a
        // site answer.
        if (grant->ticket.isEmpty()) {
            finishing = true;
            core::Json data = {{"redirect", core::toUtf8(grant->redirect)}};
            co_await finishProvider(*grant, std::move(data));
            if (self && generation == m_generation)
                setBusy(false);
            co_return;
        }
        const QString path = QStringLiteral("/api/auth/oauth/") + m_provider + QStringLiteral("/pending?ticket=")
                             + core::queryComponent(grant->ticket);
        const std::shared_ptr<QQOAuthHttp> http = grant->http;
        const core::Json answer = co_await http->request(QStringLiteral("GET"), path);
        if (!self || generation != m_generation)
            co_return;
        m_pending = core::jsonMap(core::jsonMember(answer, "data"));
        // The order decides when both flags are set. GitHub always goes to "email"; for the others
        // requiresEmailBinding comes first, so an answer with both flags true gives "email", with
        // only hasEmailMatch true gives "bind", and with neither gives "create".
        if (m_provider == u"github" || core::jsonMember(m_pending, "requiresEmailBinding") == core::Json(true))
            m_step = QStringLiteral("email");
        else if (core::jsonMember(m_pending, "hasEmailMatch") == core::Json(true))
            m_step = QStringLiteral("bind");
        else
            m_step = QStringLiteral("create");
        QString qqName = core::jsonText(m_pending, "suggestedUsername");
        if (qqName.isEmpty())
            qqName = core::jsonText(m_pending, "nickname");
        m_fields[QQName].edit->setText(qqName);
        m_fields[Email].edit->setText(core::jsonText(m_pending, "email"));
        // In the "bind" step the Name field is the login of the existing account, so the
        // provider's address is offered there too.
        m_fields[Name].edit->setText(core::jsonText(m_pending, "email"));
        setBusy(false);
    } catch (...) {
        if (self && generation == m_generation) {
            // A failure before finishing drops the grant and returns to the regular form; once
            // finishing has begun, the grant is kept and only the message appears.
            if (!finishing)
                clearProvider();
            m_busy = false;
            showMessage(core::failureMessage(std::current_exception(), kAuthFailed), true);
        }
    }
}

// Its failures are thrown to runSubmit or runProvider, which show them. The parameters are taken
// by value, so they stay valid across the waits even if the page drops its grant.
QCoro::Task<void> NativeAuthPage::finishProvider(QQAuthGrant grant, core::Json data)
{
    QPointer<NativeAuthPage> self(this);
    const std::optional<QString> cookie = grant.http->sessionCookie();
    if (!cookie)
        throw core::ApiFailure(QStringLiteral("QQ 授权未返回有效会话"));
    // Checked again although runProvider did so on arrival: the user may have spent a long time on
    // the form in between.
    if (!originsMatch(grant))
        throw core::ApiFailure(QStringLiteral("QQ 授权站点不匹配"));
    co_await m_controller.acceptSiteSession(grant.target.site().toString(), *cookie);
    if (!self)
        co_return;
    co_await claimInvite();
    if (!self)
        co_return;
    const core::Json &given = core::jsonMember(data, "redirect");
    // The site's answer takes precedence over the redirect the grant carried. Either one is
    // sanitised, with the route's own redirect as the fallback.
    const QString wanted = given.is_null() ? grant.redirect : core::jsonScalarText(given);
    const QString target = sanitizeAuthRedirect(wanted, redirect());
    if (m_config.onAuthenticated)
        m_config.onAuthenticated();
    if (self)
        navigate(target);
}

// An extra on top of a finished sign-in: failures of the storage and of the site are caught here,
// so they cannot turn a successful sign-in into an error.
QCoro::Task<void> NativeAuthPage::claimInvite()
{
    QPointer<NativeAuthPage> self(this);
    const QString key = referralKey();
    const QString origin = m_origin;
    const std::optional<QString> account = accountId();
    if (!account)
        co_return;
    // Belongs to the controller, not the page, and together with the local key it lets the last
    // step run even if the page has gone by then.
    core::DeviceRoomStorage &storage = m_controller.storage();
    QString code;
    try {
        code = co_await storage.draft(key);
    } catch (...) {
        co_return;
    }
    // The stored code belongs to the origin noted above, and the claim to the account noted with
    // it. If either changed while the storage was read, the code is kept for a later sign-in.
    if (!self || !isStoredInvite(code) || m_origin != origin || accountId() != account)
        co_return;
    try {
        const core::Json body = {{"code", core::toUtf8(code)}};
        co_await m_controller.siteClient().request(m_controller.settings().siteUrl, QStringLiteral("POST"),
                                                   QStringLiteral("/api/growth/referrals/claim"), body);
    } catch (const core::ApiFailure &failure) {
        const int status = failure.statusCode().value_or(0);
        // A 4xx answer is taken as final, and the code is cleared below as after a success.
        // Anything else keeps it for another try: 409 clears, while 503 or a failure without a
        // status, counted as 0, does not.
        if (status < 400 || status > 499)
            co_return;
    } catch (...) {
        co_return;
    }
    try {
        co_await storage.saveDraft(key, QString());
    } catch (...) {
        // The code stays stored: the next sign-in claims it again, and the site's refusal then
        // clears it.
        core::logFailure(lcAccount(), QtDebugMsg, "claimed invite code not cleared", std::current_exception());
    }
}

} // namespace account

#include "moc_native_auth_page.cpp"
