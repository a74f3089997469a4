#pragma once

#include "core/json.h"

#include <QString>

namespace site_shell {

// The site's filing record shown at the foot of its pages; each text "" when absent.
struct SiteBeian
{
    // The site's own ICP filing text and its link.
    QString text;
    QString url;
    // The public-security filing: text, link and icon picture.
    QString mpsText;
    QString mpsUrl;
    QString mpsIcon;

    // Reads the site's public settings and the cached form alike: each field takes the first
    // of its keys whose text form, trimmed, is not empty.
    static SiteBeian from(const core::Json &row);
    // {"text", "url", "mpsText", "mpsUrl", "mpsIcon"}
    core::Json toJson() const;

    bool operator==(const SiteBeian &) const = default;
};

// The operators' visit pop-up.
struct NativeVisitPopup
{
    QString title;
    QString content;
    QString button;
    QString signature;

    bool operator==(const NativeVisitPopup &) const = default;
};

// The title, content and button texts of the settings (missing as ""), joined by line feeds and
// percent-encoded as one URI component; a pop-up closed under this signature is not shown again.
QString visitPopupSignature(const core::Json &settings);

} // namespace site_shell
