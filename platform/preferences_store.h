#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace platform {

using PreferenceValue = std::variant<bool, qint64, double, QString, QStringList>;

// Key-value preferences. Everything is loaded when the store opens; reads come from that copy
// and see every write made since. A write updates the copy at once, then the storage, and
// reports whether the storage took it.
class PreferencesStore
{
public:
    virtual ~PreferencesStore() = default;

    virtual std::optional<PreferenceValue> value(const QString &key) const = 0;
    virtual QStringList keys() const = 0;
    virtual QCoro::Task<bool> setValue(const QString &key, PreferenceValue value) = 0;
    virtual QCoro::Task<bool> remove(const QString &key) = 0;

    bool contains(const QString &key) const { return value(key).has_value(); }
    // The value when it exists with that kind.
    std::optional<QString> text(const QString &key) const;
    std::optional<bool> flag(const QString &key) const;
    std::optional<qint64> integer(const QString &key) const;
};

} // namespace platform
