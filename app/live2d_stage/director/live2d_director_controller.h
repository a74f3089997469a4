#pragma once

#include "live2d_stage/director/live2d_stream_decoder.h"

#include "core/async.h"
#include "core/chat_turn.h"
#include "core/http_exchange.h"
#include "core/json.h"
#include "providers/llm_client.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <memory>

namespace room_engine {
class RoomController;
}

namespace live2d_stage {

class RoomAnimation;

// Where in the workbench a failure happened: a command on the stage, the chat model's turn or a
// spoken line.
enum class WorkbenchStep { Command, Model, Speech };

// What the workbench shows of a failure, never the name of its kind: the system's own message as
// it is worded; a refused address or answer also names the setting at fault and where it is
// changed; anything else reads as the step's general failure.
QString workbenchFailure(const std::exception_ptr &failure, WorkbenchStep step = WorkbenchStep::Command);

// The waits of the director; tests shorten them.
struct Live2DDirectorTimings
{
    // The next live tick when no audience message waits, and when some do.
    std::chrono::milliseconds idleTick{9000};
    std::chrono::milliseconds audienceTick{900};
    // A message sent while live and idle starts a tick this soon.
    std::chrono::milliseconds audienceNudge{450};
    // The longest a spoken line may play before the next one goes on.
    std::chrono::milliseconds speechLimit{120000};
    providers::LlmTimings llm;
    core::NetworkManagerFactory networkFactory;
};

// The director of the Live2D workbench: sends one instruction at a time to the user's chat
// model through a client of its own, turns the reply into spoken lines that each carry a Live2D
// control, plays the controls on an animation of its own and speaks the lines through the room's
// voice. A live mode prompts the model on a timer with the audience messages queued. The last
// director turns of each account are kept on the device so the model sees a short history.
//
// Every wait is followed by a check of disposal, the run generation and the account scope: a
// stale completion changes nothing. Emits changed() after every change.
class Live2DDirectorController final : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxHistory = 4;
    static constexpr int kMaxAudience = 30;
    static constexpr int kMaxLog = 10;
    static constexpr int kMessagesPerTick = 3;

    // room must outlive the controller.
    explicit Live2DDirectorController(room_engine::RoomController &room, Live2DDirectorTimings timings = {},
                                      QObject *parent = nullptr);
    ~Live2DDirectorController() override;

    // One director turn; ends when the turn has (its spoken lines included, with speak).
    QCoro::Task<void> perform(QString instruction, bool streaming, bool speak = false);
    void start();
    void stop();
    void sendAudience(const QString &text);
    // Speaks the caption again, outside the queue of the turn's lines.
    QCoro::Task<void> speakCaption();
    void clearHistory();
    void dispose();

    // The instruction of one live tick.
    QString directorPrompt(const QStringList &messages) const;
    // The draft key of the account's stored history.
    QString historyKey() const;
    // Origin of the site address, ":" and the account id; "guest" also for an expired session.
    QString accountScope() const;

    providers::LlmClient &llm() const { return *m_llm; }
    RoomAnimation &animation() const { return *m_animation; }
    room_engine::RoomController &room() const { return m_room; }

    const QString &topic() const { return m_topic; }
    void setTopic(const QString &topic) { m_topic = topic; }
    bool autoSpeech() const { return m_autoSpeech; }
    void setAutoSpeech(bool on);

    const QString &caption() const { return m_caption; }
    const QString &rawReply() const { return m_rawReply; }
    const QString &error() const { return m_error; }
    const QString &speechError() const { return m_speechError; }
    // "idle", "thinking" or "speaking".
    const QString &status() const { return m_status; }
    bool isBusy() const { return m_busy; }
    bool isLive() const { return m_live; }
    int liveTurns() const { return m_liveTurns; }
    const QStringList &audience() const { return m_audience; }
    const QList<core::ChatTurn> &history() const { return m_history; }
    // Entries {"role": "system" | "audience" | "venloe", "text", "createdAt"}, oldest first.
    const core::Json &log() const { return m_log; }
    const core::Json &lastControl() const { return m_lastControl; }
    bool isDisposed() const { return m_disposed; }

signals:
    void changed();

private:
    struct Turn;
    static QCoro::Task<void> runTurn(QPointer<Live2DDirectorController> self, std::shared_ptr<Turn> turn);
    bool isCurrent(const Turn &turn) const;
    providers::LlmTurnInput modelInput(bool streaming) const;
    void takeLine(const Live2DSpeechLine &line, bool speak, qint64 generation);
    void showLine(const Live2DSpeechLine &line, bool spoken);
    static QCoro::Task<void> speakQueued(QPointer<Live2DDirectorController> self, Live2DSpeechLine line,
                                         qint64 generation);
    static QCoro::Task<void> speakLine(QPointer<Live2DDirectorController> self, Live2DSpeechLine line,
                                       qint64 generation);
    void reportSpeechFailure(const std::exception_ptr &failure);

    static QCoro::Task<void> runLive(QPointer<Live2DDirectorController> self);
    void schedule(std::chrono::milliseconds delay);
    void cancelTimer();

    void restoreHistory();
    static QCoro::Task<void> readHistory(QPointer<Live2DDirectorController> self, qint64 generation, QString scope,
                                         QString key, std::shared_ptr<core::Gate> done);
    void saveHistory();
    void accountChanged();

    void addLog(const QString &role, const QString &text);
    // Logs a failure as "system" unless it is the one logged last.
    void logFailure(const QString &text);
    void notifyChanged();

    room_engine::RoomController &m_room;
    Live2DDirectorTimings m_timings;
    std::unique_ptr<providers::LlmClient> m_llm;
    RoomAnimation *m_animation;

    QString m_topic = QStringLiteral("深夜 AI VTuber 测试直播");
    bool m_autoSpeech = true;
    QString m_caption;
    QString m_rawReply;
    QString m_error;
    QString m_speechError;
    // The failure last written to the log: a failure that comes back every live tick is logged once.
    QString m_loggedFailure;
    QString m_status = QStringLiteral("idle");
    bool m_busy = false;
    bool m_live = false;
    int m_liveTurns = 0;
    QStringList m_audience;
    QList<core::ChatTurn> m_history;
    core::Json m_log = core::Json::array();
    core::Json m_lastControl = core::Json::object();

    qint64 m_runGeneration = 0;
    qint64 m_historyGeneration = 0;
    QString m_scope;
    bool m_disposed = false;
    QPointer<QTimer> m_liveTimer;
    // The turn's lines are spoken one after another; saves are written in call order.
    core::WriteChain m_speech;
    core::WriteChain m_saves;
    // Opened once the restore under way has ended.
    std::shared_ptr<core::Gate> m_restored;
    QList<QMetaObject::Connection> m_roomConnections;
};

} // namespace live2d_stage
