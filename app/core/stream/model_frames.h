#pragma once

#include "core/stream/wire_framer.h"

#include <QByteArray>

#include <QCoro/QCoroAsyncGenerator>

namespace core {

// The frames of a streamed body, read only as fast as the consumer takes them; nothing is read
// before the first frame is asked for. Framing failures reach the consumer after the frames
// completed before them, and after the body has been released; failures of the body (an idle
// timeout, a broken connection) pass on unchanged. Destroying the result releases the body.
QCoro::AsyncGenerator<WireFrame> modelFrames(QCoro::AsyncGenerator<QByteArray> stream, FrameOptions options = {});

} // namespace core
