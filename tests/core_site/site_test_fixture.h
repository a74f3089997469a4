#pragma once

#include "core/site/site_client.h"
#include "failure_text.h"
#include "loopback_http_server.h"
#include "printers.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

// A site client talking to a loopback fake site. The fake site counts as the production host
// when `production` is set, so the English mirror and private translation can be exercised.
class SiteClientTest : public ::testing::Test
{
protected:
    using Json = core::Json;
    using Response = test_support::ScriptedResponse;

    test_support::LoopbackHttpServer site;
    std::unique_ptr<core::SiteClient> client = makeClient(false);

    std::unique_ptr<core::SiteClient> makeClient(bool production)
    {
        core::BuildSettings settings;
        if (production)
            settings.productionHosts = {QStringLiteral("127.0.0.1")};
        auto made = std::make_unique<core::SiteClient>(settings);
        core::SiteClient::Limits limits;
        limits.request = std::chrono::milliseconds(1000);
        limits.musicRequest = std::chrono::milliseconds(1500);
        limits.eventHead = std::chrono::milliseconds(400);
        limits.eventIdle = std::chrono::milliseconds(400);
        made->setLimits(limits);
        return made;
    }

    QString siteUrl() const { return site.origin(); }

    // The values of one kind of cookie that replies changed, in order.
    std::shared_ptr<QList<std::optional<QString>>> watchCookie(core::SiteCookie kind)
    {
        auto seen = std::make_shared<QList<std::optional<QString>>>();
        QObject::connect(&client->cookies(), &core::SiteCookieJar::cookieChanged, client.get(),
                         [kind, seen](core::SiteCookie changed, const QString &, const std::optional<QString> &cookie) {
                             if (changed == kind)
                                 seen->append(cookie);
                         });
        return seen;
    }

    static Response ok(const char *data = "null")
    {
        return Response::json(200, QByteArray(R"({"success":true,"data":)") + data + "}");
    }

    Json call(const char *method, const QString &path, std::optional<Json> body = {},
              core::SiteClient::RequestOptions options = {})
    {
        return test_support::waitFor(
            client->request(siteUrl(), QString::fromLatin1(method), path, std::move(body), options));
    }

    // The failure text of a call (test_support::failureText).
    QString failureOfCall(const char *method, const QString &path, std::optional<Json> body = {},
                          core::SiteClient::RequestOptions options = {})
    {
        return test_support::failureText(client->request(siteUrl(), QString::fromLatin1(method), path, std::move(body), options));
    }
};
