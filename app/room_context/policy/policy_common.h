#pragma once

#include "core/json.h"

#include <QStringList>

namespace room_context::policy_common {

// A JSON text as QString; "" for anything that is not text.
inline QString textOf(const core::Json &value)
{
    return value.is_string() ? core::fromUtf8(value.get_ref<const std::string &>()) : QString();
}

inline core::Json textList(const QStringList &texts)
{
    core::Json list = core::Json::array();
    for (const QString &text : texts)
        list.push_back(core::toUtf8(text));
    return list;
}

} // namespace room_context::policy_common
