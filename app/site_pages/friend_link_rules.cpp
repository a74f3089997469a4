/*
 * Holds the rules of the friend link form and the texts of the link cards. One table of limits
 * drives both the checking of a field and the body that is sent, and both clean the input in the
 * same way, so what was checked is what goes out. The remaining functions compute the card grid
 * and turn a link's record into short lines, with a fallback text for unknown states.
 */
#include "site_pages/friend_link_rules.h"

#include "core/js_regex.h"
#include "site_shell/site_json.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

namespace site_pages {

namespace {

constexpr int kAddressLimit = 2048;

bool hasControlCharacter(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

bool isAddressField(const QString &field)
{
    return field == u"url" || field == u"avatar_url" || field == u"backlink_url";
}

// Expects a trimmed address. It must parse strictly and have a host, and may carry no user name or
// password.
bool validAddress(const QString &field, const QString &address)
{
    if (address.size() > kAddressLimit || hasControlCharacter(address))
        return false;
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.authority().isEmpty() || url.host().isEmpty() || !url.userInfo().isEmpty()
        || address.section(u'/', 2, 2).contains(u'@'))
        return false;
    const QString scheme = url.scheme().toLower();
    if (field == u"avatar_url")
        return scheme == u"https";
    return scheme == u"http" || scheme == u"https";
}

QString addressMessage(const QString &field)
{
    if (field == u"avatar_url")
        return QStringLiteral("头像链接必须是有效的 HTTPS 地址");
    if (field == u"backlink_url")
        return QStringLiteral("回链地址格式无效");
    return QStringLiteral("请填写有效的 HTTP(S) 站点地址");
}

QString textMessage(const QString &field)
{
    if (field == u"name")
        return QStringLiteral("站点名称需为 2-40 个字符");
    if (field == u"description")
        return QStringLiteral("站点简介需为 6-160 个字符");
    return QStringLiteral("补充说明格式无效或超过 300 个字符");
}

} // namespace

// body() sends exactly the fields listed here, so a new form field needs a row. For addresses
// validate() reads only the required flag, as their length is checked in validAddress().
const QList<FriendLinkLimit> &FriendLinkApplication::limits()
{
    static const QList<FriendLinkLimit> table = {
        {QStringLiteral("name"), 40, 2, true},
        {QStringLiteral("description"), 160, 6, true},
        {QStringLiteral("note"), 300, 1, false},
        {QStringLiteral("url"), kAddressLimit, 0, true},
        {QStringLiteral("avatar_url"), kAddressLimit, 0, false},
        {QStringLiteral("backlink_url"), kAddressLimit, 0, false},
    };
    return table;
}

const QList<FriendLinkLabel> &FriendLinkApplication::labels()
{
    static const QList<FriendLinkLabel> table = {
        {QStringLiteral("name"), QStringLiteral("站点名称")},
        {QStringLiteral("url"), QStringLiteral("站点地址")},
        {QStringLiteral("description"), QStringLiteral("站点简介")},
        {QStringLiteral("avatar_url"), QStringLiteral("头像链接")},
        {QStringLiteral("backlink_url"), QStringLiteral("友链页地址（建议填写）")},
        {QStringLiteral("note"), QStringLiteral("备注（选填）")},
    };
    return table;
}

std::optional<FriendLinkLimit> FriendLinkApplication::limitOf(const QString &field)
{
    for (const FriendLinkLimit &limit : limits()) {
        if (limit.field == field)
            return limit;
    }
    return std::nullopt;
}

// Every run of white space, line breaks included, first becomes one space, so at most one is left
// at each end to remove: "  a \n b " becomes "a b".
QString FriendLinkApplication::normalizeText(const QString &text)
{
    static const core::JsRegExp runs(QStringLiteral("\\s+"), QStringLiteral("g"));
    QString single = runs.replace(text, QStringLiteral(" "));
    if (single.startsWith(u' '))
        single.remove(0, 1);
    if (single.endsWith(u' '))
        single.chop(1);
    return single;
}

// No value means the field is acceptable, which also holds for a field that is not in the table.
// Otherwise the result is the message to show.
std::optional<QString> FriendLinkApplication::validate(const QString &field, const QString &value)
{
    const std::optional<FriendLinkLimit> limit = limitOf(field);
    if (!limit)
        return std::nullopt;
    if (isAddressField(field)) {
        const QString address = value.trimmed();
        // An empty optional address passes here. An empty "url" goes on, fails the address check
        // and gets its message.
        if (address.isEmpty() && !limit->required)
            return std::nullopt;
        if (validAddress(field, address))
            return std::nullopt;
        return addressMessage(field);
    }
    const QString text = normalizeText(value);
    // The table asks for at least one character in a note, so an empty one has to be accepted
    // before the length test.
    if (field == u"note" && text.isEmpty())
        return std::nullopt;
    // Lengths are measured after the white space is collapsed, in UTF-16 units, so padding cannot
    // make a short name long enough.
    const bool fits = text.size() >= limit->minLength && text.size() <= limit->maxLength;
    if (fits && !hasControlCharacter(text) && !text.contains(u'<') && !text.contains(u'>'))
        return std::nullopt;
    return textMessage(field);
}

// Writes every field of the table, with blank ones as empty strings, and does not validate; that
// is left to validate().
core::Json FriendLinkApplication::body(const core::Json &fields)
{
    core::Json result = core::Json::object();
    for (const FriendLinkLimit &limit : limits()) {
        const QString value = site_shell::textOf(fields, core::toUtf8(limit.field));
        const QString sent = isAddressField(limit.field) ? value.trimmed() : normalizeText(value);
        result[core::toUtf8(limit.field)] = core::toUtf8(sent);
    }
    return result;
}

// One column per full 360 of width, from 1 to 3: 800 gives 2, 300 still gives 1 and 1500 stops at
// 3.
int friendLinkColumns(double width)
{
    return std::clamp(int(std::floor(width / 360)), 1, 3);
}

// Takes the gaps of 16 between the columns off before dividing: a width of 800 with 2 columns
// gives 392. The number of columns must be at least 1, as friendLinkColumns() ensures.
double friendLinkCardWidth(double width, int columns)
{
    return std::max(0.0, (width - (columns - 1) * 16) / columns);
}

QString friendLinkMonitor(const core::Json &record)
{
    const QString status = site_shell::textOf(record, "monitor_status");
    QString line;
    if (status == u"online")
        line = QStringLiteral("在线");
    else if (status == u"slow")
        line = QStringLiteral("响应较慢");
    else if (status == u"restricted")
        line = QStringLiteral("访问受限");
    else if (status == u"offline")
        line = QStringLiteral("暂时离线");
    else
        line = QStringLiteral("等待检测");
    const core::Json &time = core::jsonMember(record, "response_time_ms");
    // The type is tested before the value is read as a number. An offline site shows no time even
    // if the record still holds one; an online one with 120 ends in "120ms".
    if (time.is_number() && time.get<double>() > 0 && status != u"offline")
        line += QStringLiteral(" · ") + core::jsonScalarText(time) + QStringLiteral("ms");
    return line;
}

QString friendLinkBacklink(const core::Json &record)
{
    const core::Json &flag = core::jsonMember(record, "has_backlink");
    // The flag may arrive as a JSON true or as the number 1; anything else, a missing flag
    // included, counts as not found.
    const bool found = flag == core::Json(true) || (flag.is_number() && flag.get<double>() == 1);
    return (found ? QStringLiteral("已发现回链") : QStringLiteral("未发现回链")) + QStringLiteral(" · 检测于 ")
           + site_shell::dateText(core::jsonMember(record, "last_checked_at"));
}

// Shows the host alone, and a general label when the address is invalid or has no host.
QString friendLinkVisitLabel(const core::Json &record)
{
    const QUrl url(site_shell::textOf(record, "url"), QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() ? url.host() : QStringLiteral("访问站点");
}

QString friendLinkStatusText(const QString &status)
{
    if (status == u"pending")
        return QStringLiteral("审核中");
    if (status == u"active")
        return QStringLiteral("已收录");
    if (status == u"rejected")
        return QStringLiteral("未通过");
    // An unknown status is shown as it came.
    return status;
}

} // namespace site_pages
