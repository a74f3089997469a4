#pragma once

#include "core/json.h"
#include "core/room_settings.h"
#include "failure_text.h"
#include "fake_mcp_server.h"
#include "wait_for.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace tool_test {

// Settings with tools on, the given endpoint, a tool-server key and the given further options.
inline core::RoomSettings settingsFor(const QString &endpoint, core::Json options = core::Json::object(),
                                      const QString &key = QStringLiteral("tool-key-5521"))
{
    core::RoomSettings settings;
    core::Json all{{"mcpEnabled", true}, {"mcpEndpoint", core::toUtf8(endpoint)}};
    for (auto &[name, value] : options.items())
        all[name] = value;
    settings.setOptions(std::move(all));
    settings.mcpKey = key;
    settings.apiKey = QStringLiteral("model-key-9080");
    return settings;
}

// The outcome of a task as text: its value (JSON compact, or the text itself), or its
// test_support::failureText.
template<typename T>
QString outcomeOf(QCoro::Task<T> task)
{
    try {
        T value = test_support::waitFor(std::move(task));
        if constexpr (std::is_same_v<T, QString>)
            return value;
        else
            return core::jsonDumpText(value);
    } catch (...) {
        return test_support::failureText(std::current_exception());
    }
}

inline QByteArray jsonBytes(const core::Json &value)
{
    return QByteArray::fromStdString(core::jsonDump(value));
}

} // namespace tool_test
