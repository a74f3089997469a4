#pragma once

#include "core/async.h"
#include "core/json.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <optional>

namespace core {
class Session;
}

namespace games {

// A number of the site's answers as a whole number: integers, truncated decimals and decimal
// text; fallback for anything else.
qint64 gameInteger(const core::Json &value, qint64 fallback = 0);

// What lives around the runner game's runs: its settings, the best score of the account, the
// upload of new high scores and the site's leaderboard.
class GameSession : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kMaxScore = 9'007'199'254'740'991; // 2^53 − 1

    explicit GameSession(core::Session &controller, QObject *parent = nullptr);
    ~GameSession() override;

    QCoro::Task<void> initialize();
    void configure(std::optional<double> gain, std::optional<bool> mute, std::optional<bool> controls);
    void updateScore(qint64 score);
    QCoro::Task<void> flushScore();
    QCoro::Task<void> refreshLeaderboard(std::optional<int> targetPage = std::nullopt);
    void dispose();

    QString scope() const { return m_scope; }
    qint64 score() const { return m_score; }
    qint64 best() const { return m_best; }
    qint64 rank() const { return m_rank; }
    qint64 pending() const { return m_pending; }
    qint64 uploaded() const { return m_uploaded; }
    bool uploading() const { return m_uploading; }
    QString uploadError() const { return m_uploadError; }
    const core::Json &entries() const { return m_entries; }
    int page() const { return m_page; }
    int totalPages() const { return m_totalPages; }
    bool loadingBoard() const { return m_loadingBoard; }
    QString boardError() const { return m_boardError; }
    bool muted() const { return m_muted; }
    bool touchControls() const { return m_touchControls; }
    double volume() const { return m_volume; }
    bool signedIn() const;
    bool uploadScheduled() const { return m_uploadTimer != nullptr; }
    // Completes once every draft write queued so far has reached the store.
    QCoro::Task<void> draftsWritten();

signals:
    void changed();

private:
    QCoro::Task<void> restoreBest();
    void storeDraft(const QString &key, const QString &text);
    void scheduleUpload(qint64 delayMs);
    void cancelUploadTimer();
    void applyCurrent(const core::Json &current);
    void raiseBest(qint64 value);
    QCoro::Task<core::Json> send(QString method, QString path, std::optional<core::Json> body);
    void onControllerChanged();

    core::Session &m_controller;
    QList<QMetaObject::Connection> m_controllerConnections;
    QString m_scope;
    qint64 m_score = 0, m_best = 0, m_rank = 0, m_pending = 0, m_uploaded = 0;
    std::optional<qint64> m_lastUploadMicros;
    bool m_uploading = false;
    QString m_uploadError;
    core::Json m_entries = core::Json::array();
    int m_page = 1, m_totalPages = 1;
    bool m_loadingBoard = false;
    QString m_boardError;
    bool m_muted = false, m_touchControls = false;
    double m_volume = 1.0;
    QPointer<QTimer> m_uploadTimer;
    quint64 m_boardRequests = 0;
    quint64 m_settingsChanges = 0;
    core::WriteChain m_writes;
    // The best score waiting for its write: a newer value replaces it.
    std::optional<QString> m_bestWaiting;
    bool m_disposed = false;
    core::AliveGuard m_alive;
};

} // namespace games
