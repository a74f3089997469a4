/*
 * Decides from the wording of a provider's refusal which single option to take out of the request
 * body, trying the output format, then streaming, then the tools, and stopping at the first that
 * fits.
 */
#include "providers/model_resend.h"

#include "core/js_regex.h"
#include "core/json.h"
#include "providers/llm_patterns.h"

namespace providers {
namespace {

bool matches(const char *pattern, const QString &text)
{
    return core::JsRegExp(QString::fromLatin1(pattern)).test(text);
}

} // namespace

RefusedOption dropRefusedOption(core::Json &body, const QString &refusal, bool jsonRequested, bool firstRequest)
{
    const bool refusalWords = matches(patterns::kRefusalWords, refusal);
    const bool holdsFormat = body.contains("response_format") || body.contains("format") || body.contains("text");
    if (jsonRequested && holdsFormat && refusalWords && matches(patterns::kJsonFormatWords, refusal)) {
        body.erase("response_format");
        body.erase("format");
        body.erase("text");
        return RefusedOption::JsonFormat;
    }
    if (core::isTrue(core::jsonMember(body, "stream")) && matches(patterns::kStreamWord, refusal)
        && matches(patterns::kStreamRefusalWords, refusal)) {
        // Set to false instead of erased, since Ollama streams when the member is absent;
        // stream_options goes too because chat completions accept it only beside a true stream.
        body["stream"] = false;
        body.erase("stream_options");
        return RefusedOption::Streaming;
    }
    if (firstRequest && refusalWords && matches(patterns::kToolWords, refusal)) {
        body.erase("tools");
        return RefusedOption::Tools;
    }
    return RefusedOption::None;
}

} // namespace providers
