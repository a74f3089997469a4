/*
 * Signs in with Google, or binds a Google account, through the system browser while a dialog
 * waits. The dialog makes a secret, start() trades it for an id, a code and an address to open,
 * and a timer then lets runPoll() ask the site until the sign-in is complete. The session cookie
 * of the completing answer becomes a grant, which showGoogleAuthorization() takes from the closed
 * dialog. showNativeGoogleBinding() goes further and gives that session to the controller. The
 * dialog or the controller can vanish during a wait, hence the guards and scope checks after it.
 */
#include "account/google_sign_in.h"

#include "account/account_logging.h"
#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/endpoints.h"
#include "core/failures.h"
#include "core/js_regex.h"
#include "core/random_ids.h"
#include "core/session.h"
#include "core/site/site_client.h"
#include "services/url_launcher.h"
#include "site_shell/site_modal_layer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

namespace account {

namespace {

constexpr qint64 kMaxAnswerBytes = 65536;

// Reads JSON null as an empty string, so the callers have a single case to test for.
QString text(const core::Json &object, std::string_view key)
{
    const core::Json &value = core::jsonMember(object, key);
    return value.is_null() ? QString() : core::jsonScalarText(value);
}

bool matches(const QString &pattern, const QString &value)
{
    return QRegularExpression(pattern).match(value).hasMatch();
}

// The session token of a completing answer: the whole value up to ";", "," or a blank, and only
// when every character of it is allowed (a cut prefix of a bad token is no session).
std::optional<QString> sessionToken(const QString &setCookie)
{
    // The name must stand at the start or after a comma, because several cookies can share one
    // text. "a=1; Path=/, orvessa_session=abc; HttpOnly" gives "abc", while "xorvessa_session=abc"
    // gives none.
    static const core::JsRegExp pattern(QStringLiteral("(?:^|,\\s*)orvessa_session=([^;,\\s]*)"));
    const QRegularExpressionMatch match = pattern.match(setCookie);
    if (!match.hasMatch() || !matches(QStringLiteral("^[A-Za-z0-9._~\\-]+$"), match.captured(1)))
        return std::nullopt;
    return match.captured(1);
}

} // namespace

GoogleLoginDialog::GoogleLoginDialog(core::Session &controller, bool bind,
                                     GoogleSignInSettings settings, std::shared_ptr<platform::UrlLauncher> launcher,
                                     QWidget *parent)
    : QDialog(parent), m_controller(&controller), m_bind(bind), m_settings(std::move(settings)),
      m_clock(m_settings.clock ? *m_settings.clock : core::Clock::system()), m_launcher(std::move(launcher)),
      m_network(core::newNetworkManager(nullptr))
{
    setObjectName(QStringLiteral("google-login-dialog"));
    setWindowTitle(QStringLiteral("Google 登录"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(12);
    auto *title = new QLabel(core::siteTranslate(this, QStringLiteral("Google 登录")), this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(20);
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);
    m_progress = new QProgressBar(this);
    // An empty range makes the bar a busy indicator, as the length of the wait is unknown.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(4);
    layout->addWidget(m_progress);
    m_prompt = new QLabel(QStringLiteral("请在系统浏览器完成 Google 登录，并核对确认码："), this);
    m_prompt->setWordWrap(true);
    m_codeLabel = new QLabel(this);
    m_codeLabel->setObjectName(QStringLiteral("google-code"));
    m_codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont codeFont = m_codeLabel->font();
    codeFont.setPointSize(30);
    codeFont.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    m_codeLabel->setFont(codeFont);
    m_hint = new QLabel(QStringLiteral("浏览器确认后将自动返回 App 登录状态。"), this);
    m_hint->setWordWrap(true);
    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("google-error"));
    m_errorLabel->setWordWrap(true);
    QPalette errorPalette = m_errorLabel->palette();
    errorPalette.setColor(QPalette::WindowText, QColor(0xd9, 0x3b, 0x3b));
    m_errorLabel->setPalette(errorPalette);
    for (QWidget *line : {static_cast<QWidget *>(m_prompt), static_cast<QWidget *>(m_codeLabel),
                          static_cast<QWidget *>(m_hint), static_cast<QWidget *>(m_errorLabel)})
        layout->addWidget(line);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_open = new QPushButton(QStringLiteral("打开浏览器"), this);
    m_open->setObjectName(QStringLiteral("google-open"));
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("google-close"));
    buttons->addWidget(m_open);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(m_open, &QPushButton::clicked, this, &GoogleLoginDialog::openBrowser);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    // The scope at opening marks whose sign-in this is; later steps compare the controller's
    // current scope with it.
    m_owner = controller.scope();
    // 32 random bytes become 64 hex digits. The secret goes out with the start, each poll and the
    // cancel.
    m_secret = QString::fromLatin1(core::secureRandomBytes(32).toHex());
    connect(&controller, &core::Session::scopeChanged, this, &GoogleLoginDialog::onControllerChanged);
    refresh();
    // The coroutine already runs up to its first wait inside this call, so the widgets, the owner
    // scope and the secret must all be set before it.
    core::runDetached(start(), core::logDroppedFailure(lcAccount(), "start failed"));
}

GoogleLoginDialog::~GoogleLoginDialog()
{
    // Covers a dialog destroyed without being closed, for example along with its parent: the timer
    // and the sign-in pending at the site still have to be ended.
    if (!m_closed)
        done(QDialog::Rejected);
}

std::optional<QQAuthGrant> GoogleLoginDialog::takeResult()
{
    // Moving out of an optional leaves it engaged with an emptied value, so the reset is what
    // makes a second call return none.
    std::optional<QQAuthGrant> result = std::move(m_result);
    m_result.reset();
    return result;
}

void GoogleLoginDialog::refresh()
{
    // The bar shows only until there is a code or an error. An error that arrives after the code
    // leaves the code visible, since the sign-in in the browser may still be going on.
    m_progress->setVisible(m_code.isEmpty() && m_error.isEmpty());
    m_prompt->setVisible(!m_code.isEmpty());
    m_codeLabel->setVisible(!m_code.isEmpty());
    m_codeLabel->setText(m_code);
    m_hint->setVisible(!m_code.isEmpty());
    m_errorLabel->setVisible(!m_error.isEmpty());
    m_errorLabel->setText(m_error);
    m_open->setVisible(m_authorize.isValid() && !m_authorize.isEmpty());
}

void GoogleLoginDialog::onControllerChanged()
{
    // A different scope means that the grant would reach an account other than the one that asked
    // for it, so the dialog closes itself.
    if (m_controller && m_controller->scope() != m_owner && !m_closed)
        reject();
}

void GoogleLoginDialog::stopTimer()
{
    // poll() arms its successor before it can get here, so this deletes the waiting timer and not
    // the one whose callback is running.
    delete m_timer.data();
    m_timer = nullptr;
}

// accept(), reject() and the destructor all end here. m_closed lets the clean-up run once, however
// many of them follow each other.
void GoogleLoginDialog::done(int result)
{
    if (!m_closed) {
        m_closed = true;
        stopTimer();
        if (m_controller)
            disconnect(m_controller, nullptr, this, nullptr);
        // With the manager moved out, any later request() throws at once. A request already
        // waiting holds its own reference and can still finish.
        std::shared_ptr<QNetworkAccessManager> network = std::move(m_network);
        // Tells the site to drop the sign-in, which makes sense only once an id is known and while
        // the sign-in is not complete.
        if (!m_done && !m_id.isEmpty() && network) {
            // Sent and forgotten; the client closes once it is answered.
            QNetworkRequest request = core::manualRequest(m_site.resolved(QUrl(QStringLiteral("/api/auth/native/poll"))));
            request.setRawHeader("Content-Type", "application/json");
            request.setRawHeader("Origin", core::originOf(m_site).toUtf8());
            request.setRawHeader("X-Requested-With", "XMLHttpRequest");
            const core::Json body = {{"id", core::toUtf8(m_id)}, {"secret", core::toUtf8(m_secret)}, {"cancel", true}};
            QNetworkReply *reply = network->post(request, QByteArray::fromStdString(core::jsonDump(body)));
            QTimer::singleShot(m_settings.idleLimit, reply, &QNetworkReply::abort);
            // The dialog may be gone before the answer comes, so the callback itself keeps the
            // manager alive; without it the manager would be destroyed on return and the reply
            // with it.
            QObject::connect(reply, &QNetworkReply::finished, reply, [reply, network]() mutable {
                reply->deleteLater();
                // Drops the last reference from the event loop. Destroying the manager right here
                // would delete its reply in the middle of that reply's own signal.
                QTimer::singleShot(0, [held = std::move(network)] {});
            });
        }
    }
    QDialog::done(result);
}

// Posts one step, "start" or "poll", and returns the answer's data with its cookies. Whatever is
// not a complete success leaves as an exception, so callers handle failures in a single catch.
QCoro::Task<GoogleLoginDialog::Answer> GoogleLoginDialog::request(QString kind, core::Json body)
{
    const std::shared_ptr<QNetworkAccessManager> network = m_network;
    if (!network)
        throw core::TransportError(QStringLiteral("closed"));
    QNetworkRequest request = core::manualRequest(m_site.resolved(QUrl(QStringLiteral("/api/auth/native/") + kind)));
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Origin", core::originOf(m_site).toUtf8());
    request.setRawHeader("X-Requested-With", "XMLHttpRequest");
    // Only the start of a binding carries the current session's cookie. A plain sign-in and the
    // polls go without it and rely on the secret.
    if (m_bind && kind == u"start" && m_controller) {
        const std::optional<QString> cookie = m_controller->siteClient().cookie();
        if (cookie && !cookie->isEmpty())
            request.setRawHeader("Cookie", cookie->toUtf8());
    }
    QPointer<QNetworkReply> reply = network->post(request, QByteArray::fromStdString(core::jsonDump(body)));
    core::ReplyCloser closer{reply};
    const int status = co_await core::replyStatus(reply, m_settings.idleLimit);
    const QByteArray bytes =
        co_await core::readReplyBody(reply, m_settings.idleLimit, kMaxAnswerBytes, QStringLiteral("登录响应无效"));
    core::HttpExchange exchange;
    if (reply) {
        for (const auto &pair : reply->rawHeaderPairs())
            exchange.headers.append(pair);
    }
    // Tested before the body is parsed, because a 404 page need not be JSON and would otherwise be
    // reported as an invalid answer.
    if (status == 404)
        throw core::ApiFailure(QStringLiteral("当前站点尚未更新 App 浏览器登录接口，请使用密码或邮箱登录"));
    const core::Json answer = core::parseJsonOrDiscarded(bytes);
    if (answer.is_discarded() || !answer.is_object())
        throw core::ApiFailure(QStringLiteral("登录响应无效"));
    const core::Json &data = core::jsonMember(answer, "data");
    // Needs the status, the success flag and an object as data together; a 200 with success false
    // still ends in the site's message or the general one.
    if (status == 200 && core::jsonMember(answer, "success") == core::Json(true) && data.is_object())
        co_return Answer{data, exchange.setCookieText()};
    const QString message = text(answer, "message");
    throw core::ApiFailure(message.isEmpty() ? QStringLiteral("登录请求失败") : message);
}

QCoro::Task<void> GoogleLoginDialog::start()
{
    QPointer<GoogleLoginDialog> self(this);
    try {
        m_site = core::endpointUri(m_controller->settings().siteUrl);
        const core::Json body = {{"provider", "google"},
                                 {"secret", core::toUtf8(m_secret)},
                                 {"action", m_bind ? "bind" : "login"}};
        const Answer answer = co_await request(QStringLiteral("start"), body);
        // During the wait the dialog may have been deleted or closed, or the account switched.
        // self must be tested first, since the other conditions read members.
        if (!self || m_closed || !m_controller || m_controller->scope() != m_owner)
            co_return;
        const QString path = text(answer.data, "authorizePath");
        const QUrl authorize = m_site.resolved(QUrl(path));
        const QString id = text(answer.data, "id");
        const QString code = text(answer.data, "code");
        // The address is about to be opened in the browser, so it must be the site's own Google
        // start page. The "/api/" test looks at the raw path and refuses absolute addresses and
        // "//host" forms even before resolving matters.
        if (!matches(QStringLiteral("^[a-f0-9]{48}$"), id) || !matches(QStringLiteral("^[0-9]{6}$"), code)
            || core::originOf(authorize) != core::originOf(m_site)
            || authorize.path() != u"/api/auth/oauth/google/start" || !path.startsWith(QStringLiteral("/api/")))
            throw core::ApiFailure(QStringLiteral("登录入口校验失败"));
        // Stored only after the checks. From here on, closing the dialog also sends the cancel.
        m_id = id;
        m_code = code;
        m_authorize = authorize;
        refresh();
        // The clock counts microseconds and the lifetime milliseconds: 300000 ms add 300000000.
        m_deadline = m_clock.microsecondsSinceEpoch() + qint64(m_settings.lifetime.count()) * 1000;
        // Armed before the browser is opened, so polling does not depend on how long the launcher
        // takes or whether it succeeds.
        m_timer = m_clock.callAfter(m_settings.pollInterval, this, [this] { poll(); });
        const bool opened = m_launcher ? co_await m_launcher->openUrl(authorize) : false;
        if (!self || m_closed)
            co_return;
        // The catch below shows the message but leaves the timer running, so a retry with the
        // button can still complete this sign-in.
        if (!opened)
            throw core::ApiFailure(QStringLiteral("无法打开系统浏览器，请点击重试"));
    } catch (...) {
        if (self && !m_closed) {
            // Only the answers' own failures are worth showing; time-outs and broken JSON are not.
            m_error = core::failureMessage(std::current_exception(), QStringLiteral("无法开始 Google 登录"),
                                           core::ShownFailures::Api);
            refresh();
        }
    }
}

void GoogleLoginDialog::openBrowser()
{
    if (!m_launcher || m_authorize.isEmpty())
        return;
    QPointer<GoogleLoginDialog> self(this);
    // The lambda captures nothing on purpose. The closure ends when openBrowser() returns, while
    // parameters are copied into the coroutine and last through the wait.
    const auto open = [](QPointer<GoogleLoginDialog> dialog, std::shared_ptr<platform::UrlLauncher> launcher,
                         QUrl url) -> QCoro::Task<void> {
        const bool opened = co_await launcher->openUrl(url);
        if (dialog && !opened) {
            dialog->m_error = QStringLiteral("无法打开系统浏览器，请点击重试");
            dialog->refresh();
        }
    };
    core::runDetached(open(self, m_launcher, m_authorize), core::logDroppedFailure(lcAccount(), "open failed"));
}

void GoogleLoginDialog::poll()
{
    // The timer repeats by arming itself again; a poll in flight only skips this tick.
    m_timer = m_clock.callAfter(m_settings.pollInterval, this, [this] { poll(); });
    // This comes before the expiry test, so a poll sent in time may still complete the sign-in
    // after the deadline has passed.
    if (m_polling || m_done || m_closed)
        return;
    // Stopping also removes the timer armed above, which ends the polling for good; the user has
    // to close the dialog and start again.
    if (!m_controller || m_controller->scope() != m_owner || m_clock.microsecondsSinceEpoch() > m_deadline) {
        stopTimer();
        m_error = QStringLiteral("登录已过期，请关闭后重新开始");
        refresh();
        return;
    }
    core::runDetached(runPoll(), core::logDroppedFailure(lcAccount(), "runPoll failed"));
}

// Sends one poll. m_polling keeps a second one from starting meanwhile, so each way out that still
// has a dialog must clear it.
QCoro::Task<void> GoogleLoginDialog::runPoll()
{
    QPointer<GoogleLoginDialog> self(this);
    m_polling = true;
    try {
        const core::Json body = {{"id", core::toUtf8(m_id)}, {"secret", core::toUtf8(m_secret)}};
        const Answer answer = co_await request(QStringLiteral("poll"), body);
        if (!self)
            co_return;
        // Any status other than "complete" ends this poll without a message, and the next tick
        // asks again.
        if (m_closed || !m_controller || m_controller->scope() != m_owner || text(answer.data, "status") != u"complete") {
            m_polling = false;
            co_return;
        }
        const std::optional<QString> token = sessionToken(answer.setCookie);
        if (!token)
            throw core::ApiFailure(QStringLiteral("站点没有返回登录会话"));
        if (m_bind) {
            // The user may have chosen a Google account that belongs to someone else at the site,
            // so the answer must name the account signed in here.
            const auto &account = m_controller->account();
            const QString userId = text(core::jsonMember(answer.data, "user"), "id");
            if (!account || userId != account->id)
                throw core::ApiFailure(QStringLiteral("绑定账号不匹配"));
        }
        // Must be set before accept(), which runs done(): otherwise a cancel would be sent for a
        // sign-in that has just completed.
        m_done = true;
        stopTimer();
        const QString siteUrl = m_site.toString();
        // The grant gets an HTTP client of its own with the new cookie; the controller's session
        // is not touched here.
        auto http = std::make_shared<QQOAuthHttp>(core::originOf(m_site), QStringLiteral("google"));
        http->importCookies({{QStringLiteral("orvessa_session"), *token}});
        m_result = QQAuthGrant{QQOAuthTarget::google(siteUrl), http, QString(), QStringLiteral("/hub")};
        m_polling = false;
        accept();
    } catch (...) {
        if (!self)
            co_return;
        if (!m_closed) {
            // A single failed request ends the polling too, not just a refusal by the site.
            stopTimer();
            m_error = core::failureMessage(std::current_exception(), QStringLiteral("登录确认失败，请重新开始"),
                                           core::ShownFailures::Api);
            refresh();
        }
        m_polling = false;
    }
}

// Returns none when the dialog is closed without a sign-in or there is no context, and throws when
// the account changed meanwhile. redirect has no effect: the grant carries "/hub".
QCoro::Task<std::optional<QQAuthGrant>> showGoogleAuthorization(QWidget *context, core::Session &controller,
                                                                QString redirect, bool bindCurrentAccount,
                                                                GoogleSignInSettings settings)
{
    Q_UNUSED(redirect);
    if (!context)
        co_return std::nullopt;
    QPointer<core::Session> guarded(&controller);
    const QString scope = controller.scope();
    // A launcher in the settings takes precedence over the application's. With neither, start()
    // reports that the browser could not be opened.
    std::shared_ptr<platform::UrlLauncher> launcher = settings.launcher;
    if (!launcher) {
        if (const core::AppContext *app = core::AppContext::of(context))
            launcher = app->services.urlLauncher;
    }
    QPointer<site_shell::SiteModalLayer> layer =
        new site_shell::SiteModalLayer(context->window(), QColor(0, 0, 0, 110), false);
    QPointer<GoogleLoginDialog> dialog =
        new GoogleLoginDialog(controller, bindCurrentAccount, std::move(settings), std::move(launcher), layer);
    layer->hold(dialog, site_shell::SiteModalLayer::bounded(12, 440, 0.9));
    co_await layer->closed();
    std::optional<QQAuthGrant> result = dialog ? dialog->takeResult() : std::nullopt;
    if (layer)
        layer->deleteLater();
    // Checked even when the dialog gave no result. A grant obtained for the former account is
    // disposed of here, because the exception keeps it from reaching a caller who could do so.
    if (!guarded || guarded->scope() != scope) {
        if (result)
            result->http->dispose();
        throw core::ApiFailure(QStringLiteral("账号已切换，请重新登录"));
    }
    co_return result;
}

QCoro::Task<bool> showNativeGoogleBinding(QWidget *context, core::Session &controller,
                                          GoogleSignInSettings settings)
{
    QPointer<core::Session> guarded(&controller);
    // Noted before the first wait, so the later comparisons use the account that asked for the
    // binding and not whichever is current by then.
    const std::optional<QString> noted =
        controller.account() ? std::optional<QString>(controller.account()->id) : std::nullopt;
    const QString scope = controller.scope();
    std::optional<QQAuthGrant> grant =
        co_await showGoogleAuthorization(context, controller, QStringLiteral("/hub"), true, std::move(settings));
    if (!grant)
        co_return false;
    const std::shared_ptr<QQOAuthHttp> http = grant->http;
    auto client = std::make_unique<core::SiteClient>();
    try {
        const QString siteUrl = grant->target.site().toString();
        const QString cookie = http->sessionCookie().value_or(QString());
        client->setSessionCookie(siteUrl, cookie);
        // A separate client asks the site whom the new session belongs to, so the controller keeps
        // its old session until the answer matches.
        const core::Account account = co_await client->me(siteUrl);
        if (!guarded || !noted || account.id != *noted || guarded->scope() != scope)
            throw core::ApiFailure(QStringLiteral("绑定账号不匹配"));
        co_await guarded->acceptSiteSession(siteUrl, cookie);
        // Accepting the session is another wait, so the account is compared once more before
        // success is reported.
        if (!guarded || !guarded->account() || guarded->account()->id != *noted)
            throw core::ApiFailure(QStringLiteral("绑定账号不匹配"));
    } catch (...) {
        client->dispose();
        http->dispose();
        throw;
    }
    // Both clients only carried the cookie, which the controller has by now. The catch above
    // disposes of them on failure, so neither outcome leaves them open.
    client->dispose();
    http->dispose();
    co_return true;
}

} // namespace account

#include "moc_google_sign_in.cpp"
