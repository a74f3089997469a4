/*
 * Supplies the chat room's texts in Chinese, English and Japanese, and a few rules about its
 * messages. Texts come from a constant table through an index built on first use. A message whose
 * userId is null counts as the companion's, and both the speaker's name and the list of actions
 * depend on that test. The functions change nothing passed to them.
 */
#include "community/chatroom/chatroom_copy.h"

#include "core/js_regex.h"

#include <QHash>

namespace community {

namespace {

// One text in its three languages. Keys must stay plain ASCII, because the index reads them as
// Latin-1, while the texts are read as UTF-8.
struct Row
{
    const char *key;
    const char *zh;
    const char *en;
    const char *ja;
};

// clang-format off
constexpr Row kCatalogue[] = {
    {"title", "汐珀聊天室", "Rodu Ziro", "汐琥チャット"},
    {"hub", "返回汐珀空间 Hub", "Return to Orvessa Hub", "汐琥空間の Hub に戻る"},
    {"channels", "公共频道", "Public channels", "公開チャンネル"},
    {"online", "频道成员", "Channel members", "参加メンバー"},
    {"live", "已连接", "Connected", "接続済み"},
    {"connecting", "连接中", "Connecting", "接続中"},
    {"reconnecting", "重新连接中", "Reconnecting", "再接続中"},
    {"first", "还没有消息", "No messages yet", "まだ投稿はありません"},
    {"invite", "发出第一条消息，开启这个频道的对话。", "Start the conversation in this channel.", "最初のメッセージを送ってみましょう。"},
    {"send", "发送", "Send", "送信"},
    {"older", "查看更早的消息", "Earlier messages", "以前のメッセージ"},
    {"login", "登录发言", "Sign in to chat", "ログインして投稿"},
    {"placeholder", "发消息到", "Message", "メッセージを送信"},
    {"guest", "登录后即可加入对话。", "Sign in to join the conversation.", "ログインして会話に参加できます。"},
    {"venloe", "霁岚绮沙罗", "Valdrim Venloe", "霽嵐ヴェンロ"},
    {"free", "免费", "Free", "無料"},
    {"aiHint", "在任意频道 @绮沙罗，她会在这里公开回复。", "Mention @Venloe in any channel for a public reply.", "どのチャンネルでも @ヴェンロ に呼びかけると返信します。"},
    {"xp", "每日首次发言", "First daily message", "本日の初投稿"},
    {"growth", "zu成长", "Dadi Vuda", "zu成長"},
    {"awarded", "今日发言奖励已领取", "Daily reward claimed", "本日の報酬は獲得済み"},
    {"waiting", "绮沙罗正在回复…", "Venloe is replying…", "ヴェンロが返信中…"},
    {"failed", "绮沙罗暂未能回复", "Venloe could not reply", "ヴェンロは返信できませんでした"},
    {"reply", "回复", "Reply", "返信"},
    {"cancel", "取消", "Cancel", "キャンセル"},
    {"withdraw", "撤回", "Remove", "取り消す"},
    {"removed", "消息已撤回", "Message removed", "取り消された投稿"},
    {"report", "举报", "Report", "通報"},
    {"reported", "已提交举报", "Report submitted", "通報しました"},
    {"dismiss", "忽略举报", "Dismiss report", "通報を閉じる"},
    {"mute", "禁言 1 小时", "Mute for 1 hour", "1時間ミュート"},
    {"muted", "已禁言", "Member muted", "ミュートしました"},
    {"manage", "频道管理", "Moderation", "チャンネル管理"},
    {"noReports", "暂无待处理举报", "No open reports", "未処理の通報はありません"},
    {"actions", "消息操作", "Message actions", "投稿の操作"},
    {"jump", "查看新消息", "New messages", "新着を見る"},
    {"active", "今日发言人数", "Members posting today", "今日の投稿者数"},
    {"close", "关闭", "Close", "閉じる"},
    {"noMembers", "还没有登录成员在线", "No signed-in members online", "オンラインのメンバーはいません"},
    {"topic_lobby", "在这里和汐珀空间的大家碰个面。", "Meet the people spending time in Orvessa Vizid.", "汐琥空間のみんなと出会う場所。"},
    {"topic_ai", "聊聊模型、灵感和你最近的 AI 实验。", "Share models, ideas and recent AI experiments.", "モデルやアイデア、最近の AI 実験について話そう。"},
    {"topic_games", "找队友、约对局，分享游戏里的新发现。", "Find a teammate or plan your next game.", "仲間を探したり、一緒に対戦しよう。"},
    {"topic_studio", "聊聊正在画的画、写的故事和制作中的作品。", "Talk about the art, music and stories you’re making.", "制作中の絵や音楽、物語について語ろう。"},
    {"topic_tech", "一起讨论开发、工具和有意思的技术问题。", "Discuss code, tools and technical questions.", "開発やツール、技術の疑問を共有しよう。"},
    {"channel_lobby", "汐珀大厅", "Moon Lobby", "汐琥ロビー"},
    {"channel_ai", "AI 讨论", "AI Lab", "AI ラボ"},
    {"channel_games", "游戏组队", "Game Lounge", "ゲームラウンジ"},
    {"channel_studio", "创作交流", "Art Studio", "創作室"},
    {"channel_tech", "技术交流", "Tech Talk", "技術交流"},
};
// clang-format on

const QHash<QString, const Row *> &catalogue()
{
    // Built once, on the first call, and C++ makes that first call thread-safe. The stored
    // pointers stay valid because the table is a constant with static lifetime. If a key appeared
    // twice, the later row would replace the earlier.
    static const QHash<QString, const Row *> rows = [] {
        QHash<QString, const Row *> byKey;
        for (const Row &row : kCatalogue)
            byKey.insert(QString::fromLatin1(row.key), &row);
        return byKey;
    }();
    return rows;
}

} // namespace

// An unknown key comes back unchanged, so a missing row shows up as its key on screen. A language
// other than en or ja gets the Chinese text.
QString chatroomText(const QString &language, const QString &key)
{
    const Row *row = catalogue().value(key);
    if (!row)
        return key;
    const char *text = language == u"en" ? row->en : language == u"ja" ? row->ja : row->zh;
    return QString::fromUtf8(text);
}

// Each mention returned here is matched by the pattern in mentionsCompanion. A new form has to be
// added in both places.
QString chatroomMention(const QString &language)
{
    if (language == u"ja")
        return QStringLiteral("@ヴェンロ");
    if (language == u"en")
        return QStringLiteral("@Venloe");
    return QStringLiteral("@绮沙罗");
}

bool mentionsCompanion(const QString &text)
{
    // Takes an ordinary or a full-width at sign, and ignores case. The word boundary follows only
    // the Latin name: @Venloe! matches and @venloes does not. The other names go without it, since
    // JavaScript's boundary knows only ASCII word characters and would fail between such a name
    // and a space.
    static const core::JsRegExp pattern(QStringLiteral("[@＠](?:霁岚绮沙罗|霽嵐绮沙罗|绮沙罗|ヴェンロ|venloe\\b)"),
                                        QStringLiteral("i"));
    return pattern.test(text);
}

bool isCompanionMessage(const core::Json &message)
{
    return core::jsonMember(message, "userId").is_null();
}

// The companion's name comes from the catalogue and so follows the reader's language; a member's
// nickname is shown as stored.
QString chatroomSpeaker(const QString &language, const core::Json &message)
{
    if (isCompanionMessage(message))
        return chatroomText(language, QStringLiteral("venloe"));
    return core::jsonText(message, "nickname");
}

// Lists the actions in menu order; signed-out readers and removed messages get none. A member sees
// reply and remove on their own message, and reply and report on another's. A moderator gets
// reply, report, remove and mute on another member's message, but no mute on the companion's,
// which has no account behind it.
QStringList messageActionKinds(const core::Json &message, bool signedIn, const QString &accountId, bool moderator)
{
    if (!signedIn || core::isTrue(core::jsonMember(message, "removed")))
        return {};
    const core::Json &author = core::jsonMember(message, "userId");
    // The null test comes first, so a companion message never counts as the reader's own, whatever
    // accountId holds.
    const bool own = !author.is_null() && core::jsonScalarText(author) == accountId;
    QStringList kinds{QStringLiteral("reply")};
    if (!own)
        kinds.append(QStringLiteral("report"));
    if (own || moderator)
        kinds.append(QStringLiteral("remove"));
    if (moderator && !author.is_null())
        kinds.append(QStringLiteral("mute"));
    return kinds;
}

} // namespace community
