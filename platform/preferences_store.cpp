/*
 * Gives typed reads on top of value(), which the concrete store supplies.
 */
#include "preferences_store.h"

namespace platform {
namespace {

// The kind must match exactly and nothing is converted: a stored double read as an integer gives
// nullopt, just like a missing key.
template<typename T>
std::optional<T> valueAs(const std::optional<PreferenceValue> &value)
{
    if (value && std::holds_alternative<T>(*value))
        return std::get<T>(*value);
    return std::nullopt;
}

} // namespace

std::optional<QString> PreferencesStore::text(const QString &key) const
{
    return valueAs<QString>(value(key));
}

std::optional<bool> PreferencesStore::flag(const QString &key) const
{
    return valueAs<bool>(value(key));
}

std::optional<qint64> PreferencesStore::integer(const QString &key) const
{
    return valueAs<qint64>(value(key));
}

} // namespace platform
