#pragma once

#include "core/json.h"

#include <QHash>
#include <QString>

#include <array>

namespace payments {

// The editor's fixed tables, in the order of the fields on screen and of the checks on save.
struct OfficialRateKey
{
    const char *key;
    const char *label;
};
inline constexpr std::array<OfficialRateKey, 3> kOfficialRateKeys{{
    {"input_uncached", "未缓存输入"},
    {"input_cached", "缓存输入"},
    {"output", "输出"},
}};

struct OfficialLimitKey
{
    const char *key;
    const char *label;
    qint64 minimum;
    qint64 maximum;
};
inline constexpr std::array<OfficialLimitKey, 4> kOfficialLimitKeys{{
    {"maxInputTokens", "输入 Token 上限", 4096, 262144},
    {"maxOutputTokens", "输出 Token 上限", 16, 16384},
    {"perUserConcurrent", "每人并发数", 1, 4},
    {"requestsPerMinute", "每分钟请求数", 1, 60},
}};

struct OfficialFlagKey
{
    const char *key;
    const char *label;
};
inline constexpr std::array<OfficialFlagKey, 4> kOfficialFlagKeys{{
    {"published", "公布售价"},
    {"usageVerified", "已核验供应商最终用量协议"},
    {"boundVerified", "已核验请求费用上限"},
    {"enabled", "启用站内直供"},
}};

// The tool settings' keys, each the suffix of a field key "deepseek:<key>", with the value a
// settings object without them stands for (atoms, or the plain multiplier).
struct OfficialDeepseekKey
{
    const char *key;
    const char *fallback;
};
inline constexpr std::array<OfficialDeepseekKey, 6> kOfficialDeepseekKeys{{
    {"markupNumerator", "11"},
    {"markupDenominator", "10"},
    {"reservationAtoms", "1000000000"},
    {"input_uncached", "2200000000"},
    {"input_cached", "44000000"},
    {"output", "8800000000"},
}};

QString deepseekFieldKey(const char *key);

// An amount as the form showed it and the atoms it was shown from: a text saved unchanged goes
// back as those atoms, even when they lie outside what may be typed.
struct ShownAmount
{
    QString text;
    QString atoms;
};

// What the form shows of one settings object.
struct OfficialAdminFields
{
    QHash<QString, QString> texts;
    QHash<QString, ShownAmount> amounts;
};

// The field texts of every key; computed whole before anything is shown, so a refused amount
// (core::ApiFailure "金额数据无效，请刷新重试") leaves the form as it was.
OfficialAdminFields officialAdminFields(const core::Json &settings);

// A copy of the settings whose "deepseekApps" is a copy of its object (an empty one when absent).
core::Json officialEditedCopy(const core::Json &settings);

// The atoms of a money field's text: the shown atoms when the text is the one shown, else the
// typed price. Throws core::ApiFailure "单价最多支持 9 位小数" for a malformed price, and
// "单价超出范围（0–999999.999999999 元）" for a well-formed one outside what may be typed.
QString officialAmountAtoms(const QString &text, const ShownAmount *shown);

struct OfficialSaveInput
{
    const core::Json &edited;
    const QHash<QString, QString> &texts;
    const QHash<QString, ShownAmount> &amounts;
    bool replaceKey = false;
    QString newKey;
    bool deleteKey = false;
};

// The settings update, checked in the order of the fields; throws core::ApiFailure with the
// first refusal, and nothing is sent then.
core::Json officialSaveBody(const OfficialSaveInput &input);

// The reconciliation of one pending record with the proof typed for it: {"request_id",
// "action", "proof_ref"}. Throws core::ApiFailure "请填写可追溯的供应商核对凭据编号".
core::Json officialReconcileBody(const core::Json &record, const QString &proof);

// "按凭据结算" when the record carries a usage report, else "凭未消费证明释放".
bool officialRecordHasUsage(const core::Json &record);

// The notice after a reconciliation, by the reply's "status".
QString officialReconcileNotice(const core::Json &reply);

} // namespace payments
