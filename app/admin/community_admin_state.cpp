/*
 * Holds what the community administration page knows and does, apart from its widgets: the loaded
 * list, the editable texts, the ticks and receipts, and the requests that change things on the
 * site. An action is a coroutine handed to run(), which keeps the busy flag raised for its
 * duration, turns a failure into an error text and signals changed() before and after. Actions
 * reach the site through request(), and those that change something there finish by reading the
 * list again through load(). The object may be destroyed during a suspension, so the coroutines
 * test a QPointer to themselves before touching members again.
 */
#include "admin/community_admin_state.h"

#include "admin/admin_logging.h"
#include "core/clock.h"
#include "core/date_time_value.h"
#include "core/failures.h"
#include "core/session.h"
#include "core/site/site_client.h"
#include "core/uri_components.h"
#include "room_engine/room_files.h"
#include "site_shell/site_json.h"

#include <QPointer>

#include <utility>

namespace admin {

namespace {

using core::Json;

const QString kIdentityChanged = QStringLiteral("身份已更改");

QString rowText(const Json &row, std::string_view key)
{
    return site_shell::textOf(row, key);
}

// A request's outcome once it has ended, so that several can run together and be judged after
// all of them finished.
struct Settled
{
    Json data;
    std::exception_ptr failure;
};

// QCoro tasks start running when they are created, so wrapping several requests here before
// awaiting any of them lets them overlap. The exception is kept instead of thrown, so the caller
// can await them all before it reacts to a failure.
QCoro::Task<Settled> settle(QCoro::Task<Json> task)
{
    Settled settled;
    try {
        settled.data = co_await std::move(task);
    } catch (...) {
        settled.failure = std::current_exception();
    }
    co_return settled;
}

} // namespace

CommunityAdminState::CommunityAdminState(core::Session &controller, QString path,
                                         std::shared_ptr<platform::FileDialogs> dialogs, QObject *parent)
    : QObject(parent), m_controller(controller), m_path(std::move(path)), m_dialogs(std::move(dialogs))
{
    // A path that does not end in /play-testing is handled as account deletions. The site address
    // is copied once here, and request() compares it with the current setting.
    m_playTesting = m_path.endsWith(QStringLiteral("/play-testing"));
    m_origin = m_controller.settings().siteUrl;
}

CommunityAdminState::~CommunityAdminState() = default;

// The keys are the names under which update() sends the ticks, and the labels are what the
// administrator reads. canComplete() compares the number of ticks with the length of this list, so
// an entry added here at once becomes a further condition for completion.
const QList<ChecklistItem> &CommunityAdminState::checklist()
{
    static const QList<ChecklistItem> items = {
        {"identity", "已通过绑定邮箱核验身份和范围"},
        {"balance", "已核对余额、订单、退款或法定留存"},
        {"content", "已清理公开文章、评论、作品与关联"},
        {"privateData", "已清理聊天、记忆、日记、登录绑定及账号"},
        {"storage", "已清理附件、对象版本及 CDN 缓存"},
        {"processors", "已处理向量库、独立 API 服务及第三方副本"},
        {"backups", "已清理或隔离备份，并登记恢复后重新删除安排"},
        {"notification", "已向核验邮箱发送完成回执及必要留存范围、依据和期限"},
    };
    return items;
}

// The first value of each mode is also the default that filter() picks, all or pending, so the
// combo box's fallback to index 0 agrees with it.
QStringList CommunityAdminState::filters(bool playTesting)
{
    if (playTesting)
        return {QStringLiteral("all"), QStringLiteral("pending"), QStringLiteral("invited")};
    return {QStringLiteral("pending"), QStringLiteral("processing"), QStringLiteral("completed"), QStringLiteral("cancelled")};
}

QString CommunityAdminState::statusText(bool playTesting, const QString &status)
{
    static const QHash<QString, QString> applications = {
        {QStringLiteral("all"), QStringLiteral("全部")},
        {QStringLiteral("pending"), QStringLiteral("待处理")},
        {QStringLiteral("invited"), QStringLiteral("已发邀请")}};
    static const QHash<QString, QString> deletions = {
        {QStringLiteral("pending"), QStringLiteral("待核验")},
        {QStringLiteral("processing"), QStringLiteral("处理中")},
        {QStringLiteral("completed"), QStringLiteral("已完成")},
        {QStringLiteral("cancelled"), QStringLiteral("已撤回")}};
    // A status missing from the chosen table gives an empty string, which the deletion card takes
    // as its cue to show the raw status.
    return (playTesting ? applications : deletions).value(status);
}

const QString &CommunityAdminState::filter() const
{
    if (m_filter.isEmpty())
        m_filter = m_playTesting ? QStringLiteral("all") : QStringLiteral("pending");
    return m_filter;
}

Json CommunityAdminState::items() const
{
    return core::jsonRows(core::jsonMember(m_list, "items"));
}

int CommunityAdminState::page() const
{
    const Json &value = core::jsonMember(m_list, "page");
    // A number is cut to an integer and a numeric text is parsed, and both are raised to at least
    // 1: 0 becomes 1, "3" becomes 3, and unreadable text gives 1.
    if (value.is_number())
        return std::max(1, int(value.get<double>()));
    bool read = false;
    const int parsed = rowText(m_list, "page").toInt(&read);
    return read ? std::max(1, parsed) : 1;
}

int CommunityAdminState::totalPages() const
{
    const Json &value = core::jsonMember(m_list, "totalPages");
    if (value.is_number())
        return int(value.get<double>());
    bool read = false;
    const int parsed = rowText(m_list, "totalPages").toInt(&read);
    return read ? parsed : 1;
}

QString CommunityAdminState::total() const
{
    return rowText(m_list, "total").isEmpty() ? QStringLiteral("0") : rowText(m_list, "total");
}

QString CommunityAdminState::previewId() const
{
    return rowText(m_preview, "applicationId");
}

QString CommunityAdminState::deliveryStatus(const Json &item)
{
    return rowText(core::jsonMap(core::jsonMember(item, "delivery")), "status");
}

// The confirmation vouches for one particular link, so an edit withdraws it. changed() is not
// emitted, because it would rebuild the widgets in the middle of typing; the workbench updates the
// affected controls itself.
void CommunityAdminState::setJoinLink(const QString &text)
{
    m_joinLink = text;
    m_publicationConfirmed = false;
}

void CommunityAdminState::setPreviewLink(const QString &text)
{
    m_previewLink = text;
    m_sendConfirmed = false;
}

void CommunityAdminState::setTicked(const QString &id, const QString &key, bool on)
{
    if (m_busy)
        return;
    if (on)
        m_ticks[id].insert(key);
    else
        m_ticks[id].remove(key);
    emit changed();
}

void CommunityAdminState::setRegistrationOpen(bool on)
{
    if (m_busy)
        return;
    m_registrationOpen = on;
    emit changed();
}

void CommunityAdminState::setPublicationConfirmed(bool on)
{
    if (m_busy)
        return;
    m_publicationConfirmed = on;
    emit changed();
}

void CommunityAdminState::setSendConfirmed(bool on)
{
    if (m_busy)
        return;
    m_sendConfirmed = on;
    emit changed();
}

void CommunityAdminState::setPendingDelete(const QString &id)
{
    if (m_busy)
        return;
    m_pendingDelete = id;
    emit changed();
}

void CommunityAdminState::closePreview()
{
    if (m_busy)
        return;
    m_preview = Json::object();
    emit changed();
}

bool CommunityAdminState::canSaveInvitationLink() const
{
    return !m_busy && m_invitationLink.trimmed() != m_savedInvitationLink;
}

bool CommunityAdminState::canSaveSettings() const
{
    // An empty join link needs no confirmation, while a filled one does, whether or not
    // registration is open.
    return !m_busy && (m_joinLink.trimmed().isEmpty() || m_publicationConfirmed);
}

bool CommunityAdminState::canSavePreviewLink() const
{
    return !m_busy && m_previewLink.trimmed() != rowText(m_preview, "actionUrl");
}

// Requires the configured flag and a delivery that is not sent, sending or unknown. Any other
// status passes, so a configured preview whose delivery reads "failed" can be sent again.
bool CommunityAdminState::previewSendable(const Json &preview)
{
    const Json &configured = core::jsonMember(preview, "configured");
    const QString delivery = deliveryStatus(preview);
    return core::isTrue(configured) && delivery != u"sent" && delivery != u"sending"
        && delivery != u"unknown";
}

// The typed link has to equal the one in the preview, because it is the preview that was read and
// confirmed. An edited link must first be saved through saveLink(true), which reads the preview
// again.
bool CommunityAdminState::canSend() const
{
    return !m_busy && m_sendConfirmed && previewSendable(m_preview)
        && m_previewLink.trimmed() == rowText(m_preview, "actionUrl");
}

bool CommunityAdminState::canComplete(const Json &item) const
{
    const QString id = rowText(item, "id");
    // With eight checklist entries, eight ticks and a receipt of ten characters pass once user_id
    // is null. Seven ticks do not, nor do nine characters followed by a space, because the text is
    // trimmed before counting.
    const bool accountGone = core::jsonMember(item, "user_id").is_null();
    return !m_busy && accountGone && m_ticks.value(id).size() == checklist().size()
        && m_resolutions.value(id).trimmed().size() >= kResolutionMinimum;
}

bool CommunityAdminState::overdue(const Json &item) const
{
    const QString status = rowText(item, "status");
    if (status != u"pending" && status != u"processing")
        return false;
    const std::optional<core::DateTimeValue> due = core::DateTimeValue::parseIso8601(rowText(item, "due_at"));
    // A due date that cannot be parsed counts as not overdue.
    return due && due->microsecondsSinceEpoch() < m_controller.clock().microsecondsSinceEpoch();
}

// In play-testing with the filter all, page 2 and the search " pixel " this gives
// status=all&page=2&search=pixel. Deletion requests carry no search. load() and exportAddresses()
// share it, so the export follows the same filter as the list.
QString CommunityAdminState::query(int page) const
{
    QString text = QStringLiteral("status=") + core::queryComponent(filter()) + QStringLiteral("&page=") + QString::number(page);
    if (m_playTesting)
        text += QStringLiteral("&search=") + core::queryComponent(m_search.trimmed());
    return text;
}

// Empties what was read from the site together with the ticks and receipts typed for it. With
// m_loaded false the workbench shows little more than its reload button. The filter, the search
// and the other link texts stay.
void CommunityAdminState::dropLoaded()
{
    m_loaded = false;
    m_list = Json::object();
    m_preview = Json::object();
    m_resolutions.clear();
    m_ticks.clear();
}

// The action is taken by value, so it and its captures live in this coroutine's frame until it
// ends, even if the button that started it is gone by then. Old messages are cleared first, and
// the closing changed() displays whatever notice or error the action left behind.
QCoro::Task<void> CommunityAdminState::run(Action action)
{
    if (m_busy)
        co_return;
    const QPointer<CommunityAdminState> self(this);
    m_busy = true;
    m_error.clear();
    m_notice.clear();
    emit changed();
    try {
        co_await action();
    } catch (...) {
        if (self) {
            const std::exception_ptr failure = std::current_exception();
            m_error = core::failureMessage(failure, QStringLiteral("操作失败"));
            const std::optional<int> status = core::failureStatus(failure);
            if (status == 401 || status == 403)
                dropLoaded();
        }
    }
    if (self) {
        m_busy = false;
        emit changed();
    }
}

// Without a body the request is a GET and the method argument is ignored; with one it is a POST
// unless the caller names another verb. The path is appended to /api and the page's own path, and
// the answer's data member is returned.
QCoro::Task<Json> CommunityAdminState::request(QString path, std::optional<Json> body, QString method)
{
    if (m_origin != m_controller.settings().siteUrl)
        throw core::ApiFailure(kIdentityChanged);
    const QPointer<CommunityAdminState> self(this);
    const QString origin = m_origin;
    // Kept as a local pointer because the check after the await must not read m_controller from a
    // state that is gone. The session itself therefore has to outlive the request.
    core::Session *controller = &m_controller;
    const QString verb = body ? method : QStringLiteral("GET");
    Json answer;
    std::exception_ptr failure;
    try {
        answer = co_await m_controller.siteClient().request(origin, verb, QStringLiteral("/api") + m_path + path,
                                                            std::move(body));
    } catch (...) {
        failure = std::current_exception();
    }
    // A page left or a site changed meanwhile outranks whatever the request itself reported.
    if (!self || controller->settings().siteUrl != origin)
        throw core::ApiFailure(kIdentityChanged);
    if (failure)
        std::rethrow_exception(failure);
    co_return core::jsonMember(answer, "data");
}

// Nothing is assigned until all the requests have succeeded, so a failure here leaves the earlier
// list in place. If several fail, the one for the list is reported first, then the settings, then
// the invitation link. Ticks and receipts are left alone, so they survive paging.
QCoro::Task<void> CommunityAdminState::load(int page)
{
    const QPointer<CommunityAdminState> self(this);
    QCoro::Task<Settled> listing = settle(request(QStringLiteral("?") + query(page)));
    std::optional<QCoro::Task<Settled>> settings;
    std::optional<QCoro::Task<Settled>> invitation;
    if (m_playTesting) {
        settings.emplace(settle(request(QStringLiteral("/settings"))));
        invitation.emplace(settle(request(QStringLiteral("/invitation-settings"))));
    }
    // Plain statements: a co_await inside a conditional expression is miscompiled by GCC 12.
    Settled list = co_await std::move(listing);
    Settled registration;
    Settled links;
    if (settings)
        registration = co_await std::move(*settings);
    if (invitation)
        links = co_await std::move(*invitation);
    for (const Settled *outcome : {&list, &registration, &links}) {
        if (outcome->failure)
            std::rethrow_exception(outcome->failure);
    }
    if (!self)
        co_return;
    m_list = core::jsonMap(list.data);
    m_loaded = true;
    m_pendingDelete.clear();
    if (m_playTesting) {
        const Json &open = core::jsonMember(registration.data, "registrationOpen");
        m_registrationOpen = core::isTrue(open);
        m_joinLink = rowText(core::jsonMap(registration.data), "joinUrl");
        m_publicationConfirmed = false;
        m_savedInvitationLink = rowText(core::jsonMap(links.data), "actionUrl");
        m_invitationLink = m_savedInvitationLink;
        emit fieldsReplaced();
    }
    emit changed();
}

QCoro::Task<void> CommunityAdminState::chooseFilter(QString filter)
{
    m_filter = std::move(filter);
    m_preview = Json::object();
    co_await load(1);
}

QCoro::Task<void> CommunityAdminState::update(Json item, QString status)
{
    const QString id = rowText(item, "id");
    Json ticks = Json::object();
    // Only ticked keys are sent, with true as their value: identity and balance ticked give
    // {"identity":true,"balance":true}, and the others are absent rather than false.
    for (const ChecklistItem &check : checklist()) {
        if (m_ticks.value(id).contains(QString::fromLatin1(check.key)))
            ticks[check.key] = true;
    }
    Json body = Json::object();
    body["status"] = core::toUtf8(status);
    body["checklist"] = std::move(ticks);
    body["resolution"] = core::toUtf8(m_resolutions.value(id));
    const QPointer<CommunityAdminState> self(this);
    co_await request(QStringLiteral("/") + core::uriComponent(id) + QStringLiteral("/status"), std::move(body));
    if (!self)
        co_return;
    // Reached only after the request succeeded. A failed one throws past these lines and keeps the
    // ticks and the receipt for another try, unless run() drops them on a 401 or 403.
    m_ticks.remove(id);
    m_resolutions.remove(id);
    co_await load(page());
}

QCoro::Task<void> CommunityAdminState::inspect(QString id)
{
    const QPointer<CommunityAdminState> self(this);
    const Json preview = co_await request(QStringLiteral("/") + core::uriComponent(id) + QStringLiteral("/invitation-preview"));
    if (!self)
        co_return;
    m_preview = core::jsonMap(preview);
    m_sendConfirmed = false;
    m_previewLink = rowText(m_preview, "actionUrl");
    emit fieldsReplaced();
    emit changed();
}

QCoro::Task<void> CommunityAdminState::saveLink(bool fromPreview)
{
    Json body = Json::object();
    body["actionUrl"] = core::toUtf8((fromPreview ? m_previewLink : m_invitationLink).trimmed());
    body["previousActionUrl"] = core::toUtf8(fromPreview ? rowText(m_preview, "actionUrl") : m_savedInvitationLink);
    const QString previewed = previewId();
    const QPointer<CommunityAdminState> self(this);
    co_await request(QStringLiteral("/invitation-settings"), std::move(body));
    if (!self)
        co_return;
    if (fromPreview)
        co_await inspect(previewed);
    if (!self)
        co_return;
    co_await load(page());
    // Set last and without a signal, because run() emits changed() when the action returns.
    if (self)
        m_notice = QStringLiteral("邀请邮件链接已保存");
}

QCoro::Task<void> CommunityAdminState::saveSettings()
{
    Json body = Json::object();
    body["registrationOpen"] = m_registrationOpen;
    body["joinUrl"] = core::toUtf8(m_joinLink.trimmed());
    body["confirmPublished"] = m_publicationConfirmed;
    const QPointer<CommunityAdminState> self(this);
    co_await request(QStringLiteral("/settings"), std::move(body));
    if (self)
        co_await load(page());
}

QCoro::Task<void> CommunityAdminState::send()
{
    const Json preview = m_preview;
    // Repeats the conditions of canSend() apart from the busy flag, which run() has already raised
    // by now and which would make canSend() refuse.
    if (!m_sendConfirmed || !previewSendable(preview) || m_previewLink.trimmed() != rowText(preview, "actionUrl"))
        co_return;
    const QString id = rowText(preview, "applicationId");
    Json body = Json::object();
    body["confirmation"] = "SEND_PLAY_INVITATION";
    body["confirmTesterAdded"] = true;
    for (const char *key : {"email", "version", "attemptId", "previousAttemptId"})
        body[key] = core::jsonMember(preview, key);
    const QPointer<CommunityAdminState> self(this);
    std::exception_ptr failure;
    try {
        const Json answer = co_await request(QStringLiteral("/") + core::uriComponent(id) + QStringLiteral("/invite"),
                                             std::move(body));
        if (!self)
            co_return;
        m_preview = Json::object();
        co_await load(page());
        if (!self)
            co_return;
        const Json &already = core::jsonMember(answer, "alreadySent");
        m_notice = core::isTrue(already)
            ? QStringLiteral("邀请已发送，本次未重复发送。")
            : rowText(core::jsonMap(core::jsonMember(answer, "delivery")), "result");
    } catch (...) {
        // C++ forbids co_await inside a catch handler, so the exception is stored and the
        // re-reading is done further down. A failed load() after the request ends up here as well.
        failure = std::current_exception();
    }
    if (!failure || !self)
        co_return;
    // Show the invitation as the site now records it before the failure: it may have gone out.
    m_sendConfirmed = false;
    m_preview = Json::object();
    // Only the send's own failure is shown; these reads are a courtesy on top of it.
    try {
        co_await inspect(id);
    } catch (...) {
        core::logFailure(lcAdmin(), QtDebugMsg, "re-reading the invitation failed", std::current_exception());
    }
    if (self) {
        try {
            co_await load(page());
        } catch (...) {
            core::logFailure(lcAdmin(), QtDebugMsg, "re-reading the list failed", std::current_exception());
        }
    }
    // run() shows this first failure as the error text, and drops the loaded data if it was a 401
    // or 403.
    std::rethrow_exception(failure);
}

QCoro::Task<void> CommunityAdminState::deleteApplication(QString id)
{
    Json body = Json::object();
    body["confirmation"] = "DELETE_APPLICATION";
    const QPointer<CommunityAdminState> self(this);
    // The verb only counts when a body is present, so the confirmation is also what keeps this
    // from becoming a GET.
    co_await request(QStringLiteral("/") + core::uriComponent(id), std::move(body), QStringLiteral("DELETE"));
    if (!self)
        co_return;
    m_preview = Json::object();
    co_await load(page());
}

QCoro::Task<void> CommunityAdminState::exportAddresses()
{
    const QPointer<CommunityAdminState> self(this);
    const Json data = co_await request(QStringLiteral("/export?") + query(page()));
    // An answer that is not a string, or a state built without file dialogs, ends the export
    // without a message.
    if (!self || !data.is_string() || !m_dialogs)
        co_return;
    const bool saved = co_await room_engine::exportRoomFile(*m_dialogs, QByteArray::fromStdString(data.get<std::string>()),
                                                            QStringLiteral("google-play-testers.csv"), QStringLiteral("text/csv"));
    if (saved && self)
        m_notice = QStringLiteral("已导出当前筛选的邮箱。");
}

} // namespace admin

#include "moc_community_admin_state.cpp"
