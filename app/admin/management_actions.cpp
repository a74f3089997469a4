/*
 * Turns the buttons of the management panels into requests to the site. A public method either
 * hands a ready request to the state's mutate or starts a flow coroutine that first asks through
 * the dialogs, then builds path and body and passes them to mutate with a done text. Both ways end
 * in run, which detaches the task, so callers get no result back. Requests go through a
 * ManagementService captured by value, or, for assets, through the site client with the configured
 * site URL. Flows own copies of their arguments and test the alive token after a wait, since the
 * actions object may be gone by then.
 */
#include "admin/management_actions.h"

#include "admin/admin_logging.h"
#include "admin/management_rows.h"
#include "admin/management_state.h"
#include "core/account.h"
#include "core/failures.h"
#include "core/session.h"
#include "core/site/site_client.h"
#include "site_shell/site_json.h"

#include <QPointer>

namespace admin {

using core::Json;

namespace {

// Takes its parameters by value, so path and body live in the coroutine frame until the request
// has ended, long after the lambda that made the call has returned. An omitted body reaches
// request as no value, which is not the same as the empty object linkAction passes. The reply is
// dropped; an exception goes on to the awaiting caller.
QCoro::Task<void> sendAction(ManagementService api, QString method, QString path, std::optional<Json> body = {})
{
    co_await api.request(std::move(method), std::move(path), std::move(body));
}

// The counterpart for paths outside the management service: the method is fixed to POST and the
// caller gives the full path, such as /api/assets/7/delete. The client is a plain pointer that
// nothing here keeps alive, so it must outlive the request.
QCoro::Task<void> sendToSite(core::SiteClient *client, QString siteUrl, QString path, std::optional<Json> body = {})
{
    co_await client->request(std::move(siteUrl), QStringLiteral("POST"), std::move(path), std::move(body));
}

// Registers stored files; a scan's counts become the notice.
QCoro::Task<void> importStoredFiles(core::SiteClient *client, QString siteUrl, QString path, Json body, bool scan,
                              QPointer<ManagementState> state)
{
    const Json reply = co_await client->request(std::move(siteUrl), QStringLiteral("POST"), std::move(path), std::move(body));
    // The state may have been destroyed during the request, hence the test of the QPointer before
    // its use. A plain registration has no counts to show and ends here.
    if (!scan || !state)
        co_return;
    const Json &data = core::jsonMember(reply, "data");
    // A null count is shown as 0, so the notice has three numbers in every case: scannedCount 12,
    // importedCount 5 and a null skippedCount give "扫描 12 个，登记 5 个，跳过 0 个".
    auto count = [&data](const char *key) {
        const Json &value = core::jsonMember(data, key);
        return value.is_null() ? QStringLiteral("0") : core::jsonScalarText(value);
    };
    state->setNotice(QStringLiteral("扫描 ") + count("scannedCount") + QStringLiteral(" 个，登记 ") + count("importedCount")
                     + QStringLiteral(" 个，跳过 ") + count("skippedCount") + QStringLiteral(" 个"));
}

// The administrator's own password; the typed fields are emptied once the site took it.
QCoro::Task<void> sendAdminPassword(ManagementService api, Json body, QPointer<ManagementState> state)
{
    // If this throws, the clearing below is skipped and the typed texts stay in the fields for
    // another try.
    co_await api.request(QStringLiteral("POST"), QStringLiteral("/password"), std::move(body));
    if (!state)
        co_return;
    // These keys must equal the ones updatePassword reads; a label changed in only one place would
    // leave a typed password in the state.
    for (const QString &key : {QStringLiteral("当前密码"), QStringLiteral("新密码"), QStringLiteral("确认新密码")})
        state->field(key).clear();
}

// The settings are posted only after the preferences have gone through, so an exception from the
// first request leaves the second unsent.
QCoro::Task<void> sendNotificationChoices(ManagementService api, Json preferences, std::optional<Json> settings)
{
    co_await api.request(QStringLiteral("POST"), QStringLiteral("/notification-preferences"), std::move(preferences));
    if (settings)
        co_await api.request(QStringLiteral("POST"), QStringLiteral("/settings"), std::move(*settings));
}

// Gives the id as plain text; callers pass it through idSegment before it becomes part of a path.
QString rowIdOf(const Json &row)
{
    return site_shell::textOf(row, "id");
}

// Counts code points where QString::size would count UTF-16 units. Seven emoji outside the basic
// plane are 14 units but 7 code points, so they do not reach the minimum of 8.
int codePointCount(const QString &text)
{
    return int(text.toUcs4().size());
}

// Wraps typed text for a body without trimming or checking it. A caller that needs either does it
// first, as editUserFlow does for nicknames.
Json utf8Value(const QString &value)
{
    return Json(core::toUtf8(value));
}

} // namespace

// Starts the flow and returns without waiting for its end. No caller is left to catch an exception
// that escapes the flow, so it goes to the handler given here, with the admin log category.
void ManagementActions::run(QCoro::Task<void> flow)
{
    core::runDetached(std::move(flow), core::logDroppedFailure(lcAdmin(), "a management action"));
}

// Sends no target status, only the wish to toggle, so the status in the row is not consulted. The
// lambda holds the service and the path by value and not this, which lets it run without the
// actions object.
void ManagementActions::toggleStatus(const Json &article)
{
    const QString path = QStringLiteral("/articles/") + idSegment(rowIdOf(article)) + QStringLiteral("/toggle-status");
    run(m_state.mutate([api = m_state.api(), path] { return sendAction(api, QStringLiteral("POST"), path); },
                       QStringLiteral("文章状态已更新")));
}

// Works like toggleStatus with another last segment: a row with id 42 is posted to
// /articles/42/toggle-pin.
void ManagementActions::togglePin(const Json &article)
{
    const QString path = QStringLiteral("/articles/") + idSegment(rowIdOf(article)) + QStringLiteral("/toggle-pin");
    run(m_state.mutate([api = m_state.api(), path] { return sendAction(api, QStringLiteral("POST"), path); },
                       QStringLiteral("置顶状态已更新")));
}

// The row is copied into the flow's parameter, so the caller's reference may end while a dialog is
// still open.
void ManagementActions::approve(const Json &message)
{
    run(approveFlow(message));
}

// Asks only when the moderation data lists external hosts, and then names them in the question.
// Without such hosts the approval starts at once.
QCoro::Task<void> ManagementActions::approveFlow(Json message)
{
    const core::AliveToken alive = m_alive.token();
    // Refers into the flow's own copy of the message, which the coroutine frame keeps across the
    // dialog.
    const Json &hosts = core::jsonMember(core::jsonMember(message, "moderation"), "externalHosts");
    // A value that is no array and an empty array both count as no external hosts.
    const bool external = hosts.is_array() && !hosts.empty();
    if (external) {
        QStringList names;
        for (const Json &host : hosts)
            names << core::jsonScalarText(host);
        const QString text = QStringLiteral("该留言包含：") + names.join(QStringLiteral("、"))
            + QStringLiteral("。确认已核对域名并通过审核？");
        const bool confirmed = co_await m_dialogs.confirm(QStringLiteral("核对外部链接"), text);
        // With the actions object gone, m_state below must not be touched, so even a confirmed
        // answer ends here.
        if (!alive || !confirmed)
            co_return;
    }
    const QString path = QStringLiteral("/messages/") + idSegment(rowIdOf(message)) + QStringLiteral("/approve");
    // From here on, external being true also means that the administrator has confirmed the hosts;
    // approval receives it together with the message.
    std::function<QCoro::Task<void>()> action = [api = m_state.api(), path, message, external] {
            // A refusal here ends in the error line before anything is sent.
            Json body = ManagementService::approval(message, external);
            return sendAction(api, QStringLiteral("POST"), path, std::move(body));
        };
    const QString doneText = QStringLiteral("留言已通过");
    co_await m_state.mutate(std::move(action), doneText);
}

void ManagementActions::remove(const QString &panel, const Json &row)
{
    run(removeFlow(panel, row));
}

// Confirms first, then picks the route by panel: rows of gallery and attachments are both assets
// and are deleted with a POST through the site client, while other panels use DELETE on their own
// path.
QCoro::Task<void> ManagementActions::removeFlow(QString panel, Json row)
{
    const core::AliveToken alive = m_alive.token();
    const QString label = panelLabel(panel);
    // A panel without a label still gets a full title, "删除内容".
    const QString title = QStringLiteral("删除") + (label.isEmpty() ? QStringLiteral("内容") : label);
    const QString text = QStringLiteral("确定删除「") + deletionName(row) + QStringLiteral("」？此操作无法撤销。");
    const bool confirmed = co_await m_dialogs.confirm(title, text);
    if (!alive || !confirmed)
        co_return;
    const QString id = idSegment(rowIdOf(row));
    if (panel == u"gallery" || panel == u"attachments") {
        // Address and URL are read now and captured by value, so the action does not come back to
        // this object for them.
        core::SiteClient *client = &m_state.controller().siteClient();
        const QString siteUrl = m_state.controller().settings().siteUrl;
        const QString path = QStringLiteral("/api/assets/") + id + QStringLiteral("/delete");
        std::function<QCoro::Task<void>()> action = [client, siteUrl, path] { return sendToSite(client, siteUrl, path); };
        const QString doneText = QStringLiteral("已删除");
        co_await m_state.mutate(std::move(action), doneText);
        co_return;
    }
    // The panel name doubles as a path segment and is not escaped here, so it must match the
    // site's route: panel "links" with id 7 gives DELETE /links/7.
    const QString path = u'/' + panel + u'/' + id;
    std::function<QCoro::Task<void>()> action = [api = m_state.api(), path] { return sendAction(api, QStringLiteral("DELETE"), path); };
    const QString doneText = QStringLiteral("已删除");
    co_await m_state.mutate(std::move(action), doneText);
}

void ManagementActions::addCategory()
{
    run(addCategoryFlow());
}

QCoro::Task<void> ManagementActions::addCategoryFlow()
{
    const core::AliveToken alive = m_alive.token();
    // The form's answers are keyed by label, so the text looked up below must equal this one;
    // QMap's value gives an empty string for a label it does not hold.
    const QList<FormEntry> entries{{QStringLiteral("分类名称"), QString()}};
    const std::optional<FormValues> values = co_await m_dialogs.form(QStringLiteral("添加分类"), entries, QStringList());
    if (!alive || !values)
        co_return;
    Json body = Json::object();
    body["name"] = utf8Value(values->value(QStringLiteral("分类名称")));
    std::function<QCoro::Task<void>()> action = [api = m_state.api(), body] { return sendAction(api, QStringLiteral("POST"), QStringLiteral("/article-categories"), body); };
    const QString doneText = QStringLiteral("分类已添加");
    co_await m_state.mutate(std::move(action), doneText);
}

void ManagementActions::removeCategory(const Json &category)
{
    run(removeCategoryFlow(category));
}

QCoro::Task<void> ManagementActions::removeCategoryFlow(Json category)
{
    const core::AliveToken alive = m_alive.token();
    const QString text = QStringLiteral("分类「") + site_shell::textOf(category, "name")
        + QStringLiteral("」中的文章会移至默认分类。");
    const bool confirmed = co_await m_dialogs.confirm(QStringLiteral("删除分类"), text);
    if (!alive || !confirmed)
        co_return;
    // The id comes from the flow's own copy of the row, so a list reloaded while the dialog was
    // open does not change which category is deleted.
    const QString path = QStringLiteral("/article-categories/") + idSegment(rowIdOf(category));
    std::function<QCoro::Task<void>()> action = [api = m_state.api(), path] { return sendAction(api, QStringLiteral("DELETE"), path); };
    const QString doneText = QStringLiteral("分类已删除");
    co_await m_state.mutate(std::move(action), doneText);
}

void ManagementActions::setRole(const Json &user, const QString &role, const QString &label)
{
    run(setRoleFlow(user, role, label));
}

// The label serves only the question; what the site receives is role.
QCoro::Task<void> ManagementActions::setRoleFlow(Json user, QString role, QString label)
{
    const core::AliveToken alive = m_alive.token();
    QString shown = label;
    // Cuts the two characters "设为", since the question already has its verb: "设为管理员" becomes
    // "设置为管理员？". A label without the prefix is used whole.
    if (shown.startsWith(QStringLiteral("设为")))
        shown = shown.mid(2);
    const QString text = QStringLiteral("将「") + rowTitle(user, QStringLiteral("users")) + QStringLiteral("」设置为")
        + shown + QStringLiteral("？");
    const bool confirmed = co_await m_dialogs.confirm(QStringLiteral("修改用户角色"), text);
    if (!alive || !confirmed)
        co_return;
    const QString path = QStringLiteral("/users/") + idSegment(rowIdOf(user)) + QStringLiteral("/role");
    Json body = Json::object();
    body["role"] = core::toUtf8(role);
    // The role is changed with PATCH, while editUserFlow sends its changes with POST.
    std::function<QCoro::Task<void>()> action = [api = m_state.api(), path, body] { return sendAction(api, QStringLiteral("PATCH"), path, body); };
    const QString doneText = QStringLiteral("角色已更新");
    co_await m_state.mutate(std::move(action), doneText);
}

void ManagementActions::editUser(const Json &user, const QString &field)
{
    run(editUserFlow(user, field));
}

// Serves both fields. Whatever is not "password" is treated as the nickname, yet field itself
// becomes the last path segment and the body key: "nickname" for id 5 with the text Ann posts
// {"nickname":"Ann"} to /users/5/nickname.
QCoro::Task<void> ManagementActions::editUserFlow(Json user, QString field)
{
    const core::AliveToken alive = m_alive.token();
    const bool password = field == u"password";
    const QString label = password ? QStringLiteral("新密码") : QStringLiteral("昵称");
    const QString title = password ? QStringLiteral("重置用户密码") : QStringLiteral("修改用户昵称");
    // Only the nickname is prefilled. A password starts empty, and its label also goes into
    // secrets so that formDialog masks the field.
    const QList<FormEntry> entries{{label, password ? QString() : displayName(user)}};
    const QStringList secrets = password ? QStringList{label} : QStringList{};
    const std::optional<FormValues> values = co_await m_dialogs.form(title, entries, secrets);
    if (!alive || !values)
        co_return;
    const QString entered = values->value(label);
    const QString path = QStringLiteral("/users/") + idSegment(rowIdOf(user)) + u'/' + field;
    // The checks sit inside the action, so a refusal leaves through mutate just as a failed
    // request would. The lambda is no coroutine: its throw leaves the call itself, before there is
    // a task to await.
    std::function<QCoro::Task<void>()> action = [api = m_state.api(), path, entered, password, field] {
            // Spaces count, because a password is neither trimmed here nor when it is sent.
            if (password && codePointCount(entered) < 8)
                throw core::ApiFailure(QStringLiteral("新密码至少 8 位"));
            if (!password) {
                // The check sees the trimmed nickname, the same text that goes into the body
                // below.
                if (std::optional<QString> refused = core::nicknameError(entered.trimmed()))
                    throw core::ApiFailure(*refused);
            }
            Json body = Json::object();
            body[core::toUtf8(field)] = utf8Value(password ? entered : entered.trimmed());
            return sendAction(api, QStringLiteral("POST"), path, std::move(body));
        };
    const QString doneText = QStringLiteral("用户资料已更新");
    co_await m_state.mutate(std::move(action), doneText);
}

// Goes to mutate without a question. The status is sent as given, so the caller must pass a value
// the site knows.
void ManagementActions::setLinkStatus(const Json &link, const QString &status)
{
    const QString path = QStringLiteral("/links/") + idSegment(rowIdOf(link)) + QStringLiteral("/status");
    Json body = Json::object();
    body["status"] = core::toUtf8(status);
    run(m_state.mutate([api = m_state.api(), path, body] { return sendAction(api, QStringLiteral("POST"), path, body); },
                       QStringLiteral("友链状态已更新")));
}

// The action is used as the last path segment, and an empty object is sent as the body. Every
// action other than "avatar" gets the done text of the backlink check.
void ManagementActions::linkAction(const Json &link, const QString &action)
{
    const QString path = QStringLiteral("/links/") + idSegment(rowIdOf(link)) + u'/' + action;
    run(m_state.mutate(
        [api = m_state.api(), path] { return sendAction(api, QStringLiteral("POST"), path, Json::object()); },
        action == u"avatar" ? QStringLiteral("头像已刷新") : QStringLiteral("回链检查完成")));
}

void ManagementActions::createLink()
{
    run(createLinkFlow());
}

QCoro::Task<void> ManagementActions::createLinkFlow()
{
    const core::AliveToken alive = m_alive.token();
    // The labels are the lookup keys below, and they shape the form too: in formDialog, "描述" gets
    // the taller text editor.
    const QList<FormEntry> entries{{QStringLiteral("名称"), {}},
                                   {QStringLiteral("网站地址"), {}},
                                   {QStringLiteral("描述"), {}},
                                   {QStringLiteral("头像地址"), {}},
                                   {QStringLiteral("回链地址"), {}}};
    const std::optional<FormValues> values = co_await m_dialogs.form(QStringLiteral("收录友链"), entries, QStringList());
    if (!alive || !values)
        co_return;
    // All five keys are sent each time; a field left blank goes out as an empty string.
    Json body = Json::object();
    body["name"] = utf8Value(values->value(QStringLiteral("名称")));
    body["url"] = utf8Value(values->value(QStringLiteral("网站地址")));
    body["description"] = utf8Value(values->value(QStringLiteral("描述")));
    body["avatar_url"] = utf8Value(values->value(QStringLiteral("头像地址")));
    body["backlink_url"] = utf8Value(values->value(QStringLiteral("回链地址")));
    std::function<QCoro::Task<void>()> action = [api = m_state.api(), body] { return sendAction(api, QStringLiteral("POST"), QStringLiteral("/links"), body); };
    const QString doneText = QStringLiteral("友链已创建");
    co_await m_state.mutate(std::move(action), doneText);
}

// Has no dialog: the three texts come from the state's fields. They are read before mutate is
// called, so later typing does not change what is checked and sent.
void ManagementActions::updatePassword()
{
    const QString current = m_state.fieldText(QStringLiteral("当前密码"));
    const QString next = m_state.fieldText(QStringLiteral("新密码"));
    const QString again = m_state.fieldText(QStringLiteral("确认新密码"));
    QPointer<ManagementState> state = &m_state;
    run(m_state.mutate(
        [api = m_state.api(), current, next, again, state] {
            // The length is tested before the repetition, so two different short entries are
            // refused for their length.
            if (codePointCount(next) < 8)
                throw core::ApiFailure(QStringLiteral("新密码至少 8 位"));
            // Compares the exact texts; a trailing space in one of them is a mismatch.
            if (again != next)
                throw core::ApiFailure(QStringLiteral("两次新密码不一致"));
            Json body = Json::object();
            body["currentPassword"] = utf8Value(current);
            body["newPassword"] = utf8Value(next);
            return sendAdminPassword(api, std::move(body), state);
        },
        QStringLiteral("管理员密码已更新"), false));
}

// Gathers switches from two places: the administrator's own choice from preferences, the three
// site settings from result.
void ManagementActions::saveNotifications()
{
    Json preferences = Json::object();
    preferences["emailNotifyModeration"] = core::isTrue(core::jsonMember(m_state.preferences(), "emailNotifyModeration"));
    // Stays empty for anyone but a super administrator, and sendNotificationChoices then makes one
    // request and not two.
    std::optional<Json> settings;
    if (m_state.superAdmin()) {
        settings = Json::object();
        for (const char *key : {"emailNotifyReplies", "emailNotifyLikes", "emailNotifyUnusualLogin"})
            (*settings)[key] = core::isTrue(core::jsonMember(m_state.result(), key));
    }
    run(m_state.mutate([api = m_state.api(), preferences, settings] { return sendNotificationChoices(api, preferences, settings); },
                       QStringLiteral("通知设置已保存")));
}

// Shared by saveSettings and testStorage, so a storage test runs with the values that saving would
// send, including edits not saved yet.
Json ManagementActions::settingsBody() const
{
    Json body = Json::object();
    auto add = [&](const QList<SettingKey> &keys) {
        for (const SettingKey &key : keys) {
            // A switch is read from the result; any other kind is sent as text, from the field
            // that bears the same name as the key.
            if (key.kind == SettingKey::Switch)
                body[key.key] = core::isTrue(core::jsonMember(m_state.result(), key.key));
            else
                body[key.key] = utf8Value(m_state.fieldText(QString::fromLatin1(key.key)));
        }
    };
    add(siteSettingKeys());
    if (m_state.superAdmin())
        add(storageSettingKeys());
    return body;
}

// The body is built when the lambda is created, so it holds the fields as they were at the click
// and not when the action runs.
void ManagementActions::saveSettings()
{
    run(m_state.mutate(
        [api = m_state.api(), body = settingsBody()] { return sendAction(api, QStringLiteral("POST"), QStringLiteral("/settings"), body); },
        QStringLiteral("配置已保存")));
}

// This action captures this, because the report is shown through m_dialogs; the actions object
// must therefore still exist when the action starts.
void ManagementActions::testStorage()
{
    run(m_state.mutate([this, body = settingsBody()] { return testStorageAction(body); }, QStringLiteral("检测已完成"),
                       false));
}

// The usable flag decides only the title. The lines of the checks are shown in either case.
QCoro::Task<void> ManagementActions::testStorageAction(Json body)
{
    const core::AliveToken alive = m_alive.token();
    // Kept as a local so that the service stays in the coroutine frame during the request,
    // whatever happens to the state.
    const ManagementService api = m_state.api();
    const Json data = co_await api.data(QStringLiteral("POST"), QStringLiteral("/settings/oss-test"), std::move(body));
    if (!alive)
        co_return;
    const bool usable = core::isTrue(core::jsonMember(data, "usable"));
    QStringList lines;
    // Each check becomes one line: name "读取", status "ok" and message "成功" give "读取：ok 成功".
    for (const Json &check : site_shell::rowsOf(core::jsonMember(data, "checks")))
        lines << site_shell::textOf(check, "name") + QStringLiteral("：") + site_shell::textOf(check, "status") + u' '
                + site_shell::textOf(check, "message");
    const QString title = usable ? QStringLiteral("对象存储测试通过") : QStringLiteral("对象存储检查结果");
    // The action, and with it busy, lasts until the dialog is closed.
    const QString report = lines.join(u'\n');
    co_await m_dialogs.report(title, report);
}

void ManagementActions::importStorage(bool scan)
{
    run(importStorageFlow(scan));
}

// One flow for two forms: a scan takes a prefix and a limit, a registration describes a single
// object. Type and visibility are common to both, and the path ends in oss-scan or oss-register
// accordingly.
QCoro::Task<void> ManagementActions::importStorageFlow(bool scan)
{
    const core::AliveToken alive = m_alive.token();
    // Held in variables because the same text is first the entry's label and later the key of its
    // value.
    const QString typeLabel = QStringLiteral("类型（auto/image/video/audio/file）");
    const QString visibilityLabel = QStringLiteral("可见性（public/private）");
    QList<FormEntry> entries;
    if (scan)
        entries = {{QStringLiteral("对象前缀"), {}},
                   {QStringLiteral("最多扫描数量"), QStringLiteral("100")},
                   {typeLabel, QStringLiteral("auto")},
                   {visibilityLabel, QStringLiteral("public")}};
    else
        entries = {{QStringLiteral("Object Key"), {}},   {QStringLiteral("标题"), {}},
                   {QStringLiteral("描述"), {}},         {typeLabel, QStringLiteral("auto")},
                   {QStringLiteral("MIME 类型"), {}},    {QStringLiteral("大小（字节）"), {}},
                   {visibilityLabel, QStringLiteral("public")}};
    const QString title = scan ? QStringLiteral("扫描并登记对象存储文件") : QStringLiteral("登记对象存储文件");
    const std::optional<FormValues> values = co_await m_dialogs.form(title, entries, QStringList());
    if (!alive || !values)
        co_return;
    Json body = Json::object();
    body["assetType"] = utf8Value(values->value(typeLabel));
    body["visibility"] = utf8Value(values->value(visibilityLabel));
    if (scan) {
        body["prefix"] = utf8Value(values->value(QStringLiteral("对象前缀")));
        // Becomes true only if the whole trimmed text is a number that fits: "50" sends 50, while
        // an empty field or "50个" sends 100, the prefilled value. Zero and negative numbers parse
        // and are sent as they are.
        bool whole = false;
        const qint64 count = values->value(QStringLiteral("最多扫描数量")).trimmed().toLongLong(&whole);
        body["maxKeys"] = whole ? count : 100;
    } else {
        body["objectKey"] = utf8Value(values->value(QStringLiteral("Object Key")));
        body["title"] = utf8Value(values->value(QStringLiteral("标题")));
        body["description"] = utf8Value(values->value(QStringLiteral("描述")));
        body["mimeType"] = utf8Value(values->value(QStringLiteral("MIME 类型")));
        // The size goes out as the typed text, unlike maxKeys, which is sent as a number.
        body["size"] = utf8Value(values->value(QStringLiteral("大小（字节）")));
    }
    core::SiteClient *client = &m_state.controller().siteClient();
    const QString siteUrl = m_state.controller().settings().siteUrl;
    const QString path = QStringLiteral("/api/assets/oss-") + (scan ? QStringLiteral("scan") : QStringLiteral("register"));
    QPointer<ManagementState> state = &m_state;
    std::function<QCoro::Task<void>()> action = [client, siteUrl, path, body, scan, state] { return importStoredFiles(client, siteUrl, path, body, scan, state); };
    const QString doneText = scan ? QStringLiteral("扫描完成") : QStringLiteral("文件已登记");
    co_await m_state.mutate(std::move(action), doneText, false);
}

} // namespace admin
