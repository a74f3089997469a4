#pragma once

#include "core/room_settings.h"
#include "room_context/wire/chat_headers.h"

#include <QString>
#include <QUrl>

namespace providers {

// One model-list request of a provider.
struct CatalogPlan
{
    QUrl url;
    room_context::HeaderList headers;
    // The catalogProvider key the answer is read with.
    QString provider;
};

// The request for the page after cursor ("" for the first page) of the settings' provider.
// Throws core::ApiFailure with the reason no list can be asked for: a local or custom endpoint,
// a provider without a verified list, an endpoint that is not a full chat endpoint, a missing or
// malformed key, workspace id or cursor. Throws the core::FormatError of an unusable endpoint.
CatalogPlan catalogPlan(const core::RoomSettings &settings, const QString &cursor = {});

} // namespace providers
