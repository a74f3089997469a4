#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimeZone>
#include <QWidget>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace providers {
class OfficialTtsClient;
}

namespace core {
class Session;
}

namespace payments {

// The label of a speech job's state; "状态待核对" for anything unknown.
QString speechJobState(const core::Json &state);
// "绮沙罗语音 · ¥" and the job's charge (0.00 when absent, "—" when it is no amount).
QString speechJobCharge(const core::Json &job);

// The account's recent speech jobs, read through a speech client of its own. A refresh applies
// its answer only while it is the latest and the owner (scope, account, session, verification,
// expiry) is unchanged; another owner empties the list and reads again.
class OfficialTtsHistoryState : public QObject
{
    Q_OBJECT

public:
    explicit OfficialTtsHistoryState(core::Session &controller, QObject *parent = nullptr);
    ~OfficialTtsHistoryState() override;

    // Starts listening and the first refresh.
    void start();
    QCoro::Task<void> refresh();

    QString ownerIdentity() const;
    const core::Json &jobs() const { return m_jobs; }
    const QString &error() const { return m_error; }
    bool loading() const { return m_loading; }

signals:
    void changed();

private:
    void controllerChanged();

    core::Session &m_controller;
    std::unique_ptr<providers::OfficialTtsClient> m_client;
    qint64 m_generation = 0;
    QString m_owner;
    QString m_error;
    bool m_loading = false;
    core::Json m_jobs = core::Json::array();
};

// The official speech bill: one card with the heading, a refresh button, the jobs' charges,
// states and times.
class OfficialTtsHistory : public QWidget
{
    Q_OBJECT

public:
    explicit OfficialTtsHistory(core::Session &controller, QTimeZone zone = QTimeZone::systemTimeZone(),
                                QWidget *parent = nullptr);

    OfficialTtsHistoryState &state() const { return *m_state; }

private:
    void render();

    OfficialTtsHistoryState *m_state;
    QTimeZone m_zone;
    QPushButton *m_refresh = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_error = nullptr;
    QVBoxLayout *m_rows = nullptr;
};

} // namespace payments
