#pragma once

#include "core/json.h"
#include "core/room_settings.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace providers {

// DeepSeek's application extensions for its flash models: when they apply, where each DeepSeek
// request goes, the chat request body, the server tools asked for, and the metadata record kept
// with a chat turn ({"provider", "endpoint", "files", "server_tool_calls", "annotations",
// "title", "truncated"}). Holds no state.
class Deepseek
{
public:
    // The paths of the DeepSeek service that requests address.
    static inline const QString kChatPath = QStringLiteral("/chat/completions");

    // Whether the extensions apply: a flash model on DeepSeek's host, on the site's official
    // service (unless its option "officialApps" is off), or on any host with "deepseekApps" on.
    // Never in demo mode or with a chat endpoint that does not parse.
    static bool supported(const core::RoomSettings &settings);

    // The address of a DeepSeek path for these settings: under "/official-api/v1/deepseek" of the
    // site for the official service, else under the base of the chat endpoint. Throws
    // core::FormatError for an unusable address.
    static QUrl endpoint(const core::RoomSettings &settings, const QString &path = kChatPath);

    // The body of a DeepSeek chat request. conversation: [{"role", "content", "deepseek"}]; files:
    // the attached files ({"id", "name", "size", "purpose", "endpoint"}); image: {"dataUrl"} or
    // null. Throws core::ApiFailure "每次最多附加 5 个文件", "附件属于其他模型连接，请重新上传",
    // the metadata failures, and the runtime configuration's failures.
    static core::Json body(const core::RoomSettings &settings, const QString &systemPrompt,
                           const core::Json &conversation, const QString &text, const core::Json &files,
                           const core::Json &image);

    // {"type": "deepseek_web_search"} with "deepseekSearch", then {"type": "deepseek_read_url"}
    // with "deepseekReadUrl" (on unless switched off).
    static core::Json serverTools(const core::RoomSettings &settings);

    // The normalised metadata record of a value whose "provider" is "deepseek"; nothing for any
    // other value. Throws core::ApiFailure "模型协议内容超过安全上限" above 512,000 bytes of JSON
    // and core::FormatError when "files", "server_tool_calls" or "annotations" is not a list.
    static std::optional<core::Json> metadata(const core::Json &value);

    // The sources a record cites: [{"url", "title"}], one per address (http or https with a host,
    // no user information), in order of first citation, titled by the last.
    static core::Json sources(const std::optional<core::Json> &record);

    // The first maximum UTF-16 units of text.
    static QString clip(const QString &text, qsizetype maximum);
};

} // namespace providers
