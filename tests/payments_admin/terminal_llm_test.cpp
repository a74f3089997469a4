/*
 * Checks which requests a TerminalLlm channel lets through to the fake site and how it rewrites
 * them. One accepted read is followed to the recorded request, two calls are shown to fail without
 * adding to the record, and a reply of the wrong shape has to end as a failure.
 */
#include "payments/admin/terminal_llm.h"
#include "payments_admin_fixture.h"
#include "failure_text.h"
#include "wait_for.h"

namespace payments_admin_test {
namespace {

TEST_F(AdminPanelTest, TerminalLlmSendsTheLastSegmentUnderTheAdministratorSession)
{
    room.site.respond("GET", "/api/admin/official-services/llm/settings", FakeSite::ok(Json{{"model", "deepseek-chat"}}));
    payments::TerminalLlm channel(service());
    // /api/admin/settings goes out as /api/admin/official-services/llm/settings: the last segment
    // is kept, and acc-9 travels in a header.
    const Json data = test_support::waitFor(channel.officialRequest(room.site.origin(), QStringLiteral("GET"),
                                                                    QStringLiteral("/api/admin/settings"),
                                                                    QStringLiteral("acc-9"), std::nullopt));
    EXPECT_EQ(data, Json({{"model", "deepseek-chat"}}));
    const auto requests = sent("GET", "/api/admin/official-services/llm/settings");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().header("X-Official-Expected-Account"), "acc-9");

    const qsizetype before = room.site.requests("/api/admin").size();
    // The first pair has an account but another path, the second the path used above but an empty
    // account; both must end in the same message.
    for (const auto &[path, account] : {std::pair{QStringLiteral("/api/admin/statements"), QStringLiteral("acc-9")},
                                        std::pair{QStringLiteral("/api/admin/settings"), QString()}}) {
        EXPECT_EQ(test_support::failureText([&] {
                      return channel.officialRequest(room.site.origin(), QStringLiteral("POST"), path, account, Json::object());
                  }),
                  QStringLiteral("ApiFailure: 请重新读取服务配置"))
            << path.toStdString();
    }
    // Equal counts show that both calls were refused before anything was sent.
    EXPECT_EQ(room.site.requests("/api/admin").size(), before);

    // A reply whose "data" is not an object is no settings.
    room.site.respond("GET", "/api/admin/official-services/llm/reconciliation", FakeSite::ok(Json::array()));
    // Just the presence of a failure is checked here, not its text.
    EXPECT_NE(test_support::failureText([&] {
                  return channel.officialRequest(room.site.origin(), QStringLiteral("GET"),
                                                 QStringLiteral("/api/admin/reconciliation"), QStringLiteral("acc-9"),
                                                 std::nullopt);
              }),
              test_support::kNoFailure);
}

} // namespace
} // namespace payments_admin_test
