/*
 * Turns what the site sends about its official model service into display text, and turns typed
 * prices back into whole atoms of money. Amounts stay decimal digit strings on the way to the
 * screen, so length costs no precision. The same code checks that a dashboard answer belongs to
 * the signed-in account and derives room settings from it that point at the site's relay. That
 * derivation works on copies: it picks a usable model, builds the relay settings, asks the
 * caller's reader for the runtime configuration of those settings, then writes the output limit
 * and capabilities into it. Refusals are thrown as core::ApiFailure with the text to show.
 */
#include "payments/official_service.h"

#include "core/endpoints.h"
#include "core/failures.h"
#include "core/json.h"
#include "core/text_measure.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <memory>

namespace payments {
namespace {

using core::Json;

// Must agree with kAtomsPerYuan: nine decimals make 10^9 atoms to the yuan.
constexpr qsizetype kFractionDigits = 9;
constexpr qsizetype kShownFractionDigits = 2;
constexpr qint64 kSmallestOutputLimit = 16;

[[noreturn]] void invalidAmount()
{
    throw core::ApiFailure(QStringLiteral("金额数据无效，请刷新重试"));
}

// The first usable record of the model, compared exactly (no trimming).
const Json *officialModel(const Json &dashboard, const QString &model)
{
    // Compared as UTF-8 bytes, since the JSON library keeps its strings that way.
    const std::string wanted = core::toUtf8(model);
    const Json &models = core::jsonMember(dashboard, "models");
    if (!models.is_array())
        return nullptr;
    for (const Json &record : models) {
        const Json &id = core::jsonMember(record, "id");
        const Json &limit = core::jsonMember(record, "max_output_tokens");
        // The type tests come before the reads, because get_ref and get throw on a value of
        // another type. A limit below 16, or one written as a fraction, makes the record unusable
        // and the search goes on to the next.
        if (id.is_string() && id.get_ref<const std::string &>() == wanted && core::isTrue(core::jsonMember(record, "enabled"))
            && limit.is_number_integer() && limit.get<qint64>() >= kSmallestOutputLimit)
            return &record;
    }
    return nullptr;
}

} // namespace

// Brings an amount to one canonical digit string: no plus sign, no leading zeros, no negative
// zero. For example "+007" becomes "7" and "-0" becomes "0". moneyAtoms relies on this form when
// it counts digits.
QString atomsText(const Json &value)
{
    QString text;
    if (value.is_null())
        text = QStringLiteral("0");
    else if (value.is_number_integer())
        text = core::jsonScalarText(value);
    else if (value.is_string())
        text = core::trimmedWhiteSpace(core::fromUtf8(value.get_ref<const std::string &>()));
    else
        invalidAmount();

    bool negative = false;
    if (text.startsWith(u'-') || text.startsWith(u'+')) {
        negative = text.front() == u'-';
        text.remove(0, 1);
    }
    // Catches blank text and a lone sign, which the digit loop below would let through because it
    // has nothing to test.
    if (text.isEmpty())
        invalidAmount();
    // Compares with ASCII digits only, so digits of other scripts are refused too.
    for (const QChar c : std::as_const(text)) {
        if (c < u'0' || c > u'9')
            invalidAmount();
    }
    qsizetype firstDigit = 0;
    // Stops before the last character, so "000" still leaves "0".
    while (firstDigit < text.size() - 1 && text.at(firstDigit) == u'0')
        ++firstDigit;
    QString digits = text.mid(firstDigit);
    if (digits == u"0")
        negative = false;
    return negative ? u'-' + digits : digits;
}

// Places the decimal point by counting digits from the right. "1500000000" splits into "1" and
// "500000000" and shows as "1.50"; "5" shows as "0.000000005"; null shows as "0.00".
QString moneyAtoms(const Json &value)
{
    QString digits = atomsText(value);
    const bool negative = digits.startsWith(u'-');
    if (negative)
        digits.remove(0, 1);
    // Pads to at least ten digits so that one remains for the whole part: nine digits get one zero
    // in front, a single digit gets nine.
    if (digits.size() <= kFractionDigits)
        digits = QString(kFractionDigits + 1 - digits.size(), u'0') + digits;
    const QString whole = digits.left(digits.size() - kFractionDigits);
    QString fraction = digits.right(kFractionDigits);
    // Drops trailing zeros but keeps two decimals, so "120000000" ends as "12" and "000000000" as
    // "00".
    while (fraction.size() > kShownFractionDigits && fraction.endsWith(u'0'))
        fraction.chop(1);
    return (negative ? QStringLiteral("-") : QString()) + whole + u'.' + fraction;
}

// Computes in integers, so no binary rounding enters a price: "2.5" gives 2 × 10^9 + 500000000 =
// 2500000000 atoms.
QString rateAtoms(const QString &text)
{
    // Anchored whole: "$" alone would let a trailing line break through.
    static const QRegularExpression price(
        QRegularExpression::anchoredPattern(QStringLiteral("(0|[1-9][0-9]{0,5})(\\.[0-9]{1,9})?")));
    if (!price.match(text).hasMatch())
        throw core::ApiFailure(QStringLiteral("单价最多支持 9 位小数"));
    const qsizetype point = text.indexOf(u'.');
    const QString whole = point < 0 ? text : text.left(point);
    // Padding on the right gives the decimals their place value. Without it "0.5" would count as 5
    // atoms instead of 500000000.
    const QString decimals = point < 0 ? QString() : text.mid(point + 1).leftJustified(kFractionDigits, u'0');
    // At most 999,999 yuan and 9 decimals: below 10^15 atoms, well inside qint64.
    const qint64 atoms = whole.toLongLong() * kAtomsPerYuan + (decimals.isEmpty() ? 0 : decimals.toLongLong());
    return QString::number(atoms);
}

QString usageStatus(const Json &state)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("waived"), QStringLiteral("已完成 · 免扣费")},
        {QStringLiteral("reserved"), QStringLiteral("处理中")},
        {QStringLiteral("settled"), QStringLiteral("已结算")},
        {QStringLiteral("released"), QStringLiteral("未消费，已释放")},
        {QStringLiteral("needs_review"), QStringLiteral("待人工核对")},
    };
    // The second argument is the label for a text that is not in the table; the lookup is exact,
    // including case.
    return labels.value(core::jsonString(state), QStringLiteral("待核对"));
}

// Recurses through objects and lists, so {"a": [1, null]} reads "{a: [1, null]}". Strings are not
// quoted or escaped: the result is for reading and cannot be parsed back.
QString officialPlainText(const Json &value)
{
    if (value.is_null())
        return QStringLiteral("null");
    QStringList parts;
    if (value.is_object()) {
        for (const auto &[key, member] : value.items())
            parts << core::fromUtf8(key) + QStringLiteral(": ") + officialPlainText(member);
        return u'{' + parts.join(QStringLiteral(", ")) + u'}';
    }
    if (value.is_array()) {
        for (const Json &member : value)
            parts << officialPlainText(member);
        return u'[' + parts.join(QStringLiteral(", ")) + u']';
    }
    return core::jsonScalarText(value);
}

bool officialModelSupportsImages(const Json &model)
{
    const Json &capabilities = core::jsonMember(model, "capabilities");
    return capabilities.is_object() && core::isTrue(core::jsonMember(capabilities, "vision"));
}

// Returns the reference it was given, so the caller must keep the dashboard alive for as long as
// it uses the result.
const Json &officialDashboard(const Json &dashboard, const QString &accountId)
{
    const Json &me = core::jsonMember(dashboard, "me");
    const Json &siteUser = core::jsonMember(me, "site_user_id");
    const Json &account = core::jsonMember(me, "account_id");
    // An empty account id is refused first; otherwise it would match an empty "site_user_id". The
    // is_string tests must stay ahead of the get_ref calls, which throw on other types.
    const bool belongs = !accountId.isEmpty() && me.is_object() && siteUser.is_string()
        && siteUser.get_ref<const std::string &>() == core::toUtf8(accountId) && account.is_string()
        && !account.get_ref<const std::string &>().empty() && core::jsonMember(dashboard, "models").is_array();
    if (!belongs)
        throw core::ApiFailure(QStringLiteral("登录账号已变化，请刷新支付中心后重试"), 409);
    return dashboard;
}

core::RoomSettings officialRoomSettings(const core::RoomSettings &settings, const Json &dashboard,
                                        const OfficialRuntimeReader &runtime)
{
    if (!core::isTrue(core::jsonMember(dashboard, "enabled")))
        throw core::ApiFailure(QStringLiteral("站内直供暂未开放，请稍后再试"));
    // Points into the dashboard, which therefore has to stay unchanged until the function ends.
    const Json *model = officialModel(dashboard, settings.model);
    if (!model)
        throw core::ApiFailure(QStringLiteral("该站内模型暂不可用，请刷新模型列表"));
    const bool images = officialModelSupportsImages(*model);
    const Json &capabilities = core::jsonMember(*model, "capabilities");

    // A copy of the options, so keys not set below carry over from the caller's settings.
    Json options = settings.options();
    options["llmProxy"] = false;
    options["llmConnection"] = "site";
    options["officialProvider"] = core::jsonMember(*model, "provider");
    options["officialApps"] = capabilities.is_object() && core::isTrue(core::jsonMember(capabilities, "apps"));

    // First of two copies: endpoint, key and connection options are settled here, because the
    // reader below needs them in place to find the matching runtime entry.
    const QUrl relay = core::officialChatEndpoint(core::endpointUri(settings.siteUrl));
    core::RoomSettings official = settings.copyWith({.llmUrl = relay.toString(),
                                                     .apiKey = QString(),
                                                     .demo = false,
                                                     .options = std::make_shared<const Json>(std::move(options))});

    // The reader gets the relay settings, not the original ones. The model key belongs to an
    // endpoint and model together, so the original settings would name another endpoint's entry.
    OfficialRuntimeFacts facts = runtime(official);
    const std::string key = core::toUtf8(facts.modelKey);
    Json configuration = std::move(facts.configuration);
    // A missing or wrongly typed section is replaced by an empty object, so that the keyed writes
    // further down have an object to write into.
    if (!configuration["models"].is_object())
        configuration["models"] = Json::object();
    if (!configuration["declarations"].is_object())
        configuration["declarations"] = Json::object();
    // Edits a copy of the existing entry, so its other parameters and mappings stay as configured.
    Json entry = core::jsonMap(core::jsonMember(configuration["models"], key));

    const Json &modelLimit = core::jsonMember(*model, "max_output_tokens");
    const Json &override = facts.maxOutputTokens;
    // The smaller value wins. With a model limit of 8192, a configured 4096 stays 4096, while
    // 16000 or no number at all gives 8192. Reading the model limit as a number is sound because
    // officialModel accepted only integers.
    const bool lower = override.is_number() && override.get<double>() < modelLimit.get<double>();
    const Json limit = lower ? override : modelLimit;

    // Only the image capability depends on the model record; the other three are declared for each
    // relay model.
    const Json declared{{"text", true}, {"image", images}, {"tools", true}, {"streaming", true}};
    Json parameters = core::jsonMap(core::jsonMember(entry, "parameters"));
    parameters["maxOutputTokens"] = limit;
    Json mappings = core::jsonMap(core::jsonMember(entry, "mappings"));
    // Names the request field that carries the limit set just above.
    mappings["maxOutputTokens"] = "max_tokens";
    entry["parameters"] = std::move(parameters);
    entry["mappings"] = std::move(mappings);
    entry["capabilities"] = declared;
    configuration["models"][key] = std::move(entry);
    // The same declaration goes into the entry and into the declarations list under one key, so
    // the two agree.
    configuration["declarations"][key] = declared;

    // Starts from the relay copy's options, not the caller's; otherwise the connection options set
    // earlier would be lost.
    Json withRuntime = official.options();
    withRuntime["runtimeConfig"] = std::move(configuration);
    return official.copyWith({.options = std::make_shared<const Json>(std::move(withRuntime))});
}

} // namespace payments
