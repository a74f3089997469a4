// libFuzzer target: what the desktop agent reads back. The first byte picks the reader: "s" a
// stored session (the device draft's text), "e" the lines of the coding-agent server's event
// stream for the session "ses_1". A stored session must write and read back the same; the stream
// ends a turn once, with the first error. The failures the readers document are expected; any
// other exception, a crash, a sanitizer report or a broken promise is a finding.

#include "agent/base/agent_records.h"
#include "agent/server/agent_server_events.h"
#include "core/clock.h"
#include "core/json.h"
#include "failure.h"
#include "fuzz_input.h"

namespace {

using core::Json;
using fuzz_support::fail;

constexpr std::string_view kReaders = "se";

// Events without a time of their own get this one, so a read does not depend on the moment.
class FixedClock : public core::Clock
{
public:
    qint64 microsecondsSinceEpoch() const override { return 1'741'064'767'089'000; }
};

void readSession(const QString &text)
{
    static const FixedClock clock;
    std::optional<agent::AgentSession> session;
    try {
        session = agent::AgentSession::decode(text, clock);
    } catch (const platform::Failure &) {
        return;
    }
    const std::string written = core::jsonDump(session->toJson());
    const agent::AgentSession reread = agent::AgentSession::decode(QString::fromStdString(written), clock);
    if (core::jsonDump(reread.toJson()) != written)
        fail("a stored session reads back differently");
}

void readStream(const QByteArray &stream)
{
    // A sink of its own, so that the events are built as for the panel.
    agent::AgentServerEvents events(QStringLiteral("ses_1"), [](const agent::AgentEvent &) {});
    std::optional<std::optional<Json>> ending;
    for (const QByteArray &line : stream.split('\n')) {
        events.handleLine(QString::fromUtf8(line.endsWith('\r') ? line.chopped(1) : line));
        if (ending && (!events.ended() || *ending != events.error()))
            fail("a turn that ended ends again or otherwise");
        if (!ending && events.ended())
            ending = events.error();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_support::quietDebugLines();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    if (fuzz_support::pickReader(data[0], kReaders) == 0)
        readSession(QString::fromUtf8(fuzz_support::body(data, size)));
    else
        readStream(fuzz_support::body(data, size));
    return 0;
}
