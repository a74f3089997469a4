/*
 * Guards the tool calls a model asks for: make() checks identifiers, size, syntax and shape in
 * that order and fills a call after the last check, so a failure leaves no half-built object. The
 * two JSON forms then write out the stored text.
 */
#include "room_context/wire/model_call.h"

#include "core/failures.h"
#include "core/stream/model_bound.h"

namespace room_context {
namespace {

bool followsRule(const QString &text, qsizetype maxLength, bool allowDot)
{
    if (text.isEmpty() || text.size() > maxLength)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Compared as ASCII ranges because QChar's own letter test would accept letters of other
        // scripts.
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
            || u == '-' || (allowDot && u == '.');
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

ModelCall ModelCall::make(const QString &id, const QString &name, const QString &arguments, qint64 maxBytes)
{
    if (!followsRule(id, 160, false) || !followsRule(name, 80, true))
        throw core::ApiFailure(QStringLiteral("模型工具调用标识无效"));
    // The size limit comes before parsing so that oversized text never reaches the parser.
    core::modelBound(arguments, maxBytes);
    // Parsed for checking alone; the call keeps the original text, with its spacing and member
    // order.
    const core::Json parsed = core::parseJson(arguments.toUtf8(), QStringLiteral("模型工具参数不是有效的 JSON"));
    if (!parsed.is_object())
        throw core::ApiFailure(QStringLiteral("模型工具参数必须是对象"));
    ModelCall call;
    call.m_id = id;
    call.m_name = name;
    call.m_arguments = arguments;
    return call;
}

core::Json ModelCall::toJson() const
{
    return core::Json{{"id", core::toUtf8(m_id)}, {"name", core::toUtf8(m_name)}, {"arguments", core::toUtf8(m_arguments)}};
}

core::Json ModelCall::openAi() const
{
    return core::Json{{"id", core::toUtf8(m_id)},
                      {"type", "function"},
                      {"function", core::Json{{"name", core::toUtf8(m_name)}, {"arguments", core::toUtf8(m_arguments)}}}};
}

} // namespace room_context
