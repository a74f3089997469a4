#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QString>

namespace test_support {

// A file below tests/support/fixtures: the recorded model streams (streams/) and their expected
// decodings (stream_cases.json), shared by the decoder tests and the fake model provider, and the
// recorded request bodies of a turn (turn_bodies/). Throws std::runtime_error for a missing file.
QByteArray fixtureBytes(const QString &relative);
core::Json fixtureJson(const QString &relative);
// Where such a file is (or is to be written).
QString fixturePath(const QString &relative);

} // namespace test_support
