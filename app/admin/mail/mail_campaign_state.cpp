/*
 * Holds what a mail campaign form shows and carries it to and from the site under /mail-campaigns.
 * A user action ends up in run(), which admits one at a time, raises m_generation and turns an
 * exception into the error line; after each wait its turn method checks that the object lives and
 * the generation is still its own before it stores a reply. refresh() and the timer's poll share
 * read(), which gathers a Snapshot without changing members, and apply(), which puts it on show.
 * The confirm callbacks have to be set before prepare() can send or cancel() can act.
 */
#include "admin/mail/mail_campaign_state.h"

#include "admin/admin_logging.h"
#include "core/appearance/window_lifecycle.h"
#include "core/async.h"
#include "core/failures.h"
#include "core/random_ids.h"
#include "core/uri_components.h"
#include "site_shell/site_json.h"

#include <QHash>

#include <stdexcept>

namespace admin {

namespace {

using core::Json;

const QString kGeneralFailure = QStringLiteral("操作失败，请刷新记录核实");
const QString kIncomplete = QStringLiteral("请填写主题、正文并选择收件人");

// Decides whether poll() has anything to follow. A draft does not count, as it waits for the
// administrator and not for the site.
bool inProgress(const Json &campaign)
{
    const QString status = site_shell::textOf(campaign, "status");
    return status == u"queued" || status == u"running";
}

// A whole number the site sent as a number or as its text; fallback otherwise.
int wholeNumber(const Json &row, std::string_view key, int fallback)
{
    // A JSON number is cut towards zero, so 3.7 gives 3. Text has to parse whole as an int: "12"
    // gives 12, while "12 pages" or a value beyond int gives the fallback.
    const Json &value = core::jsonMember(row, key);
    if (value.is_number())
        return int(value.get<double>());
    bool read = false;
    const int parsed = site_shell::textOf(row, key).toInt(&read);
    return read ? parsed : fallback;
}

// Encodes the id for use as one path segment. The result must not be encoded again; loadDetail()
// and detailTurn() take the raw id and encode it themselves.
QString campaignId(const Json &campaign)
{
    return core::uriComponent(site_shell::textOf(campaign, "id"));
}

} // namespace

// The timer is only wired here. Nothing is read until start() runs, which leaves the owner time to
// set the callbacks and the lifecycle.
MailCampaignState::MailCampaignState(ManagementService service, QObject *parent)
    : QObject(parent), m_service(std::move(service))
{
    connect(&m_pollTimer, &QTimer::timeout, this, &MailCampaignState::poll);
}

MailCampaignState::~MailCampaignState()
{
    // Whatever is still on its way is dropped when it lands.
    ++m_generation;
    m_pollTimer.stop();
}

void MailCampaignState::setLifecycle(core::WindowLifecycle *lifecycle)
{
    // The old lifecycle is cut off first, or its signals would go on changing m_resumed beside
    // those of the new one.
    if (m_lifecycle)
        disconnect(m_lifecycle, nullptr, this, nullptr);
    m_lifecycle = lifecycle;
    // A lifecycle that cannot tell its state yet counts as foreground, so polling is not held back
    // until the first signal.
    m_resumed = !lifecycle || lifecycle->foreground().value_or(true);
    if (lifecycle)
        connect(lifecycle, &core::WindowLifecycle::foregroundChanged, this, [this](bool foreground) { m_resumed = foreground; });
}

void MailCampaignState::start(std::chrono::milliseconds pollInterval)
{
    // Ticks before the first refresh has landed do nothing, because m_campaigns is still empty and
    // poll() finds no campaign in progress.
    m_pollTimer.start(pollInterval);
    core::runDetached(refresh(), core::logDroppedFailure(lcAdmin(), "the first campaign read failed"));
}

QString MailCampaignState::statusText(const QString &status)
{
    // One table serves the statuses of campaigns and of single deliveries, so "running" and
    // "sending" share a text. A status missing here is shown as the site sent it.
    static const QHash<QString, QString> texts = {
        {QStringLiteral("draft"), QStringLiteral("待确认")},
        {QStringLiteral("queued"), QStringLiteral("排队中")},
        {QStringLiteral("running"), QStringLiteral("发送中")},
        {QStringLiteral("completed"), QStringLiteral("已结束")},
        {QStringLiteral("cancelled"), QStringLiteral("已取消")},
        {QStringLiteral("pending"), QStringLiteral("待发送")},
        {QStringLiteral("sending"), QStringLiteral("发送中")},
        {QStringLiteral("sent"), QStringLiteral("已提交邮件服务")},
        {QStringLiteral("failed"), QStringLiteral("发送失败")},
        {QStringLiteral("unknown"), QStringLiteral("待核实")},
        {QStringLiteral("skipped"), QStringLiteral("已跳过")},
    };
    return texts.value(status, status);
}

QString MailCampaignState::pageText(int current, int total)
{
    // An empty result with current 1 and total 0 reads "1 / 1" and not "1 / 0".
    return QString::number(current) + QStringLiteral(" / ") + QString::number(std::max(1, total));
}

void MailCampaignState::setMode(const QString &mode)
{
    // Choosing the mode already set emits nothing, so a redraw that sets it again cannot start
    // another redraw. The hand-picked selection is kept when the mode changes.
    if (m_busy || mode == m_mode)
        return;
    m_mode = mode;
    emit changed();
}

bool MailCampaignState::isSelected(const QString &id) const
{
    return m_selected.contains(core::toUtf8(id));
}

void MailCampaignState::setSelected(const Json &user, bool on)
{
    if (m_busy)
        return;
    const std::string id = core::toUtf8(site_shell::textOf(user, "id"));
    // A second tick of the same user keeps the row and the place of the first. The whole row is
    // stored, so the user can still be shown when the recipients page no longer holds them.
    if (on && !m_selected.contains(id))
        m_selected[id] = user;
    else if (!on)
        m_selected.erase(id);
    emit changed();
}

// Needs only the id, so a user can be dropped from the selection while another page or search is
// on show. An id that is not selected is ignored.
void MailCampaignState::unselect(const QString &id)
{
    if (m_busy)
        return;
    m_selected.erase(core::toUtf8(id));
    emit changed();
}

Json MailCampaignState::recipientItems() const
{
    return site_shell::rowsOf(core::jsonMember(m_recipients, "items"));
}

QString MailCampaignState::recipientsTotal() const
{
    return site_shell::textOf(m_recipients, "total", QStringLiteral("0"));
}

int MailCampaignState::recipientsPages() const
{
    return wholeNumber(m_recipients, "totalPages", 1);
}

int MailCampaignState::detailPages() const
{
    const int total = wholeNumber(site_shell::mapOf(core::jsonMember(m_detail, "campaign")), "total", 0);
    // Adding 19 before dividing by 20 rounds up: a total of 41 gives 60 / 20 = 3 pages, 40 gives
    // 59 / 20 = 2, and 0 gives 0, which pageText() then shows as 1. A negative total counts as 0.
    return (std::max(0, total) + kDetailPageSize - 1) / kDetailPageSize;
}

// Builds the request body of a preview without its "id", which prepareTurn() adds later. The text
// is trimmed here, so spaces around a field do not make it a different mail.
Json MailCampaignState::campaignBody() const
{
    Json body = Json::object();
    body["subject"] = core::toUtf8(m_subject.trimmed());
    body["body"] = core::toUtf8(m_body.trimmed());
    body["actionUrl"] = core::toUtf8(m_actionUrl.trimmed());
    body["actionLabel"] = core::toUtf8(m_actionLabel.trimmed());
    Json audience = Json::object();
    audience["mode"] = core::toUtf8(m_mode);
    // A filtered audience is sent as search and role, and ticked users are left out of it.
    // Otherwise only the ids go, in the order of the selection, and that order is part of the
    // fingerprint.
    if (filtered()) {
        audience["search"] = core::toUtf8(m_search.trimmed());
        audience["role"] = core::toUtf8(m_role);
    } else {
        Json ids = Json::array();
        for (auto it = m_selected.begin(); it != m_selected.end(); ++it)
            ids.push_back(it.key());
        audience["userIds"] = std::move(ids);
    }
    body["audience"] = std::move(audience);
    return body;
}

QCoro::Task<void> MailCampaignState::run(Action action)
{
    if (m_busy)
        co_return;
    // Raising the generation also outdates a poll that is still reading, so its older answer
    // cannot overwrite what this action brings. It happens only past the busy check, so a dropped
    // start disturbs nothing.
    const int generation = ++m_generation;
    const QPointer<MailCampaignState> self(this);
    m_busy = true;
    m_error.clear();
    emit changed();
    try {
        QCoro::Task<void> running = action(generation);
        co_await std::move(running);
    } catch (...) {
        // The members may be touched only while the object lives, so self is tested before
        // current(), which reads a member itself.
        if (self && current(generation))
            m_error = core::failureMessage(std::current_exception(), kGeneralFailure, core::ShownFailures::SiteAndConnection);
    }
    // No second run() can raise the generation while busy is set, so a mismatch here means that
    // the object is being destroyed and must emit nothing more.
    if (self && current(generation)) {
        m_busy = false;
        emit changed();
    }
}

// The path is appended to /mail-campaigns, so a call without one reads the campaign list itself.
// Failures are not caught here but travel up to run() or pollTurn().
QCoro::Task<Json> MailCampaignState::request(QString method, QString path, std::optional<Json> body)
{
    // The service keeps nothing of itself in the task: the state may go while it runs.
    QCoro::Task<Json> reply = m_service.data(std::move(method), QStringLiteral("/mail-campaigns") + path, std::move(body));
    Json data = co_await std::move(reply);
    co_return data;
}

QCoro::Task<MailCampaignState::Snapshot> MailCampaignState::read()
{
    const QPointer<MailCampaignState> self(this);
    Snapshot snapshot;
    QCoro::Task<Json> listing = request(QStringLiteral("GET"), QString());
    snapshot.list = co_await std::move(listing);
    // The next request is built from members, so the object has to be checked after each wait. The
    // half-filled snapshot does no harm, since both callers test self before using it.
    if (!self)
        co_return snapshot;
    // With the search text "ann" and the starting role and page this gives
    // "search=ann&role=all&page=1".
    const QString query = QStringLiteral("search=") + core::queryComponent(m_search.trimmed()) + QStringLiteral("&role=")
        + core::queryComponent(m_role) + QStringLiteral("&page=") + QString::number(m_recipientsPage);
    QCoro::Task<Json> searching = request(QStringLiteral("GET"), QStringLiteral("/recipients?") + query);
    snapshot.recipients = co_await std::move(searching);
    // Without an open campaign the detail stays unset, which tells apply() to leave m_detail
    // alone.
    if (!self || m_detail.empty())
        co_return snapshot;
    const QString detailPath = QStringLiteral("/") + campaignId(site_shell::mapOf(core::jsonMember(m_detail, "campaign")))
        + QStringLiteral("?page=") + QString::number(m_detailPage);
    QCoro::Task<Json> detailReading = request(QStringLiteral("GET"), detailPath);
    snapshot.detail = co_await std::move(detailReading);
    co_return snapshot;
}

// Replaces the lists with what the site sent but does not touch the selection, the written mail or
// the page numbers. Callers check the generation first.
void MailCampaignState::apply(const Snapshot &snapshot)
{
    m_configured = core::isTrue(core::jsonMember(snapshot.list, "configured"));
    m_campaigns = site_shell::rowsOf(core::jsonMember(snapshot.list, "campaigns"));
    m_recipients = site_shell::mapOf(snapshot.recipients);
    if (snapshot.detail)
        m_detail = site_shell::mapOf(*snapshot.detail);
    emit changed();
}

QCoro::Task<void> MailCampaignState::refresh()
{
    QCoro::Task<void> action = run([this](int generation) { return refreshTurn(generation); });
    co_await std::move(action);
}

QCoro::Task<void> MailCampaignState::refreshTurn(int generation)
{
    const QPointer<MailCampaignState> self(this);
    QCoro::Task<Snapshot> reading = read();
    const Snapshot snapshot = co_await std::move(reading);
    if (self && current(generation))
        apply(snapshot);
}

QCoro::Task<void> MailCampaignState::searchRecipients()
{
    // Checked here as well as in run(): the page must not move to 1 when the refresh that would
    // load it is going to be dropped.
    if (m_busy)
        co_return;
    m_recipientsPage = 1;
    QCoro::Task<void> action = refresh();
    co_await std::move(action);
}

QCoro::Task<void> MailCampaignState::chooseRole(QString role)
{
    if (m_busy)
        co_return;
    m_role = std::move(role);
    // The old page number belongs to the previous role's result, which may have had more pages
    // than the new one.
    m_recipientsPage = 1;
    QCoro::Task<void> action = refresh();
    co_await std::move(action);
}

QCoro::Task<void> MailCampaignState::showRecipientsPage(int page)
{
    if (m_busy)
        co_return;
    m_recipientsPage = page;
    QCoro::Task<void> action = refresh();
    co_await std::move(action);
}

QCoro::Task<void> MailCampaignState::loadDetail(QString campaignId, int page)
{
    QCoro::Task<void> action = run([this, campaignId, page](int generation) { return detailTurn(campaignId, page, generation); });
    co_await std::move(action);
}

QCoro::Task<void> MailCampaignState::detailTurn(QString id, int page, int generation)
{
    const QPointer<MailCampaignState> self(this);
    const QString path = QStringLiteral("/") + core::uriComponent(id) + QStringLiteral("?page=") + QString::number(page);
    QCoro::Task<Json> reading = request(QStringLiteral("GET"), path);
    const Json detail = co_await std::move(reading);
    if (!self || !current(generation))
        co_return;
    m_detail = site_shell::mapOf(detail);
    // Set together with the rows once they have arrived, so a failed read leaves the old page
    // number beside the old rows.
    m_detailPage = page;
    emit changed();
}

QCoro::Task<void> MailCampaignState::prepare()
{
    QCoro::Task<void> action = run([this](int generation) { return prepareTurn(generation); });
    co_await std::move(action);
}

QCoro::Task<void> MailCampaignState::prepareTurn(int generation)
{
    // Thrown inside the action, so run() catches it and the form shows it in the error line like a
    // failed request. The selection matters only when the audience is not filtered.
    if (m_subject.trimmed().isEmpty() || m_body.trimmed().isEmpty() || (!filtered() && m_selected.empty()))
        throw core::ApiFailure(kIncomplete);
    Json body = campaignBody();
    // Taken before the id is added, so the text depends on the mail and its audience alone. A
    // preview that is declined or fails keeps id and fingerprint, and trying again with the same
    // mail reuses them.
    const QString fingerprint = core::jsonDumpText(body);
    // The site keys a campaign on this id: previewing the same mail again must not make a second
    // campaign, a changed mail must.
    if (fingerprint != m_fingerprint) {
        m_fingerprint = fingerprint;
        m_requestId = core::newUuidV4();
    }
    body["id"] = core::toUtf8(m_requestId);
    const QPointer<MailCampaignState> self(this);
    QCoro::Task<Json> previewing = request(QStringLiteral("POST"), QStringLiteral("/preview"), std::move(body));
    const Json preview = co_await std::move(previewing);
    if (!preview.is_object())
        throw std::runtime_error("the campaign preview is not an object");
    if (!self || !current(generation) || !m_previewConfirm)
        co_return;
    // The local copy keeps the callable alive while its coroutine waits for the answer, even if
    // the state is destroyed or given another callback meanwhile. Busy stays set for that whole
    // time.
    const PreviewConfirm confirm = m_previewConfirm;
    QCoro::Task<bool> asking = confirm(preview);
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !self || !current(generation))
        co_return;
    // The send names the campaign that the preview returned and carries no mail text, so typing
    // during the confirmation does not change what was confirmed.
    const QString sendPath = QStringLiteral("/") + campaignId(site_shell::mapOf(core::jsonMember(preview, "campaign")))
        + QStringLiteral("/send");
    QCoro::Task<Json> sending = request(QStringLiteral("POST"), sendPath, Json::object());
    const Json sent = co_await std::move(sending);
    if (!self || !current(generation))
        co_return;
    m_notice = QStringLiteral("已提交 ") + site_shell::textOf(site_shell::mapOf(sent), "total")
        + QStringLiteral(" 个邮箱，发送将在后台继续。");
    // Once sent, the same mail prepared again is a new campaign and needs a new id. Both are
    // cleared before the reload, so a failing reload cannot leave the used id in place.
    m_fingerprint.clear();
    m_requestId.clear();
    emit changed();
    QCoro::Task<void> reload = reloadCampaigns(generation);
    co_await std::move(reload);
}

QCoro::Task<void> MailCampaignState::cancel(Json campaign)
{
    if (m_busy || !m_cancelConfirm)
        co_return;
    const QPointer<MailCampaignState> self(this);
    const CancelConfirm confirm = m_cancelConfirm;
    // The question is asked outside run(), so busy is not set while it is open and polling goes
    // on. run() then makes its own busy check when the answer is yes.
    QCoro::Task<bool> asking = confirm(campaign);
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !self)
        co_return;
    const QString id = site_shell::textOf(campaign, "id");
    QCoro::Task<void> action = run([this, id](int generation) { return cancelTurn(id, generation); });
    co_await std::move(action);
}

QCoro::Task<void> MailCampaignState::cancelTurn(QString id, int generation)
{
    const QPointer<MailCampaignState> self(this);
    const QString path = QStringLiteral("/") + core::uriComponent(id) + QStringLiteral("/cancel");
    QCoro::Task<Json> stopping = request(QStringLiteral("POST"), path, Json::object());
    co_await std::move(stopping);
    if (!self || !current(generation))
        co_return;
    QCoro::Task<void> reload = reloadCampaigns(generation);
    co_await std::move(reload);
}

// Runs inside the turn of a send or a stop and takes over that turn's generation. Calling
// refresh() there would do nothing, because busy is still set.
QCoro::Task<void> MailCampaignState::reloadCampaigns(int generation)
{
    const QPointer<MailCampaignState> self(this);
    QCoro::Task<Json> reading = request(QStringLiteral("GET"), QString());
    const Json list = co_await std::move(reading);
    if (!self || !current(generation))
        co_return;
    m_campaigns = site_shell::rowsOf(core::jsonMember(list, "campaigns"));
    emit changed();
}

void MailCampaignState::poll()
{
    // m_polling keeps a slow read from being overtaken by the next tick. With no campaign queued
    // or running the tick costs no request.
    if (!m_resumed || m_busy || m_polling || std::none_of(m_campaigns.begin(), m_campaigns.end(), inProgress))
        return;
    // The generation is passed on without being raised, so a poll never outdates an action, while
    // an action does outdate a poll.
    core::runDetached(pollTurn(m_generation), core::logDroppedFailure(lcAdmin(), "a campaign progress read failed"));
}

QCoro::Task<void> MailCampaignState::pollTurn(int generation)
{
    // Reads beside the form without the busy flag: the fields being typed in stay enabled.
    const QPointer<MailCampaignState> self(this);
    m_polling = true;
    std::optional<Snapshot> snapshot;
    std::exception_ptr failure;
    try {
        QCoro::Task<Snapshot> reading = read();
        snapshot = co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Cleared before the checks below, since a discarded result that left it set would stop
    // polling for good.
    m_polling = false;
    // An action that started meanwhile owns what is shown now.
    if (!current(generation) || m_busy)
        co_return;
    if (failure) {
        m_error = core::failureMessage(failure, kGeneralFailure, core::ShownFailures::SiteAndConnection);
        emit changed();
        co_return;
    }
    // Reached only without a failure, so the snapshot is certain to hold a value.
    apply(*snapshot);
}

} // namespace admin

#include "moc_mail_campaign_state.cpp"
