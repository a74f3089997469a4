/*
 * Filters the site's title table in memory, without ranking. The query becomes a list of lowercase
 * words and each permitted page one lowercase string of path, title and extra keywords; a page
 * matches when that string contains all the words. Matches keep the table's order, which matters
 * to a caller that opens the first one.
 */
#include "site_shell/search/site_page_search.h"

#include "site_shell/site_destinations.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

namespace site_shell {

namespace {

// Further words by which some pages are found.
const QHash<QString, QString> &pageKeywords()
{
    // Keys have to equal the table's paths exactly. A page with no entry here is still found by
    // its path and title.
    static const QHash<QString, QString> keywords = {
        {QStringLiteral("/hub"), QStringLiteral("中枢 大厅 首页 home hub")},
        {QStringLiteral("/room"), QStringLiteral("房间 私人居所 绮沙罗 venloe chat room")},
        {QStringLiteral("/stage"), QStringLiteral("文章 主舞台 创作 article stage")},
        {QStringLiteral("/plaza"), QStringLiteral("广场 留言 评论 community plaza")},
        {QStringLiteral("/wiki"), QStringLiteral("百科 角色 音乐 wiki")},
        {QStringLiteral("/gallery"), QStringLiteral("图库 图片 插画 gallery")},
        {QStringLiteral("/pixel"), QStringLiteral("像素 工坊 pixel arena")},
        {QStringLiteral("/game"), QStringLiteral("游戏 游戏中心 珀音快跑 五子棋 game gomoku")},
        {QStringLiteral("/drift"), QStringLiteral("星海来信 漂流瓶 月光 湖灯 drift letters")},
        {QStringLiteral("/friend-links"), QStringLiteral("友链 友情链接 friends")},
        {QStringLiteral("/reality"), QStringLiteral("现实 关于 感谢 about")},
        {QStringLiteral("/notifications"), QStringLiteral("通知 站内信 inbox notifications")},
        {QStringLiteral("/user"), QStringLiteral("用户 个人中心 account profile")},
        {QStringLiteral("/growth"), QStringLiteral("成长 zu bond growth")},
        {QStringLiteral("/attachments"), QStringLiteral("附件 上传 attachment")},
    };
    return keywords;
}

// Compares whole paths, so each page to be hidden from guests needs its own entry.
bool signedInOnly(const QString &path)
{
    static const QStringList pages = {
        QStringLiteral("/user"), QStringLiteral("/growth"), QStringLiteral("/notifications"),
        QStringLiteral("/attachments"), QStringLiteral("/conversations"),
    };
    return pages.contains(path);
}

} // namespace

QList<SitePageMatch> searchSitePages(const QString &query, bool signedIn)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList words = query.trimmed().toLower().split(blanks, Qt::SkipEmptyParts);
    QList<SitePageMatch> matches;
    for (const auto &[path, title] : sitePathTitles()) {
        // The administration check does not depend on signedIn.
        if (path.startsWith(u"/admin") || (!signedIn && signedInOnly(path)))
            continue;
        const QString text = (path + u' ' + title + u' ' + pageKeywords().value(path)).toLower();
        // Words are looked up separately as substrings, so their order is free: "hub home" finds
        // "/hub", whose keywords end in "home hub". For a blank query words is empty and all_of
        // gives true, which lets every permitted page through.
        const bool all = std::all_of(words.cbegin(), words.cend(), [&](const QString &word) { return text.contains(word); });
        if (all)
            matches.append({path, title});
    }
    return matches;
}

} // namespace site_shell
