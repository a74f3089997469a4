#pragma once

#include "failure.h"

namespace core {

// The one failure of the self-update. It carries a short code instead of a message; the update
// page turns the code into text: "metadata", "network", "rateLimit", "untrusted", "integrity",
// "storage", "installer" or "cancelled".
class UpdateFailure : public platform::Failure
{
public:
    explicit UpdateFailure(QString code) : Failure("UpdateFailure", std::move(code)) {}

    const QString &code() const { return message(); }
};

// The code of an update failure, or fallback for any other error.
QString updateFailureCode(const std::exception_ptr &failure, const QString &fallback);

// What the update page says for a failure code in language; a code without a text of its own
// ("cancelled", say) reads as "installer"'s.
QString updateFailureText(const QString &language, const QString &code);

} // namespace core
