#pragma once

#include <QString>

#include <functional>

namespace articles {

// Puts text on the system clipboard; false when the clipboard did not take it.
bool writeArticleClipboard(const QString &text);

// Replaces the clipboard writer (tests use one that refuses); an empty function restores it.
void setArticleClipboardWriter(std::function<bool(const QString &)> writer);

} // namespace articles
