#pragma once

#include <QString>
#include <QUrl>

namespace core {

// The check of every site and service address the user can type: http or https with a host,
// no user information, no fragment; plain http only on the local machine. Throws FormatError.
QUrl endpointUri(const QString &address);

// Completes an OpenAI-compatible base address to its "/chat/completions" endpoint (or
// "/audio/speech" when speech is true). Throws FormatError.
QUrl compatibleEndpoint(const QString &address, bool speech = false);

// The chat endpoint of the site's hosted model service on site ("/official-api/v1/chat/completions").
QUrl officialChatEndpoint(const QUrl &site);

// The scheme, host and port of an address accepted by endpointUri ("https://host:8443").
QString originOf(const QUrl &url);

// localhost, 127.0.0.1 or ::1 (with or without brackets).
bool isLoopbackHost(const QString &host);

} // namespace core
