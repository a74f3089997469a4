#pragma once

#include "core/json.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace site_pages {

// The rules of the assistant's consent flow, apart from the page.
namespace pelluc {

// The plug-in's own client id, which the consent text names "AstrBot".
inline constexpr char kAstrBotClientId[] = "ziduzerir-uvezi-ravizod";

// The confirmation command the user pastes into the bot's private chat for a callback address:
// "/Pelluc确认 " and the unpadded base64url of {"code","state","iss"}. None when the callback
// carries "error", when one of the three is missing or repeated, when "iss" is not siteOrigin
// or when code or state is not 43 characters of the base64url alphabet.
std::optional<QString> confirmation(const QUrl &callback, const QString &siteOrigin);

// The decision sent to the site: every query parameter of the page's address (the last value of
// a repeated one), then "approve", which no parameter of that name replaces.
core::Json authorizationBody(const QUrl &address, bool approve);

// The site's return address may be opened: an https address without user information whose
// scheme, host, port (default ports written out) and path equal those of the request's
// redirect_uri, which must have a host.
bool redirectAccepted(const QUrl &redirect, const QUrl &target);

// "AstrBot" for the plug-in's client id, "社区助手客户端" for any other.
QString clientName(const QString &clientId);

} // namespace pelluc

} // namespace site_pages
