/*
 * Holds the user centre's rules as free functions without widgets; the only things kept between
 * calls are constant tables. For the content lists, contentPath() names the request, contentRows()
 * unwraps the reply, filteredContent() narrows the rows and contentPage() works out which slice to
 * show. Other functions build item paths, check a password change and read the profile and growth
 * JSON. The number readers turn missing or odd values into defaults, whereas contentPath() throws
 * on an unknown kind.
 */
#include "account/user_center_rules.h"

#include "core/failures.h"
#include "core/uri_components.h"
#include "site_shell/site_json.h"

#include <cmath>

namespace account {

namespace {

QString idText(const core::Json &item, std::string_view key = "id")
{
    return site_shell::textOf(item, key);
}

// Prefers summary.level and falls back to the top-level level when that is null. The result can
// refer into growth, so growth must outlive it.
const core::Json &levelValue(const core::Json &growth)
{
    const core::Json &summary = core::jsonMember(core::jsonMember(growth, "summary"), "level");
    return summary.is_null() ? core::jsonMember(growth, "level") : summary;
}

// Takes a JSON number as it is and otherwise parses the text, so "42.5" gives 42.5. Text that
// doesn't parse, or isn't finite, gives 0.
double decimal(const core::Json &value)
{
    if (value.is_number())
        return value.get<double>();
    bool ok = false;
    const double parsed = core::jsonScalarText(value).trimmed().toDouble(&ok);
    return ok && std::isfinite(parsed) ? parsed : 0;
}

} // namespace

// These ids double as tab ids that share the page's list panel. A new kind also needs a branch in
// contentPath(), or loading it throws.
const QStringList &contentKinds()
{
    static const QStringList kinds = {QStringLiteral("articles"), QStringLiteral("messages"),
                                      QStringLiteral("bookmarks"), QStringLiteral("pixel")};
    return kinds;
}

bool isContentKind(const QString &id)
{
    return contentKinds().contains(id);
}

// Sections of one group must stay next to each other, because the filter opens a new group
// whenever the name differs from the previous one. Ids that start with a slash are site paths, the
// others are tabs. The last column holds extra search words.
const QList<UserCenterSection> &userCenterSections()
{
    static const QList<UserCenterSection> sections = {
        {"account", "profile", "个人资料", "user", "profile nickname 资料 昵称"},
        {"account", "security", "账户安全", "lock", "security password email 安全 密码 邮箱 QQ"},
        {"creative", "articles", "我的文章", "book", "articles posts 文章"},
        {"creative", "messages", "我的留言", "message", "messages replies 留言 评论 回复"},
        {"creative", "bookmarks", "我的收藏", "badge", "bookmarks 收藏"},
        {"creative", "pixel", "像素画", "palette", "pixel art 像素画"},
        {"materials", "/gallery/manage", "图库管理", "image", "gallery 图库 图片"},
        {"materials", "/attachments", "附件库", "download", "attachments files 附件 文件"},
    };
    return sections;
}

QList<UserCenterGroup> filterUserCenterSections(const QString &query,
                                               const std::function<QString(const QString &)> &labelOf,
                                               const std::function<QString(const QString &)> &groupText)
{
    const QString wanted = query.trimmed().toLower();
    QList<UserCenterGroup> groups;
    for (const UserCenterSection &section : userCenterSections()) {
        // Joins group, label and search words in lower case, so "qq" finds the security section
        // through its words even if the label lacks it.
        const QString haystack =
            (groupText(section.group) + u' ' + labelOf(section.id) + u' ' + section.words).toLower();
        if (!wanted.isEmpty() && !haystack.contains(wanted))
            continue;
        // A group is opened only for a section that passed the filter, so no empty group is
        // returned.
        if (groups.isEmpty() || groups.constLast().group != section.group)
            groups.append(UserCenterGroup{section.group, {}});
        groups.last().sections.append(section);
    }
    return groups;
}

QString contentPath(const QString &kind, qint64 nowMicros)
{
    // The time becomes part of the path, so requests made at different moments have different
    // addresses.
    if (kind == u"articles")
        return QStringLiteral("/api/user/articles/live/") + QString::number(nowMicros);
    if (kind == u"messages")
        return QStringLiteral("/api/messages/mine?limit=100");
    if (kind == u"bookmarks")
        return QStringLiteral("/api/user/bookmarks?limit=80");
    if (kind == u"pixel")
        return QStringLiteral("/api/pixel-art/manage?limit=100");
    throw core::TypeError(QStringLiteral("unknown content kind ") + kind);
}

core::Json contentRows(const core::Json &data)
{
    // Accepts both reply shapes: a bare array, or an object with the rows under "items".
    return site_shell::rowsOf(data.is_array() ? data : core::jsonMember(data, "items"));
}

// One field containing the query is enough, ignoring case. An empty or blank query matches every
// item.
bool contentMatches(const core::Json &item, const QString &query)
{
    const QString wanted = query.trimmed().toLower();
    if (wanted.isEmpty())
        return true;
    for (const char *key : {"title", "content", "category", "description", "article_title", "status"}) {
        if (site_shell::textOf(item, key).toLower().contains(wanted))
            return true;
    }
    return false;
}

core::Json filteredContent(const core::Json &rows, const QString &query)
{
    core::Json matching = core::Json::array();
    for (const core::Json &item : site_shell::rowsOf(rows)) {
        if (contentMatches(item, query))
            matching.push_back(item);
    }
    return matching;
}

QString ContentPage::label() const
{
    return QStringLiteral("%1 / %2 · 共 %3 条").arg(shown).arg(pages).arg(total);
}

// Rounds the page count up, keeps it between 1 and kMaxPages, and pulls the requested page into
// that range. An empty list gives pages 1, shown 1, first 0 and count 0. If total is two full
// pages plus one row and the cap allows three pages, asking for page 9 shows page 3 with a count
// of 1. total keeps the full number even when the cap cuts pages off.
ContentPage contentPage(qsizetype total, int page)
{
    ContentPage result;
    result.total = total;
    const qsizetype needed = (total + ContentPage::kPerPage - 1) / ContentPage::kPerPage;
    result.pages = int(std::clamp<qsizetype>(needed, 1, ContentPage::kMaxPages));
    result.shown = std::clamp(page, 1, result.pages);
    result.first = qsizetype(result.shown - 1) * ContentPage::kPerPage;
    result.count = std::clamp<qsizetype>(total - result.first, 0, ContentPage::kPerPage);
    return result;
}

QString itemViewPath(const QString &kind, const core::Json &item)
{
    const QString id = idText(item);
    if (kind == u"messages") {
        // A message on an article opens there, so article 5 with message 12 gives
        // "/articles/5#comment-12". One without an article opens on the plaza.
        const core::Json &article = core::jsonMember(item, "article_id");
        if (!article.is_null())
            return QStringLiteral("/articles/") + core::jsonScalarText(article) + QStringLiteral("#comment-") + id;
        return QStringLiteral("/plaza#msg-") + id;
    }
    if (kind == u"pixel")
        return QStringLiteral("/pixel?art=") + id + QStringLiteral("#pixel-art-") + id;
    // Reached by bookmarks as well as articles. Id 7 with slug "intro" gives "/articles/7/intro";
    // without a slug the path ends at the id.
    const QString slug = site_shell::textOf(item, "slug");
    return QStringLiteral("/articles/") + id + (slug.isEmpty() ? QString() : u'/' + core::uriComponent(slug));
}

QString itemEditPath(const QString &kind, const core::Json &item)
{
    if (kind == u"articles")
        return QStringLiteral("/editor?id=") + idText(item);
    if (kind == u"pixel")
        return QStringLiteral("/pixel?edit=") + idText(item);
    // An empty path means the kind has no edit page, as with messages and bookmarks.
    return {};
}

QString itemDeletePath(const QString &kind, const core::Json &item)
{
    const QString id = core::uriComponent(idText(item));
    if (kind == u"articles")
        return QStringLiteral("/api/user/articles/") + id;
    if (kind == u"messages")
        return QStringLiteral("/api/messages/") + id;
    if (kind == u"bookmarks")
        return QStringLiteral("/api/user/bookmarks/") + id;
    // Pixel art has no check of its own, so any kind not handled above ends here too, unlike in
    // contentPath(), which throws.
    return QStringLiteral("/api/pixel-art/") + id;
}

// Returns the first problem found, or an empty string when there is none. The new password is
// checked before the current one, so a short new password is reported even if the current one is
// also blank.
QString passwordChangeError(const QString &current, const QString &newPassword, const QString &confirmation)
{
    if (newPassword.size() < 8)
        return QStringLiteral("新密码至少 8 位");
    if (newPassword != confirmation)
        return QStringLiteral("两次新密码不一致");
    if (current.isEmpty())
        return QStringLiteral("请输入当前密码");
    return {};
}

bool hasRealEmail(const core::Json &profile)
{
    const core::Json &value = core::jsonMember(profile, "has_real_email");
    // Accepts true or the number 1. Null, 0 and the text "1" all count as no real address.
    return value == core::Json(true) || (value.is_number() && !value.is_boolean() && value == core::Json(1));
}

// Returns copies of all rows for the provider, so several accounts of the same provider are kept.
core::Json boundAccounts(const core::Json &profile, const QString &provider)
{
    core::Json bound = core::Json::array();
    for (const core::Json &row : site_shell::rowsOf(core::jsonMember(profile, "oauth_accounts"))) {
        if (core::jsonText(row, "provider") == provider)
            bound.push_back(row);
    }
    return bound;
}

const QList<OAuthProviderTexts> &oauthProviders()
{
    static const QList<OAuthProviderTexts> providers = {
        {"qq", "QQ 账号", "QQ 用户", "绑定 QQ 账号", "解绑 QQ", "/api/auth/oauth/qq/unlink", "QQ 已解绑"},
        {"google", "Google 账号", "Google 用户", "绑定 Google 账号", "解绑 Google", "/api/auth/oauth/google/unlink",
         "Google 已解绑"},
        {"github", "GitHub 账号", "GitHub 用户", "绑定 GitHub 账号", "解绑 GitHub", "/api/auth/oauth/github/unlink",
         "GitHub 已解绑"},
    };
    return providers;
}

qint64 wholeNumber(const core::Json &value, qint64 fallback)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        // Cuts towards zero, so 3.9 gives 3 and -3.9 gives -3. The clamp stays just inside the
        // qint64 range, because converting a larger double is undefined; NaN and infinity give the
        // fallback.
        const double number = std::trunc(value.get<double>());
        return std::isfinite(number) ? qint64(std::clamp(number, -9.0e18, 9.0e18)) : fallback;
    }
    bool ok = false;
    // Only whole-number text parses: "12" gives 12, while "3.5" gives the fallback.
    const qint64 parsed = core::jsonScalarText(value).trimmed().toLongLong(&ok);
    return ok ? parsed : fallback;
}

int growthLevel(const core::Json &growth)
{
    // The level may be a plain number or an object with its own level member. This is a copy
    // because it may be replaced by that member. A missing level gives 1, and 12 is cut to 9.
    core::Json value = levelValue(growth);
    if (value.is_object())
        value = core::jsonMember(value, "level");
    return int(std::clamp<qint64>(wholeNumber(value, 1), 1, 9));
}

// Turns a percentage into a fraction: 45 gives 0.45, 130 gives 1 and a missing value gives 0.
double growthProgress(const core::Json &growth)
{
    const double percent = decimal(core::jsonMember(core::jsonMember(growth, "level"), "progressPercent"));
    return std::clamp(percent / 100.0, 0.0, 1.0);
}

// Tries the most specific text first. At level 9 the progress figures are ignored; below it,
// progressXp 30 and requiredXp 100 give "30 / 100" and the unit, with a missing progressXp shown
// as 0. Without requiredXp the total is used, and without that a general hint.
QString growthLine(const core::Json &growth, const std::function<QString(const QString &)> &copy)
{
    if (growthLevel(growth) >= 9)
        return copy(QStringLiteral("maxLevel"));
    const core::Json &level = core::jsonMember(growth, "level");
    if (!core::jsonMember(level, "requiredXp").is_null())
        return site_shell::textOf(level, "progressXp", QStringLiteral("0")) + QStringLiteral(" / ")
               + site_shell::textOf(level, "requiredXp") + u' ' + copy(QStringLiteral("xp"));
    if (level.is_object() && level.contains("totalXp"))
        return site_shell::textOf(level, "totalXp") + u' ' + copy(QStringLiteral("xp"));
    return copy(QStringLiteral("growthHint"));
}

// Counts only the rows it is given, so a shortened list gives smaller figures. Anything other than
// an array counts as 0.
UserCenterStatistics userCenterStatistics(const core::Json &articles, const core::Json &bookmarks)
{
    UserCenterStatistics figures;
    figures.articles = qint64(articles.is_array() ? articles.size() : 0);
    figures.bookmarks = qint64(bookmarks.is_array() ? bookmarks.size() : 0);
    if (articles.is_array()) {
        for (const core::Json &item : articles)
            figures.views += wholeNumber(core::jsonMember(item, "view_count"));
    }
    return figures;
}

} // namespace account
