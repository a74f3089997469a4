/*
 * Runs one trial request against the model set up in the form and reports the outcome through the
 * form's status and message. testChatConnection takes a client from the section state, lets
 * wholeReply join the streamed pieces into one string, and waits for it under a time limit. The
 * outcome rests in two locals, a reply or an exception; when neither is set, the limit was
 * reached. After the wait, the section must still exist before form or state is touched again.
 */
#include "settings/chat/chat_connection_test.h"

#include "core/async.h"
#include "core/failures.h"
#include "core/session.h"
#include "core/site/site_client.h"
#include "providers/llm_client.h"
#include "settings/chat/chat_section_state.h"
#include "settings/form/room_settings_form.h"

#include <QPointer>

namespace settings {

namespace {

constexpr qsizetype kShownReply = 300;

// Holds the client until the stream has ended, also when the test stopped waiting for it.
QCoro::Task<QString> wholeReply(std::shared_ptr<providers::LlmClient> client, core::RoomSettings settings,
                                providers::LlmTurnInput input)
{
    QCoro::AsyncGenerator<QString> stream =
        client->reply(std::move(settings), {}, QStringLiteral("请只回复：连接成功"), std::move(input));
    QString text;
    auto piece = co_await stream.begin();
    while (piece != stream.end()) {
        text += *piece;
        co_await ++piece;
    }
    co_return text;
}

} // namespace

QCoro::Task<void> testChatConnection(ChatSectionState &state, std::chrono::milliseconds limit)
{
    // The section may be destroyed while this coroutine is suspended; the plain reference cannot
    // show that, this pointer can.
    QPointer<ChatSectionState> alive(&state);
    RoomSettingsForm &form = state.form();
    core::Session &controller = state.session();
    core::RoomSettings::Changes live;
    live.demo = false;
    const core::RoomSettings settings = form.value().copyWith(live);
    std::shared_ptr<providers::LlmClient> client = state.startTest();
    const std::optional<core::Account> &account = controller.account();
    providers::LlmTurnInput input{.cookie = controller.siteClient().cookie(),
                                  .accountId = account ? std::optional<QString>(account->id) : std::nullopt};
    form.setConnection(QStringLiteral("正在测试连接"), form.snapshot());
    // The timeout callback holds the client weakly, so it does not prolong its life and does
    // nothing once the client is gone.
    std::weak_ptr<providers::LlmClient> testClient = client;
    std::optional<QString> reply;
    std::exception_ptr failure;
    try {
        std::function<void()> onTimeout = [testClient] {
            if (const auto running = testClient.lock())
                running->cancel();
        };
        QCoro::Task<QString> replying = wholeReply(client, settings, std::move(input));
        std::optional<QString> answered = co_await core::withTimeout(std::move(replying), limit, std::move(onTimeout));
        reply = std::move(answered);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    client->cancel();
    client.reset();
    state.endTest();
    // An empty reply still counts as an answer. A reply of two spaces gets the "no text" status,
    // and the message is the prefix followed by those spaces.
    if (reply) {
        form.setConnection(reply->trimmed().isEmpty() ? QStringLiteral("已响应，未返回文本") : QStringLiteral("连接测试通过"));
        form.setMessage(QStringLiteral("模型回复：") + reply->left(kShownReply));
        co_return;
    }
    // Set before the throw, so the status no longer reads as a running test whatever the caller
    // does with the exception.
    form.setConnection(QStringLiteral("连接测试失败"));
    if (failure)
        std::rethrow_exception(failure);
    // The time limit has no message of its own.
    throw std::runtime_error("connection test timed out");
}

} // namespace settings
