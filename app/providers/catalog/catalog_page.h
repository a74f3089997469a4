#pragma once

#include "core/json.h"

#include <QDateTime>
#include <QString>

namespace providers {

// One page of a provider's model list in uniform rows.
struct CatalogPage
{
    // "" when the list ends with this page.
    QString nextCursor;
    // [{"id", "nativeId", "label", "capabilities", "contextLength", "created"}] in the provider's order.
    core::Json rows = core::Json::array();
};

// The chat models of one decoded page of the provider's list asked for with cursor; items that are
// no chat models, retired, repeated or carry unusable ids are left out. now decides which
// announced shutdowns have passed. Throws core::ApiFailure for an answer that is no model list or
// names an unusable next cursor.
CatalogPage normalizeCatalog(const core::Json &answer, const QString &provider, const QString &cursor,
                             const QDateTime &now = QDateTime::currentDateTimeUtc());

// What one model item of a list says it can do, as a capability set of the runtime configuration
// ({"text", "image", "tools", "streaming"}, each present only when the item says so).
core::Json catalogCapabilities(const core::Json &item);

} // namespace providers
