#include "core/account.h"

#include "core/text_measure.h"

namespace core {

QString Account::displayName() const
{
    return trimmedWhiteSpace(nickname).isEmpty() ? username : nickname;
}

} // namespace core
