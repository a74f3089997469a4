#pragma once

#include "core/async.h"
#include "core/json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>

namespace core {

// Reads site answers as JSON and hands them back in the order they arrived. An answer over
// kWorkerBytes is read on a worker thread, so a long or wide answer leaves the UI thread drawing;
// an answer that arrives meanwhile waits for it instead of overtaking it.
class SiteAnswerReader
{
public:
    static constexpr qsizetype kWorkerBytes = 256 * 1024;

    // The answer as JSON, or a discarded value when it is no JSON.
    QCoro::Task<Json> read(QByteArray body);

private:
    WriteChain m_order;
};

} // namespace core
