#pragma once

#include <QLoggingCategory>

namespace articles {

// "orvessa.articles": article rendering and the article editor.
Q_DECLARE_LOGGING_CATEGORY(lcArticles)

} // namespace articles
