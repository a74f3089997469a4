#pragma once

#include "core/http_exchange.h"
#include "core/json.h"
#include "core/room_settings.h"
#include "core/site/site_client.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace core {
class Clock;
class Gate;
} // namespace core

namespace providers {

class TurnConnection;

// Turns a text into the text actually spoken in a language (the translation before speech).
using PrepareText = std::function<QCoro::Task<QString>(QString text, QString language)>;

// Time limits and waits of the site's voice service; tests shorten them.
struct OfficialVoiceTimings
{
    // One JSON exchange, sending included.
    std::chrono::milliseconds exchange{15000};
    // The audio download.
    std::chrono::milliseconds audio{30000};
    // Between two polls of a job still processing.
    std::chrono::milliseconds poll{2000};
    // The longest a synthesis waits for its job.
    std::chrono::milliseconds maxWait{110000};
};

// Speaks through the site's paid voice service for the signed-in account: asks the service's
// status, lets the caller prepare the text for the service's language, submits a job under an
// idempotency key, polls it and downloads the audio. Requests are remembered for a day per site
// client so that a replay is not charged twice. Also lists the account's recent voice jobs.
class OfficialTtsClient : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxCharacters = 1000;
    static constexpr int kHistoryRows = 15;

    // clock measures the job deadline and drives the polls; the system clock when null.
    explicit OfficialTtsClient(core::SiteClient *site = nullptr, OfficialVoiceTimings timings = {},
                               core::NetworkManagerFactory networkFactory = {}, const core::Clock *clock = nullptr,
                               QObject *parent = nullptr);
    ~OfficialTtsClient() override;

    core::SiteClient *site() const { return m_site; }
    // A different site client cancels what this client is doing first.
    void setSite(core::SiteClient *site);

    // The audio bytes of text. Throws core::ApiFailure on every refusal; failures of the site
    // client's "me" and of prepare pass unchanged.
    QCoro::Task<QByteArray> synthesize(core::RoomSettings settings, QString text, PrepareText prepare = {});

    // At most 15 recent job records of the account, in the site's order.
    QCoro::Task<core::Json> history(QString siteUrl, QString accountId);

    // Stops the running synthesis or history at its next step; returns at once.
    void cancel();

private:
    struct Job;
    QCoro::Task<QByteArray> runJob(std::shared_ptr<Job> job);

    QPointer<core::SiteClient> m_site;
    OfficialVoiceTimings m_timings;
    core::NetworkManagerFactory m_networkFactory;
    const core::Clock &m_clock;
    std::shared_ptr<TurnConnection> m_connection;
    std::shared_ptr<core::Gate> m_cancelSignal;
    qint64 m_generation = 0;
};

// The owner fingerprint of the voice cache: origin, site client, session cookie and session
// changes in one hash that never leaves the device.
QString officialVoiceOwner(const QString &origin, const core::SiteClient &site);

} // namespace providers
