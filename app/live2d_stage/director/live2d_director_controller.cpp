/*
 * Directs a Live2D character: an instruction goes to the language model, the reply is cut into
 * lines with control data, and each line becomes a caption and an animation, spoken by the room's
 * voice if wanted. Live mode repeats this on a timer with audience messages in the prompt. The
 * work spans coroutine waits, so it holds a guarded pointer and compares a run generation
 * afterwards; stop, dispose and each new turn raise it, and older work then ends quietly. A second
 * generation guards the history, which is stored per account scope.
 */
#include "live2d_stage/director/live2d_director_controller.h"

#include "room_engine/account_scope.h"

#include "live2d_stage/animation/room_animation.h"
#include "live2d_stage/live2d_stage_logging.h"
#include "live2d_stage/semantics/live2d_semantics.h"

#include "core/async.h"
#include "core/clock.h"
#include "core/date_time_value.h"
#include "core/device_room_storage.h"
#include "core/endpoints.h"
#include "core/failures.h"
#include "core/random_ids.h"
#include "core/site/site_client.h"
#include "core/text_measure.h"
#include "providers/speech/audio_voice.h"
#include "room_engine/room_controller.h"

#include <functional>

namespace live2d_stage {

using core::Json;

namespace {

// The one key under which spoken lines are queued and a turn waits for them.
const QString kSpeechQueue = QStringLiteral("speech");
const QString kRoomBusy = QStringLiteral("请等待当前房间操作完成");
const QString kDemoMode = QStringLiteral("请在房间设置配置模型并关闭离线演示后运行导演");
const QString kLiveStarted = QStringLiteral("直播导演已启动");
const QString kLiveStopped = QStringLiteral("直播导演已停止");

// The room settings of one spoken line: its speaking style and emotion ride along as options.
core::RoomSettings speechSettings(const core::RoomSettings &room, const Json &control)
{
    // Works on copies, so the room's own settings stay as they are. A control without a style
    // object sets an empty one, which replaces any style among the room's options.
    Json options = room.options();
    const Json &style = core::jsonMember(control, "speechStyle");
    options["speechStyle"] = style.is_object() ? style : Json::object();
    QString emotion = core::jsonString(core::jsonMember(control, "emotion"));
    // The emotion falls back to the expression and then to neutral: a control with only the
    // expression "happy" is spoken as "happy".
    if (emotion.isEmpty())
        emotion = core::jsonString(core::jsonMember(control, "expression"));
    options["speechEmotion"] = core::toUtf8(emotion.isEmpty() ? QStringLiteral("neutral") : emotion);
    core::RoomSettings settings = room;
    settings.setOptions(std::move(options));
    return settings;
}

} // namespace

// Rethrows the failure to sort it by type, so the pointer must not be null. A FormatError brings
// its own message, framed by the settings page to visit; a failure of another type falls through
// to a fallback text chosen by step.
QString workbenchFailure(const std::exception_ptr &failure, WorkbenchStep step)
{
    static const QString kWayToSettings = QStringLiteral("请到「模型与语音设置」修改");
    try {
        std::rethrow_exception(failure);
    } catch (const core::FormatError &refused) {
        // An address the settings hold, or an answer that service should not give.
        switch (step) {
        case WorkbenchStep::Model:
            return QStringLiteral("对话模型设置有误：") + refused.message() + QStringLiteral("。") + kWayToSettings
                + QStringLiteral("对话模型。");
        case WorkbenchStep::Speech:
            return QStringLiteral("语音设置有误：") + refused.message() + QStringLiteral("。") + kWayToSettings
                + QStringLiteral("语音。");
        case WorkbenchStep::Command:
            return refused.message();
        }
    } catch (...) {
    }
    QString fallback;
    switch (step) {
    case WorkbenchStep::Model:
        fallback = QStringLiteral("对话模型请求失败，请到「模型与语音设置」检查对话模型。");
        break;
    case WorkbenchStep::Speech:
        fallback = QStringLiteral("语音播放失败，请到「模型与语音设置」检查语音。");
        break;
    case WorkbenchStep::Command:
        fallback = QStringLiteral("Live2D 指令执行失败");
        break;
    }
    return core::failureMessage(failure, fallback, core::ShownFailures::SiteAndConnection);
}

// What one turn carries across its waits. The coroutine shares ownership, so it stays valid when
// the director is gone. The generation and scope are those at the start, for isCurrent to compare.
struct Live2DDirectorController::Turn
{
    QString instruction;
    bool streaming = false;
    bool speak = false;
    qint64 generation = 0;
    QString scope;
    Live2DStreamDecoder decoder;
    providers::LlmTurnInput model;
};

// The client is built from m_timings, not from the parameter, which has been moved from by then.
Live2DDirectorController::Live2DDirectorController(room_engine::RoomController &room, Live2DDirectorTimings timings,
                                                   QObject *parent)
    : QObject(parent)
    , m_room(room)
    , m_timings(std::move(timings))
    , m_llm(std::make_unique<providers::LlmClient>(m_timings.llm, m_timings.networkFactory))
    , m_animation(new RoomAnimation(room.clock(), this))
{
    // Set before the signals are connected, as accountChanged compares against it.
    m_scope = accountScope();
    // Each of these signals can alter the account scope; accountChanged ignores those that did
    // not. The connections are kept for dispose to cut.
    for (auto signal : {&core::Session::settingsChanged, &core::Session::accountChanged, &core::Session::expiryChanged})
        m_roomConnections.append(connect(&room.session(), signal, this, &Live2DDirectorController::accountChanged));
    restoreHistory();
}

Live2DDirectorController::~Live2DDirectorController()
{
    dispose();
}

QString Live2DDirectorController::accountScope() const
{
    return room_engine::accountScope(m_room.session());
}

QString Live2DDirectorController::historyKey() const
{
    // With the scope in the key, accounts do not read each other's history.
    return QStringLiteral("live2d-director-history:") + accountScope();
}

void Live2DDirectorController::setAutoSpeech(bool on)
{
    if (on == m_autoSpeech)
        return;
    m_autoSpeech = on;
    notifyChanged();
}

// Builds the instruction of a live turn. Messages are numbered from 1, so "hi" and "sing" become
// "1. hi" and "2. sing"; without any, the model is asked to carry on alone. A blank topic becomes
// "free talk".
QString Live2DDirectorController::directorPrompt(const QStringList &messages) const
{
    QStringList lines{QStringLiteral("LIVE_DIRECTOR_TICK"),
                      QStringLiteral("Stream topic: ")
                          + (core::trimmedWhiteSpace(m_topic).isEmpty() ? QStringLiteral("free talk") : m_topic),
                      QStringLiteral("Recent audience messages:")};
    for (qsizetype i = 0; i < messages.size(); ++i)
        lines.append(QString::number(i + 1) + QStringLiteral(". ") + messages.at(i));
    if (messages.isEmpty())
        lines.append(QStringLiteral("No new audience messages. Continue the show with a short autonomous streamer thought."));
    lines << QStringLiteral("Act like an autonomous AI VTuber streamer. Reply with 1-2 short spoken sentences.")
          << QStringLiteral("Do not wait passively for instructions. React, tease gently, ask a tiny hook, or continue the topic.")
          << QStringLiteral("Choose a visible bodyPose every turn unless the moment is intentionally calm.")
          << QStringLiteral("Prefer nod, lean_in, sway, bounce, shake_head, or emphasis. Use expression and expressionMix too.");
    return lines.join(u'\n');
}

// --- One director turn ---

QCoro::Task<void> Live2DDirectorController::perform(QString instruction, bool streaming, bool speak)
{
    const QString text = core::trimmedWhiteSpace(instruction);
    // These cases leave everything untouched, the last error included, whereas the refusals below
    // show a message.
    if (text.isEmpty() || m_busy || m_disposed)
        co_return;
    if (m_room.isSending() || m_room.isBusy()) {
        m_error = kRoomBusy;
        notifyChanged();
        co_return;
    }
    if (m_room.settings().demo) {
        m_error = kDemoMode;
        notifyChanged();
        co_return;
    }
    auto turn = std::make_shared<Turn>();
    turn->instruction = text;
    turn->streaming = streaming;
    turn->speak = speak;
    // Outdates whatever still runs from before, such as a caption being spoken, which does not
    // make the director busy.
    turn->generation = ++m_runGeneration;
    turn->scope = accountScope();
    // Set before the first wait, so that a second call meanwhile returns at once.
    m_busy = true;
    m_error.clear();
    m_speechError.clear();
    m_rawReply.clear();
    m_status = QStringLiteral("thinking");
    notifyChanged();
    turn->model = modelInput(streaming);
    // Nothing of this object is touched after the wait but through the guarded pointer.
    co_await runTurn(QPointer<Live2DDirectorController>(this), std::move(turn));
}

providers::LlmTurnInput Live2DDirectorController::modelInput(bool streaming) const
{
    QStringList prompts;
    // The room's own prompt comes first and the control prompt after it, parted by a blank line.
    // An empty one is left out, so no stray separator remains.
    const QString own = m_room.settings().option("systemPrompt");
    const QString control = streaming ? Live2DSemantics::streamingPrompt() : Live2DSemantics::controlPrompt();
    for (const QString &prompt : {own, control}) {
        if (!prompt.isEmpty())
            prompts.append(prompt);
    }
    const std::optional<core::Account> &account = m_room.account();
    // An expired session passes no cookie, though the account id is still given.
    return {.systemPrompt = prompts.join(QStringLiteral("\n\n")),
            .cookie = m_room.isExpired() ? std::nullopt : m_room.siteClient().cookie(),
            .accountId = account ? std::optional<QString>(account->id) : std::nullopt};
}

// The scope is read afresh, so a turn is outdated as soon as the account differs, even before
// accountChanged has called stop.
bool Live2DDirectorController::isCurrent(const Turn &turn) const
{
    return !m_disposed && m_runGeneration == turn.generation && accountScope() == turn.scope;
}

// The director may be deleted during any wait, so self is tested after each one before it is used.
// A turn outdated by stop or by a newer turn returns without touching m_busy or the status, which
// those have already set.
QCoro::Task<void> Live2DDirectorController::runTurn(QPointer<Live2DDirectorController> self, std::shared_ptr<Turn> turn)
{
    try {
        // The turn waits for the stored history, so that the model sees it and the new entry lands
        // behind it. The local copy keeps the gate alive if restoreHistory replaces m_restored
        // meanwhile.
        const std::shared_ptr<core::Gate> restored = self->m_restored;
        if (restored && !restored->isOpen())
            co_await *restored;
        if (!self || !self->isCurrent(*turn))
            co_return;

        // The history does not hold this instruction yet; it is passed separately and recorded
        // once the reply is complete.
        QCoro::AsyncGenerator<QString> stream =
            self->m_llm->reply(self->m_room.settings(), self->m_history, turn->instruction, turn->model);
        auto piece = co_await stream.begin();
        while (piece != stream.end()) {
            if (!self)
                co_return;
            if (!self->isCurrent(*turn)) {
                self->m_llm->cancel();
                co_return;
            }
            self->m_rawReply += *piece;
            if (turn->streaming) {
                // The decoder gets the whole reply so far, not just the new piece, and keeps count
                // of the lines it has returned.
                const QList<Live2DSpeechLine> lines = turn->decoder.push(self->m_rawReply);
                for (const Live2DSpeechLine &line : lines)
                    self->takeLine(line, turn->speak, turn->generation);
            }
            self->notifyChanged();
            co_await ++piece;
        }
        if (!self || !self->isCurrent(*turn))
            co_return;

        const Json parsed = Live2DStreamDecoder::parse(self->m_rawReply);
        const QString reply = core::jsonScalarText(parsed["reply"]);
        const Json intents = core::jsonRows(parsed["intent"]);
        // Kept for speakCaption. Lines shown later replace it with their own control.
        self->m_lastControl = intents.empty() ? Json::object() : intents.front();
        if (turn->streaming) {
            // One more push after the stream has ended, now with the flag set, collects lines that
            // earlier pushes did not return.
            const QList<Live2DSpeechLine> lines = turn->decoder.push(self->m_rawReply, true);
            for (const Live2DSpeechLine &line : lines)
                self->takeLine(line, turn->speak, turn->generation);
        }
        // True for a reply that was not streamed, and for a streamed one in which the decoder
        // found no line. The reply is then handled as a whole.
        if (turn->decoder.linesReturned() == 0) {
            if (turn->speak && !reply.isEmpty()) {
                // A spoken reply uses the first intent alone, or a control inferred from its text
                // when there is none. An unspoken one plays all intents as a sequence.
                const Json control =
                    self->m_lastControl.empty() ? Live2DSemantics::infer(reply) : self->m_lastControl;
                self->takeLine(Live2DSpeechLine{reply, control}, true, turn->generation);
            } else {
                self->m_caption = reply;
                if (!intents.empty())
                    self->m_animation->custom(Json{{"sequence", intents}});
                self->addLog(QStringLiteral("venloe"), reply);
            }
        }

        // Recorded and saved before the wait for speech, so stopping the playback does not lose
        // the turn.
        core::ChatTurn::Fields fields;
        fields.id = core::newTurnId(self->m_room.clock());
        fields.user = turn->instruction;
        fields.assistant = reply;
        fields.createdAt = core::DateTimeValue::localFromMicroseconds(self->m_room.clock().microsecondsSinceEpoch());
        fields.memorySource = QStringLiteral("cloud");
        self->m_history.append(core::ChatTurn(std::move(fields)));
        while (self->m_history.size() > kMaxHistory)
            self->m_history.removeFirst();
        self->saveHistory();

        if (turn->speak) {
            // The director stays busy until its lines have been spoken. Otherwise live mode would
            // time its next turn from the end of the text, in the middle of the speech.
            co_await self->m_speech.settled(kSpeechQueue);
            if (!self || !self->isCurrent(*turn))
                co_return;
        }
        self->m_busy = false;
        self->m_status = QStringLiteral("idle");
        self->notifyChanged();
    } catch (...) {
        // An outdated turn drops its failure, which would otherwise overwrite the state that stop
        // or a newer turn has set.
        if (self && !self->m_disposed && self->m_runGeneration == turn->generation) {
            self->m_busy = false;
            self->m_status = QStringLiteral("idle");
            self->m_error = workbenchFailure(std::current_exception(), WorkbenchStep::Model);
            self->logFailure(self->m_error);
            self->notifyChanged();
        }
    }
}

// --- Lines ---

void Live2DDirectorController::takeLine(const Live2DSpeechLine &line, bool speak, qint64 generation)
{
    // An unspoken line appears at once. A spoken one is queued and appears when its own speech
    // starts, so the caption keeps pace with the voice.
    if (!speak) {
        showLine(line, false);
        return;
    }
    QPointer<Live2DDirectorController> self(this);
    core::runDetached(m_speech.run(kSpeechQueue, [self, line, generation] { return speakQueued(self, line, generation); }),
                      core::logDroppedFailure(lcLive2DStage(), "speakQueued failed"));
}

void Live2DDirectorController::showLine(const Live2DSpeechLine &line, bool spoken)
{
    m_caption = line.text;
    m_lastControl = line.control;
    // The source mark goes into a copy, so m_lastControl keeps the line's control unmarked for a
    // later speakCaption.
    Json control = line.control;
    if (spoken) {
        m_status = QStringLiteral("speaking");
        control["source"] = "streaming-speech";
    }
    try {
        m_animation->custom(control);
    } catch (...) {
        // A spoken line starts from the voice's notification, where nothing could catch it.
        if (!spoken)
            throw;
        m_speechError = workbenchFailure(std::current_exception(), WorkbenchStep::Speech);
    }
    addLog(QStringLiteral("venloe"), line.text);
    // addLog returns without notifying when the text is blank, so the new caption is announced
    // here as well.
    notifyChanged();
}

// Ends normally even when speaking fails, so a failed line does not fail the turn. The failure is
// shown in m_speechError, apart from the turn's own error.
QCoro::Task<void> Live2DDirectorController::speakQueued(QPointer<Live2DDirectorController> self, Live2DSpeechLine line,
                                                        qint64 generation)
{
    try {
        co_await speakLine(self, std::move(line), generation);
    } catch (...) {
        if (self && !self->m_disposed && self->m_runGeneration == generation)
            self->reportSpeechFailure(std::current_exception());
    }
}

QCoro::Task<void> Live2DDirectorController::speakLine(QPointer<Live2DDirectorController> self, Live2DSpeechLine line,
                                                      qint64 generation)
{
    // The line may have waited in the queue while stop or a newer turn outdated it.
    if (!self || self->m_disposed || self->m_runGeneration != generation)
        co_return;
    QPointer<providers::AudioVoice> voice = &self->m_room.voice();
    // Shared with the lambdas, which the voice's signal can call while this coroutine is
    // suspended.
    auto started = std::make_shared<bool>(false);
    auto stopped = std::make_shared<core::Gate>();
    // Shows the line once, whichever comes first: the voice's signal or the return of speak.
    auto startLine = [self, line, generation, started] {
        if (*started || !self || self->m_disposed || self->m_runGeneration != generation)
            return;
        *started = true;
        self->showLine(line, true);
    };
    // The voice says when the line starts and when it has been spoken; the watch ends with
    // this call, however it ends.
    const QMetaObject::Connection watch = connect(voice, &providers::AudioVoice::changed, self, [voice, started, stopped, startLine] {
        if (!voice)
            return;
        // A change without playback counts as the end only after the start; before that it says
        // nothing about this line.
        if (voice->isPlaying())
            startLine();
        else if (*started)
            stopped->open();
    });
    struct EndWatch
    {
        QMetaObject::Connection connection;
        ~EndWatch() { QObject::disconnect(connection); }
    } endWatch{watch};

    const core::RoomSettings settings = speechSettings(self->m_room.settings(), line.control);
    co_await voice->speak(settings, line.text);
    if (!self || self->m_disposed || self->m_runGeneration != generation || !voice)
        co_return;
    // Covers a line for which no signal arrived while the voice was playing; it still gets its
    // caption and animation.
    startLine();
    // Playback is already over, so there may be no further signal to open the gate.
    if (!voice->isPlaying())
        co_return;
    // Copied, since the director may be gone when the message below needs it.
    const std::chrono::milliseconds limit = self->m_timings.speechLimit;
    // Named before the await: GCC 12 frees a lambda written inside a co_await expression twice.
    std::function<void()> onTimeout = [stopped] { stopped->open(); };
    QCoro::Task<void> waitSpoken = core::awaitGate(stopped);
    const bool spoken = co_await core::withTimeout(std::move(waitSpoken), limit, std::move(onTimeout));
    // Dividing by 1000.0 keeps fractions: a limit of 1500 ms reads as 1.5 seconds.
    if (!spoken)
        throw core::TransportError(QStringLiteral("语音播放超过 %1 秒仍未结束").arg(limit.count() / 1000.0));
}

void Live2DDirectorController::reportSpeechFailure(const std::exception_ptr &failure)
{
    m_speechError = workbenchFailure(failure, WorkbenchStep::Speech);
    logFailure(m_speechError);
    notifyChanged();
}

// Speaks the caption again outside the queue and without making the director busy. It borrows the
// current generation instead of raising it, so stop or a new turn ends it.
QCoro::Task<void> Live2DDirectorController::speakCaption()
{
    if (m_caption.isEmpty() || m_busy || m_disposed)
        co_return;
    m_speechError.clear();
    const Live2DSpeechLine line{m_caption, m_lastControl.empty() ? Live2DSemantics::infer(m_caption) : m_lastControl};
    QPointer<Live2DDirectorController> self(this);
    const qint64 generation = m_runGeneration;
    notifyChanged();
    std::exception_ptr failure;
    try {
        co_await speakLine(self, line, generation);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self && !self->m_disposed)
        self->reportSpeechFailure(failure);
}

// --- Live mode ---

void Live2DDirectorController::start()
{
    if (m_live || m_busy || m_disposed)
        return;
    m_live = true;
    // Forgotten here, so that a failure already logged is logged again in the new live session.
    m_loggedFailure.clear();
    addLog(QStringLiteral("system"), kLiveStarted);
    core::runDetached(runLive(QPointer<Live2DDirectorController>(this)),
                      core::logDroppedFailure(lcLive2DStage(), "runLive failed"));
}

// One tick of live mode: it takes messages, performs a turn and schedules the next tick. The first
// comes from start, later ones from the timer.
QCoro::Task<void> Live2DDirectorController::runLive(QPointer<Live2DDirectorController> self)
{
    if (!self || !self->m_live || self->m_busy || self->m_disposed)
        co_return;
    // The oldest messages go first. They are removed before the wait, so a later tick does not
    // answer them again.
    const QStringList messages = self->m_audience.mid(0, kMessagesPerTick);
    self->m_audience.remove(0, messages.size());
    const qint64 generation = self->m_runGeneration;
    const bool speak = self->m_autoSpeech;
    // Both flags follow auto speech: the reply is handled line by line only when it is to be
    // spoken.
    co_await self->perform(self->directorPrompt(messages), speak, speak);
    // perform raises the generation by one, or not at all when it refuses. From 7, its own turn
    // leads to 8; a stop on top leads to 9, and the difference of 2 ends this chain. Testing
    // m_live alone would miss a stop followed by a start, and two chains would run.
    if (!self || !self->m_live || self->m_disposed || self->m_runGeneration - generation > 1)
        co_return;
    // perform clears the error when it accepts a turn, so an empty one here means that the tick
    // succeeded.
    if (self->m_error.isEmpty())
        ++self->m_liveTurns;
    self->notifyChanged();
    self->schedule(self->m_audience.isEmpty() ? self->m_timings.idleTick : self->m_timings.audienceTick);
}

// Replaces the pending timer, so at most one tick is waiting at a time.
void Live2DDirectorController::schedule(std::chrono::milliseconds delay)
{
    cancelTimer();
    if (!m_live || m_disposed)
        return;
    QPointer<Live2DDirectorController> self(this);
    m_liveTimer = m_room.clock().callAfter(delay, this, [self] {
        if (self)
            core::runDetached(runLive(self), core::logDroppedFailure(lcLive2DStage(), "runLive failed"));
    });
}

void Live2DDirectorController::cancelTimer()
{
    // Deleting null does nothing, so this may be called with no timer pending.
    delete m_liveTimer.data();
    m_liveTimer = nullptr;
}

void Live2DDirectorController::sendAudience(const QString &text)
{
    const QString message = core::trimmedWhiteSpace(text);
    if (message.isEmpty() || m_disposed)
        return;
    // A full list drops its oldest message in favour of the new one.
    if (m_audience.size() >= kMaxAudience)
        m_audience.removeFirst();
    m_audience.append(message);
    addLog(QStringLiteral("audience"), message);
    // Brings a new time for the next tick. During a turn this is not needed, because runLive looks
    // at the waiting messages when the turn is over.
    if (m_live && !m_busy)
        schedule(m_timings.audienceNudge);
}

void Live2DDirectorController::stop()
{
    const bool wasLive = m_live;
    m_live = false;
    m_busy = false;
    m_status = QStringLiteral("idle");
    // Raised before the calls below: cancelling and silencing the voice can wake waiting code,
    // which must already find itself outdated.
    ++m_runGeneration;
    cancelTimer();
    m_llm->cancel();
    m_room.voice().stop();
    try {
        m_animation->clear();
    } catch (...) {
        // The character's script failed to reset; the director has stopped all the same.
        m_error = workbenchFailure(std::current_exception());
    }
    if (wasLive)
        addLog(QStringLiteral("system"), kLiveStopped);
    notifyChanged();
}

// --- History ---

void Live2DDirectorController::restoreHistory()
{
    // Outdates a read still under way, so only the latest one may fill the history.
    const qint64 generation = ++m_historyGeneration;
    m_scope = accountScope();
    auto done = std::make_shared<core::Gate>();
    m_restored = done;
    // Scope and key are fixed now, as the account may change during the read. The gate is opened
    // here too, so a failed read cannot leave a turn waiting.
    core::runDetached(readHistory(QPointer<Live2DDirectorController>(this), generation, m_scope, historyKey(), done),
                      [done](std::exception_ptr) { done->open(); });
}

QCoro::Task<void> Live2DDirectorController::readHistory(QPointer<Live2DDirectorController> self, qint64 generation,
                                                        QString scope, QString key, std::shared_ptr<core::Gate> done)
{
    // Opens the gate on every way out. As a destructor it runs after the turns have been added, so
    // a waiting turn finds them there.
    struct OpenAtEnd
    {
        std::shared_ptr<core::Gate> gate;
        ~OpenAtEnd() { gate->open(); }
    } openAtEnd{done};
    QString text;
    try {
        text = co_await self->m_room.storage().draft(key);
    } catch (...) {
        // An unreadable history is no history.
        co_return;
    }
    // saveHistory raises this generation as well. If the history is cleared during the read, the
    // old turns would otherwise come back.
    if (!self || self->m_disposed || self->m_historyGeneration != generation || self->m_scope != scope || text.isEmpty())
        co_return;
    // Gathered apart first, so that one unreadable row leaves m_history untouched instead of half
    // filled.
    QList<core::ChatTurn> turns;
    try {
        const Json rows = core::jsonRows(core::parseJsonOrThrow(core::toUtf8(text)));
        for (const Json &row : rows) {
            if (turns.size() == kMaxHistory)
                break;
            turns.append(core::ChatTurn::fromJson(row));
        }
    } catch (...) {
        co_return;
    }
    self->m_history.append(turns);
    self->notifyChanged();
}

void Live2DDirectorController::saveHistory()
{
    // What is saved now is newer than anything a pending read can bring.
    ++m_historyGeneration;
    Json rows = Json::array();
    for (const core::ChatTurn &turn : std::as_const(m_history))
        rows.push_back(turn.toJson());
    // The key is fixed now: a save still waiting while the account changes keeps to its account.
    const QString key = historyKey();
    const QString text = core::fromUtf8(rows.dump());
    // The task captures the storage, not the director, which may be gone by the time the save
    // runs.
    core::DeviceRoomStorage *storage = &m_room.storage();
    core::runDetached(m_saves.run(key, [storage, key, text] { return storage->saveDraft(key, text); }),
                      core::logDroppedFailure(lcLive2DStage(), "saveDraft failed"));
}

void Live2DDirectorController::clearHistory()
{
    // Comes first, so that a running turn can no longer add its entry to the cleared history.
    stop();
    m_history.clear();
    m_log = Json::array();
    m_loggedFailure.clear();
    m_audience.clear();
    m_caption.clear();
    m_rawReply.clear();
    m_error.clear();
    m_speechError.clear();
    m_lastControl = Json::object();
    m_liveTurns = 0;
    // Writes the empty list, so the stored history is cleared along with the one in memory.
    saveHistory();
    notifyChanged();
}

void Live2DDirectorController::accountChanged()
{
    if (m_disposed)
        return;
    const QString scope = accountScope();
    if (scope == m_scope)
        return;
    m_scope = scope;
    // Ends the old account's work before its data goes. The log entry that stop may add is cleared
    // below with the rest.
    stop();
    ++m_historyGeneration;
    // Cleared in memory only. A save here would write the empty list under the new account's key,
    // before its history has been read.
    m_history.clear();
    m_log = Json::array();
    m_loggedFailure.clear();
    m_audience.clear();
    m_caption.clear();
    m_rawReply.clear();
    m_lastControl = Json::object();
    restoreHistory();
    notifyChanged();
}

// --- Notifying ---

void Live2DDirectorController::addLog(const QString &role, const QString &text)
{
    const QString trimmed = core::trimmedWhiteSpace(text);
    if (trimmed.isEmpty())
        return;
    const QString createdAt =
        core::DateTimeValue::localFromMicroseconds(m_room.clock().microsecondsSinceEpoch()).toIso8601();
    m_log.push_back(Json{{"role", core::toUtf8(role)}, {"text", core::toUtf8(trimmed)}, {"createdAt", core::toUtf8(createdAt)}});
    // The oldest entries leave first.
    while (m_log.size() > kMaxLog)
        m_log.erase(m_log.begin());
    notifyChanged();
}

// Logs a failure once while it repeats: live mode failing in the same way at each tick adds one
// entry, not one per tick. A different text is logged again.
void Live2DDirectorController::logFailure(const QString &text)
{
    if (text == m_loggedFailure)
        return;
    m_loggedFailure = text;
    addLog(QStringLiteral("system"), text);
}

void Live2DDirectorController::notifyChanged()
{
    if (m_disposed)
        return;
    // The animation is told of these two states only; any other status reaches it as idle.
    const bool active = m_status == u"thinking" || m_status == u"speaking";
    m_animation->setActivity(active ? m_status : QStringLiteral("idle"));
    emit changed();
}

void Live2DDirectorController::dispose()
{
    if (m_disposed)
        return;
    // Set before the steps below, so that a signal they cause finds the director disposed and
    // emits nothing more.
    m_disposed = true;
    ++m_runGeneration;
    cancelTimer();
    m_llm->cancel();
    // The director can be disposed well before it is deleted, and until then the room's signals
    // would still reach it.
    for (const QMetaObject::Connection &connection : std::as_const(m_roomConnections))
        disconnect(connection);
    m_room.voice().stop();
    m_animation->dispose();
}

} // namespace live2d_stage

#include "moc_live2d_director_controller.cpp"
