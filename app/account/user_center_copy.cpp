/*
 * Supplies the user centre's texts in Chinese, English or Japanese. The texts sit in a constant
 * table, which is indexed by key on first use and then shared by all lookups. userCenterCopy finds
 * the language for a widget and passes it to userCenterCopyIn, which picks the column.
 * userCenterTabLabel stands above both: it translates a section id into a key, and reads that key
 * either from the site's catalogue or from this table.
 */
#include "account/user_center_copy.h"

#include "core/appearance/locale_controller.h"

#include <QHash>

namespace account {

namespace {

// One text in its three languages. The strings are literals with static storage, so pointers to
// rows and texts stay valid for the whole run.
struct CopyRow
{
    const char *key, *zh, *en, *ja;
};

// The user centre's own texts, kept apart from the site catalogue.
constexpr CopyRow kRows[] = {
    {"account", "我的账号", "My account", "マイアカウント"},
    {"creative", "创作与互动", "Create & connect", "創作と交流"},
    {"materials", "我的素材", "My materials", "マイ素材"},
    {"search", "搜索功能", "Find a section", "機能を探す"},
    {"noSections", "没有找到相关功能", "No matching sections", "該当する機能はありません"},
    {"clearSearch", "清除搜索", "Clear search", "検索を解除"},
    {"refreshArticles", "刷新文章", "Refresh articles", "記事を更新"},
    {"messages", "我的留言", "My messages", "自分の投稿"},
    {"bookmarks", "我的收藏", "Bookmarks", "ブックマーク"},
    {"pixels", "像素画", "Pixel art", "ピクセルアート"},
    {"gallery", "图库管理", "Gallery", "ギャラリー"},
    {"attachments", "附件库", "Attachments", "添付ファイル"},
    {"publicProfile", "公开主页", "Public profile", "公開プロフィール"},
    {"accountInfo", "查看账号信息", "View account information", "アカウント情報を見る"},
    {"profileHint", "让大家通过昵称和简介认识你。", "Choose the name and introduction people see.",
     "表示する名前と自己紹介を編集できます。"},
    {"avatarHint", "更换头像", "Update your avatar", "アバターを変更"},
    {"discard", "还原修改", "Reset changes", "変更を戻す"},
    {"unsaved", "有尚未保存的修改", "Unsaved changes", "未保存の変更"},
    {"saved", "资料已保存", "Your profile is up to date", "プロフィールは保存されています"},
    {"growth", "zu成长", "Bond growth", "zu成長"},
    {"growthHint", "每天一点相伴，慢慢积累。", "A little connection, every day.", "毎日の小さなつながり。"},
    {"growthOpen", "签到与查看任务", "Check in & view tasks", "チェックインとタスク"},
    {"growthUnavailable", "暂时无法读取成长记录。", "Growth is unavailable right now.", "成長記録を読み込めません。"},
    {"maxLevel", "已到最高等级", "Max level", "最高レベル"},
    {"xp", "经验", "XP", "EXP"},
    {"security", "账号安全", "Account security", "アカウント安全"},
    {"email", "邮箱", "Email", "メール"},
    {"qq", "QQ 登录", "QQ login", "QQ ログイン"},
    {"linked", "已绑定", "Linked", "連携済み"},
    {"unlinked", "未绑定", "Not linked", "未連携"},
    {"securityOpen", "管理账号安全", "Manage account security", "安全設定へ"},
    {"room", "绮沙罗在这里", "Venloe is here", "绮沙罗はここにいます"},
    {"roomHint", "和绮沙罗一起，把时间慢下来。", "Take a moment, make yourself at home.",
     "ひと息ついて、ゆっくり過ごしましょう。"},
    {"roomOpen", "进入房间", "Enter room", "部屋へ"},
    {"navigation", "用户中心功能", "User center sections", "ユーザーセンターの機能"},
    {"refresh", "刷新账号资料", "Refresh account data", "アカウント情報を更新"},
    {"noMatches", "没有匹配的内容", "No matching results", "該当する結果はありません"},
    {"searchHint", "换一个关键词，或清除搜索查看全部。", "Try another keyword or clear the search.",
     "別のキーワードを試すか、検索を解除してください。"},
};

// The index stores pointers into kRows rather than copies. A key entered twice would resolve to
// the later row, because insert replaces the earlier value.
const QHash<QString, const CopyRow *> &rowsByKey()
{
    static const QHash<QString, const CopyRow *> rows = [] {
        QHash<QString, const CopyRow *> byKey;
        // The loop variable must remain a reference: the address of a copy would dangle after each
        // turn.
        for (const CopyRow &row : kRows)
            byKey.insert(QString::fromLatin1(row.key), &row);
        return byKey;
    }();
    return rows;
}

} // namespace

QString userCenterCopyIn(const QString &language, const QString &key)
{
    // value() yields a null pointer for an absent key, which the next test relies on.
    const CopyRow *row = rowsByKey().value(key);
    if (!row)
        return key;
    // Languages are compared exactly, so "en-US" would get the Chinese text. For the key "xp",
    // "en" gives "XP", "ja" gives "EXP" and anything else gives "经验".
    if (language == u"en")
        return QString::fromUtf8(row->en);
    if (language == u"ja")
        return QString::fromUtf8(row->ja);
    return QString::fromUtf8(row->zh);
}

QString userCenterCopy(const QObject *context, const QString &key)
{
    return userCenterCopyIn(core::siteLanguageOf(context), key);
}

// An id found in neither map comes back unchanged, so a new section shows its raw id until it is
// entered in one of them.
QString userCenterTabLabel(const QObject *context, const QString &id)
{
    // These ids take their label from the site catalogue. "security" also has a row in kRows, but
    // the label uses ucSecurity because this map is asked first.
    static const QHash<QString, QString> catalogueKeys = {{QStringLiteral("profile"), QStringLiteral("ucProfile")},
                                                          {QStringLiteral("security"), QStringLiteral("ucSecurity")},
                                                          {QStringLiteral("articles"), QStringLiteral("ucArticlesTab")}};
    // Ids and keys can differ: "pixel" reads the row "pixels", and the two sections identified by
    // a route path are given plain keys.
    static const QHash<QString, QString> copyKeys = {{QStringLiteral("messages"), QStringLiteral("messages")},
                                                     {QStringLiteral("bookmarks"), QStringLiteral("bookmarks")},
                                                     {QStringLiteral("pixel"), QStringLiteral("pixels")},
                                                     {QStringLiteral("/gallery/manage"), QStringLiteral("gallery")},
                                                     {QStringLiteral("/attachments"), QStringLiteral("attachments")}};
    if (catalogueKeys.contains(id))
        return core::siteTr(context, catalogueKeys.value(id));
    if (copyKeys.contains(id))
        return userCenterCopy(context, copyKeys.value(id));
    return id;
}

} // namespace account
