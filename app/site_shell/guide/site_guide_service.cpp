/*
 * Takes one question about the site to the configured chat model and turns the outcome into an
 * answer or an ApiFailure. The public coroutine checks and trims the question, moves the
 * generation counter on, and awaits an inner coroutine that builds the request, sends it and reads
 * the reply. That counter is shared with cancel: a request remembers its number and gives up if
 * the number has moved while it waited. Errors from the inner coroutine pass through one place,
 * where they are redacted and shortened.
 */
#include "site_shell/guide/site_guide_service.h"

#include "core/appearance/site_catalogue.h"
#include "core/failures.h"
#include "core/redaction.h"
#include "core/room_settings.h"
#include "core/text_measure.h"
#include "providers/llm_client.h"
#include "room_context/wire/completion_check.h"
#include "site_shell/guide/site_guide_reference.h"
#include "site_shell/guide/site_guide_request.h"

#include "failure.h"


namespace site_shell {

namespace {

constexpr int kMaxQuestionUnits = 800;
constexpr int kMaxMessageUnits = 300;

// The request ran out of time; reported in the interface language.
struct TimedOut
{
};

const QString kStopped = QStringLiteral("向导请求已停止");

} // namespace

SiteGuideService::SiteGuideService(SiteGuideTransport transport, QObject *parent)
    : QObject(parent)
    , m_client(std::make_unique<providers::LlmClient>(providers::LlmTimings{.turn = transport.timeLimit},
                                                      std::move(transport.networkFactory)))
{
}

SiteGuideService::~SiteGuideService()
{
    // A request still waiting is cancelled here; when it resumes, its alive token tells it that
    // the service is gone.
    cancel();
}

void SiteGuideService::cancel()
{
    // The question under way comes back from its client at once and sees the generation moved.
    ++m_generation;
    m_client->cancel();
}

QCoro::Task<QString> SiteGuideService::ask(core::Json history, QString language, QString question, QString route,
                                           core::RoomSettings settings, std::optional<QString> sessionCookie)
{
    // Trimming comes before the cut, so leading blanks do not use up the 800 units.
    question = core::leftUtf16(core::trimmedWhiteSpace(question), kMaxQuestionUnits);
    if (question.isEmpty())
        throw core::ApiFailure(core::siteMessage(language, QStringLiteral("guideChat.emptyQuestion")));
    // This check and the one above come before cancel, so a refused question leaves the one under
    // way running.
    if (!SiteGuideModelStatus::read(settings).available)
        throw core::ApiFailure(core::siteMessage(language, QStringLiteral("guideChat.noModel")));
    cancel();
    // cancel has already moved the number past the older question; this step gives the new one its
    // own. Starting from 0, cancel makes it 1 and this question runs as 2.
    const int generation = ++m_generation;
    std::exception_ptr failure;
    QString answer;
    try {
        answer = co_await request(settings, language, question, route, history, sessionCookie, generation);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return answer;

    try {
        std::rethrow_exception(failure);
    } catch (const TimedOut &) {
        throw core::ApiFailure(core::siteMessage(language, QStringLiteral("guideChat.timedOut")));
    } catch (const core::ApiFailure &apiFailure) {
        core::Redaction redaction;
        redaction.addSecret(settings.apiKey);
        // The key is redacted before the cut: cutting first could leave part of a key at the
        // 300-unit edge, which redaction would no longer match. Only this branch has a status code
        // to pass on.
        throw core::ApiFailure(core::leftUtf16(redaction.apply(apiFailure.message()), kMaxMessageUnits),
                               apiFailure.statusCode());
    } catch (const platform::Failure &other) {
        core::Redaction redaction;
        redaction.addSecret(settings.apiKey);
        throw core::ApiFailure(core::leftUtf16(redaction.apply(other.message()), kMaxMessageUnits));
    } catch (const std::exception &other) {
        core::Redaction redaction;
        redaction.addSecret(settings.apiKey);
        throw core::ApiFailure(core::leftUtf16(redaction.apply(QString::fromUtf8(other.what())), kMaxMessageUnits));
    } catch (...) {
        throw core::ApiFailure(QStringLiteral("向导请求失败"));
    }
}

QCoro::Task<QString> SiteGuideService::request(core::RoomSettings settings, QString language, QString question,
                                               QString route, core::Json history, std::optional<QString> sessionCookie,
                                               int generation)
{
    const SiteGuideModelStatus status = SiteGuideModelStatus::read(settings);
    const core::Json trimmed = siteGuideHistory(history);
    const QString system = SiteGuideReference::systemPrompt(language, route);
    const SiteGuideRequest built = siteGuideRequest(settings, status, system, trimmed, question, sessionCookie);

    providers::LlmExchange sent{.url = built.url, .headers = {}, .body = built.body, .maxAnswerBytes = kMaxAnswerBytes};
    for (const auto &[name, value] : built.headers) {
        // The body goes as UTF-8, and says so.
        sent.headers.append({name, name == u"Content-Type" ? value + QStringLiteral("; charset=utf-8") : value});
    }
    // Taken before the wait, because the service may be destroyed while the coroutine is
    // suspended.
    const core::AliveToken alive = m_alive.token();
    const core::HttpExchange exchange = co_await m_client->exchange(std::move(sent));
    if (exchange.outcome == core::HttpExchange::Outcome::TooLarge)
        throw core::ApiFailure(QStringLiteral("模型响应过大"));
    if (exchange.outcome == core::HttpExchange::Outcome::TimedOut)
        throw TimedOut{};
    // alive is tested first, since m_generation must not be read once the service is gone. The two
    // checks above touch no members, so they can run before it.
    if (!alive || generation != m_generation)
        throw core::ApiFailure(kStopped);
    if (exchange.outcome == core::HttpExchange::Outcome::TransportFailed)
        throw core::ApiFailure(QStringLiteral("无法连接模型服务，请检查网络和接口地址"));
    // Any status outside 200 to 299 fails here, before the body is parsed, and the status travels
    // with the failure.
    if (exchange.status < 200 || exchange.status > 299) {
        throw core::ApiFailure(QStringLiteral("Model request failed (HTTP %1)").arg(exchange.status), exchange.status);
    }
    const core::Json object = core::jsonMap(core::parseJson(exchange.body, QStringLiteral("模型响应不是有效的 JSON")));
    core::Json value = object;
    if (built.relayed) {
        // The relay wraps its result: only a boolean true in "success" counts, and the provider's
        // answer is then taken from "data". Otherwise the relay's own message is reported, or a
        // fixed text when it has none.
        if (core::jsonMember(object, "success") != core::Json(true)) {
            const QString message = core::jsonScalarText(core::jsonMember(object, "message"));
            throw core::ApiFailure(message.isEmpty() ? QStringLiteral("The guide could not reach the configured model.")
                                                     : message);
        }
        value = core::jsonMember(object, "data");
    } else if (siteGuideMessagesApi(built.url, settings.model)) {
        room_context::validateCompletion(object);
    }
    // An answer without readable text is treated as a failure, so ask does not return an empty
    // string.
    const QString answer = siteGuideReply(value);
    if (answer.isEmpty())
        throw core::ApiFailure(QStringLiteral("The model returned an empty response."));
    co_return answer;
}

} // namespace site_shell

#include "moc_site_guide_service.cpp"
