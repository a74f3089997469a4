/*
 * Checks the rules payments/official_service.h applies to money, dashboards, room settings and
 * display text. Amounts are counted in atoms, 1000000000 to the yuan: moneyAtoms writes them as
 * yuan, and rateAtoms turns a yuan price into atoms. officialDashboard admits an answer only for
 * the signed-in account, and officialRoomSettings combines a dashboard, the room's settings and a
 * runtime reader into settings aimed at the site's relay. outcome() turns a thrown refusal into
 * text, so that results and refusals are compared the same way.
 */
#include "core/failures.h"
#include "core/room_settings.h"
#include "payments/official_service.h"
#include "printers.h"

#include <gtest/gtest.h>

namespace {

using core::Json;

// The outcome as text: the value, or "ApiFailure(<status>): <message>".
template<typename Call>
QString outcome(Call call)
{
    try {
        return call();
    } catch (const core::ApiFailure &failure) {
        // A failure without a status code is written with 0, which is how the refusals marked
        // ApiFailure(0) below read. Exceptions of other types pass through.
        return QStringLiteral("ApiFailure(%1): ").arg(failure.statusCode().value_or(0)) + failure.message();
    }
}

// At least two decimals are written, and more only as far as needed: 1500000000 gives 1.50 and 100
// gives 0.0000001. Null counts as zero. Strings may have outer whitespace, a sign and leading
// zeros, and minus zero loses its sign. The 27-digit string does not fit in 64 bits, so it cannot
// go through an ordinary integer.
TEST(MoneyAtoms, WritesYuanWithTwoToNineDecimals)
{
    const struct
    {
        Json value;
        const char *text;
    } cases[] = {
        {Json(), "0.00"},
        {Json(0), "0.00"},
        {Json(1'500'000'000), "1.50"},
        {Json(1'234'567'890), "1.23456789"},
        {Json(10'000'000), "0.01"},
        {Json(100), "0.0000001"},
        {Json(-1), "-0.000000001"},
        {Json(-500'000'000), "-0.50"},
        {Json(" 42 "), "0.000000042"},
        {Json("\t-0\n"), "0.00"},
        {Json("+7000000000"), "7.00"},
        {Json("000001000000000"), "1.00"},
        {Json("123456789012345678901234567"), "123456789012345678.901234567"},
        {Json(std::numeric_limits<std::uint64_t>::max()), "18446744073.709551615"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(core::jsonDump(c.value));
        EXPECT_EQ(outcome([&] { return payments::moneyAtoms(c.value); }), QString::fromUtf8(c.text));
    }
}

// The JSON type decides, not the value: 2.0 is refused although it is whole. Empty and blank
// strings are refused too, unlike null, which reads as zero.
TEST(MoneyAtoms, RefusesWhatIsNotAWholeNumber)
{
    for (const Json &value : {Json(1.5), Json(2.0), Json("1.5"), Json("abc"), Json(""), Json(" "), Json("-"),
                              Json("1e3"), Json("12 34"), Json(true), Json::array(), Json::object()}) {
        SCOPED_TRACE(core::jsonDump(value));
        EXPECT_EQ(outcome([&] { return payments::moneyAtoms(value); }),
                  QStringLiteral("ApiFailure(0): 金额数据无效，请刷新重试"));
    }
}

// A record of the wrong shape gives false rather than an exception, even when it is an array. The
// text "true" and the number 1 do not count as true.
TEST(OfficialModelSupportsImages, OnlyAVisionCapabilityThatIsTrue)
{
    EXPECT_TRUE(payments::officialModelSupportsImages(Json::parse(R"({"capabilities":{"vision":true}})")));
    for (const char *record : {R"({})", R"({"capabilities":true})", R"({"capabilities":{"vision":"true"}})",
                               R"({"capabilities":{"vision":1}})", R"({"capabilities":{"apps":true}})", "[]"}) {
        SCOPED_TRACE(record);
        EXPECT_FALSE(payments::officialModelSupportsImages(Json::parse(record)));
    }
}

TEST(OfficialDashboard, AcceptsOnlyTheSignedInAccountsAnswer)
{
    const Json good = Json::parse(R"({"enabled":true,"me":{"site_user_id":"42","account_id":"acc-9"},"models":[]})");
    // The addresses are compared because the function returns its argument by reference; the
    // caller must keep the answer alive while using the result.
    EXPECT_EQ(&payments::officialDashboard(good, QStringLiteral("42")), &good);

    // The ID must be a string equal to the account, so the number 42 does not match, and an empty
    // account is refused even with a well-formed answer. account_id must be a non-empty string and
    // models an array. Each mismatch gives the same 409.
    const struct
    {
        const char *answer;
        const char *account;
    } refused[] = {
        {R"({"me":{"site_user_id":"42","account_id":"acc-9"},"models":[]})", ""},
        {R"({"me":{"site_user_id":42,"account_id":"acc-9"},"models":[]})", "42"},
        {R"({"me":{"site_user_id":"41","account_id":"acc-9"},"models":[]})", "42"},
        {R"({"me":{"site_user_id":"42","account_id":""},"models":[]})", "42"},
        {R"({"me":{"site_user_id":"42","account_id":7},"models":[]})", "42"},
        {R"({"me":{"site_user_id":"42","account_id":"acc-9"}})", "42"},
        {R"({"me":{"site_user_id":"42","account_id":"acc-9"},"models":{}})", "42"},
        {R"({"me":"42","models":[]})", "42"},
        {R"([])", "42"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(outcome([&] {
                      // The parsed answer is a temporary that ends with this statement, so the
                      // returned reference is dropped and a fixed word reports success.
                      payments::officialDashboard(Json::parse(c.answer), QString::fromUtf8(c.account));
                      return QStringLiteral("accepted");
                  }),
                  QStringLiteral("ApiFailure(409): 登录账号已变化，请刷新支付中心后重试"));
    }
}

// A reader that gives a fixed configuration and records the settings it was asked about.
struct RecordingReader
{
    Json configuration = Json::object();
    Json maxOutputTokens;
    // Shared because reader() copies this object: the copy writes through the same pointer, and
    // the test reads the result here.
    std::shared_ptr<core::RoomSettings> asked = std::make_shared<core::RoomSettings>();

    payments::OfficialRuntimeReader reader() const
    {
        // Captures a copy, so the reader outlives a temporary RecordingReader. The plain fields
        // must be set before reader() is called, since later changes do not reach the copy.
        return [*this](const core::RoomSettings &settings) {
            *asked = settings;
            // The configuration key follows the model name: deep-1 gives relay#deep-1.
            return payments::OfficialRuntimeFacts{configuration, QStringLiteral("relay#") + settings.model,
                                                  maxOutputTokens};
        };
    }
};

// The provider URL, user key, demo flag and llmProxy are values the derivation has to replace; the
// voice option must come through unchanged.
core::RoomSettings roomSettings(const QString &model)
{
    core::RoomSettings settings;
    settings.siteUrl = QStringLiteral("https://site.example/some/page");
    settings.llmUrl = QStringLiteral("https://api.provider.example/v1");
    settings.apiKey = QStringLiteral("sk-user-key");
    settings.model = model;
    settings.demo = true;
    settings.setOptions(Json{{"llmProxy", true}, {"voice", "kept"}});
    return settings;
}

Json dashboardWith(const Json &models)
{
    return Json{{"enabled", true}, {"me", {{"site_user_id", "42"}, {"account_id", "acc-9"}}}, {"models", models}};
}

TEST(OfficialRoomSettings, PointsTheSettingsAtTheRelayForTheChosenModel)
{
    RecordingReader runtime;
    // The configuration already holds a temperature for the chosen model and an entry for another,
    // so the output limit has to be merged in without losing either.
    runtime.configuration = Json::parse(R"({"version":1,"providers":{},"models":{
        "relay#deep-1":{"parameters":{"temperature":0.3},"mappings":{"temperature":"temperature"}},
        "relay#other":{"parameters":{"topP":0.5}}},"declarations":{}})");
    // The lookup passes over the 7, which is not an object, and the disabled deep-1 with 9000, and
    // takes the enabled entry with 8192.
    const Json models = Json::parse(R"([7,{"id":"deep-1","enabled":false,"max_output_tokens":9000},
        {"id":"deep-1","provider":"deepseek","enabled":true,"max_output_tokens":8192,
         "capabilities":{"vision":true,"apps":true}}])");

    const core::RoomSettings derived =
        payments::officialRoomSettings(roomSettings(QStringLiteral("deep-1")), dashboardWith(models), runtime.reader());

    // Only the origin of siteUrl is kept; its path /some/page is dropped.
    EXPECT_EQ(derived.llmUrl, QStringLiteral("https://site.example/official-api/v1/chat/completions"));
    EXPECT_EQ(derived.apiKey, QString());
    EXPECT_FALSE(derived.demo);
    EXPECT_EQ(derived.model, QStringLiteral("deep-1"));
    // The reader is asked with the relay URL already in place, so its facts are for the relay and
    // not for the user's provider.
    EXPECT_EQ(runtime.asked->llmUrl, derived.llmUrl);
    const Json expectedDeclaration = Json::parse(R"({"text":true,"image":true,"tools":true,"streaming":true})");
    Json expected = Json::parse(R"({"llmProxy":false,"voice":"kept","llmConnection":"site",
        "officialProvider":"deepseek","officialApps":true})");
    expected["runtimeConfig"] = runtime.configuration;
    // No override is set, so the model's 8192 becomes the limit, and a mapping to max_tokens is
    // added beside the existing temperature.
    expected["runtimeConfig"]["models"]["relay#deep-1"] = Json::parse(R"({
        "parameters":{"temperature":0.3,"maxOutputTokens":8192},
        "mappings":{"temperature":"temperature","maxOutputTokens":"max_tokens"}})");
    // The same declaration is expected in the model's entry and under declarations, so both have
    // to change together.
    expected["runtimeConfig"]["models"]["relay#deep-1"]["capabilities"] = expectedDeclaration;
    expected["runtimeConfig"]["declarations"]["relay#deep-1"] = expectedDeclaration;
    EXPECT_EQ(derived.options(), expected);
}

TEST(OfficialRoomSettings, CapsTheOutputAtTheLowerOfOverrideAndModelLimit)
{
    const Json models = Json::parse(R"([{"id":"m","enabled":true,"max_output_tokens":8192,"capabilities":{}}])");
    const struct
    {
        Json override;
        Json limit;
    } cases[] = {{Json(4096), Json(4096)}, {Json(8192), Json(8192)}, {Json(10000), Json(8192)},
                 {Json(), Json(8192)},     {Json("100"), Json(8192)}, {Json(100.5), Json(100.5)}};
    // The lower number wins: 4096 stays and 10000 is cut to 8192. Null and the text "100" are not
    // numbers and leave the model's limit in force, while 100.5 is a number and is kept unrounded.
    for (const auto &c : cases) {
        SCOPED_TRACE(core::jsonDump(c.override));
        RecordingReader runtime;
        runtime.maxOutputTokens = c.override;
        const core::RoomSettings derived =
            payments::officialRoomSettings(roomSettings(QStringLiteral("m")), dashboardWith(models), runtime.reader());
        const Json &entry = derived.options()["runtimeConfig"]["models"]["relay#m"];
        EXPECT_EQ(entry["parameters"]["maxOutputTokens"], c.limit);
        // Empty capabilities turn images and apps off, and a model without a provider yields null
        // rather than a missing or empty name.
        EXPECT_EQ(entry["capabilities"]["image"], false);
        EXPECT_EQ(derived.options()["officialApps"], false);
        EXPECT_TRUE(derived.options()["officialProvider"].is_null());
    }
}

TEST(OfficialRoomSettings, RefusesAClosedServiceOrAnUnusableModel)
{
    const auto attempt = [](const core::RoomSettings &settings, const Json &dashboard) {
        return outcome([&] {
            payments::officialRoomSettings(settings, dashboard, RecordingReader().reader());
            return QStringLiteral("accepted");
        });
    };
    Json closed = dashboardWith(Json::parse(R"([{"id":"m","enabled":true,"max_output_tokens":64}])"));
    // The text "true" is not the boolean, so the service counts as closed even though the model is
    // usable.
    closed["enabled"] = "true";
    EXPECT_EQ(attempt(roomSettings(QStringLiteral("m")), closed), QStringLiteral("ApiFailure(0): 站内直供暂未开放，请稍后再试"));

    const QString unusable = QStringLiteral("ApiFailure(0): 该站内模型暂不可用，请刷新模型列表");
    // A limit of 15 is too low while 16 is accepted below, and 16.0 is refused because it is not
    // stored as an integer. enabled must be the boolean, and IDs are case-sensitive, so M does not
    // serve m.
    for (const char *models : {R"([{"id":"m","enabled":true,"max_output_tokens":15}])",
                               R"([{"id":"m","enabled":true,"max_output_tokens":16.0}])",
                               R"([{"id":"m","enabled":"true","max_output_tokens":64}])",
                               R"([{"id":"M","enabled":true,"max_output_tokens":64}])", R"([])"}) {
        SCOPED_TRACE(models);
        EXPECT_EQ(attempt(roomSettings(QStringLiteral("m")), dashboardWith(Json::parse(models))), unusable);
    }
    const Json named = dashboardWith(Json::parse(R"([{"id":"m","enabled":true,"max_output_tokens":16}])"));
    // The chosen model is not trimmed before the lookup.
    EXPECT_EQ(attempt(roomSettings(QStringLiteral(" m ")), named), unusable);
    EXPECT_EQ(attempt(roomSettings(QStringLiteral("m")), named), QStringLiteral("accepted"));
}

} // namespace

namespace {

// The fraction is filled up to nine places: 0.5 becomes 500000000 and 0.000000001 becomes 1. The
// largest price accepted here, 999999.999999999, gives 999999999999999.
TEST(RateAtoms, TurnsAYuanPriceIntoAtoms)
{
    const struct
    {
        const char *text;
        const char *atoms;
    } accepted[] = {
        {"0", "0"},
        {"1", "1000000000"},
        {"0.5", "500000000"},
        {"2.000000001", "2000000001"},
        {"0.000000001", "1"},
        {"1.10", "1100000000"},
        {"999999.999999999", "999999999999999"},
    };
    for (const auto &c : accepted) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(outcome([&] { return payments::rateAtoms(QString::fromUtf8(c.text)); }), QString::fromUtf8(c.atoms));
    }
    // The notation is strict, down to a trailing newline and a full-width digit. 1000000 gets the
    // message about decimals here, whereas the admin panel's save is expected to report it as out
    // of range.
    for (const char *text : {"1000000", "01", "-1", "+1", " 1", "1 ", "1.", ".5", "1e3", "0.1234567890", "", "1\n",
                             "１", "1,5"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(outcome([&] { return payments::rateAtoms(QString::fromUtf8(text)); }),
                  QStringLiteral("ApiFailure(0): 单价最多支持 9 位小数"));
    }
}

// Matching is exact: a capital letter, null or a number gets the same label as an unknown state.
TEST(UsageStatus, LabelsEachStateAndCallsTheRestUnchecked)
{
    const struct
    {
        Json state;
        const char *label;
    } cases[] = {
        {"waived", "已完成 · 免扣费"},   {"reserved", "处理中"},       {"settled", "已结算"},
        {"released", "未消费，已释放"}, {"needs_review", "待人工核对"}, {"unknown", "待核对"},
        {Json(), "待核对"},             {"Settled", "待核对"},        {Json(1), "待核对"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(core::jsonDump(c.state));
        EXPECT_EQ(payments::usageStatus(c.state), QString::fromUtf8(c.label));
    }
}

// Keys and strings lose their quotes, and members keep the report's order instead of being sorted:
// input_uncached stays ahead of input_cached.
TEST(OfficialPlainText, WritesAUsageReportOnOneLine)
{
    const struct
    {
        const char *value;
        const char *text;
    } cases[] = {
        {R"({"input_uncached":120,"input_cached":0,"output":35})", "{input_uncached: 120, input_cached: 0, output: 35}"},
        {R"({"a":[1,"b",null],"c":{"d":true},"e":1.5})", "{a: [1, b, null], c: {d: true}, e: 1.5}"},
        {R"([])", "[]"},
        {R"({})", "{}"},
        {R"("纯文本")", "纯文本"},
        {R"(null)", "null"},
        {R"(false)", "false"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(payments::officialPlainText(Json::parse(c.value)), QString::fromUtf8(c.text));
    }
}

} // namespace
