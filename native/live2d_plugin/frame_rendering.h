#pragma once

#include "embedding/encodable_value.h"

#include <QByteArray>

class OVLiveTexture;

// The work of "frame" and "snapshot" on the render queue. Both throw the failure (GpuFailure
// or another standard exception) and leave the texture's frame, pool and size as they were.

struct FrameOutcome
{
    platform::EncodableValue reply;
    bool drawn = false; // false: skipped, every buffer of the pool still in use
};

FrameOutcome renderFrame(OVLiveTexture &texture, const platform::EncodableValue &arguments);

// The last completed frame as RGBA, rows from the bottom one up.
QByteArray snapshotFrame(OVLiveTexture &texture);
