#pragma once

#include <QString>

namespace site_shell {

// The link filter of site content (filing icons and links, article links): link cleaned
// (trimmed, "&amp;" read as "&", "//host" read as https) when it is an http or https address
// with a host and no user information, or a relative link starting with "/", "./", "../" or
// "#"; "" for anything else, texts with control characters included.
QString nativeArticleUrl(const QString &link);

} // namespace site_shell
