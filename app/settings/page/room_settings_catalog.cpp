/*
 * Holds the fixed tables behind the settings page: its sections, the names of their groups and the
 * entries its search looks through. Each table is a function-local static, built at the first call
 * and handed out by const reference, so pointers and references into it stay good until the
 * program ends. Plain values tie the tables together: a section's group number is a 1-based
 * position in the group names, and a search entry names its section by key. Titles are stored in
 * Chinese and translated by the page when it shows them.
 */
#include "settings/page/room_settings_catalog.h"

#include <QStringList>

namespace settings {

const QList<SettingsSection> &settingsSections()
{
    // The order here is the order of the side list, the overview and the cards. A new key also
    // needs a branch in RoomSettingsPage::sectionContent, or its card stays empty.
    static const QList<SettingsSection> sections = {
        {QStringLiteral("llm"), QStringLiteral("聊天模型"), QStringLiteral("服务、模型与连接"), 1, QStringLiteral("message")},
        {QStringLiteral("tts"), QStringLiteral("语音与朗读"), QStringLiteral("音源、音色与情感"), 1, QStringLiteral("waveform")},
        {QStringLiteral("knowledge"), QStringLiteral("角色与对话"), QStringLiteral("角色卡、世界书与设定"), 1, QStringLiteral("book")},
        {QStringLiteral("memory"), QStringLiteral("长期记忆"), QStringLiteral("检索、编辑与同步"), 1, QStringLiteral("bookmark")},
        {QStringLiteral("model"), QStringLiteral("外观与布局"), QStringLiteral("角色大小与房间布局"), 2, QStringLiteral("layers")},
        {QStringLiteral("diary"), QStringLiteral("日记与存档"), QStringLiteral("日记同步与备份"), 2, QStringLiteral("fileText")},
        {QStringLiteral("mcp"), QStringLiteral("工具与扩展"), QStringLiteral("MCP 与外部工具"), 3, QStringLiteral("grid")},
        {QStringLiteral("debug"), QStringLiteral("Live2D 调试"), QStringLiteral("表情、动作与诊断"), 3, QStringLiteral("code")},
    };
    return sections;
}

// Matches the key exactly, case included. An unknown key gives nullptr, and so does "overview",
// which is a state of the page and not a section.
const SettingsSection *findSettingsSection(const QString &key)
{
    for (const SettingsSection &section : settingsSections()) {
        if (section.key == key)
            return &section;
    }
    return nullptr;
}

const QStringList &settingsGroups()
{
    // Group 2 is at index 1. A section with a group number past this list would appear in neither
    // the side list nor the overview, as both loop over the groups.
    static const QStringList groups = {QStringLiteral("基础与陪伴"), QStringLiteral("房间个性化"),
                                       QStringLiteral("进阶功能")};
    return groups;
}

const QList<SettingsSearchEntry> &settingsSearchEntries()
{
    // Each section named here must be a key of settingsSections(), because the result list reads
    // the found section's title directly. An empty anchor opens the section without scrolling to a
    // field.
    static const QList<SettingsSearchEntry> entries = {
        {QStringLiteral("llm"), QStringLiteral("apiKey"), QStringLiteral("API 密钥与服务"),
         QStringLiteral("LLM OpenAI DeepSeek 模型 Ollama")},
        {QStringLiteral("llm"), QStringLiteral("model"), QStringLiteral("聊天模型"), QStringLiteral("模型 model")},
        {QStringLiteral("llm"), QStringLiteral("systemPrompt"), QStringLiteral("补充指令"), QStringLiteral("提示词 prompt"),
         true},
        {QStringLiteral("tts"), QStringLiteral("ttsKey"), QStringLiteral("语音服务与 Fish Audio"),
         QStringLiteral("API TTS 官方 GPT SoVITS")},
        {QStringLiteral("tts"), QStringLiteral("voice"), QStringLiteral("音色与朗读语言"),
         QStringLiteral("Voice ID Fish 日语 ja language")},
        {QStringLiteral("tts"), QStringLiteral("fishStyle"), QStringLiteral("朗读语气"),
         QStringLiteral("Fish emotion 情感 表情")},
        {QStringLiteral("tts"), QStringLiteral("ttsUrl"), QStringLiteral("语音高级设置"),
         QStringLiteral("权重 代理 端点 GPT SoVITS")},
        {QStringLiteral("knowledge"), QStringLiteral("dialogue"), QStringLiteral("角色卡与世界书"),
         QStringLiteral("SillyTavern 导入 导出 场景 剧透")},
        {QStringLiteral("knowledge"), QStringLiteral("knowledge"), QStringLiteral("知识条目与站内资料"),
         QStringLiteral("RAG 知识库 教程 百科")},
        {QStringLiteral("memory"), {}, QStringLiteral("记忆检索与管理"), QStringLiteral("Mem0 记忆 来源 同步 删除 编辑")},
        {QStringLiteral("model"), {}, QStringLiteral("角色大小与位置"), QStringLiteral("布局 缩放 外观 浮窗")},
        {QStringLiteral("diary"), {}, QStringLiteral("日记同步与存档"), QStringLiteral("备份 导入 导出 人设 好感度")},
        {QStringLiteral("mcp"), QStringLiteral("mcpEndpoint"), QStringLiteral("MCP 工具与权限"),
         QStringLiteral("MiniMax 搜索 鉴权 白名单 密钥 端点")},
        {QStringLiteral("debug"), {}, QStringLiteral("Live2D 表情与动作"), QStringLiteral("调试 队列 JSON 诊断")},
    };
    return entries;
}

} // namespace settings
