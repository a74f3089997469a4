/*
 * Keeps the form and server standing behind the closed-test application and runs its two requests.
 * start() reads the copy, follows scope changes and loads the standing; submit() posts what the
 * setters collected, provided the ticks and the loaded standing allow it. Both requests share
 * m_busy, m_error and one generation counter, so whichever began last owns the outcome. Views
 * learn of progress through changed(), of an emptied form through fieldsReplaced() and of success
 * through accepted().
 */
#include "site_pages/play_apply_state.h"

#include "core/async.h"
#include "core/bundle_assets.h"
#include "core/failures.h"
#include "core/js_regex.h"
#include "core/session.h"
#include "core/site/site_client.h"
#include "site_pages/site_pages_logging.h"

#include <QPointer>
#include <QUrl>

namespace site_pages {

namespace {

const QString kPlayTestingPath = QStringLiteral("/api/play-testing");

QString playFailureText(std::exception_ptr failure)
{
    return core::failureMessage(failure, QStringLiteral("站点请求失败"));
}

} // namespace

PlayApplyState::PlayApplyState(core::Session &controller, QObject *parent)
    : QObject(parent), m_controller(controller)
{
}

PlayApplyState::~PlayApplyState()
{
    // Makes current() false for requests still waiting while the base destructor runs; the
    // QPointer in each coroutine covers the time after that.
    ++m_generation;
}

void PlayApplyState::start()
{
    // Recorded before connecting, because ownerChanged() compares against it. Call start() once,
    // since a second call would connect the signal twice.
    m_scope = m_controller.scope();
    connect(&m_controller, &core::Session::scopeChanged, this, &PlayApplyState::ownerChanged);
    try {
        const core::Json words = core::parseJson(core::readBundleAsset(QStringLiteral("assets/site/play-testing.json")), QString());
        if (words.is_object())
            m_words = words;
    } catch (...) {
        // A broken install: the page keeps its spinner.
    }
    core::runDetached(load(), core::logDroppedFailure(lcSitePages(), "loading the closed-test standing failed"));
}

QString PlayApplyState::copyLanguage(const QString &siteLanguage)
{
    return siteLanguage.isEmpty() || siteLanguage == u"zh" ? QStringLiteral("zh") : QStringLiteral("en");
}

bool PlayApplyState::emailValid(const QString &email)
{
    static const core::JsRegExp pattern(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));
    return pattern.test(email.trimmed());
}

bool PlayApplyState::joinable(const QString &joinUrl, const QString &storeHost)
{
    const QUrl join(joinUrl, QUrl::StrictMode);
    return join.isValid() && join.scheme() == u"https" && join.userInfo().isEmpty() && join.host() == storeHost;
}

core::Json PlayApplyState::copy(const QString &language) const
{
    return core::jsonMap(core::jsonMember(m_words, core::toUtf8(copyLanguage(language))));
}

const core::Json &PlayApplyState::policy() const
{
    return core::jsonMember(m_words, "policy");
}

bool PlayApplyState::registrationOpen() const
{
    const core::Json &open = core::jsonMember(m_data, "registrationOpen");
    return core::isTrue(open);
}

core::Json PlayApplyState::applicationBody() const
{
    core::Json body = core::Json::object();
    body["email"] = core::toUtf8(m_email.trimmed());
    body["device"] = core::toUtf8(m_device.trimmed());
    body["androidVersion"] = core::toUtf8(m_version.trimmed());
    // Both are constants because submit() returns early unless both boxes are ticked.
    body["eligible"] = true;
    body["consent"] = true;
    // Left empty for people: the site takes a filled one for a robot.
    body["website"] = "";
    // Sends back the version that came with the loaded standing, so the consent refers to what the
    // site announced.
    body["consentVersion"] = core::jsonMember(m_data, "consentVersion");
    return body;
}

void PlayApplyState::setEligible(bool on)
{
    // The ticks are frozen while a request runs, and an unchanged value announces nothing.
    if (m_busy || m_eligible == on)
        return;
    m_eligible = on;
    emit changed();
}

void PlayApplyState::setConsent(bool on)
{
    if (m_busy || m_consent == on)
        return;
    m_consent = on;
    emit changed();
}

void PlayApplyState::ownerChanged()
{
    const QString scope = m_controller.scope();
    // The signal can come without a different scope; returning here keeps what was typed.
    if (scope == m_scope)
        return;
    m_scope = scope;
    m_email.clear();
    m_device.clear();
    m_version.clear();
    m_consent = false;
    m_eligible = false;
    m_submitted = false;
    m_emailRefused = false;
    m_data = core::Json::object();
    // Sent after the clearing, so a listener that reads the fields back gets empty ones. The old
    // error is cleared by load().
    emit fieldsReplaced();
    core::runDetached(load(), core::logDroppedFailure(lcSitePages(), "loading the closed-test standing failed"));
}

QCoro::Task<void> PlayApplyState::load()
{
    // If load 4 is waiting when a scope change starts load 5, the answer to 4 finds the counter at
    // 5 and leaves m_data, m_error and m_busy alone.
    const int generation = ++m_generation;
    const QPointer<PlayApplyState> self(this);
    // Tests self first, so m_generation is not read from a destroyed object.
    const auto current = [&] { return self && m_generation == generation; };
    m_busy = true;
    m_error.clear();
    emit changed();
    try {
        const core::Json answer = co_await m_controller.siteClient().request(m_controller.settings().siteUrl,
                                                                            QStringLiteral("GET"), kPlayTestingPath);
        if (current())
            m_data = core::jsonMap(core::jsonMember(answer, "data"));
    } catch (...) {
        // A failure sets the error text but leaves the earlier m_data in place.
        if (current())
            m_error = playFailureText(std::current_exception());
    }
    if (current()) {
        m_busy = false;
        emit changed();
    }
}

QCoro::Task<void> PlayApplyState::submit()
{
    // Checks more than canSubmit(), which looks at neither m_submitted nor registrationOpen().
    if (m_busy || m_submitted || !m_eligible || !m_consent || !registrationOpen())
        co_return;
    m_emailRefused = !emailValid(m_email);
    if (m_emailRefused) {
        emit changed();
        co_return;
    }
    // The counter is shared with load(), so a load started meanwhile also drops this outcome.
    const int generation = ++m_generation;
    const QPointer<PlayApplyState> self(this);
    const auto current = [&] { return self && m_generation == generation; };
    m_busy = true;
    m_error.clear();
    emit changed();
    try {
        // The body is built before the coroutine suspends, so typing during the request does not
        // alter what is sent.
        co_await m_controller.siteClient().request(m_controller.settings().siteUrl, QStringLiteral("POST"), kPlayTestingPath,
                                                   applicationBody());
        if (current())
            m_submitted = true;
    } catch (...) {
        if (current())
            m_error = playFailureText(std::current_exception());
    }
    if (current()) {
        m_busy = false;
        emit changed();
        // Follows changed(), so listeners to accepted() already find busy() false.
        if (m_submitted)
            emit accepted();
    }
}

} // namespace site_pages

#include "moc_play_apply_state.cpp"
