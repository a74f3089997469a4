#pragma once

#include "core/json.h"

#include <QString>
#include <QTimeZone>

namespace site_shell {

// The lenient readers of site JSON under the names the site pages use; core's jsonMap and
// jsonRows do the work. Copies are whole values: nothing is shared with the input.
inline core::Json mapOf(const core::Json &value) { return core::jsonMap(value); }
inline core::Json rowsOf(const core::Json &value) { return core::jsonRows(value); }

// The member's text form ("3", "3.5", "3.0", "true", compact JSON for lists and maps), or the
// fallback when the member is absent or null.
QString textOf(const core::Json &row, std::string_view key, const QString &fallback = {});

// The calendar date a site value names, as "2026/03/07" in zone: a number is epoch
// milliseconds (cut toward zero), a text an ISO-8601 date or date and time. A text with "Z" or
// an offset names an instant; one without names a local date and time, shown as it is.
// Anything else, and numbers that are not finite or beyond the calendar, give "".
QString dateText(const core::Json &value, const QTimeZone &zone = QTimeZone::systemTimeZone());

} // namespace site_shell
