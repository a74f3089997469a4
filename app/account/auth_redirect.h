#pragma once

#include <QString>

#include <optional>

namespace account {

// The path to return to after a sign-in, made safe: a site-relative path (query and fragment
// kept) that is not the root, the sign-in, registration or access page; fallback otherwise.
QString sanitizeAuthRedirect(const std::optional<QString> &text, const QString &fallback = QStringLiteral("/hub"));

} // namespace account
