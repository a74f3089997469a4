/*
 * Turns site paths into the names shown for them. Two tables serve this: one leads from a path to
 * a catalogue key, the other to a Chinese title. siteDestinationLabel() tries the chat room's own
 * message first, then the keys, then the titles, and takes its language from the context object.
 * sitePathTitle() reads the title table alone and returns its text untranslated.
 */
#include "site_shell/site_destinations.h"

#include "core/appearance/locale_controller.h"

namespace site_shell {

namespace {

// Destinations whose label is a navigation catalogue key.
const QList<std::pair<QString, QString>> &destinationKeys()
{
    // Built at the first call and kept, so the returned reference stays valid for later callers. A
    // key need not resemble its path: "/pixel" uses "arena".
    static const QList<std::pair<QString, QString>> keys = {
        {QStringLiteral("/hub"), QStringLiteral("hubTitle")},
        {QStringLiteral("/room"), QStringLiteral("room")},
        {QStringLiteral("/stage"), QStringLiteral("stage")},
        {QStringLiteral("/plaza"), QStringLiteral("plaza")},
        {QStringLiteral("/user"), QStringLiteral("ucTitle")},
        {QStringLiteral("/notifications"), QStringLiteral("notifications")},
        {QStringLiteral("/wiki"), QStringLiteral("wiki")},
        {QStringLiteral("/gallery"), QStringLiteral("gallery")},
        {QStringLiteral("/pixel"), QStringLiteral("arena")},
        {QStringLiteral("/game"), QStringLiteral("game")},
        {QStringLiteral("/reality"), QStringLiteral("reality")},
        {QStringLiteral("/editor"), QStringLiteral("editorTitle")},
        {QStringLiteral("/attachments"), QStringLiteral("attachments")},
        {QStringLiteral("/agent-os"), QStringLiteral("agentOs")},
    };
    return keys;
}

} // namespace

const QList<std::pair<QString, QString>> &sitePathTitles()
{
    // Paths that have a catalogue key are listed here as well, since sitePathTitle() does not look
    // at the keys. A path found in this table alone gets its label by translating the title.
    static const QList<std::pair<QString, QString>> titles = {
        {QStringLiteral("/hub"), QStringLiteral("中枢大厅")},
        {QStringLiteral("/chatroom"), QStringLiteral("汐珀聊天室")},
        {QStringLiteral("/download"), QStringLiteral("下载")},
        {QStringLiteral("/"), QStringLiteral("重看开场")},
        {QStringLiteral("/room"), QStringLiteral("私人居所")},
        {QStringLiteral("/stage"), QStringLiteral("主舞台")},
        {QStringLiteral("/plaza"), QStringLiteral("汐珀广场")},
        {QStringLiteral("/conversations"), QStringLiteral("会话与记忆")},
        {QStringLiteral("/growth"), QStringLiteral("zu成长")},
        {QStringLiteral("/user"), QStringLiteral("个人中心")},
        {QStringLiteral("/payments"), QStringLiteral("支付中心")},
        {QStringLiteral("/notifications"), QStringLiteral("站内信")},
        {QStringLiteral("/wiki"), QStringLiteral("汐珀百科")},
        {QStringLiteral("/gallery"), QStringLiteral("幻想画廊")},
        {QStringLiteral("/pixel"), QStringLiteral("像素工坊")},
        {QStringLiteral("/game"), QStringLiteral("游戏中心")},
        {QStringLiteral("/game/gomoku"), QStringLiteral("月下五子棋")},
        {QStringLiteral("/game/miralen-run"), QStringLiteral("珀音快跑")},
        {QStringLiteral("/drift"), QStringLiteral("星海来信")},
        {QStringLiteral("/admin/drift"), QStringLiteral("来信审核")},
        {QStringLiteral("/friend-links"), QStringLiteral("友情链接")},
        {QStringLiteral("/reality"), QStringLiteral("现实连接")},
        {QStringLiteral("/editor"), QStringLiteral("创作文章")},
        {QStringLiteral("/attachments"), QStringLiteral("附件管理")},
        {QStringLiteral("/rss.xml"), QStringLiteral("RSS 订阅")},
        {QStringLiteral("/agent-os"), QStringLiteral("Agent OS")},
    };
    return titles;
}

QString sitePathTitle(const QString &path)
{
    for (const auto &[titled, title] : sitePathTitles()) {
        // The whole path must match: "/game/gomoku" has its own entry and does not fall back to
        // "/game", and a trailing slash or a query finds nothing.
        if (titled == path)
            return title;
    }
    // An empty string means the path is unknown; siteDestinationLabel() relies on that to choose
    // its last resort.
    return {};
}

QString channelTitle(const QObject *context)
{
    return core::siteMessage(core::siteLanguageOf(context), QStringLiteral("chatroom.title"));
}

QString siteDestinationLabel(const QObject *context, const QString &path)
{
    // Tested ahead of the tables, because "/chatroom" also has a fixed title below that would
    // otherwise be used in place of the catalogue message.
    if (path == u"/chatroom")
        return channelTitle(context);
    for (const auto &[destination, key] : destinationKeys()) {
        if (destination == path)
            return core::siteTr(context, key);
    }
    const QString title = sitePathTitle(path);
    // "/download" has no key, so its title "下载" is translated; an unlisted "/x" has no title
    // either, and the path itself is passed on, so the label is not built from an empty text.
    return core::siteTranslate(context, title.isEmpty() ? path : title);
}

} // namespace site_shell
