#pragma once

#include "core/json.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace providers {
class DeepseekDetails;
}

namespace room_engine {
class RoomController;
}

namespace room_screens {

class RoomTranscriptIndex;
struct RoomTranscriptRow;

// What a transcript view hands every row it builds.
struct RoomChatRowContext
{
    room_engine::RoomController *controller = nullptr;
    RoomTranscriptIndex *index = nullptr;
    bool mobile = false;
    std::function<void(const QString &link)> onWebsite;
    std::function<void(const QString &text)> onNotice;
    // The history view shows no details, actions or pending line.
    bool turnControls = true;
};

// The view of one transcript row: the turn's picture, the question, one part of the reply, the
// details with the turn's actions, or the pending line.
QWidget *buildRoomChatRow(const RoomChatRowContext &context, const RoomTranscriptRow &row, QWidget *parent = nullptr);

// The DeepSeek details of a turn (stored) or of the reply being streamed (live); their sources
// open through onWebsite, resolved against the site address.
providers::DeepseekDetails *newRoomTurnDetails(const RoomChatRowContext &context, const std::optional<core::Json> &details, bool live,
                            QWidget *parent);

} // namespace room_screens
