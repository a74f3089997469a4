/*
 * Shows the reply while it is being generated as a stack of bubbles with the provider details
 * below. read() takes the partial reply and the question from the controller, asks bubbleFor() for
 * one bubble per item, hides and evicts what is no longer shown, then lets place() set the
 * geometry. The m_shown list gives the order on screen, while m_items caches bubbles and heights
 * by key. The owner calls read() for new text and learns of a changed height through resized().
 */
#include "room_screens/chat/room_streaming_part.h"

#include "providers/deepseek_views/deepseek_details.h"
#include "room_engine/room_controller.h"
#include "room_engine/room_reply_text.h"
#include "room_screens/transcript/room_chat_bubble.h"

#include <QEvent>

namespace room_screens {

RoomStreamingPart::RoomStreamingPart(RoomChatRowContext context, QWidget *parent)
    : QWidget(parent), m_context(std::move(context))
{
    setObjectName(QStringLiteral("room-streaming-part"));
    // The details must exist before read(), which builds them, shows or hides them and measures
    // them.
    m_details = newRoomTurnDetails(m_context, std::nullopt, true, this);
    read();
}

void RoomStreamingPart::read()
{
    room_engine::RoomController &controller = *m_context.controller;
    const QString cleaned = room_engine::cleanRoomReply(controller.partial());
    // The waiting text goes through as ordinary part 0. When the first piece arrives, its text
    // differs, so bubbleFor() replaces that bubble like any changed part.
    m_reply = RoomReplyPresentation::of(cleaned.isEmpty() ? QStringLiteral("正在想怎么回答你…") : cleaned, true);
    m_question = controller.pendingPrompt();

    m_shown.clear();
    if (!m_question.isEmpty()) {
        bubbleFor(-1, m_question, true, 0);
        m_shown.append(-1);
    }
    for (int part = 0; part < m_reply.parts.size(); ++part) {
        bubbleFor(part, m_reply.parts.at(part), false, part);
        m_shown.append(part);
    }
    // Bubbles out of range, as after a shorter reply, are hidden but stay cached until evict()
    // needs their place.
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        if (it->bubble && !isShown(it.key()))
            it->bubble->hide();
    }
    evict();
    // The details are built and their visibility set before place(), because detailsHeight()
    // counts hidden details as 0.
    m_details->build();
    m_details->setVisible(!m_details->isEmpty());
    place();
}

// Returns the cached bubble when key and text both match. Otherwise the old bubble is deleted and
// the new one goes to the end of m_order, so a rebuilt part counts as the newest for eviction. In
// a growing reply, parts whose text stays the same cost only this lookup.
RoomChatBubble *RoomStreamingPart::bubbleFor(int key, const QString &text, bool user, int part)
{
    auto found = m_items.find(key);
    if (found != m_items.end() && found->bubble && found->text == text)
        return found->bubble;
    if (found != m_items.end()) {
        delete found->bubble;
        m_items.erase(found);
        m_order.removeOne(key);
    }
    RoomChatBubble::Config config;
    config.controller = m_context.controller;
    config.text = text;
    config.user = user;
    config.mobile = m_context.mobile;
    config.streaming = true;
    config.continued = !user && part > 0;
    config.last = true;
    config.onWebsite = m_context.onWebsite;
    config.onNotice = m_context.onNotice;
    auto *bubble = new RoomChatBubble(std::move(config), this);
    bubble->setObjectName(user ? QStringLiteral("stream-question") : QStringLiteral("stream-part-%1").arg(part));
    ++m_stats.bubblesBuilt;
    m_items.insert(key, Item{text, bubble});
    m_order.append(key);
    return bubble;
}

bool RoomStreamingPart::isShown(int key) const
{
    // The question and the parts 0..n-1: a range check, not a search, for replies of thousands of parts.
    return key < 0 ? !m_question.isEmpty() : key < m_reply.parts.size();
}

// Walks from the oldest key and skips what is shown. With 130 bubbles kept and 100 shown the limit
// is 128, so the two oldest hidden ones go; with 200 shown the limit rises to 200.
void RoomStreamingPart::evict()
{
    // What is shown stays: place() and the height read every shown item's bubble.
    const qsizetype limit = qMax<qsizetype>(kMaxCached, m_shown.size());
    for (auto it = m_order.begin(); it != m_order.end() && m_order.size() > limit;) {
        if (isShown(*it)) {
            ++it;
            continue;
        }
        delete m_items.take(*it).bubble;
        it = m_order.erase(it);
    }
}

QList<RoomChatBubble *> RoomStreamingPart::bubbles() const
{
    QList<RoomChatBubble *> shown;
    for (int key : m_shown)
        shown.append(m_items.value(key).bubble);
    return shown;
}

// Keeps one height per item, for the width last asked. A new Item starts with width -1, so a
// rebuilt bubble is measured at its first use.
int RoomStreamingPart::itemHeight(Item &item, int width) const
{
    if (item.width != width) {
        item.height = item.bubble->heightForWidth(width);
        item.width = width;
        ++m_stats.bubblesMeasured;
    }
    return item.height;
}

int RoomStreamingPart::detailsHeight(int width) const
{
    // isHidden() tells whether the details were hidden explicitly, so they still count while this
    // widget itself is not on screen yet.
    if (m_details->isHidden())
        return 0;
    return m_details->hasHeightForWidth() ? m_details->heightForWidth(width) : m_details->sizeHint().height();
}

// Must add up exactly as place() does: each item has kGap above and below. Bubbles of 40 and 60
// without details give 50 + 70 = 120.
int RoomStreamingPart::heightForWidth(int width) const
{
    int height = 0;
    for (int key : m_shown) {
        height += itemHeight(m_items[key], width) + 2 * kGap;
    }
    const int details = detailsHeight(width);
    return height + (details > 0 ? details + 2 * kGap : 0);
}

void RoomStreamingPart::place()
{
    const int width = this->width();
    int y = 0;
    for (int key : m_shown) {
        Item &item = m_items[key];
        const int height = itemHeight(item, width);
        item.bubble->setGeometry(0, y + kGap, width, height);
        item.bubble->show();
        y += height + 2 * kGap;
    }
    const int details = detailsHeight(width);
    if (details > 0) {
        m_details->setGeometry(0, y + kGap, width, details);
        y += details + 2 * kGap;
    }
    // m_height is stored before the signal, so a slot that resizes this part and thereby runs
    // place() again finds the same height and causes no second signal.
    if (y != m_height) {
        m_height = y;
        emit resized();
    }
}

bool RoomStreamingPart::event(QEvent *event)
{
    // The live details grew (thinking, sources); bubbles of the stream never change in place.
    if (event->type() == QEvent::LayoutRequest) {
        place();
        return true;
    }
    return QWidget::event(event);
}

void RoomStreamingPart::resizeEvent(QResizeEvent *)
{
    place();
}

} // namespace room_screens

#include "moc_room_streaming_part.cpp"
