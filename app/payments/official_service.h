#pragma once

#include "core/json.h"
#include "core/room_settings.h"

#include <QString>

#include <functional>

namespace payments {

// Atoms of money in one yuan; every amount the site sends is a whole number of atoms.
inline constexpr qint64 kAtomsPerYuan = 1'000'000'000;

// The yuan text of an amount of atoms (a JSON integer or its decimal text; null counts as 0):
// an optional "-", the whole yuan, "." and 2 to 9 decimals. Works on the decimal digits, so any
// length is exact. Throws core::ApiFailure "金额数据无效，请刷新重试" for anything else.
QString moneyAtoms(const core::Json &value);

// The atoms of a unit price typed in yuan: a whole part "0" or up to six digits without a leading
// zero, then optionally "." and one to nine decimals; nothing else (no sign, blank or exponent).
// Throws core::ApiFailure "单价最多支持 9 位小数" for every refused form.
QString rateAtoms(const QString &text);

// The label of a usage or request state; "待核对" for anything unknown, a missing state included.
QString usageStatus(const core::Json &state);

// A usage report as one line of plain text: an object "{key: value, …}", a list "[a, b]", text
// bare, null "null", numbers and booleans as written.
QString officialPlainText(const core::Json &value);

// True only when the model record's "capabilities" is an object whose "vision" is true.
bool officialModelSupportsImages(const core::Json &model);

// The dashboard answer itself when it belongs to the signed-in account: "me"."site_user_id" is
// the account id (as text), "me"."account_id" a non-empty text and "models" a list. Throws
// core::ApiFailure "登录账号已变化，请刷新支付中心后重试" (409) otherwise.
const core::Json &officialDashboard(const core::Json &dashboard, const QString &accountId);

// What officialRoomSettings reads of the runtime configuration of a settings value. The model
// runtime lives above this library, so its owner hands in a reader (see
// providers::officialRoomSettings).
struct OfficialRuntimeFacts
{
    // The normalised "runtimeConfig" document.
    core::Json configuration = core::Json::object();
    // The configuration's key of the settings' endpoint and model.
    QString modelKey;
    // The value the configuration gives "maxOutputTokens", null when none.
    core::Json maxOutputTokens;
};
using OfficialRuntimeReader = std::function<OfficialRuntimeFacts(const core::RoomSettings &)>;

// A copy of the settings aimed at the site's model relay for the settings' model: the site's
// official chat endpoint, no model key, demo off, the connection options of the relay and a
// runtime configuration that caps the output at the model's limit and declares its
// capabilities. Throws core::ApiFailure "站内直供暂未开放，请稍后再试" or
// "该站内模型暂不可用，请刷新模型列表", and what the reader throws; changes nothing then.
core::RoomSettings officialRoomSettings(const core::RoomSettings &settings, const core::Json &dashboard,
                                        const OfficialRuntimeReader &runtime);

} // namespace payments
