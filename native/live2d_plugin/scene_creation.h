#pragma once

#include "embedding/encodable_value.h"

class OVLiveTexture;

// The work of "create" on the render queue: checks the table, makes the texture's GPU objects,
// has the bridge build the scene, decodes, uploads and binds every atlas. Returns the reply;
// throws the failure (GpuFailure or another standard exception), leaving the texture for the
// caller to close.
platform::EncodableValue createScene(OVLiveTexture &texture, const platform::EncodableValue &arguments);
