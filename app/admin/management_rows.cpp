/*
 * Turns the site's JSON rows into what the management lists show: a page of rows, the texts of a
 * row's card, the counters, the status chips and the setting keys. ManagementState passes a list
 * answered whole to pageList() and an answer object to pageObject(), and both give back the same
 * ListPage, so its caller handles one shape. Nothing here keeps state between calls except
 * constant tables built on first use. A status chip's key does double duty, as the filter
 * pageList() compares with and as the value sent to the site.
 */
#include "admin/management_rows.h"

#include "core/uri_components.h"
#include "site_shell/site_json.h"

#include <algorithm>
#include <cmath>

namespace admin {

using core::Json;

namespace {

// needle must already be trimmed and lower-cased, as pageList() does, because only the row's side
// is lowered here. Member values alone are searched, so a word that occurs just as a member's name
// finds nothing.
bool rowMatches(const Json &row, const QString &needle)
{
    for (const auto &member : row.items()) {
        // A null member holds no text to search and takes no part in the match.
        if (member.value().is_null())
            continue;
        if (core::jsonScalarText(member.value()).toLower().contains(needle))
            return true;
    }
    return false;
}

// Brings a page count from the site into 1..kMaxPages, dropping the fraction: 2.9 gives 2, 0 gives
// 1 and 1e9 gives 100000.
int clampedPages(double pages)
{
    // This comes before the cast because converting NaN or an infinity to int is undefined, and
    // std::clamp would let NaN through.
    if (!std::isfinite(pages))
        return 1;
    return int(std::clamp(std::trunc(pages), 1.0, double(kMaxPages)));
}

// The order of keys is the order of preference. A value of nothing but spaces counts as missing,
// so the next key gets its turn.
QString firstNonBlankOf(const Json &row, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QString text = site_shell::textOf(row, key).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return {};
}

// Tells a missing or null member from a present one. An empty text counts as a value here, unlike
// in firstNonBlankOf().
bool hasValue(const Json &row, const char *key)
{
    return row.is_object() && row.contains(key) && !row.at(key).is_null();
}

} // namespace

// Filters first and pages afterwards, so total and totalPages count the matching rows and not the
// whole list.
ListPage pageList(const Json &list, const QString &search, const QString &status, int page)
{
    const QString needle = search.trimmed().toLower();
    Json kept = Json::array();
    for (const Json &row : list) {
        if (!row.is_object())
            continue;
        if (!needle.isEmpty() && !rowMatches(row, needle))
            continue;
        // The status must equal the filter exactly, so a row without a "status" text shows only
        // under "all".
        if (status != u"all" && !core::isText(core::jsonMember(row, "status"), core::toUtf8(status)))
            continue;
        kept.push_back(row);
    }
    ListPage result;
    result.total = int(kept.size());
    // Rounds up: 23 rows give (23 + 9) / 10 = 3 pages. No rows give 0, which the clamp raises to
    // 1, so an empty list still has a page to stand on.
    result.totalPages = std::clamp((result.total + kRowsPerPage - 1) / kRowsPerPage, 1, kMaxPages);
    // A page past the end falls back to the last one: page 7 of 3 becomes 3, and the loop below
    // then starts at index 20 and takes rows 20 to 22.
    result.page = std::clamp(page, 1, result.totalPages);
    const qsizetype from = qsizetype(result.page - 1) * kRowsPerPage;
    for (qsizetype index = from; index < qsizetype(kept.size()) && index < from + kRowsPerPage; ++index)
        result.rows.push_back(std::move(kept[size_t(index)]));
    return result;
}

// Without a numeric "total" the rows of this page are counted instead, and without a numeric
// "totalPages" there is one page.
ListPage pageObject(const Json &object, int page)
{
    const Json &items = core::jsonMember(object, "items");
    ListPage result;
    result.rows = site_shell::rowsOf(items.is_null() ? core::jsonMember(object, "assets") : items);
    const Json &pagination = core::jsonMember(object, "pagination");
    const Json &total = core::jsonMember(pagination, "total");
    const Json &pages = core::jsonMember(pagination, "totalPages");
    // The upper bound of 2e9 lies below the largest 32-bit int, so the cast from double cannot
    // overflow.
    result.total = total.is_number() ? int(std::clamp(std::trunc(total.get<double>()), 0.0, 2e9))
                                     : int(result.rows.size());
    result.totalPages = pages.is_number() ? clampedPages(pages.get<double>()) : 1;
    result.page = page;
    return result;
}

QString displayName(const Json &row)
{
    const QString name = firstNonBlankOf(row, {"nickname", "username"});
    return name.isEmpty() ? QStringLiteral("访客") : name;
}

// Message rows are headed by their writer, looked for under several names; other rows go by title,
// then person, then name, and last by an attachment label with the id.
QString rowTitle(const Json &row, const QString &panel)
{
    if (panel == u"messages") {
        QString name = firstNonBlankOf(row, {"nickname", "username", "author_nickname", "author_username", "author"});
        return name.isEmpty() ? QStringLiteral("访客") : name;
    }
    // Only a missing or null title moves on to the next choice; a title that is present but empty
    // is returned as it is.
    if (hasValue(row, "title"))
        return site_shell::textOf(row, "title");
    if (QString name = firstNonBlankOf(row, {"nickname", "username"}); !name.isEmpty())
        return name;
    if (hasValue(row, "name"))
        return site_shell::textOf(row, "name");
    return QStringLiteral("附件 ") + site_shell::textOf(row, "id");
}

// The id part is added without a test, while the others need text. A row with id 7, status
// "pending" and neither role, email nor date gives "#7 · pending".
QString metaLine(const Json &row)
{
    QStringList parts{QStringLiteral("#") + site_shell::textOf(row, "id")};
    for (const char *key : {"status", "role", "email"}) {
        const QString text = site_shell::textOf(row, key);
        if (!text.isEmpty())
            parts << text;
    }
    const QString date = site_shell::dateText(core::jsonMember(row, "created_at"));
    if (!date.isEmpty())
        parts << date;
    return parts.join(QStringLiteral(" · "));
}

// The first key with a value wins, even if its text is empty. A row with a null title and the
// username "ann" is named "ann"; the id comes last, for rows with nothing more readable.
QString deletionName(const Json &row)
{
    for (const char *key : {"title", "username", "name", "id"}) {
        if (hasValue(row, key))
            return site_shell::textOf(row, key);
    }
    return {};
}

QString panelLabel(const QString &key)
{
    static const QList<std::pair<QString, QString>> labels{
        {QStringLiteral("dashboard"), QStringLiteral("总览")},
        {QStringLiteral("analytics"), QStringLiteral("访问统计")},
        {QStringLiteral("articles"), QStringLiteral("文章")},
        {QStringLiteral("messages"), QStringLiteral("留言审核")},
        {QStringLiteral("gallery"), QStringLiteral("画廊")},
        {QStringLiteral("attachments"), QStringLiteral("附件")},
        {QStringLiteral("links"), QStringLiteral("友链审核")},
        {QStringLiteral("users"), QStringLiteral("用户")},
        {QStringLiteral("account"), QStringLiteral("账号安全")},
        {QStringLiteral("notifications"), QStringLiteral("通知设置")},
        {QStringLiteral("settings"), QStringLiteral("站点设置")},
        {QStringLiteral("payments"), QStringLiteral("支付与订单")},
        {QStringLiteral("official-services"), QStringLiteral("官方 AI 服务")},
        {QStringLiteral("mail"), QStringLiteral("邮件群发")},
    };
    for (const auto &[panel, label] : labels) {
        if (panel == key)
            return label;
    }
    return {};
}

// Dots are unreserved in URIs, so ordinary escaping may leave them, and a path segment of one or
// two dots has a special meaning when a URL is resolved. ".." becomes "%2E%2E"; an id such as
// "a.b" takes the ordinary way.
QString idSegment(const QString &id)
{
    if (id == u"." || id == u"..")
        return QString(id).replace(u'.', QStringLiteral("%2E"));
    return core::uriComponent(id);
}

// The table decides both order and selection: a counter the object lacks is skipped, and a member
// the table doesn't know is ignored.
QList<Metric> metricsOf(const Json &object)
{
    static const std::pair<const char *, const char *> known[] = {
        {"articles", "文章"},          {"messages", "留言"},        {"gallery", "画廊"},
        {"attachments", "附件"},       {"pendingMessages", "待审核留言"}, {"users", "用户"},
        {"todayViews", "今日访问"},    {"weekViews", "近七日访问"}, {"monthViews", "近三十日访问"},
        {"totalViews", "总访问"},      {"articleViews", "文章阅读"},
    };
    QList<Metric> metrics;
    if (!object.is_object())
        return metrics;
    for (const auto &[key, label] : known) {
        if (!object.contains(key))
            continue;
        const Json &value = object.at(key);
        QString shown;
        // A counter may be split into parts: {"all": 12, "draft": 3} shows 12, and an object
        // without "all" shows 0.
        if (value.is_object())
            shown = value.contains("all") ? core::jsonScalarText(value.at("all")) : QStringLiteral("0");
        else
            shown = core::jsonScalarText(value);
        metrics.append({QString::fromLatin1(key), QString::fromUtf8(label), shown});
    }
    return metrics;
}

// The key "all" must stay the same word that pageList() tests for and that
// ManagementState::choosePanel() resets to.
QList<StatusFilter> statusFilters(const QString &panel)
{
    const StatusFilter all{QStringLiteral("all"), QStringLiteral("全部")};
    if (panel == u"articles")
        return {all, {QStringLiteral("published"), QStringLiteral("已发布")}, {QStringLiteral("draft"), QStringLiteral("草稿")}};
    if (panel == u"messages")
        return {all, {QStringLiteral("pending"), QStringLiteral("待审核")}, {QStringLiteral("approved"), QStringLiteral("已通过")}};
    if (panel == u"links")
        return {all,
                {QStringLiteral("pending"), QStringLiteral("待审核")},
                {QStringLiteral("active"), QStringLiteral("已收录")},
                {QStringLiteral("rejected"), QStringLiteral("已拒绝")}};
    return {};
}

// ManagementState::apply() goes by the kind: Text and Lines values are copied into the editable
// fields, while a Switch gets no field text. The list is static, so the returned reference stays
// valid.
const QList<SettingKey> &siteSettingKeys()
{
    static const QList<SettingKey> keys{
        {"siteTitle", "站点标题", SettingKey::Text},
        {"siteAnnouncement", "站点公告", SettingKey::Lines},
        {"sakuraEffect", "樱花效果", SettingKey::Switch},
        {"scanlineEffect", "扫描线效果", SettingKey::Switch},
        {"visitPopupEnabled", "访问欢迎弹窗", SettingKey::Switch},
        {"visitPopupTitle", "欢迎标题", SettingKey::Text},
        {"visitPopupContent", "欢迎内容", SettingKey::Lines},
        {"visitPopupButton", "欢迎按钮文字", SettingKey::Text},
        {"messageReviewKeywords", "留言审核关键词", SettingKey::Lines},
        {"beianText", "ICP备案号", SettingKey::Text},
        {"beianUrl", "ICP备案链接", SettingKey::Text},
        {"mpsBeianText", "公安备案号", SettingKey::Text},
        {"mpsBeianUrl", "公安备案链接", SettingKey::Text},
        {"mpsBeianIcon", "公安备案图标", SettingKey::Text},
    };
    return keys;
}

// Secret marks the one key whose field is emptied on loading instead of filled from the answer.
const QList<SettingKey> &storageSettingKeys()
{
    static const QList<SettingKey> keys{
        {"ossEnabled", "启用对象存储", SettingKey::Switch},
        {"ossProvider", "存储提供商", SettingKey::Text},
        {"ossEndpoint", "服务端点", SettingKey::Text},
        {"ossRegion", "区域", SettingKey::Text},
        {"ossBucket", "存储桶", SettingKey::Text},
        {"ossAccessKeyId", "Access Key ID", SettingKey::Text},
        {"ossAccessKeySecret", "Access Key Secret", SettingKey::Secret},
        {"ossPublicBaseUrl", "公开访问地址", SettingKey::Text},
        {"ossPrefix", "对象前缀", SettingKey::Text},
        {"ossUploadPath", "上传目录模板", SettingKey::Text},
        {"ossDefaultStorage", "默认存储位置", SettingKey::Text},
        {"ossFileNameMode", "文件命名方式", SettingKey::Text},
        {"ossForcePathStyle", "使用路径模式", SettingKey::Switch},
    };
    return keys;
}

} // namespace admin
