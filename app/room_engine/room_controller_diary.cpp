// Ending the conversation with or without a diary, a new conversation, shared conversations and
// replay: members of RoomController.
#include "room_engine/room_controller.h"

#include "core/clock.h"
#include "core/device_room_storage.h"
#include "core/failures.h"
#include "core/random_ids.h"
#include "core/site/site_client.h"
#include "providers/llm_client.h"
#include "providers/speech/audio_voice.h"
#include "room_engine/room_archive.h"
#include "room_engine/room_drafts.h"
#include "room_engine/room_engine_logging.h"
#include "room_engine/room_reply_text.h"
#include "room_engine/room_workspace.h"

namespace room_engine {

namespace {

using core::Json;
using namespace std::chrono_literals;

// A diary stream that sends nothing for this long has stalled.
constexpr auto kDiaryStall = 180s;
// Measured on the cleaned text in UTF-16 units: 19 is rejected, 20 is accepted.
constexpr qsizetype kShortestDiary = 20;

const QString kNothingRecorded = QStringLiteral("本次还没有可记录的对话");
const QString kDiaryStopped = QStringLiteral("日记生成已停止，对话已保留");
const QString kDiaryTooShort = QStringLiteral("日记内容过短，请重试；对话记录仍然保留");
const QString kDiaryDeletedElsewhere = QStringLiteral("这篇日记已在其他设备删除，会话仍然保留；请确认后重试或跳过日记");
const QString kDiaryNotConfirmed = QStringLiteral("日记已保存在本机，云端同步尚未完成；重试不会重复生成");
const QString kDiaryKept = QStringLiteral("日记已保留，会话未结束");
const QString kDiaryFailed = QStringLiteral("日记生成失败，对话已保留");
// writeDiary() compares the archive's status with this text, so the wording must match what the
// archive reports exactly; otherwise a signed-in user's diary would never count as confirmed.
const QString kArchiveConfirmed = QStringLiteral("已与网站同步");
const QString kShareInvalid = QStringLiteral("分享内容无效或当前会话正在操作");

QString cardText(const Json &card, std::string_view key)
{
    return core::jsonScalarText(core::jsonMember(card, key));
}

// Asks for the body alone because diaryEntry() adds the heading and the closing time itself.
QString diarySystemPrompt(const Json &card)
{
    return QStringLiteral("你是「") + cardText(card, "name")
        + QStringLiteral("」，请以第一人称把刚结束的对话写成私人日记。角色设定：") + cardText(card, "description")
        + QStringLiteral("。性格：") + cardText(card, "personality") + QStringLiteral("。相处背景：")
        + cardText(card, "scenario") + QStringLiteral("。补充设定：") + cardText(card, "creator_notes")
        + QStringLiteral("。只输出日记正文，不要 JSON、标题或额外说明。仅依据对话，不编造重要事件。400–900 字，自然分段。");
}

// Writes two labelled lines per turn. A turn the character opened has an empty user text, so its
// first line is the label alone.
QString diaryPrompt(const QList<core::ChatTurn> &turns, const core::DateTimeValue &now)
{
    QStringList transcript;
    for (const core::ChatTurn &turn : turns)
        transcript.append(QStringLiteral("对方：") + turn.user() + QStringLiteral("\n我：") + turn.assistant());
    return QStringLiteral("现在是 ") + now.toIso8601() + QStringLiteral("。以下是刚刚结束的对话记录：\n<对话开始>\n")
        + transcript.join(u'\n') + QStringLiteral("\n<对话结束>\n请直接输出日记正文。");
}

QSet<QString> idsOf(const QList<core::ChatTurn> &turns)
{
    QSet<QString> ids;
    for (const core::ChatTurn &turn : turns)
        ids.insert(turn.id());
    return ids;
}

} // namespace

// Ends the conversation in a fixed order: diary written and confirmed, site conversation deleted,
// memory cleared, device storage cleared. A failure before the clearing leaves the history in
// place for another attempt. Returns the diary, or nothing when there is none or the operation was
// abandoned.
QCoro::Task<std::optional<Json>> RoomController::finishDiary(bool skip)
{
    if (!canSend())
        co_return std::nullopt;
    // Thrown before the busy flag and the status change, so there is nothing to undo.
    if (!skip && m_recordedTurns.isEmpty())
        throw core::ApiFailure(kNothingRecorded);
    m_busy = true;
    m_diaryCancelled = false;
    m_diaryStatus = skip ? QStringLiteral("正在结束会话") : QStringLiteral("正在生成日记");
    m_diaryText.clear();
    notifyChanged();
    // Noted once, so that the storage emptied at the end belongs to the conversation that was
    // ended, even if the current scope changes during the waits.
    const QString scope = this->scope();

    QPointer<RoomController> self(this);
    std::exception_ptr failure;
    std::optional<Json> ended;
    bool abandoned = false;
    try {
        if (!skip) {
            // False means that the controller is gone or the scope changed, not that an error
            // occurred; the conversation is then left untouched.
            const bool written = co_await writeDiary(scope);
            abandoned = !written;
        }
        if (self && !abandoned) {
            // Catches a cancel that arrived after the text was complete, for instance while the
            // archive was synchronising. The diary stays and so does the conversation.
            if (m_diaryCancelled)
                throw core::ApiFailure(kDiaryKept);
            // Comes before any local clearing: if the site refuses or the session has expired, the
            // exception leaves history, recording and drafts intact.
            co_await deleteSiteConversation(QStringLiteral("请重新登录后结束云端会话"));
            if (!self)
                co_return std::nullopt;
            // Copied before the reset below. When the diary is skipped, this holds a value only if
            // an earlier attempt left a diary pending.
            ended = m_pendingDiary;
            setHistory({});
            m_recordedTurns.clear();
            m_pendingDiary.reset();
            m_draft.clear();
            m_imageDraft.reset();
            m_files = Json::array();
            m_pendingId.reset();
            const QStringList drafts{scope, imageDraftKey(scope), pendingIdDraftKey(scope)};
            co_await storeEmptyConversation(scope, drafts);
            if (!self)
                co_return std::nullopt;
            m_diaryStatus = skip ? QStringLiteral("会话已结束") : QStringLiteral("日记已保存，会话已结束");
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return std::nullopt;
    if (failure) {
        core::logFailure(lcRoomEngine(), QtWarningMsg, "conversation not ended", failure);
        m_diaryStatus = core::failureMessage(failure, kDiaryFailed, core::ShownFailures::Api);
    }
    if (abandoned) {
        // Nothing runs any more: a status saying the diary is being written, over a half-written
        // text, would stay on screen for good.
        m_diaryStatus.clear();
        m_diaryText.clear();
    }
    if (m_diaryClient) {
        m_diaryClient->cancel();
        m_diaryClient.reset();
    }
    m_busy = false;
    notifyChanged();
    // Rethrown only after the client is released and the busy flag is down, so the caller learns
    // of the failure while the controller is ready for the next action.
    if (failure)
        std::rethrow_exception(failure);
    co_return ended;
}

// Writes the diary if none is pending, then checks that the archive really holds it. Returns false
// when the work was abandoned and throws when the user should see a reason; m_pendingDiary
// survives a failed confirmation.
QCoro::Task<bool> RoomController::writeDiary(QString scope)
{
    QPointer<RoomController> self(this);
    RoomArchive &archive = m_workspace->archive();
    co_await archive.sync();
    if (!self)
        co_return false;
    const Json card = archive.personaData();

    // A diary left by an earlier attempt goes straight to the confirmation below. A newly sent
    // turn resets m_pendingDiary in runTurn(), so a diary that lacks that turn is not reused.
    if (!m_pendingDiary) {
        const bool written = co_await streamDiary(scope, card);
        if (!self || !written)
            co_return false;
        // A cancel can end the stream without an exception, in which case streamDiary() returns
        // true; without this check half a diary would be stored.
        if (m_diaryCancelled)
            throw core::ApiFailure(kDiaryStopped);
        const QString text = cleanRoomReply(m_diaryText);
        if (text.size() < kShortestDiary)
            throw core::ApiFailure(kDiaryTooShort);
        m_pendingDiary = diaryEntry(text, card);
        co_await archive.append(*m_pendingDiary);
        if (!self)
            co_return false;
        // Recorded before anything else can fail, so that a retry confirms this diary instead of
        // writing a second one.
        co_await saveRecording();
        if (!self)
            co_return false;
    }

    // Synchronised again so that the checks below see the entry after an exchange with the site,
    // including a deletion made on another device.
    co_await archive.sync();
    if (!self)
        co_return false;
    const Json diaryId = core::jsonMember(*m_pendingDiary, "diaryId");
    const Json entries = archive.entries();
    const bool kept = std::any_of(entries.begin(), entries.end(), [&](const Json &entry) {
        return core::jsonScalarText(core::jsonMember(entry, "diaryId")) == core::jsonScalarText(diaryId);
    });
    if (!kept)
        throw core::ApiFailure(kDiaryDeletedElsewhere);
    // Guests and demo mode need only the local entry. For an account, an expired session, a
    // session still being checked or an unconfirmed archive keeps the conversation, because its
    // deletion must not precede the diary's arrival on the site.
    if (m_account && !m_settings.demo && (m_expired || m_sessionChecking || archive.status() != kArchiveConfirmed))
        throw core::ApiFailure(kDiaryNotConfirmed);
    co_return true;
}

// Collects the streamed text in m_diaryText and notifies after each piece. Returns false when the
// controller is gone or the scope changed; a cancel or a stall must not be taken for a complete
// diary.
QCoro::Task<bool> RoomController::streamDiary(QString scope, Json card)
{
    QPointer<RoomController> self(this);
    // Shared with this coroutine, so that the client outlives its stream even when the controller
    // goes first.
    const auto client = std::make_shared<providers::LlmClient>();
    // Published so that cancelDiary() can reach the running stream; finishDiary() releases it.
    m_diaryClient = client;
    providers::LlmTurnInput input{.systemPrompt = diarySystemPrompt(card),
                                  .cookie = m_siteClient.cookie(),
                                  .accountId = m_account ? std::optional<QString>(m_account->id) : std::nullopt};
    const QString prompt =
        diaryPrompt(m_recordedTurns, core::DateTimeValue::localFromMicroseconds(m_clock.microsecondsSinceEpoch()));

    // On the heap because the timer's callback may run after this coroutine has ended.
    const auto stalled = std::make_shared<bool>(false);
    QPointer<QTimer> stallTimer;
    // Replaces the timer, so the limit applies to silence and not to the total duration: a piece
    // arriving after 170 s moves the deadline to 350 s.
    const auto armStall = [&] {
        delete stallTimer.data();
        stallTimer = m_clock.callAfter(kDiaryStall, this, [stalled, client] {
            *stalled = true;
            client->cancel();
        });
    };

    // Armed before the first wait too, so that a stream that never delivers its first piece is
    // also ended.
    armStall();
    QCoro::AsyncGenerator<QString> stream = client->reply(m_settings, {}, prompt, std::move(input));
    auto piece = co_await stream.begin();
    while (true) {
        if (!self)
            co_return false;
        // The text belongs to the conversation it was started for; after a switch it must not go
        // on filling the diary shown.
        if (this->scope() != scope) {
            client->cancel();
            delete stallTimer.data();
            co_return false;
        }
        if (piece == stream.end())
            break;
        if (m_diaryCancelled)
            throw core::ApiFailure(kDiaryStopped);
        m_diaryText += *piece;
        notifyChanged();
        armStall();
        co_await ++piece;
    }
    delete stallTimer.data();
    // If the timer's cancel() ends the stream without an error, only this flag tells a stalled
    // diary from a finished one. A cancel by the user takes precedence and is reported by
    // writeDiary().
    if (*stalled && !m_diaryCancelled)
        throw core::TransportError(QStringLiteral("the diary stream stalled"));
    co_return true;
}

// Derives every time field from a single clock reading, so they cannot disagree across a second or
// a midnight. At 09:07:02 the content ends in 9点7分, without padding, while the time field reads
// 09:07:02.
Json RoomController::diaryEntry(const QString &text, const Json &card) const
{
    const qint64 micros = m_clock.microsecondsSinceEpoch();
    const QDateTime local = core::DateTimeValue::localFromMicroseconds(micros).toQDateTime();
    const QDate date = local.date();
    const QTime time = local.time();
    const QString moment = QStringLiteral("%1年%2月%3日%4点%5分")
                               .arg(date.year())
                               .arg(date.month())
                               .arg(date.day())
                               .arg(time.hour())
                               .arg(time.minute());
    Json entry = Json::object();
    entry["diaryId"] = core::toUtf8(core::newTurnId(m_clock));
    entry["content"] = core::toUtf8(QStringLiteral("【日记】\n") + text + QStringLiteral("\n\n") + moment);
    entry["timestamp"] = local.toMSecsSinceEpoch();
    entry["date"] = core::toUtf8(QStringLiteral("%1/%2/%3").arg(date.year()).arg(date.month()).arg(date.day()));
    entry["time"] = core::toUtf8(time.toString(QStringLiteral("HH:mm:ss")));
    entry["characterName"] = core::jsonMember(card, "name");
    // Counts messages, two to a turn: three recorded turns give 6.
    entry["conversationLength"] = 2 * qint64(m_recordedTurns.size());
    entry["mode"] = core::toUtf8(m_settings.model);
    return entry;
}

// Does nothing for guests and in demo mode. An expired session throws the caller's message before
// any request is sent, so callers must run this ahead of their local clearing.
QCoro::Task<void> RoomController::deleteSiteConversation(const QString &expiredMessage)
{
    if (!m_account || m_settings.demo)
        co_return;
    if (m_expired)
        throw core::ApiFailure(expiredMessage);
    co_await m_workspace->request(QStringLiteral("DELETE"), QStringLiteral("/api/room/chat"));
}

// Empties the stored history, saves the recording and blanks the given drafts. Callers clear
// m_recordedTurns and m_pendingDiary first. The scope and keys are taken by value because they are
// needed across the waits.
QCoro::Task<void> RoomController::storeEmptyConversation(QString scope, QStringList draftKeys)
{
    QPointer<RoomController> self(this);
    co_await m_storage.saveHistory(scope, {});
    if (!self)
        co_return;
    co_await saveRecording();
    for (const QString &key : draftKeys) {
        if (!self)
            co_return;
        co_await m_storage.saveDraft(key, QString());
    }
}

// The flag is needed besides the client's cancel: it also covers the time when no stream runs,
// such as an archive synchronisation. It stays set until the next finishDiary().
void RoomController::cancelDiary()
{
    m_diaryCancelled = true;
    if (m_diaryClient)
        m_diaryClient->cancel();
}

// Drops the conversation without a diary. The site's copy goes first, so a refusal there leaves
// the local history and recording unchanged; the failure is rethrown once the busy flag is down.
QCoro::Task<void> RoomController::startConversation()
{
    if (!canSend())
        co_return;
    m_busy = true;
    notifyChanged();
    const QString scope = this->scope();

    QPointer<RoomController> self(this);
    std::exception_ptr failure;
    try {
        resetInput();
        leaveSharedConversation();
        co_await deleteSiteConversation(QStringLiteral("请重新登录后新建云端会话"));
        if (!self)
            co_return;
        setHistory({});
        m_recordedTurns.clear();
        m_pendingDiary.reset();
        m_imageDraft.reset();
        m_pendingId.reset();
        const QStringList drafts{imageDraftKey(scope), pendingIdDraftKey(scope), scope};
        co_await storeEmptyConversation(scope, drafts);
        if (!self)
            co_return;
        m_voice.stop();
        m_sessionStart = core::DateTimeValue::localFromMicroseconds(m_clock.microsecondsSinceEpoch());
        // Taken after the waits, so it also covers turns that entered m_history in the meantime.
        m_hiddenTurnIds = std::make_shared<const QSet<QString>>(idsOf(*m_history));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        // Cleared only on success: after a failure the typed text is still in the input.
        m_draft.clear();
        m_error.clear();
    }
    m_busy = false;
    notifyChanged();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> RoomController::replay(QString reply)
{
    if (!m_settings.speak || m_settings.demo) {
        m_error = QStringLiteral("请先连接 TTS 并开启语音");
        notifyChanged();
        co_return;
    }
    co_await speak(std::move(reply));
}

// Shows a shared exchange as a separate turn in m_sharedTurn, without adding it to m_history.
// Invalid content is rejected before anything changes.
void RoomController::showSharedConversation(const Json &shared)
{
    const QString shareKey = core::jsonScalarText(core::jsonMember(shared, "shareKey"));
    const QString assistant = core::jsonScalarText(core::jsonMember(shared, "assistantMessage"));
    if (!canSend() || shareKey.isEmpty() || assistant.isEmpty())
        throw core::ApiFailure(kShareInvalid);
    // Must precede the saving below; with another shared conversation still open, its session
    // start and hidden ids would be saved in place of the user's own.
    leaveSharedConversation();

    const core::DateTimeValue now = core::DateTimeValue::localFromMicroseconds(m_clock.microsecondsSinceEpoch());
    m_savedSessionStart = m_sessionStart;
    m_savedHiddenTurnIds = m_hiddenTurnIds;
    m_sessionStart = now;
    // Covers the whole present history, so that the shared turn is not mixed with the user's own
    // turns.
    m_hiddenTurnIds = std::make_shared<const QSet<QString>>(idsOf(*m_history));

    core::ChatTurn::Fields fields;
    // Share key abc becomes shared-abc, which keeps the id apart from those of ordinary turns.
    fields.id = QStringLiteral("shared-") + shareKey;
    fields.user = core::jsonScalarText(core::jsonMember(shared, "userMessage"));
    fields.assistant = assistant;
    // A missing or unreadable date falls back to the present moment instead of rejecting the
    // share.
    fields.createdAt =
        core::DateTimeValue::parseIso8601(core::jsonScalarText(core::jsonMember(shared, "createdAt"))).value_or(now);
    fields.pending = false;
    fields.memoryEnabled = true;
    fields.memorySource = QStringLiteral("cloud");
    m_sharedConversation = shared;
    m_sharedTurn = core::ChatTurn(std::move(fields));
    m_workspace->setSharedScene(core::jsonMap(core::jsonMember(shared, "scene")));
    notifyChanged();
}

} // namespace room_engine
