/*
 * Checks how a model's JSON prices become yuan texts and the paragraph of a tariff view. The two
 * helpers build the model, so a case spells out just the rate or reservation it varies. Amounts
 * are whole atoms, a billion to the yuan, given as JSON integers or integer texts, and the results
 * are compared as exact strings. A value that can't be read becomes a dash, while a model without
 * a tool price object leaves the view empty.
 */
#include "printers.h"
#include "providers/deepseek_views/deepseek_tariff.h"

#include <QLabel>

#include <gtest/gtest.h>

using core::Json;
using providers::DeepseekTariff;

namespace {

// A null reservation leaves the key out, which is how a case gets a model without one; the default
// of 2,000,000 atoms reads as ¥0.002.
Json modelWith(Json rates, Json reservation = 2'000'000)
{
    Json model{{"id", "deepseek-v4-flash"}, {"tools_price", {{"rates", std::move(rates)}}}};
    if (!reservation.is_null())
        model["reservation_atoms"] = std::move(reservation);
    return model;
}

Json rate(Json numerator, Json denominator)
{
    return Json{{"numerator", std::move(numerator)}, {"denominator", std::move(denominator)}};
}

} // namespace

TEST(DeepseekTariff, RatesAreExactAtAnySize)
{
    const struct
    {
        const char *name;
        Json rate;
        // Applied before the division: 1,000,000 × 3600 / 36 is exactly 100,000,000 atoms, or
        // 0.10. Cutting 1,000,000 / 36 to 27,777 first would lose 2,800 atoms.
        qint64 multiplier;
        const char *price;
    } cases[] = {
        {"3 atoms per search", rate(3, 1), 1, "0.000000003"},
        {"per hour of speech", rate(1'000'000, 36), 3600, "0.10"},
        {"texts of any size", rate("123456789012345678901234567890", "1000000000"), 1, "123456789012.345678901"},
        {"cut toward zero", rate(2, 3), 1, "0.00"},
        {"a negative rate cut toward zero", rate(-5, 3), 1, "-0.000000001"},
        {"a denominator of 0", rate(3, 0), 1, "—"},
        {"a negative denominator", rate(3, -1), 1, "—"},
        {"a real number", rate(1.5, 1), 1, "—"},
        {"a text that is no integer", rate("3 atoms", 1), 1, "—"},
        {"an empty text", rate("", 1), 1, "—"},
        {"a missing denominator", Json{{"numerator", 3}}, 1, "—"},
        {"a rate that is no object", Json("3/1"), 1, "—"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const DeepseekTariff tariff(modelWith(Json{{"search", c.rate}}));
        EXPECT_EQ(tariff.rate(QStringLiteral("search"), c.multiplier), QString::fromUtf8(c.price));
    }
    // A rate missing from the table reads the same as a malformed one.
    EXPECT_EQ(DeepseekTariff(modelWith(Json::object())).rate(QStringLiteral("ocr_pages")), QStringLiteral("—"));
}

TEST(DeepseekTariff, OneChineseParagraph)
{
    const DeepseekTariff tariff(
        modelWith(Json{{"search", rate(3, 1)}, {"ocr_pages", rate("5000000", "1")}, {"asr_seconds", rate(1'000'000, 36)}}));
    EXPECT_EQ(tariff.text(), QStringLiteral("搜索与阅读链接 ¥0.000000003/次 · OCR 与文件解析 ¥0.005/页 · 语音识别 ¥0.10/小时。\n"
                                            "聊天请求预留 ¥0.002；按实际用量结算并释放余款。多步思考按整轮累计计费，用量不完整时转入待核对。"));

    const struct
    {
        const char *name;
        Json model;
        const char *reservation;
    } cases[] = {
        {"no reservation", modelWith(Json::object(), nullptr), "聊天请求预留 ¥0.00；"},
        {"a reservation written as text", modelWith(Json::object(), "1500000000"), "聊天请求预留 ¥1.50；"},
        {"a reservation that is no integer", modelWith(Json::object(), "1.5"), "聊天请求预留 ¥—；"},
        {"a reservation that is a real", modelWith(Json::object(), 2.5), "聊天请求预留 ¥—；"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const DeepseekTariff view(c.model);
        EXPECT_TRUE(view.text().contains(QString::fromUtf8(c.reservation))) << view.text().toStdString();
        // The rates object is empty here, yet the paragraph stays whole with a dash for each
        // price, so one unreadable part doesn't hide the others.
        EXPECT_TRUE(view.text().startsWith(QStringLiteral("搜索与阅读链接 ¥—/次 · OCR 与文件解析 ¥—/页 · 语音识别 ¥—/小时。")));
    }
}

TEST(DeepseekTariff, NothingWithoutToolPrices)
{
    // An absent, a non-object and a null source of prices. Unlike an empty rates object, these
    // give no paragraph, no label and no height.
    for (const Json &model : {Json{{"id", "m"}, {"reservation_atoms", 5}}, Json{{"tools_price", "free"}}, Json(nullptr)}) {
        SCOPED_TRACE(core::jsonDump(model));
        const DeepseekTariff view(model);
        EXPECT_EQ(view.text(), QString());
        EXPECT_TRUE(view.findChildren<QLabel *>().isEmpty());
        EXPECT_EQ(view.sizeHint().height(), 0);
    }
}
