/*
 * Gives chrome tests a small site to talk to: a loopback server whose handler builds its answers
 * from fixture fields, a room pointed at that server and a clock under the test's control. A test
 * sets the fields, creates a controller through the factory method and then inspects the recorded
 * requests or the stored drafts.
 */
#pragma once

#include "fake_clock.h"
#include "fake_room.h"
#include "loopback_http_server.h"
#include "site_shell/chrome/site_chrome_controller.h"
#include "site_shell_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace site_shell_test {

// 2026-03-07 10:00 UTC, 18:00 in UTC+8.
constexpr qint64 kMorning = 1772877600LL * 1000000;

// The HTTP status stays 200 even with success set to false, so such a refusal shows only in the
// body.
inline test_support::ScriptedResponse siteEnvelope(const core::Json &data, bool success = true)
{
    return test_support::ScriptedResponse::json(
        200, QByteArray::fromStdString(core::jsonDump({{"success", success}, {"data", data}})));
}

// A site on a loopback server answering the chrome's reads from fields the test sets, a room
// over it and a fake clock; queued answers of the server come first.
class ChromeFixture : public ::testing::Test
{
protected:
    SiteScopes scopes;
    test_support::LoopbackHttpServer site;
    test_support::FakeClock clock{kMorning};
    core::SiteClient client;
    // Members are built in declaration order, so client, storage and server have to stay above the
    // room that takes them.
    FakeRoom room{client, scopes.storage, site.origin()};
    core::Json settings = core::Json::object();
    // Held as Json and not as an int, so a test can also send a count of another type.
    core::Json unreadCount = 0;
    int settingsDelayMs = 0;

    ChromeFixture()
    {
        // The fields are read when a request arrives, so a test may change them between two
        // requests. Paths not listed get a 404.
        site.setHandler([this](const test_support::RecordedRequest &request) {
            if (request.path() == "/api/settings")
                return siteEnvelope(settings).headDelay(settingsDelayMs);
            if (request.path() == "/api/user/notifications/unread-count")
                return siteEnvelope({{"count", unreadCount}});
            if (request.path() == "/api/stats/view")
                return siteEnvelope(core::Json::object());
            return test_support::ScriptedResponse::text(404, "none");
        });
    }

    std::unique_ptr<site_shell::SiteChromeController> chrome(core::WindowLifecycle *lifecycle = nullptr)
    {
        return std::make_unique<site_shell::SiteChromeController>(room.access(), lifecycle, clock);
    }

    // Keeps the server's order and compares the whole path, not a prefix.
    QList<test_support::RecordedRequest> requests(const QByteArray &path) const
    {
        QList<test_support::RecordedRequest> found;
        for (const test_support::RecordedRequest &request : site.requests()) {
            if (request.path() == path)
                found.append(request);
        }
        return found;
    }

    QString draft(const QString &key) { return test_support::waitFor(scopes.storage.draft(key)); }
    QString origin() const { return site.origin(); }
};

} // namespace site_shell_test
