// Sending a turn, its retry, stop, pause and resume, and the spoken reply: members of
// RoomController.
#include "room_engine/room_controller.h"

#include "core/clock.h"
#include "core/device_room_storage.h"
#include "core/failures.h"
#include "core/random_ids.h"
#include "core/site/site_client.h"
#include "core/text_measure.h"
#include "providers/deepseek.h"
#include "providers/llm_client.h"
#include "providers/speech/audio_voice.h"
#include "room_context/context/room_context_pack.h"
#include "room_context/policy/room_conversation.h"
#include "room_context/policy/room_dialogue.h"
#include "room_context/tools/room_tools.h"
#include "room_context/wire/model_failures.h"
#include "room_engine/room_animation.h"
#include "room_engine/room_archive.h"
#include "room_engine/room_chat_protocol.h"
#include "room_engine/room_drafts.h"
#include "room_engine/room_engine_logging.h"
#include "room_engine/room_reply_text.h"
#include "room_engine/room_workspace.h"

#include <QUrl>

namespace room_engine {

namespace {

using core::Json;
using namespace std::chrono_literals;

// The shortest interval between two refreshes of the streaming reply, about 31 a second at most.
constexpr auto kStreamRefresh = 32ms;

const QString kFilesPrompt = QStringLiteral("请阅读这些文件。");
const QString kImagePrompt = QStringLiteral("请看这张图片。");
const QString kOpenerPrompt =
    QStringLiteral("现在由你先开口。结合当前时间，主动说一句自然、简短、符合你身份的话来开启对话。不要复述这条指令。");
const QString kNoReply = QStringLiteral("模型没有返回可显示的回复");

// The files a stored turn was sent with (its DeepSeek request details).
bool hasFiles(const core::ChatTurn &turn)
{
    // Missing, null and empty lists all mean no files; any other value counts as files and stops
    // the turn from being edited.
    if (!turn.deepseek())
        return false;
    const Json &files = core::jsonMember(core::jsonMember(*turn.deepseek(), "user"), "files");
    return !files.is_null() && !(files.is_array() && files.empty());
}

} // namespace

// Everything a turn decided before its first wait.
struct RoomController::TurnPlan
{
    qint64 generation = 0;
    QString scope;
    TurnRequest request;
    QString prompt;
    // The local refusal, or the provider's once it refused during the stream.
    QString refusal;
    std::optional<Json> image;
    Json files = Json::array();
    QString turnId;
    QList<core::ChatTurn> previous;
    core::RoomSettings settings;
};

// Checks the input, freezes it in a TurnPlan, raises m_generation and lets runTurn() do the work.
// Rejections before that point leave a kept retry untouched; afterwards every outcome is judged by
// whether the generation is still this turn's.
QCoro::Task<void> RoomController::send(QString text, bool opener, std::optional<core::ChatTurn> replacement)
{
    const QString trimmed = core::trimmedWhiteSpace(text);
    // An image or files may go without text, and an opener needs no input at all.
    if (trimmed.isEmpty() && !m_imageDraft && m_files.empty() && !opener)
        co_return;
    if (!canSend())
        co_return;
    if (replacement) {
        const bool last = !m_history->isEmpty() && m_history->last().id() == replacement->id();
        if (!last || replacement->image() || hasFiles(*replacement)) {
            m_error = QStringLiteral("只能修改或重新生成最后一轮无图片的对话");
            notifyChanged();
            co_return;
        }
        // The site may not hold a pending turn yet, while a replacement there is sent as a change
        // to a stored one.
        if (replacement->isPending()) {
            m_error = QStringLiteral("请先同步这轮对话再修改");
            notifyChanged();
            co_return;
        }
    }
    // The character speaks first only in an empty conversation; regenerating such an opening
    // passes because it comes with a replacement.
    if (opener && !replacement && !visibleTurns().isEmpty())
        co_return;

    auto plan = std::make_shared<TurnPlan>();
    plan->request = {opener, replacement};
    plan->settings = m_settings;
    // A replacement goes out without the image and files waiting in the input; those belong to the
    // next new turn.
    plan->image = replacement ? std::nullopt : m_imageDraft;
    plan->files = replacement ? Json::array() : m_files;
    if (!trimmed.isEmpty())
        plan->prompt = trimmed;
    else if (opener)
        plan->prompt = kOpenerPrompt;
    else if (!plan->files.empty())
        plan->prompt = kFilesPrompt;
    else
        plan->prompt = kImagePrompt;
    // The replaced turn is left out, so the model does not see the very answer it is meant to
    // replace.
    for (const core::ChatTurn &turn : visibleTurns()) {
        if (!replacement || turn.id() != replacement->id())
            plan->previous.append(turn);
    }
    // A non-empty refusal is used as the reply and runTurn() then makes no model call. Openers are
    // exempt, since their prompt is the app's own instruction.
    if (!opener) {
        const QString previousReply = plan->previous.isEmpty() ? QString() : plan->previous.last().assistant();
        plan->refusal = room_context::RoomDialogue::refusalFor(plan->prompt, previousReply);
    }
    if (replacement) {
        plan->turnId = replacement->id();
    } else {
        // The id outlives a failed attempt and is reset only when the turn is committed. A retry
        // thus carries the same id, and the history, which is filtered by id, cannot hold the
        // message twice.
        if (!m_pendingId)
            m_pendingId = core::newTurnId(m_clock);
        plan->turnId = *m_pendingId;
    }
    if (!messageFits(trimmed)) {
        m_error = QStringLiteral("消息过长，请控制在 12000 字以内");
        notifyChanged();
        co_return;
    }

    // From here on an older turn still waiting finds itself superseded at its next check and stops
    // changing state.
    const qint64 generation = ++m_generation;
    plan->generation = generation;
    plan->scope = scope();
    m_currentRequest = plan->request;
    m_retryRequest.reset();
    m_retryStatus.reset();
    m_unfinishedReply.clear();
    m_sending = true;
    // An opener's instruction is kept out of the pending prompt, so it does not appear as
    // something the user said.
    m_pendingPrompt = opener ? QString() : plan->prompt;
    m_partial.setText({});
    m_draft = trimmed;
    m_error.clear();
    notifyChanged();

    QPointer<RoomController> self(this);
    std::exception_ptr failure;
    try {
        co_await runTurn(plan);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A turn that was superseded fails silently: its error must not replace the state of the newer
    // one.
    if (failure && m_generation == generation) {
        // Once the commit has begun, the reply may already be stored on the site or the device, so
        // no retry is offered that would generate it again.
        if (!m_committing) {
            m_retryRequest = m_currentRequest;
            try {
                std::rethrow_exception(failure);
            } catch (const room_context::ModelStreamInterrupted &interrupted) {
                // The answer broke off: what arrived is kept for the retry.
                m_retryStatus = interrupted.statusCode();
                m_unfinishedReply = cleanRoomReply(m_partial.text());
            } catch (const core::ApiFailure &apiFailure) {
                m_retryStatus = apiFailure.statusCode();
            } catch (...) {
                m_retryStatus.reset();
            }
        }
        core::logFailure(lcRoomEngine(), QtWarningMsg, "turn failed", failure);
        m_error = core::failureMessage(failure, QStringLiteral("连接失败，请检查服务设置后重试"));
    }
    // Compared with this turn's number, so an older turn finishing late does not clear the mark of
    // a newer commit.
    if (m_committing == generation)
        m_committing.reset();
    // Also runs after success. runTurn() lowers m_sending before it synchronises, so a new turn
    // may have started by now; the check keeps its prompt and partial text from being wiped.
    if (m_generation == generation) {
        m_currentRequest.reset();
        m_sending = false;
        m_partial.setText({});
        m_pendingPrompt.clear();
        notifyChanged();
    }
}

// Counts UTF-16 units after trimming, so a character outside the basic plane, as many emoji are,
// counts as two.
bool RoomController::messageFits(const QString &text)
{
    return core::trimmedWhiteSpace(text).size() <= kMaxMessageUnits;
}

bool RoomController::isTurnCurrent(const TurnPlan &plan) const
{
    return m_generation == plan.generation;
}

// Gathers what the model call needs from the plan and the session. The callbacks hold a guarded
// pointer because the stream may still call them after the controller is destroyed.
providers::LlmTurnInput RoomController::modelInput(const TurnPlan &plan)
{
    QPointer<RoomController> self(this);
    const std::optional<Json> image = plan.image;
    const bool imageThroughTools = plan.settings.option("visionMode", QStringLiteral("auto")) == u"mcp";
    providers::LlmTurnInput input;
    input.files = plan.files;
    // In mcp mode the image is left out of the message and reaches the model only through the
    // tools, which receive it below.
    input.image = image && !imageThroughTools ? *image : Json();
    input.cookie = m_siteClient.cookie();
    input.accountId = m_account ? std::optional<QString>(m_account->id) : std::nullopt;
    input.tools = m_workspace->modelTools(image);
    // Throws when the controller is gone, so the model's tool loop ends instead of waiting for a
    // result.
    input.runTool = [self, image](room_context::ModelCall call) -> QCoro::Task<Json> {
        if (!self)
            throw core::ApiFailure(QStringLiteral("对话已取消"));
        return self->m_workspace->executeModelTool(std::move(call), image);
    };
    input.cancelTools = [self] {
        if (self)
            self->m_workspace->tools().cancel();
    };
    input.onChanged = [self] {
        if (self)
            self->streamChanged();
    };
    return input;
}

// Runs one turn: drafts, context, reply, then the commit to site, device and memory. After the
// waits it checks whether it is still wanted; a superseded turn returns quietly, and failures are
// thrown to send().
QCoro::Task<void> RoomController::runTurn(std::shared_ptr<TurnPlan> plan)
{
    QPointer<RoomController> self(this);
    const QString &scope = plan->scope;
    const bool replacing = plan->request.replacing.has_value();
    // With checkScope the turn also ends when another conversation is open, as needed before
    // touching what the screen shows. Without it, a turn continues for its own scope after a
    // switch.
    const auto ended = [&self, &plan, &scope](bool checkScope) {
        return !self || !self->isTurnCurrent(*plan) || (checkScope && self->scope() != scope);
    };

    // The text and, for a new turn, its id are stored before the model is asked, so an
    // interruption during the reply loses neither.
    co_await m_storage.saveDraft(scope, m_draft);
    if (ended(false))
        co_return;
    if (!replacing) {
        co_await m_storage.saveDraft(pendingIdDraftKey(scope), plan->turnId);
        if (ended(false))
            co_return;
    }
    m_voice.stop();

    providers::LlmTurnInput input;
    if (plan->refusal.isEmpty())
        input = modelInput(*plan);

    // The protocol and the earlier turns' messages and window: worked out here once, for the
    // reference lookup, the prompt and the request.
    const QString protocol = turnProtocol(plan->settings);
    room_context::RecentConversation recent = room_context::recentConversation(plan->previous, protocol);
    // A reference into recent, which is moved into the input further down; it must not be used
    // after that.
    const Json &kept = recent.window;
    // Ids of this turn and of the turns in the window, without repeats: turn t3 with messages of
    // t1, t1 and t2 gives t3, t1, t2.
    QStringList turnIds{plan->turnId};
    for (const Json &message : kept) {
        const QString id = core::jsonScalarText(core::jsonMember(message, "turnId"));
        if (!id.isEmpty() && !turnIds.contains(id))
            turnIds.append(id);
    }
    // Any difference in these values gives another cache key. An input added to the context later
    // must be added here as well, or a context built for other data could be reused.
    const Json fingerprint = Json::array({core::toUtf8(scope), core::toUtf8(plan->turnId), core::toUtf8(plan->prompt),
                                          plan->image ? *plan->image : Json(), kept, plan->settings.toJson(),
                                          core::toUtf8(m_workspace->memoryIdentity()), m_siteClient.sessionRevision()});
    const qint64 generation = plan->generation;
    std::function<bool()> isCurrent = [self, generation] { return self && self->m_generation == generation; };
    const QString cacheKey = core::jsonDumpText(fingerprint);
    const room_context::RoomContextPack pack =
        co_await m_workspace->context(plan->prompt, turnIds, plan->image, std::move(isCurrent), cacheKey, protocol);
    if (ended(true))
        co_return;
    input.contextText = pack.text();
    input.conversation = std::move(recent);

    // The reply: the local refusal as one piece, else the model's stream.
    if (!plan->refusal.isEmpty()) {
        // A local refusal takes the place of the stream and then passes through the same commit as
        // a model reply.
        m_partial.append(plan->refusal);
        streamChanged();
    } else {
        bool refused = false;
        try {
            QCoro::AsyncGenerator<QString> stream =
                m_llm.reply(plan->settings, plan->previous, plan->prompt, std::move(input));
            auto piece = co_await stream.begin();
            if (ended(false))
                co_return;
            while (piece != stream.end()) {
                m_partial.append(*piece);
                streamChanged();
                co_await ++piece;
                if (ended(false))
                    co_return;
            }
        } catch (const room_context::RoomProviderRefusal &) {
            refused = true;
        }
        if (ended(false))
            co_return;
        if (refused) {
            // Replaces whatever had already streamed. Storing it in the plan also makes the later
            // steps treat the turn as refused, without memory or provider details.
            plan->refusal = room_context::RoomDialogue::providerRefusal(plan->prompt);
            m_partial.setText(plan->refusal);
            streamChanged();
        }
    }
    if (ended(false))
        co_return;

    if (core::trimmedWhiteSpace(m_partial.text()).isEmpty())
        throw core::ApiFailure(kNoReply);
    // Checked a second time because cleaning can remove everything from a text that was not blank.
    const QString reply = cleanRoomReply(m_partial.text());
    if (reply.isEmpty())
        throw core::ApiFailure(kNoReply);
    // Marks the point after which send() no longer offers a retry for a failure.
    m_committing = plan->generation;
    // A long reply costs milliseconds at each step of the commit (cleaning, encoding the history,
    // the memory, the recording); the event loop runs between them so that no frame is held up.
    co_await core::delay(0ms);
    if (ended(false))
        co_return;

    const bool signedIn = m_account && !plan->settings.demo;
    // The site is changed first, so its refusal leaves the local history as it was. Afterwards the
    // generation is deliberately not checked: the site already has the new text, and the device's
    // copy must follow even if the turn was stopped.
    if (replacing && signedIn) {
        co_await storeReplacementOnSite(*plan, reply);
        if (!self)
            co_return;
    }

    const core::ChatTurn turn = builtTurn(*plan, reply);
    QList<core::ChatTurn> history;
    // Dropping the same id before appending keeps it unique. A replaced turn was the last one, so
    // it keeps its position.
    for (const core::ChatTurn &stored : *m_history) {
        if (stored.id() != turn.id())
            history.append(stored);
    }
    history.append(turn);
    co_await m_storage.saveHistory(scope, history);
    if (ended(false))
        co_return;
    setHistory(std::move(history));
    co_await core::delay(0ms);
    if (ended(false))
        co_return;

    bool captured = true;
    // The turn is already stored, so a failed memory only changes the status line and does not
    // fail the turn.
    try {
        co_await m_workspace->captureGuestTurn(turn, replacing);
    } catch (...) {
        captured = false;
        core::logFailure(lcRoomEngine(), QtWarningMsg, "turn not captured as a memory", std::current_exception());
    }
    co_await core::delay(0ms);
    if (ended(true))
        co_return;
    if (!captured)
        m_syncStatus = QStringLiteral("本轮记忆保存失败，对话已保存");
    const bool speaking = plan->settings.speak && !plan->settings.demo;
    // When the reply is spoken, speak() triggers the reaction at the start of playback instead.
    if (!speaking)
        animation().react(reply);

    QList<core::ChatTurn> recorded;
    for (const core::ChatTurn &stored : m_recordedTurns) {
        if (stored.id() != turn.id())
            recorded.append(stored);
    }
    recorded.append(turn);
    m_recordedTurns = std::move(recorded);
    // A pending diary does not cover this turn, so the next finishDiary() has to write a new one.
    m_pendingDiary.reset();
    co_await saveRecording();
    co_await core::delay(0ms);
    if (ended(true))
        co_return;

    // The inputs are released only after history and recording are saved; a failure before this
    // point leaves them available.
    m_imageDraft.reset();
    m_files = Json::array();
    m_pendingId.reset();
    co_await m_storage.saveDraft(pendingIdDraftKey(scope), QString());
    if (ended(true))
        co_return;
    co_await m_storage.saveDraft(imageDraftKey(scope), QString());
    if (ended(true))
        co_return;
    co_await m_storage.saveDraft(scope, QString());
    if (ended(true))
        co_return;

    m_draft.clear();
    m_partial.setText({});
    m_pendingPrompt.clear();
    // Lowered before the synchronisation, so the user can go on writing while it runs.
    m_sending = false;
    notifyChanged();
    // Detached, so that the synchronisation does not wait for the playback to finish.
    if (speaking)
        core::runDetached(speak(reply), [](std::exception_ptr failure) {
            core::logFailure(lcRoomEngine(), QtWarningMsg, "reply not spoken", failure);
        });
    if (signedIn)
        co_await sync();
}

// Sends the old texts along with the new ones, so the request states which version it replaces.
// Any failure is thrown before the local history is touched.
QCoro::Task<void> RoomController::storeReplacementOnSite(const TurnPlan &plan, const QString &reply)
{
    if (m_expired)
        throw core::ApiFailure(QStringLiteral("请重新登录后修改云端对话"));
    const core::ChatTurn &replaced = *plan.request.replacing;
    const bool local = m_workspace->memorySource() == u"local";
    const bool refused = !plan.refusal.isEmpty();
    Json body = Json::object();
    body["expectedUserMessage"] = core::toUtf8(replaced.user());
    body["expectedAssistantMessage"] = core::toUtf8(replaced.assistant());
    body["userMessage"] = core::toUtf8(plan.request.opener ? QString() : plan.prompt);
    body["assistantMessage"] = core::toUtf8(reply);
    if (!refused && m_llm.assistant())
        body["deepseek"] = Json{{"assistant", *m_llm.assistant()}};
    // Off for a refusal, for local memory or when the user turned it off; an unset option counts
    // as on.
    body["memoryEnabled"] = !refused && !local && plan.settings.flag("memoryEnabled", true);
    if (local)
        body["memorySource"] = "local";
    // The id is percent-encoded to remain a single path segment: a/b becomes a%2Fb.
    co_await m_workspace->request(QStringLiteral("PUT"),
                                  QStringLiteral("/api/room/chat/turn/")
                                      + QString::fromLatin1(QUrl::toPercentEncoding(plan.turnId)),
                                  std::move(body));
}

// Builds the stored form of the turn from the plan, not from the current input, which may have
// changed during the waits.
core::ChatTurn RoomController::builtTurn(const TurnPlan &plan, const QString &reply) const
{
    const bool refused = !plan.refusal.isEmpty();
    const bool local = !m_account || m_workspace->memorySource() == u"local";
    core::ChatTurn::Fields fields;
    fields.id = plan.turnId;
    fields.user = plan.request.opener ? QString() : plan.prompt;
    fields.assistant = reply;
    // A replacement keeps its original time, so editing does not move the turn in the
    // conversation.
    fields.createdAt = plan.request.replacing
        ? plan.request.replacing->createdAt()
        : core::DateTimeValue::localFromMicroseconds(m_clock.microsecondsSinceEpoch());
    // Only a new turn of a signed-in user awaits synchronisation; a replacement was already stored
    // on the site before this.
    fields.pending = !plan.request.replacing && m_account && !plan.settings.demo;
    fields.image = plan.image;
    // Unlike in the request to the site, a local memory source does not switch this off; the
    // source is recorded separately.
    fields.memoryEnabled = !refused && plan.settings.flag("memoryEnabled", true);
    fields.memorySource = local ? QStringLiteral("local") : QStringLiteral("cloud");
    if (local)
        fields.localMemoryKey = m_workspace->localMemoryKey();
    if (!refused && !plan.settings.demo && m_llm.assistant()) {
        const Json request{{"provider", "deepseek"},
                           {"endpoint", core::toUtf8(providers::Deepseek::endpoint(plan.settings).toString())},
                           {"files", plan.files}};
        // The files under user are what hasFiles() reads later to refuse editing this turn.
        fields.deepseek = Json{{"user", providers::Deepseek::metadata(request).value_or(Json())},
                               {"assistant", *m_llm.assistant()}};
    }
    return core::ChatTurn(std::move(fields));
}

QCoro::Task<void> RoomController::retryReply()
{
    if (!m_retryRequest || !canSend())
        co_return;
    // Copied because send() resets m_retryRequest. The text comes from m_draft, so edits made
    // since the failure are sent.
    const TurnRequest request = *m_retryRequest;
    co_await send(m_draft, request.opener, request.replacing);
}

// Merges changes into one refresh. A running timer is not restarted, since steady pieces would
// postpone it forever: changes at 0, 10 and 20 ms give one tick at about 32 ms.
void RoomController::streamChanged()
{
    if (!m_streamTimer) {
        m_streamTimer = new QTimer(this);
        m_streamTimer->setSingleShot(true);
        m_streamTimer->setInterval(kStreamRefresh);
        connect(m_streamTimer, &QTimer::timeout, this, [this] {
            ++m_streamTick;
            emit streamTickChanged();
        });
    }
    if (!m_streamTimer->isActive())
        m_streamTimer->start();
}

void RoomController::pause()
{
    resetInput();
    // Set before the connection is closed and the turn stopped, so that anything those calls
    // trigger already sees the pause.
    m_paused = true;
    closeEvents();
    delete m_retryTimer.data();
    m_retryTimer = nullptr;
    stop();
}

// Starts the synchronisations independently, so a slow or failing one does not hold up the others.
void RoomController::resume()
{
    m_paused = false;
    startRetry();
    core::runDetached(sync(), [](std::exception_ptr failure) {
        core::logFailure(lcRoomEngine(), QtWarningMsg, "synchronisation on resume failed", failure);
    });
    core::runDetached(m_workspace->archive().sync(), [](std::exception_ptr failure) {
        core::logFailure(lcRoomEngine(), QtWarningMsg, "diary synchronisation on resume failed", failure);
    });
    core::runDetached(m_workspace->refreshWorld(), core::logDroppedFailure(lcRoomEngine(), "refreshWorld failed"));
}

// Speaks a reply and lets the character react when the sound starts, not when the request is made.
// Failures are reported in m_error and not thrown, as the text is already stored.
QCoro::Task<void> RoomController::speak(QString reply)
{
    QPointer<RoomController> self(this);
    const qint64 generation = m_generation;
    // Shared by the copy in the signal connection and the direct call below, so the reaction
    // happens once.
    auto reacted = std::make_shared<bool>(false);
    const auto reactOnPlayback = [this, generation, reacted, reply] {
        if (m_voice.isPlaying() && !*reacted && m_generation == generation) {
            *reacted = true;
            animation().react(reply, true);
        }
    };
    // Connected before speaking, because playback can begin while the call below is still waiting.
    const QMetaObject::Connection listener = connect(&m_voice, &providers::AudioVoice::changed, this, reactOnPlayback);

    m_voice.setSiteCookie(m_siteClient.cookie());
    m_voice.setSiteAccountId(m_account ? std::optional<QString>(m_account->id) : std::nullopt);
    m_voice.setSiteService(&m_siteClient);
    Json options = m_settings.options();
    const Json inferred = animation().infer(reply);
    // The inferred emotion goes into a copy of the settings for this one call; m_settings stays
    // unchanged.
    options["replyEmotion"] = core::toUtf8(core::jsonScalarText(core::jsonMember(inferred, "expression")));
    core::RoomSettings settings = m_settings;
    settings.setOptions(std::move(options));

    std::exception_ptr failure;
    try {
        co_await m_voice.speak(settings, speechRoomText(reply));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    disconnect(listener);
    // Covers playback that is running without a signal having triggered the reaction; if nothing
    // plays, or it has already reacted, this does nothing.
    reactOnPlayback();
    if (failure && m_generation == generation) {
        core::logFailure(lcRoomEngine(), QtWarningMsg, "speech failed", failure);
        m_error = core::failureMessage(failure, QStringLiteral("语音播放失败，对话已保存；请检查 TTS 设置"));
        notifyChanged();
    }
}

} // namespace room_engine
