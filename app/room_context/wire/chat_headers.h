#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <utility>

namespace core {
class RoomSettings;
}

namespace room_context {

// Request headers in the order they are added.
using HeaderList = QList<std::pair<QString, QString>>;

// The value of a header (names compared exactly), or a null QString when it is not in the list.
QString headerValue(const HeaderList &headers, const QString &name);

// Headers of a chat request to the user's provider. The model key goes as "x-api-key" to the
// Messages protocol and as a bearer token elsewhere; OpenRouter also gets the site as referer.
HeaderList roomChatHeaders(const core::RoomSettings &settings, const QUrl &endpoint, bool respectRefusal = false);

// Headers of the Messages protocol. The workspace id is only sent to Anthropic's own host.
HeaderList roomMessagesHeaders(const QUrl &endpoint, const QString &key, const QString &model,
                               const QString &workspaceId, bool respectRefusal = false);

} // namespace room_context
