#pragma once

#include "core/failures.h"
#include "core/redaction.h"

#include <QByteArray>

namespace providers {

// The failure of the site's model relay for an HTTP status and the (partial) body of its answer:
// the relay's own message and error code where it gives them (secrets redacted), else a text per
// status; the status goes with it.
core::ApiFailure officialFailure(int status, const QByteArray &body, const core::Redaction &redaction);

} // namespace providers
