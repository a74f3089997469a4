#pragma once

#include "community/site/community_site_logging.h"
#include "core/failures.h"
#include "site_shell/site_label.h"

namespace community {

// For tasks started from a click whose failures the page already shows (write, load): the
// failure is only logged.
inline std::function<void(std::exception_ptr)> droppedFailure(const char *what)
{
    return core::logDroppedFailure(lcCommunitySite(), what);
}

// A label shown as written (not looked up in the catalogue), wrapping.
inline site_shell::SiteLabel *plainLabel(const QString &text, site_shell::SiteLabel::Tone tone, qreal size,
                                         int weight = QFont::Normal)
{
    auto *label = new site_shell::SiteLabel(text, tone, size, weight);
    label->setTranslate(false);
    label->setWordWrap(true);
    return label;
}

} // namespace community
