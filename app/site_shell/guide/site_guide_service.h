#pragma once

#include "core/async.h"
#include "core/http_exchange.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace core {
class RoomSettings;
}

namespace providers {
class LlmClient;
}

namespace site_shell {

// How the guide reaches its model: the network managers of its chat client (tests route provider
// hosts to loopback servers) and the time limit of one question.
struct SiteGuideTransport
{
    core::NetworkManagerFactory networkFactory;
    std::chrono::milliseconds timeLimit{75000};
};

// Asks the user's chat model (straight, or through the site's relay) one question about using
// the site: one non-streamed request through the chat client, no retries, no tools, 1 MiB of
// answer at most. A new question or cancel stops the one under way.
class SiteGuideService : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kMaxAnswerBytes = 1048576;

    explicit SiteGuideService(SiteGuideTransport transport = {}, QObject *parent = nullptr);
    ~SiteGuideService() override;

    // history is the conversation before the question; language "zh", "ja" or "en"; route the
    // route name of the page. Returns the answer; every failure is an ApiFailure whose message
    // has the model key redacted and is at most 300 UTF-16 units.
    QCoro::Task<QString> ask(core::Json history, QString language, QString question, QString route,
                             core::RoomSettings settings, std::optional<QString> sessionCookie);
    void cancel();

private:
    QCoro::Task<QString> request(core::RoomSettings settings, QString language, QString question, QString route,
                                 core::Json history, std::optional<QString> sessionCookie, int generation);

    const std::unique_ptr<providers::LlmClient> m_client;
    int m_generation = 0;
    core::AliveGuard m_alive;
};

} // namespace site_shell
