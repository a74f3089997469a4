/*
 * Decodes stored JSON text and tells damaged values from other failures. Bad text or a wrong shape
 * ends in core::FormatError, which isDamagedValue recognises, so readOrSetAside can move the value
 * away and read again.
 */
#include "room_engine/stored_value_reset.h"

#include "core/failures.h"

namespace room_engine {

bool isDamagedValue(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const core::FormatError &) {
        return true;
    } catch (const core::TypeError &) {
        return true;
    } catch (...) {
        return false;
    }
}

namespace {

core::Json storedJson(const QString &text, const QString &damagedMessage, core::Json::value_t shape)
{
    if (text.isEmpty())
        return core::Json(shape);
    core::Json value = core::parseJson(core::toUtf8(text), damagedMessage);
    // The shape must match exactly: an object's text such as {} read through storedList is
    // refused, as is null.
    if (value.type() != shape)
        throw core::FormatError(damagedMessage);
    return value;
}

} // namespace

core::Json storedObject(const QString &text, const QString &damagedMessage)
{
    return storedJson(text, damagedMessage, core::Json::value_t::object);
}

core::Json storedList(const QString &text, const QString &damagedMessage)
{
    return storedJson(text, damagedMessage, core::Json::value_t::array);
}

QString storedValuesResetNotice(const QStringList &names)
{
    return names.join(u'、') + QStringLiteral("已损坏，已另存并重置");
}

} // namespace room_engine
