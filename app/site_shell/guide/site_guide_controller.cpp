/*
 * Keeps the conversation with the model and lets no late answer into it. ask() appends the
 * question, awaits the service and stores the answer or the error only if generation and owner are
 * still those it started with. cancel(), also used when the owner changes, and dispose() raise
 * m_generation, so a suspended ask() finds itself outdated when it resumes. Listeners hear of
 * changes through notify(), which is silent after dispose().
 */
#include "site_shell/guide/site_guide_controller.h"

#include "core/failures.h"
#include "core/site/site_client.h"
#include "core/text_measure.h"
#include "site_shell/guide/site_guide_reference.h"

#include "failure.h"

#include <QHashFunctions>

namespace site_shell {

SiteGuideController::SiteGuideController(core::SiteRoomAccess room, QString path, SiteGuideTransport transport, QObject *parent)
    : QObject(parent), m_room(std::move(room)), m_service(std::move(transport)), m_path(std::move(path))
{
    // Taken before observing, so the first notice from the room has a value to compare with.
    m_owner = owner();
    if (m_room.observe)
        m_roomConnections = m_room.observe(this, [this] { ownerCheck(); });
}

SiteGuideController::~SiteGuideController()
{
    dispose();
}

SiteGuideModelStatus SiteGuideController::model() const
{
    return SiteGuideModelStatus::read(m_room.settings());
}

size_t SiteGuideController::owner() const
{
    const core::RoomSettings settings = m_room.settings();
    const std::optional<core::Account> account = m_room.account();
    // has_value() is hashed beside the id, so being signed out differs from an account with an
    // empty id.
    return qHashMulti(0, settings.siteUrl, account.has_value(), account ? account->id : QString(), m_room.expired(),
                      settings.llmUrl, settings.model, settings.apiKey, settings.demo, settings.option("llmProxy"));
}

void SiteGuideController::notify()
{
    if (!m_disposed)
        emit changed();
}

void SiteGuideController::ownerCheck()
{
    if (m_disposed)
        return;
    const size_t current = owner();
    if (current != m_owner) {
        m_owner = current;
        // Comes before the clearing, so a question still under way cannot write into the new
        // conversation.
        cancel();
        m_messages = core::Json::array();
        m_error.clear();
    }
    // Sent even when the owner is unchanged, as listeners may show other things read from the
    // room.
    notify();
}

QCoro::Task<void> SiteGuideController::ask(QString question, QString language)
{
    question = core::leftUtf16(core::trimmedWhiteSpace(question), 800);
    if (question.isEmpty() || m_busy || !model().available)
        co_return;
    const int generation = ++m_generation;
    const size_t owner = this->owner();
    // Taken before the new question is appended, because the question is passed to the service
    // separately and would otherwise be sent twice.
    const core::Json history = siteGuideHistory(m_messages);
    m_messages.push_back({{"role", "user"}, {"content", core::toUtf8(question)}});
    m_busy = true;
    m_error.clear();
    notify();
    const QString route = SiteGuideReference::routeName(m_path);
    const std::optional<QString> cookie =
        (m_room.expired() || !m_room.siteClient) ? std::nullopt : m_room.siteClient->cookie();
    const core::AliveToken alive = m_alive.token();
    // alive is tested first: if the controller is gone, the && stops there and no member is read.
    const auto current = [&] { return alive && !m_disposed && m_generation == generation; };
    try {
        const QString answer = co_await m_service.ask(history, language, question, route, m_room.settings(), cookie);
        // The owner is computed afresh, which also catches a change that no notice has reported
        // yet.
        if (current() && this->owner() == owner)
            m_messages.push_back({{"role", "assistant"}, {"content", core::toUtf8(answer)}});
    } catch (...) {
        if (current() && this->owner() == owner)
            m_error = core::failureMessage(std::current_exception(), QStringLiteral("向导请求失败"));
    }
    // An outdated run must leave m_busy alone. If question 1 is cancelled and question 2 asked,
    // the generation goes from 1 to 3, and the late end of question 1 must not mark question 2 as
    // done.
    if (current()) {
        m_busy = false;
        notify();
    }
}

void SiteGuideController::cancel()
{
    ++m_generation;
    m_busy = false;
    m_service.cancel();
    notify();
}

void SiteGuideController::dispose()
{
    if (m_disposed)
        return;
    // Set first, so the destructor's call after an explicit dispose() does nothing more.
    m_disposed = true;
    ++m_generation;
    core::disconnectAll(m_roomConnections);
    m_service.cancel();
    disconnect(this, &SiteGuideController::changed, nullptr, nullptr);
}

} // namespace site_shell

#include "moc_site_guide_controller.cpp"
