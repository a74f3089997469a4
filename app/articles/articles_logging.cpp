/*
 * Defines the logging category that article code reports its failures to.
 */
#include "articles/articles_logging.h"

namespace articles {

Q_LOGGING_CATEGORY(lcArticles, "orvessa.articles")

} // namespace articles
