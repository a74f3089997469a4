/*
 * Turns loosely shaped settings JSON into plain text records and a comparable signature. A record
 * written by toJson reads back through from, because every key list there ends with the short name
 * that toJson writes.
 */
#include "site_shell/chrome/site_chrome_records.h"

#include "core/text_measure.h"
#include "core/uri_components.h"
#include "site_shell/site_json.h"

#include <initializer_list>

namespace site_shell {

namespace {

QString firstText(const core::Json &row, std::initializer_list<std::string_view> keys)
{
    for (const std::string_view key : keys) {
        // Trimming comes before the test, so a beianText of only spaces falls through to text.
        const QString text = core::trimmedWhiteSpace(textOf(row, key));
        if (!text.isEmpty())
            return text;
    }
    return {};
}

} // namespace

SiteBeian SiteBeian::from(const core::Json &row)
{
    return {
        .text = firstText(row, {"beianText", "text"}),
        .url = firstText(row, {"beianUrl", "url"}),
        .mpsText = firstText(row, {"mpsBeianText", "publicSecurityBeianText", "mpsText"}),
        .mpsUrl = firstText(row, {"mpsBeianUrl", "publicSecurityBeianUrl", "mpsUrl"}),
        .mpsIcon = firstText(row, {"mpsBeianIcon", "publicSecurityBeianIcon", "mpsIcon"}),
    };
}

core::Json SiteBeian::toJson() const
{
    return {
        {"text", core::toUtf8(text)},
        {"url", core::toUtf8(url)},
        {"mpsText", core::toUtf8(mpsText)},
        {"mpsUrl", core::toUtf8(mpsUrl)},
        {"mpsIcon", core::toUtf8(mpsIcon)},
    };
}

QString visitPopupSignature(const core::Json &settings)
{
    // Title "A", content "B" and button "C" encode as "A%0AB%0AC"; editing one of them gives a new
    // signature, so the pop-up counts as unseen again.
    const QString joined = textOf(settings, "visitPopupTitle") + u'\n' + textOf(settings, "visitPopupContent") + u'\n'
        + textOf(settings, "visitPopupButton");
    return core::uriComponent(joined);
}

} // namespace site_shell
