/*
 * Builds the widget for one transcript row. The row kind selects a picture, a bubble, the details
 * with their actions, or a pending line, and a kind that the context does not want becomes an
 * empty widget. Rows take the controller, the index and the callbacks from the context, which need
 * not outlive the call that builds them.
 */
#include "room_screens/chat/room_chat_rows.h"

#include "providers/deepseek_views/deepseek_details.h"
#include "providers/llm_client.h"
#include "room_engine/room_controller.h"
#include "room_screens/chat/room_turn_actions.h"
#include "room_screens/transcript/room_chat_bubble.h"
#include "room_screens/transcript/room_chat_image.h"
#include "room_screens/transcript/room_reply_controls.h"
#include "room_screens/transcript/room_transcript_rows.h"

#include <QHBoxLayout>
#include <QUrl>
#include <QVBoxLayout>

namespace room_screens {

namespace {

// Fills in what question and reply bubbles have in common; the text and the role are left for the
// caller to set.
RoomChatBubble::Config bubbleConfig(const RoomChatRowContext &context, const core::ChatTurn &turn)
{
    RoomChatBubble::Config config;
    config.controller = context.controller;
    config.onWebsite = context.onWebsite;
    config.onNotice = context.onNotice;
    config.mobile = context.mobile;
    config.createdAt = turn.createdAt();
    return config;
}

// The turn must have an image: it is dereferenced without a check, so image rows may only be made
// for turns that carry one. The stretch in front pushes the picture to the right edge.
QWidget *imageRow(const RoomChatRowContext &context, const core::ChatTurn &turn, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addWidget(new RoomChatImage(context.controller->session(), context.index->cache(), *turn.image(), RoomChatImage::kHeight, row));
    return row;
}

QWidget *actionsRow(const RoomChatRowContext &context, const core::ChatTurn &turn, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    providers::DeepseekDetails *details = newRoomTurnDetails(context, turn.deepseek(), false, row);
    // A hidden widget takes neither height nor spacing in the column, so a turn without details
    // shows just its actions.
    details->setVisible(!details->isEmpty());
    column->addWidget(details);
    column->addWidget(new RoomTurnActions(*context.controller, turn, context.mobile, row));
    return row;
}

} // namespace

// With live set, the stored details are ignored and the view starts without any; the object name
// tells the two uses apart.
providers::DeepseekDetails *newRoomTurnDetails(const RoomChatRowContext &context, const std::optional<core::Json> &details,
                                               bool live, QWidget *parent)
{
    room_engine::RoomController &controller = *context.controller;
    auto *view = new providers::DeepseekDetails(controller.settings().siteUrl, &controller.llm(),
                                                live ? std::nullopt : details, live, parent);
    view->setObjectName(live ? QStringLiteral("room-live-details") : QStringLiteral("room-turn-details"));
    QObject::connect(view, &providers::DeepseekDetails::sourceActivated, view,
                     [onWebsite = context.onWebsite](const QString &siteUrl, const QString &url) {
                         // The callback is captured by copy because a click can come long after
                         // the context is gone. A relative source such as "/a/1" is resolved
                         // against the view's site, and an absolute one stays as it is.
                         if (onWebsite)
                             onWebsite(QUrl(siteUrl).resolved(QUrl(url)).toString());
                     });
    return view;
}

QWidget *buildRoomChatRow(const RoomChatRowContext &context, const RoomTranscriptRow &row, QWidget *parent)
{
    const core::ChatTurn &turn = row.turn;
    switch (row.kind) {
    case RoomTranscriptRowKind::Image:
        return imageRow(context, turn, parent);
    case RoomTranscriptRowKind::Question: {
        RoomChatBubble::Config config = bubbleConfig(context, turn);
        config.text = turn.user();
        config.user = true;
        return new RoomChatBubble(std::move(config), parent);
    }
    case RoomTranscriptRowKind::Reply: {
        const auto presentation = context.index->presentation(turn);
        RoomChatBubble::Config config = bubbleConfig(context, turn);
        // Each part of a split reply is a row of its own. With three parts, part 0 is neither
        // continued nor last, part 1 is continued, and part 2 is continued and last.
        config.text = presentation->parts.value(row.part);
        config.continued = row.part > 0;
        config.last = row.part + 1 == row.partCount;
        config.rich = row.rich;
        config.format = row.format;
        // Every part also carries the turn's whole reply, beside the piece of text it shows.
        config.reply = turn.assistant();
        return new RoomChatBubble(std::move(config), parent);
    }
    case RoomTranscriptRowKind::Actions:
        // Without turn controls, as in the history list, the row falls through to the empty widget
        // below.
        if (context.turnControls)
            return actionsRow(context, turn, parent);
        break;
    case RoomTranscriptRowKind::Pending:
        if (context.turnControls)
            return newRoomPendingStatus(context.mobile, parent);
        break;
    }
    // Takes no room.
    auto *empty = new QWidget(parent);
    // The caller still gets a widget for a row that shows nothing, so it needs no null case for
    // such rows.
    empty->setFixedHeight(0);
    return empty;
}

} // namespace room_screens
