/*
 * Looks up fixed plaza texts by their Chinese wording, which serves as the key. A lookup goes
 * through the plaza's own table first and falls back to the application's catalogue when the table
 * gives nothing. The table is constant, and its hash index is built once on first use and only
 * read afterwards.
 */
#include "community/site/plaza/plaza_copy.h"

#include "core/appearance/locale_controller.h"

#include <QHash>

namespace community {

namespace {

// One text in three languages. The members point at string literals, so rows can be constexpr and
// their pointers stay valid for the whole run.
struct CopyRow
{
    const char16_t *zh;
    const char16_t *ja;
    const char16_t *en;
};

// The zh column must match the caller's source character for character, so rewording a text there
// means rewording it at its call sites too.
constexpr CopyRow kRows[] = {
    {u"留下一句问候，分享一点灵感。在这里，遇见同频的朋友。", u"挨拶も、ひらめきも。ここで同じ気持ちの仲間に出会う。",
     u"A little hello, a shared idea. Leave a moment of your day here."},
    {u"今天有什么想分享的？", u"今日は何を話しましょう？", u"What’s on your mind?"},
    {u"问候、反馈、灵感，都可以留在这里。", u"挨拶、フィードバック、アイデアを気軽に。",
     u"Greetings, feedback and inspiration are all welcome."},
    {u"登录，加入这场对话", u"ログインして会話に参加", u"Sign in to join the conversation"},
    {u"可以自由浏览，登录后即可发布、回复和点赞。", u"閲覧は自由です。ログインして投稿、返信、いいね。",
     u"Browse freely. Sign in to post, reply and like."},
    {u"问候", u"挨拶", u"Greeting"},
    {u"反馈", u"フィードバック", u"Feedback"},
    {u"灵感", u"アイデア", u"Idea"},
    {u"话题", u"話題", u"Topic"},
    {u"提及", u"メンション", u"Mention"},
    {u"用 #话题# 或 @用户名，找到同频的朋友。", u"#話題# や @ユーザー名 を使って会話に参加。",
     u"Use #topic# or @username to join a conversation."},
    {u"广场周边", u"広場の周辺", u"Around the plaza"},
    {u"关于广场", u"広場について", u"About the plaza"},
    {u"热门话题", u"人気の話題", u"Trending topics"},
    {u"浏览友链", u"相互リンク一覧", u"Partner sites"},
    {u"申请友链", u"相互リンクを申請", u"Apply for a link exchange"},
    {u"刷新留言", u"投稿を更新", u"Refresh messages"},
    {u"搜索留言、用户或话题", u"メッセージ、ユーザー、話題を検索", u"Search messages, people or topics"},
    {u"清除搜索", u"検索をクリア", u"Clear search"},
    {u"查看全部留言", u"すべての投稿を表示", u"Show all messages"},
    {u"条留言", u"件", u"messages"},
    {u"留言墙", u"メッセージウォール", u"Message wall"},
    {u"公共留言墙", u"公開メッセージウォール", u"Public message wall"},
    {u"最新", u"最新", u"Latest"},
    {u"高赞", u"人気", u"Most liked"},
    {u"有回复", u"返信あり", u"With replies"},
    {u"我的", u"自分の投稿", u"Mine"},
    {u"最近活动", u"最近の活動", u"Recent activity"},
    {u"留言约定", u"投稿ルール", u"Community guidelines"},
    {u"项目仓库与更新记录", u"プロジェクトと更新履歴", u"Project repository and updates"},
    {u"文章、公告与创作手记", u"記事、お知らせ、制作ノート", u"Articles, announcements and creative notes"},
    {u"画像素画并分享到公开画廊", u"ピクセルアートを描いて共有", u"Draw pixel art and share it"},
    {u"站内文章", u"記事", u"Articles"},
    {u"注册访客", u"ユーザー", u"Members"},
    {u"广场留言", u"投稿", u"Messages"},
    {u"服务运行", u"稼働時間", u"Uptime"},
    {u"还没有话题，试试发布 #汐珀茶会#", u"最初の #話題# を投稿してみましょう。", u"No topics yet. Try posting #OrvessaTea#"},
    {u"还没有匹配的留言。", u"一致する投稿はありません。", u"No matching messages."},
    {u"喜欢", u"いいね", u"Like"},
    {u"收起回复", u"返信を折りたたむ", u"Collapse replies"},
    {u"展开完整回复", u"返信の全文を表示", u"Read full reply"},
    {u"当前", u"表示中", u"Showing"},
    {u"第", u"ページ", u"Page"},
};

// Adding or removing a row stops the build until this count is changed with it.
static_assert(std::size(kRows) == 43);

const CopyRow *rowFor(const QString &source)
{
    static const QHash<QString, const CopyRow *> index = [] {
        QHash<QString, const CopyRow *> rows;
        // Iterates by reference because the index keeps each row's address; a copy would leave
        // dangling pointers. If two rows shared a zh text, the later one would win.
        for (const CopyRow &row : kRows)
            rows.insert(QString::fromUtf16(row.zh), &row);
        return rows;
    }();
    // Null for a text outside the table, since value() then returns a default-constructed pointer.
    return index.value(source);
}

} // namespace

std::optional<QString> plazaOwnCopy(const QString &language, const QString &source)
{
    // The source is already Chinese, so "zh" skips the table. For 问候, "ja" gives 挨拶, while "en"
    // and, say, "fr" give Greeting.
    if (language != u"zh") {
        if (const CopyRow *row = rowFor(source))
            return QString::fromUtf16(language == u"ja" ? row->ja : row->en);
    }
    return std::nullopt;
}

QString plazaCopy(const QObject *context, const QString &source)
{
    // The table wins over the catalogue when both know a text. Chinese gets nothing here and so
    // goes on to the catalogue as well.
    if (std::optional<QString> own = plazaOwnCopy(core::siteLanguageOf(context), source))
        return *own;
    return core::siteTranslate(context, source);
}

} // namespace community
