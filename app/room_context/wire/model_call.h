#pragma once

#include "core/json.h"

#include <QString>

namespace room_context {

// One tool call the model asked for. Built only through make(), which checks it.
class ModelCall
{
public:
    ModelCall() = default;

    // Throws core::ApiFailure "模型工具调用标识无效" for an id (1 to 160 of A-Z, a-z, 0-9, "_", "-")
    // or name (1 to 80, also ".") breaking its rule, "模型协议内容超过安全上限" for arguments over
    // maxBytes, the parser's core::FormatError for arguments that are not JSON and
    // "模型工具参数必须是对象" for JSON that is not an object.
    static ModelCall make(const QString &id, const QString &name, const QString &arguments,
                          qint64 maxBytes = 32'768);

    const QString &id() const { return m_id; }
    const QString &name() const { return m_name; }
    // The JSON text of an object, as the model sent it.
    const QString &arguments() const { return m_arguments; }

    // {"id", "name", "arguments"}
    core::Json toJson() const;
    // The chat-completions form {"id", "type": "function", "function": {"name", "arguments"}}.
    core::Json openAi() const;

    bool operator==(const ModelCall &) const = default;

private:
    QString m_id;
    QString m_name;
    QString m_arguments;
};

} // namespace room_context
