/*
 * Turns a model's reply into a checked action, or builds the text that asks for a better one.
 * parseStructuredAction() takes off a surrounding fence, reads the JSON and checks its shape, and
 * for a tool call also the arguments; the first check that fails throws. structuredActionRepair()
 * takes the raw reply and an error message and quotes both for another request.
 */
#include "agent/structured/structured_action.h"

#include "agent/structured/structured_prompts.h"
#include "agent/tools/tool_arguments.h"
#include "agent/tools/tool_gateway.h"
#include "core/failures.h"
#include "core/js_regex.h"

namespace agent {

namespace {

constexpr qsizetype kMaxCommentary = 1200;
constexpr qsizetype kMaxQuotedReply = 16000;
constexpr qsizetype kQuotedHalf = 8000;
constexpr qsizetype kMaxQuotedError = 800;

[[noreturn]] void invalid(const char *message)
{
    throw core::FormatError(QString::fromLatin1(message));
}

// Rules out extra keys only; that the required ones are present is checked separately by the
// caller.
bool keysWithin(const core::Json &object, std::initializer_list<std::string_view> allowed)
{
    for (const auto &[key, value] : object.items()) {
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
            return false;
    }
    return true;
}

QString withoutFence(const QString &reply)
{
    // The pattern must match the whole trimmed reply, so prose before or after the fence leaves
    // the text as it is. "[^]" is JavaScript's way to match any character, line breaks included.
    static const core::JsRegExp fence(QStringLiteral("^```(?:json)?[ \\t]*\\r?\\n([^]*?)\\r?\\n```$"), QStringLiteral("i"));
    const QString trimmed = reply.trimmed();
    const QRegularExpressionMatch match = fence.match(trimmed);
    return match.hasMatch() ? match.captured(1).trimmed() : trimmed;
}

} // namespace

core::Json parseStructuredAction(const QString &reply, const ToolGateway &gateway)
{
    const core::Json action = core::parseJson(core::toUtf8(withoutFence(reply)), QStringLiteral("The reply is not valid JSON"));
    if (!action.is_object())
        invalid("Expected object");
    if (action.contains("commentary")) {
        const core::Json &commentary = action.at("commentary");
        // The limit counts UTF-16 units of the decoded text, not UTF-8 bytes. A commentary that is
        // present but null is refused as well.
        if (!commentary.is_string() || core::fromUtf8(commentary.get<std::string>()).size() > kMaxCommentary)
            invalid("Invalid public update");
    }
    const core::Json &type = core::jsonMember(action, "type");
    if (core::isText(type, "final")) {
        const core::Json &text = core::jsonMember(action, "text");
        // A blank text or an extra key does not throw here; it falls through to "Invalid action"
        // at the end.
        if (text.is_string() && !core::fromUtf8(text.get<std::string>()).trimmed().isEmpty()
            && keysWithin(action, {"type", "text", "commentary"}))
            return action;
    }
    if (core::isText(type, "tool")) {
        const core::Json &name = core::jsonMember(action, "name");
        if (name.is_string() && core::jsonMember(action, "arguments").is_object()
            && keysWithin(action, {"type", "name", "arguments", "commentary"})) {
            const AgentTool *tool = gateway.tool(core::fromUtf8(name.get<std::string>()));
            if (!tool)
                invalid("Unknown tool");
            validateArguments(tool->schema(), action.at("arguments"));
            return action;
        }
    }
    invalid("Invalid action");
}

QString structuredActionRepair(const QString &invalidReply, const QString &errorMessage)
{
    using namespace structured_prompts;
    // A reply of 20,000 characters keeps its first and last 8,000 and loses 4,000 in between; one
    // of exactly 16,000 is quoted whole.
    const QString quoted = invalidReply.size() > kMaxQuotedReply
        ? invalidReply.left(kQuotedHalf) + QStringLiteral("\n[omitted middle]\n") + invalidReply.right(kQuotedHalf)
        : invalidReply;
    // Dumped as a JSON string, the reply's quotes and line breaks are escaped, which keeps it
    // apart from the instructions that follow.
    return QString::fromUtf16(kRepairOpening) + errorMessage.left(kMaxQuotedError) + QString::fromUtf16(kRepairQuoted)
         + core::jsonDumpText(core::Json(core::toUtf8(quoted))) + QLatin1Char('\n') + QString::fromUtf16(kRepairInstructions);
}

} // namespace agent
