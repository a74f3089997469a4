#pragma once

#include "core/json.h"
#include "printers.h"
#include "room_controller_rig.h"
#include "wait_for.h"

#include <QTest>

#include <gtest/gtest.h>

namespace site_pages_test {

using core::Json;
using test_support::FakeSite;

// The room controller over the loopback fake site with the accounts 7 ("mira") and 8 ("luna"),
// started and signed in as nobody.
struct SitePagesRig : test_support::RoomControllerRig
{
    SitePagesRig()
    {
        site.addAccount(Json{{"id", "7"}, {"username", "mira"}}, QStringLiteral("pw7"));
        site.addAccount(Json{{"id", "8"}, {"username", "luna"}}, QStringLiteral("pw8"));
        core::RoomSettings settings;
        settings.siteUrl = site.origin();
        test_support::waitFor(storage.saveSettings(settings));
        test_support::waitFor(controller.initialize());
    }

    void signIn(const char *name, const char *password)
    {
        test_support::waitFor(controller.login(QStringLiteral("/api/auth/login"),
                                               Json{{"username", name}, {"password", password}}));
    }
    qsizetype requestCount(const QByteArray &prefix) const { return site.requests(prefix).size(); }
    static Json bodyOf(const test_support::RecordedRequest &request) { return Json::parse(request.body.toStdString()); }
};

// Whether a started task has ended, without waiting for it.
struct Finished
{
    bool done = false;
};

inline QCoro::Task<void> track(QCoro::Task<void> task, std::shared_ptr<Finished> finished)
{
    co_await task;
    finished->done = true;
}

} // namespace site_pages_test
