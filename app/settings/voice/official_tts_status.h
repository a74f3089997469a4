#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

namespace core {
class Session;
}

namespace settings {

struct OfficialTtsTimings
{
    std::chrono::milliseconds refreshEvery{15000};
    // One status request; a site that takes longer counts as offline.
    std::chrono::milliseconds requestLimit{8000};
};

// Whether the site's voice service can synthesise now, asked of the saved site: one request at a
// time, each bounded, every failure read as offline, answers of superseded requests or of another
// site origin dropped. Refreshes by itself only while its owner is active and allows it.
class OfficialTtsStatus final : public QObject
{
    Q_OBJECT

public:
    OfficialTtsStatus(core::Session &controller, QString engine, bool active,
                      OfficialTtsTimings timings = {}, QObject *parent = nullptr);
    ~OfficialTtsStatus() override;

    // The path asked for an engine ("fish-audio" or "").
    static QString statusPath(const QString &engine);
    // The origin of the saved site address; "" when it is unusable.
    QString site() const;

    // The owner's fields at each of its rebuilds: another engine, a fresh activation or another
    // site origin drops what is known and asks again.
    void configure(const QString &engine, bool active);
    // Beside being active, what the owner requires of an automatic refresh (shown, in front).
    void setAutomaticCondition(std::function<bool()> condition) { m_condition = std::move(condition); }
    // The refresh of a timer tick or of the application coming back to the front.
    void refreshAutomatically();
    // One status request, unless one runs.
    void refresh();

    // The last status; null until the first answer and after a restart.
    const core::Json &status() const { return m_status; }
    bool isLoading() const { return m_loading; }
    bool isOnline() const { return core::jsonMember(m_status, "online") == core::Json(true); }
    const QString &engine() const { return m_engine; }

signals:
    // After each change of the status or the loading state.
    void changed();
    // Each status just shown, one event-loop turn after it was shown.
    void statusDelivered(const core::Json &status);

private:
    QCoro::Task<void> fetch();

    core::Session &m_controller;
    OfficialTtsTimings m_timings;
    QString m_engine;
    bool m_active;
    QString m_origin;
    core::Json m_status;
    bool m_loading = false;
    qint64 m_generation = 0;
    QTimer m_timer;
    std::function<bool()> m_condition;
};

} // namespace settings
