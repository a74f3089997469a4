#pragma once

#include "fake_site.h"
#include "room_send_fixture.h"

#include <gtest/gtest.h>

namespace voice_test {

using core::Json;
using test_support::FakeSite;

// The site's voice service status in its wire form.
inline Json officialStatus(bool online, const Json &extra = Json::object())
{
    Json status{{"online", online}, {"language", "ja"}, {"supportsEmotion", false}, {"models", Json::array()}};
    for (const auto &[key, value] : extra.items())
        status[key] = value;
    return status;
}

inline void answerStatus(FakeSite &site, const Json &status)
{
    site.http().respondOnly("GET", "/api/tts/official/status", FakeSite::ok(status));
}

// How the account stands with the site when the room starts.
enum class Session { Guest, Verified, Unverified, Expired, Admin };

// A room whose account 42 starts in the given state.
inline void startRoom(room_send_test::Room &room, Session session, Json options = Json::object(), bool speak = false)
{
    if (session != Session::Guest)
        room.signIn();
    if (session == Session::Unverified)
        room.site.http().respondOnly("GET", "/api/auth/me", FakeSite::failure(500, QStringLiteral("维护中")));
    if (session == Session::Expired)
        room.site.expireSessions(QStringLiteral("42"));
    if (session == Session::Admin) {
        room.site.http().respondOnly(
            "GET", "/api/auth/me",
            FakeSite::ok(Json{{"user", Json{{"id", 42}, {"username", "user42"}, {"scope", "admin"}}}}));
    }
    core::RoomSettings settings = room.directSettings(QStringLiteral("openai"), std::move(options));
    settings.speak = speak;
    room.start(settings);
}

} // namespace voice_test
