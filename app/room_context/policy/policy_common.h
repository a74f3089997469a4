/*
 * Converts texts to a JSON array of UTF-8 strings; an empty list gives an empty array.
 */
#pragma once

#include "core/json.h"

#include <QStringList>

namespace room_context::policy_common {

inline core::Json textList(const QStringList &texts)
{
    core::Json list = core::Json::array();
    for (const QString &text : texts)
        list.push_back(core::toUtf8(text));
    return list;
}

} // namespace room_context::policy_common
