#pragma once

#include "core/async.h"
#include "core/http_exchange.h"
#include "core/json.h"
#include "core/room_settings.h"
#include "providers/catalog/catalog_plan.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>
#include <vector>

class QNetworkAccessManager;

namespace providers {

// Loads the chat models a provider offers, page by page, straight from the provider with the
// user's model key, for the settings screens to offer and record. One load costs at most 8
// requests, 15 seconds, 2 MiB per page and 2,000 rows; loads may overlap.
class ModelCatalog : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxPages = 8;
    static constexpr qsizetype kMaxRows = 2000;
    static constexpr qint64 kMaxPageBytes = 2'097'152;
    static constexpr qsizetype kMaxRecords = 8;

    // The budget of one whole load; tests shorten it.
    explicit ModelCatalog(std::chrono::milliseconds budget = std::chrono::milliseconds(15000),
                          core::NetworkManagerFactory networkFactory = {}, QObject *parent = nullptr);
    ~ModelCatalog() override;

    // The rows of every page ({"id", "nativeId", "label", "capabilities", "contextLength",
    // "created"}), in the provider's order; a row whose id comes again on a later page is
    // replaced in place. Throws core::ApiFailure (what catalogPlan and normalizeCatalog throw, the
    // limits, the provider's status) or the network's core::TransportError; never a partial list.
    QCoro::Task<core::Json> load(core::RoomSettings settings);
    // Ends every running load: a request in flight is aborted.
    void cancel();
    // Cancels and closes the HTTP client; every later load fails.
    void close();
    bool isClosed() const { return m_closed; }

    // The number of loads kept as records (salted hashes of endpoint, key and workspace with the
    // rows and the time); nothing answers from them, every load asks the provider again.
    qsizetype recordCount() const { return qsizetype(m_records.size()); }

private:
    struct RunningLoad;
    struct Record
    {
        QByteArray key;
        core::Json rows;
        qint64 msecsSinceEpoch = 0;
    };

    // The body of one page: the head within the budget left, every chunk within what was left
    // when reading began, the whole within the page cap and the budget.
    static QCoro::Task<QByteArray> pageBody(QNetworkAccessManager *manager, CatalogPlan plan,
                                            std::shared_ptr<RunningLoad> load, std::chrono::milliseconds budget);
    void keepRecord(const core::RoomSettings &settings, const core::Json &rows);
    void forget(const std::shared_ptr<RunningLoad> &load);

    std::chrono::milliseconds m_budget;
    QPointer<QNetworkAccessManager> m_manager;
    bool m_closed = false;
    std::vector<std::shared_ptr<RunningLoad>> m_running;
    QByteArray m_salt;
    QList<Record> m_records;
    core::AliveGuard m_alive;
};

} // namespace providers
