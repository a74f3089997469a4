#pragma once

#include "core/room_settings.h"

#include <QString>

namespace providers {

// The provider whose model list a chat endpoint belongs to: a key of the reference data's
// "catalogProviders", "aliyun" for a Model Studio workspace host, "ollama" for a local Ollama
// server, or "custom". Only https on port 443 without user information, query or fragment counts
// as a known provider, so the model key never leaves for a host the table does not name.
QString catalogProvider(const QString &chatEndpoint);

// "<label>.<region>.<Model Studio workspace domain>" with a region Model Studio serves.
bool isModelStudioWorkspaceHost(const QString &host);

// The workspace id that goes with the settings' provider: the trimmed "anthropicWorkspaceId" for
// Anthropic, else "aliyunWorkspaceId" as stored.
QString catalogWorkspaceId(const core::RoomSettings &settings);

} // namespace providers
