#pragma once

#include <QString>

namespace site_shell {

// The text content of an HTML fragment parsed as the inside of a block: every text node in
// document order, character references decoded, nothing added between elements.
QString plainText(const QString &html);

} // namespace site_shell
