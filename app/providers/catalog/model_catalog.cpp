/*
 * Fetches a provider's model list page by page, merges the pages by row id and keeps a bounded
 * record of finished loads. Each call of load() registers a RunningLoad in m_running, then
 * alternates between catalogPlan(), which builds the next request from the cursor, pageBody(),
 * which sends it, and normalizeCatalog(), which yields rows and the next cursor. cancel(), close()
 * and the destructor reach into suspended loads through that shared RunningLoad. Because the
 * catalog can be destroyed while a load is suspended, load() tests its alive token before it
 * touches a member again.
 */
#include "providers/catalog/model_catalog.h"

#include "core/failures.h"
#include "core/provider_failure.h"
#include "core/random_ids.h"
#include "providers/catalog/catalog_page.h"
#include "providers/catalog/catalog_plan.h"
#include "providers/catalog/catalog_provider.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QStringList>

#include <algorithm>

namespace providers {
namespace {

using core::Json;
using namespace std::chrono_literals;

const QString kCatalogStopped = QStringLiteral("模型列表请求已取消或超时");
const QString kCancelled = QStringLiteral("模型列表请求已取消");
const QString kCatalogTimedOut = QStringLiteral("模型列表请求超时，请重试");
const QString kPageTooLarge = QStringLiteral("服务商返回的模型列表过大或超时");
const QString kTooManyPages = QStringLiteral("模型列表分页超过限制");
const QString kNotJson = QStringLiteral("服务商返回的模型列表不是有效 JSON");

// Writes 16 random bytes as decimal numbers joined by commas, so the bytes 07 and ff become
// "7,255". The quint8 cast keeps bytes above 127 from printing as negative numbers where char is
// signed.
QByteArray saltText()
{
    QStringList values;
    for (const char byte : core::secureRandomBytes(16))
        values.append(QString::number(quint8(byte)));
    return values.join(u',').toUtf8();
}

} // namespace

// One running load: its clock, the request it waits for, and whether it was told to stop.
struct ModelCatalog::RunningLoad
{
    QElapsedTimer clock;
    QPointer<QNetworkReply> reply;
    // Goes up once and is never lowered. It is the only trace of a cancellation that comes when no
    // request is running.
    bool fired = false;

    std::chrono::milliseconds used() const { return std::chrono::milliseconds(clock.elapsed()); }

    // The flag is set before the abort, because abort() can emit the reply's finished signal at
    // once and lead back here; a second call then does nothing.
    void fire()
    {
        if (fired)
            return;
        fired = true;
        if (reply && reply->isRunning())
            reply->abort();
    }
};

// The salt is drawn once per catalog, so record keys can be compared within one instance but not
// between two.
ModelCatalog::ModelCatalog(std::chrono::milliseconds budget, core::NetworkManagerFactory networkFactory, QObject *parent)
    : QObject(parent)
    , m_budget(budget)
    , m_manager(networkFactory ? networkFactory(this) : core::newNetworkManager(this))
    , m_salt(saltText())
{
}

ModelCatalog::~ModelCatalog()
{
    cancel();
}

QCoro::Task<Json> ModelCatalog::load(core::RoomSettings settings)
{
    // The settings are checked before anything is registered or sent.
    catalogPlan(settings);

    // Shared between this coroutine, m_running and pageBody(), so it outlives whichever lets go
    // first.
    auto load = std::make_shared<RunningLoad>();
    load->clock.start();
    m_running.push_back(load);
    const core::AliveToken alive = m_alive.token();
    // Copied so that the loop never reads m_budget from a catalog that is gone.
    const std::chrono::milliseconds budget = m_budget;
    // Runs on every way out, including a throw. The catalog is touched only while it is alive;
    // firing the load then aborts a request that is still running.
    struct Finish
    {
        ModelCatalog *catalog;
        core::AliveToken alive;
        std::shared_ptr<RunningLoad> load;
        ~Finish()
        {
            if (alive)
                catalog->forget(load);
            load->fire();
        }
    } finish{this, alive, load};

    Json rows = Json::array();
    // Maps a row id to its index in rows. If page one brings a and b and page two brings b and c,
    // the new b overwrites index 1 and c is appended at index 2.
    QHash<QString, qsizetype> places;
    // Holds the cursors already requested, including the empty one of the first page, so that a
    // provider repeating a cursor is noticed.
    QSet<QString> cursors;
    QString cursor;
    for (int page = 1;; ++page) {
        // The token is tested first, so m_closed is not read from a destroyed catalog.
        if (!alive || m_closed || load->used() >= budget)
            throw core::ApiFailure(kCatalogStopped);
        const CatalogPlan plan = catalogPlan(settings, cursor);
        cursors.insert(cursor);
        const QByteArray body = co_await pageBody(m_manager, plan, load, budget);
        Json answer;
        try {
            answer = core::parseJson(body, kNotJson);
        } catch (const core::FormatError &failure) {
            // Rethrown as ApiFailure, the type load() promises for a bad answer.
            throw core::ApiFailure(failure.message());
        }
        const CatalogPage result = normalizeCatalog(answer, plan.provider, cursor);
        for (const Json &row : result.rows) {
            const QString id = core::jsonText(row, "id");
            const auto place = places.constFind(id);
            if (place != places.cend()) {
                rows[size_t(*place)] = row;
            } else {
                places.insert(id, qsizetype(rows.size()));
                rows.push_back(row);
            }
        }
        // Counted after merging, so repeated ids do not use up the limit; exactly 2,000 rows still
        // pass.
        if (qsizetype(rows.size()) > kMaxRows)
            throw core::ApiFailure(QStringLiteral("模型列表数量超过限制"));
        if (result.nextCursor.isEmpty())
            break;
        // A repeated cursor would fetch the same pages again. A list that ends on page 8 has
        // already left the loop, so reaching this on page 8 means a ninth would be needed.
        if (cursors.contains(result.nextCursor) || page == kMaxPages)
            throw core::ApiFailure(kTooManyPages);
        cursor = result.nextCursor;
    }
    // A cancellation after the last reply finished had nothing to abort, so the flag is checked
    // here before anything is recorded.
    if (!alive || m_closed || load->fired)
        throw core::ApiFailure(kCancelled);
    keepRecord(settings, rows);
    co_return rows;
}

void ModelCatalog::cancel()
{
    // The list is moved out before firing, so a load that ends meanwhile and calls forget() cannot
    // change the vector being walked.
    const std::vector<std::shared_ptr<RunningLoad>> running = std::exchange(m_running, {});
    for (const std::shared_ptr<RunningLoad> &load : running)
        load->fire();
    m_records.clear();
}

void ModelCatalog::close()
{
    cancel();
    m_closed = true;
    // Aborted replies still wake their readers from the event loop: the client goes with it.
    if (m_manager)
        m_manager->deleteLater();
}

void ModelCatalog::forget(const std::shared_ptr<RunningLoad> &load)
{
    // Finds nothing to erase when cancel() has already emptied the list.
    m_running.erase(std::remove(m_running.begin(), m_running.end(), load), m_running.end());
}

// The key is a SHA-256 digest over salt, endpoint, model key and workspace, so the record does not
// hold the model key in the clear. A repeated load of the same connection replaces its record and
// moves it to the end; a ninth distinct one pushes out the oldest.
void ModelCatalog::keepRecord(const core::RoomSettings &settings, const Json &rows)
{
    const QByteArray text = m_salt + '|' + settings.llmUrl.toUtf8() + '|' + settings.apiKey.toUtf8() + '|'
        + catalogWorkspaceId(settings).toUtf8();
    const QByteArray key = QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
    m_records.removeIf([&key](const Record &record) { return record.key == key; });
    m_records.append(Record{key, rows, QDateTime::currentMSecsSinceEpoch()});
    while (m_records.size() > kMaxRecords)
        m_records.removeFirst();
}

// Static and given its own copies, so it needs no catalog while suspended. The manager arrives as
// null once the client has been deleted.
QCoro::Task<QByteArray> ModelCatalog::pageBody(QNetworkAccessManager *manager, CatalogPlan plan,
                                               std::shared_ptr<RunningLoad> load, std::chrono::milliseconds budget)
{
    if (!manager)
        throw core::ApiFailure(kCatalogStopped);
    QNetworkRequest request = core::manualRequest(plan.url);
    for (const auto &[name, value] : plan.headers)
        request.setRawHeader(name.toUtf8(), value.toUtf8());
    const core::ReplyCloser closer{manager->get(request)};
    // Stored before the first wait, so that fire() can reach the request.
    load->reply = closer.reply;
    // A cancelled load's next page goes nowhere: it fails as its aborted request does.
    if (load->fired)
        closer.reply->abort();

    int status = 0;
    try {
        // Waits only for what the whole load has left: with 4,000 of 15,000 ms used, 11,000 ms.
        // The floor of 1 ms keeps the limit positive when the budget is already spent.
        status = co_await core::replyStatus(closer.reply, std::max(budget - load->used(), 1ms));
    } catch (const core::ReplyTimedOut &) {
        throw core::ApiFailure(kCatalogTimedOut);
    }
    if (status == 400 && plan.provider == u"anthropic") {
        throw core::ApiFailure(QStringLiteral("Claude 拒绝了模型列表请求；如果密钥未绑定工作区，请在高级连接设置填写 "
                                              "Anthropic 工作区 ID（wrkspc_…）。"),
                               400);
    }
    // Only 200 carries a list; other success codes and redirects fail too.
    if (status != 200)
        throw core::providerFailure(QStringLiteral("模型列表"), status);

    QByteArray body;
    // The idle limit is fixed when reading starts and applies to each chunk separately, so a slow
    // trickle could outlast the budget without the elapsed-time check in the loop.
    QCoro::AsyncGenerator<QByteArray> chunks =
        core::replyChunks(closer.reply, core::ReplyReading{.idle = std::max(budget - load->used(), 1ms),
                                                           .idleMessage = kCatalogTimedOut});
    try {
        auto chunk = co_await chunks.begin();
        while (chunk != chunks.end()) {
            body += *chunk;
            // Checked after appending, so the buffer may pass the cap by one chunk before the load
            // fails; exactly 2 MiB is accepted.
            if (body.size() > ModelCatalog::kMaxPageBytes || load->used() > budget)
                throw core::ApiFailure(kPageTooLarge);
            co_await ++chunk;
        }
    } catch (const core::ReplyTimedOut &) {
        throw core::ApiFailure(kCatalogTimedOut);
    }
    co_return body;
}

} // namespace providers

#include "moc_model_catalog.cpp"
