#pragma once

#include "core/clock.h"
#include "core/date_time_value.h"
#include "core/json.h"

#include <QList>
#include <QString>

namespace room_engine {

// Rules shared by the memory store: the stamps of memory records, their two scores, the guest
// fingerprint that decides when the memory-source choice is offered again, and the records and
// batches that the site's memory import accepts. Every refusal is a core::ApiFailure without
// status whose message tells the user which record to edit; nothing here changes a record.

inline constexpr qsizetype kImportBatchRecords = 100;
inline constexpr qsizetype kImportBatchBytes = 700'000;

// The accepted shape of a stamp in a record to import (ECMAScript syntax).
inline constexpr const char *kRoomMemoryTimePattern =
    R"(^\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}:\d{2}(?:\.\d{1,6})?(?:Z|[+-]\d{2}:\d{2})?$)";

// UTC, cut down to whole milliseconds toward the past: "2025-01-02T03:04:05.678Z".
QString roomMemoryTimestamp(const core::DateTimeValue &time);

// The fallback for null; the value as a double when it is a finite number in [0, 1]; otherwise
// fails with field + " 必须是 0 到 1 之间的数字".
double roomMemoryScoreValue(const core::Json &value, const QString &field, double fallback);

// SHA-256 (lower-case hex) of the identifying fields of the records, independent of their order;
// "" for no records. Only ever compared with fingerprints made by this same function.
QString guestRoomMemoryFingerprint(const core::Json &records);

// The record in the form the site's import takes. The clock bounds how far in the future a
// stamp may lie (300 seconds).
core::Json roomMemoryImportRecord(const core::Json &record, qint64 maxContentLength,
                                  const core::Clock &clock = core::Clock::system());

// Every record checked and converted first, then split in order into batches of at most 100
// records and 700,000 bytes of compact JSON (a batch always takes at least one record).
QList<core::Json> roomMemoryImportBatches(const core::Json &records, qint64 maxContentLength,
                                          const core::Clock &clock = core::Clock::system());

} // namespace room_engine
