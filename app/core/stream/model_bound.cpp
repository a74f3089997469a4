#include "core/stream/model_bound.h"

#include "core/failures.h"
#include "core/text_measure.h"

namespace core {

void modelBound(const QString &text, qint64 limit)
{
    // Cheap exits first: a UTF-16 unit never takes more than three UTF-8 bytes.
    if (text.size() * 3 <= limit)
        return;
    if (text.size() > limit || utf8ByteCount(text) > limit)
        throw ApiFailure(kModelContentTooLarge);
}

void modelBound(const Json &value, qint64 limit)
{
    const qint64 bytes = value.is_string() ? qint64(value.get_ref<const std::string &>().size())
                                           : jsonEncodedSize(value);
    if (bytes > limit)
        throw ApiFailure(kModelContentTooLarge);
}

} // namespace core
