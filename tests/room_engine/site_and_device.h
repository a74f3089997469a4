#pragma once

#include "core/device_room_storage.h"
#include "core/json.h"
#include "core/site/site_client.h"
#include "fake_clock.h"
#include "fake_site.h"
#include "memory_preferences_store.h"
#include "memory_secure_store.h"

#include <algorithm>

namespace room_test {

// 2025-03-04T05:06:07.089Z
inline constexpr qint64 kNowMicros = 1'741'064'767'089'000;

// What a synchronisation of the room talks to: the fake site with account 42, the site client,
// the device store and a clock moved by hand.
struct SiteAndDevice
{
    SiteAndDevice()
    {
        site.addAccount(core::Json{{"id", 42}, {"username", "user42"}, {"nickname", ""}, {"avatar", nullptr}},
                        QStringLiteral("pw42"));
    }

    test_support::FakeSite site;
    test_support::MemoryPreferencesStore preferences;
    test_support::MemorySecureStore secrets;
    core::DeviceRoomStorage storage{preferences, secrets};
    core::SiteClient client;
    test_support::FakeClock clock{kNowMicros};
};

inline core::Json bodyOf(const test_support::RecordedRequest &request)
{
    return core::Json::parse(request.body.toStdString());
}

// How often the room's history was read from the site: once per synchronisation that got so far.
inline qsizetype historyReads(const test_support::FakeSite &site)
{
    const QList<test_support::RecordedRequest> all = site.requests("/api/room/chat");
    return std::count_if(all.cbegin(), all.cend(), [](const test_support::RecordedRequest &r) {
        return r.method == "GET" && r.path() == "/api/room/chat";
    });
}

} // namespace room_test
