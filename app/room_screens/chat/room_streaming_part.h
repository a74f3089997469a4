#pragma once

#include "room_screens/chat/room_chat_rows.h"
#include "room_screens/transcript/room_reply_presentation.h"

#include <QMap>
#include <QPointer>
#include <QWidget>

namespace providers {
class DeepseekDetails;
}

namespace room_screens {

class RoomChatBubble;

// The turn being generated, under the transcript: the question, the partial reply in sentence
// parts (never rich: its Markdown is incomplete) or "正在想怎么回答你…" before the first piece,
// and the live provider details. A refresh builds bubbles only for parts whose text changed and
// measures only those; the others keep their bubbles and heights.
class RoomStreamingPart : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaxCached = 128;
    static constexpr int kGap = 5;

    struct Stats
    {
        int bubblesBuilt = 0;
        int bubblesMeasured = 0;
    };

    explicit RoomStreamingPart(RoomChatRowContext context, QWidget *parent = nullptr);

    // Reads the controller's partial reply and question again.
    void read();
    const RoomReplyPresentation &reply() const { return m_reply; }
    // Shown bubbles in order: the question (when there is one), then the reply's parts.
    QList<RoomChatBubble *> bubbles() const;
    providers::DeepseekDetails *details() const { return m_details; }
    const Stats &stats() const { return m_stats; }
    void resetStats() { m_stats = {}; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return {480, heightForWidth(480)}; }

signals:
    // The height changed.
    void resized();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Item
    {
        QString text;
        QPointer<RoomChatBubble> bubble;
        int width = -1;
        int height = 0;
    };
    RoomChatBubble *bubbleFor(int key, const QString &text, bool user, int part);
    // Drops the oldest bubbles that are not shown while more than kMaxCached are kept.
    void evict();
    bool isShown(int key) const;
    int itemHeight(Item &item, int width) const;
    int detailsHeight(int width) const;
    void place();

    RoomChatRowContext m_context;
    RoomReplyPresentation m_reply;
    QString m_question;
    // Item key: -1 the question, else the part index. Insertion order for eviction.
    mutable QMap<int, Item> m_items;
    QList<int> m_order;
    QList<int> m_shown;
    providers::DeepseekDetails *m_details;
    mutable Stats m_stats;
    int m_height = -1;
};

} // namespace room_screens
