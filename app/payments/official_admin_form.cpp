/*
 * Converts official service settings between the server's JSON and the text fields of an editing
 * form, and builds the bodies for saving and for reconciling a usage record. officialAdminFields()
 * fills the texts and remembers the atoms behind each amount; officialSaveBody() later takes both
 * back, so that untouched amounts return unchanged. Input that breaks a rule is refused by
 * throwing core::ApiFailure with the message for the user. Nothing here sends a request or keeps
 * state between calls.
 */
#include "payments/official_admin_form.h"

#include "core/failures.h"
#include "core/text_measure.h"
#include "payments/official_service.h"
#include "site_shell/site_json.h"

#include <QRegularExpression>

#include <optional>

namespace payments {
namespace {

using core::Json;

[[noreturn]] void refuse(const QString &message)
{
    throw core::ApiFailure(message);
}

QString trimmed(const QString &text)
{
    return core::trimmedWhiteSpace(text);
}

// A whole number as typed (an optional minus and digits only), or none.
std::optional<qint64> wholeNumber(const QString &text)
{
    static const QRegularExpression whole(QRegularExpression::anchoredPattern(QStringLiteral("-?[0-9]+")));
    if (!whole.match(text).hasMatch())
        return std::nullopt;
    // The pattern does not limit the length, so 99999999999999999999 matches but overflows 64
    // bits; ok is then false and the result is none.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// Finds where an entry is stored: the two markup parts and reservationAtoms sit directly in apps,
// the other keys under its tokenRates. The result refers into apps and must not outlive it.
const Json &deepseekValue(const Json &apps, const OfficialDeepseekKey &entry)
{
    const std::string_view key(entry.key);
    const bool rate = key != "markupNumerator" && key != "markupDenominator" && key != "reservationAtoms";
    const Json &value = core::jsonMember(rate ? core::jsonMember(apps, "tokenRates") : apps, key);
    static const Json none;
    return value.is_null() ? none : value;
}

bool isMarkup(const OfficialDeepseekKey &entry)
{
    return QString::fromLatin1(entry.key).startsWith(QLatin1String("markup"));
}

std::string utf8(const QString &text)
{
    return core::toUtf8(text);
}

} // namespace

// The prefix keeps these fields apart from the main rates, which use the same rate keys in the
// same hash.
QString deepseekFieldKey(const char *key)
{
    return QStringLiteral("deepseek:") + QString::fromLatin1(key);
}

OfficialAdminFields officialAdminFields(const Json &settings)
{
    OfficialAdminFields fields;
    auto amount = [&](const QString &fieldKey, const Json &value) {
        // The text is for the field; the atoms are kept beside it so that officialAmountAtoms()
        // can return them if the text is not edited.
        const ShownAmount shown{moneyAtoms(value), atomsText(value)};
        fields.texts.insert(fieldKey, shown.text);
        fields.amounts.insert(fieldKey, shown);
    };
    fields.texts.insert(QStringLiteral("model"), site_shell::textOf(settings, "model"));
    for (const OfficialLimitKey &limit : kOfficialLimitKeys)
        fields.texts.insert(QString::fromLatin1(limit.key), site_shell::textOf(settings, limit.key));
    const Json &rates = core::jsonMember(settings, "rates");
    for (const OfficialRateKey &rate : kOfficialRateKeys)
        amount(QString::fromLatin1(rate.key), core::jsonMember(rates, rate.key));

    const Json &apps = core::jsonMember(settings, "deepseekApps");
    for (const OfficialDeepseekKey &entry : kOfficialDeepseekKeys) {
        const Json &stored = deepseekValue(apps, entry);
        // An entry the server has not stored shows its fallback, and saving the form then sends
        // that value explicitly.
        const Json value = stored.is_null() ? Json(entry.fallback) : stored;
        const QString fieldKey = deepseekFieldKey(entry.key);
        if (isMarkup(entry))
            fields.texts.insert(fieldKey, core::jsonScalarText(value));
        else
            amount(fieldKey, value);
    }
    return fields;
}

Json officialEditedCopy(const Json &settings)
{
    // Settings that are not an object become an empty one, and deepseekApps is made an object in
    // the copy, so the form can set members inside it without checking.
    Json copy = settings.is_object() ? settings : Json::object();
    const Json &apps = core::jsonMember(settings, "deepseekApps");
    copy["deepseekApps"] = apps.is_object() ? apps : Json::object();
    return copy;
}

QString officialAmountAtoms(const QString &text, const ShownAmount *shown)
{
    const QString typed = trimmed(text);
    // Text left as shown returns the atoms it came from and is not parsed again. Surrounding
    // spaces do not count as an edit.
    if (shown && typed == shown->text)
        return shown->atoms;
    try {
        return rateAtoms(typed);
    } catch (const core::ApiFailure &) {
        // A plain decimal that only misses the range says so; anything else is malformed.
        static const QRegularExpression decimal(
            QRegularExpression::anchoredPattern(QStringLiteral("-?[0-9]+(\\.[0-9]{1,9})?")));
        // When rateAtoms() refuses 1000000 or -1, the text still matches this pattern and gets the
        // range message. 1.2345678901 has ten decimals and abc is no number, so for them the first
        // refusal is passed on.
        if (decimal.match(typed).hasMatch())
            refuse(QStringLiteral("单价超出范围（0–999999.999999999 元）"));
        throw;
    }
}

// Checks the model, rates, limits, markup, reservation and token rates in that order. The first
// refusal throws, so the caller gets a complete body or none.
Json officialSaveBody(const OfficialSaveInput &input)
{
    const QHash<QString, QString> &texts = input.texts;
    auto amount = [&](const QString &fieldKey) {
        const auto shown = input.amounts.constFind(fieldKey);
        return utf8(officialAmountAtoms(texts.value(fieldKey), shown == input.amounts.cend() ? nullptr : &*shown));
    };

    static const QRegularExpression modelId(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9][A-Za-z0-9._:/-]{0,127}")));
    const QString model = trimmed(texts.value(QStringLiteral("model")));
    if (!modelId.match(model).hasMatch())
        refuse(QStringLiteral("请填写有效的模型 ID"));

    const Json &edited = input.edited;
    Json body = Json::object();
    // These members go back just as edited holds them, whatever their JSON type, while
    // paymentsEnabled below is reduced to true or false.
    for (const char *key : {"revision", "enabled", "provider", "published", "usageVerified", "boundVerified"})
        body[key] = core::jsonMember(edited, key);
    body["model"] = utf8(model);
    body["paymentsEnabled"] = core::isTrue(core::jsonMember(edited, "paymentsEnabled"));

    Json rates = Json::object();
    for (const OfficialRateKey &rate : kOfficialRateKeys)
        rates[rate.key] = amount(QString::fromLatin1(rate.key));
    body["rates"] = std::move(rates);

    for (const OfficialLimitKey &limit : kOfficialLimitKeys) {
        const std::optional<qint64> value = wholeNumber(trimmed(texts.value(QString::fromLatin1(limit.key))));
        if (!value || *value < limit.minimum || *value > limit.maximum)
            refuse(QString::fromUtf8(limit.label) + QStringLiteral("超出范围"));
        body[limit.key] = *value;
    }

    const std::optional<qint64> numerator =
        wholeNumber(trimmed(texts.value(deepseekFieldKey("markupNumerator"))));
    const std::optional<qint64> denominator =
        wholeNumber(trimmed(texts.value(deepseekFieldKey("markupDenominator"))));
    if (!numerator || !denominator || *numerator < 1 || *denominator < 1)
        refuse(QStringLiteral("工具费倍率须为正整数"));

    Json apps = Json::object();
    apps["enabled"] = core::isTrue(core::jsonMember(core::jsonMember(edited, "deepseekApps"), "enabled"));
    // The markup parts are sent as strings, unlike the limits, which go as numbers. Going through
    // the parsed value drops leading zeros: 007 is sent as "7".
    apps["markupNumerator"] = std::to_string(*numerator);
    apps["markupDenominator"] = std::to_string(*denominator);
    apps["reservationAtoms"] = amount(deepseekFieldKey("reservationAtoms"));
    Json tokenRates = Json::object();
    for (const OfficialRateKey &rate : kOfficialRateKeys)
        tokenRates[rate.key] = amount(deepseekFieldKey(rate.key));
    apps["tokenRates"] = std::move(tokenRates);
    body["deepseekApps"] = std::move(apps);

    // An empty new key leaves apiKey out of the body even when replacement was chosen.
    if (input.replaceKey && !input.newKey.isEmpty())
        body["apiKey"] = utf8(input.newKey);
    if (input.deleteKey)
        body["removeKey"] = true;
    return body;
}

// One non-null usage member is enough, whatever it contains. officialReconcileBody() relies on
// this to choose settle over release.
bool officialRecordHasUsage(const Json &record)
{
    return !core::jsonMember(record, "final_usage").is_null() || !core::jsonMember(record, "observed_usage").is_null();
}

Json officialReconcileBody(const Json &record, const QString &proof)
{
    static const QRegularExpression proofRef(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9._:/-]{8,200}")));
    // The proof is trimmed before the check, so spaces do not count towards its 8 to 200
    // characters.
    const QString reference = trimmed(proof);
    if (!proofRef.match(reference).hasMatch())
        refuse(QStringLiteral("请填写可追溯的供应商核对凭据编号"));
    return Json{{"request_id", utf8(site_shell::textOf(record, "request_id"))},
                {"action", officialRecordHasUsage(record) ? "settle" : "release"},
                {"proof_ref", utf8(reference)}};
}

QString officialReconcileNotice(const Json &reply)
{
    const Json &status = core::jsonMember(reply, "status");
    if (core::isText(status, "settled"))
        return QStringLiteral("核对完成，最终用量已结算。");
    if (core::isText(status, "released"))
        return QStringLiteral("冻结已释放，核对凭据已留档。");
    // Any other status, a missing one included, is reported as recorded with the freeze still in
    // place.
    return QStringLiteral("核对证据已记录，冻结仍保留。");
}

} // namespace payments
