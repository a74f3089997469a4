// libFuzzer target: random JSON through normalizeCatalog. The first byte picks the provider and the
// page cursor, the rest is the decoded answer. The failures normalizeCatalog documents are expected
// outcomes; any other exception, a crash, a sanitizer report or a broken promise about the rows
// is a finding.

#include "core/failures.h"
#include "core/json.h"
#include "providers/catalog/catalog_page.h"

#include <QDateTime>

#include <cstddef>
#include <cstdint>

namespace {

const char *const kProviders[] = {"openai", "anthropic", "openrouter", "gemini", "aliyun", "mistral", "together", "deepseek"};
const char *const kCursors[] = {"", "1", "3", "500", "999999999999999999999", "last-id", "abc"};

void checkRow(const core::Json &row)
{
    const QString id = core::jsonText(row, "id");
    if (row.size() != 6 || id.isEmpty() || id.size() > 240 || row["nativeId"] != row["id"]
        || core::jsonText(row, "label").size() > 160 || !row["capabilities"].is_object() || !row["created"].is_number())
        __builtin_trap();
    for (const auto &[name, value] : row["capabilities"].items()) {
        if (!value.is_boolean() || (name != "text" && name != "image" && name != "tools" && name != "streaming"))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const core::Json answer = core::Json::parse(data + 1, data + size, nullptr, false);
    if (answer.is_discarded())
        return 0;
    const QString provider = QString::fromLatin1(kProviders[data[0] % std::size(kProviders)]);
    const QString cursor = QString::fromLatin1(kCursors[(data[0] >> 3) % std::size(kCursors)]);
    try {
        const providers::CatalogPage page = providers::normalizeCatalog(
            answer, provider, cursor, QDateTime::fromSecsSinceEpoch(1'772'323'200, Qt::UTC));
        if (page.rows.size() > 2000 || page.nextCursor.size() > 1024)
            __builtin_trap();
        for (const core::Json &row : page.rows)
            checkRow(row);
    } catch (const core::ApiFailure &) {
    }
    return 0;
}
