#pragma once

#include "core/chat_turn.h"

#include <QByteArray>
#include <QWidget>

class QLabel;

namespace room_screens {

class RoomPlainText;

// The picture of one exchange that is saved and published: avatar, the site's name and the
// title, the question, the reply and the time, always in one light scheme whatever the theme.
class RoomShareCard : public QWidget
{
    Q_OBJECT

public:
    // The widest the card is drawn; narrower windows get a narrower card.
    static constexpr int kMaxWidth = 512;
    static constexpr double kPixelRatio = 2.0;

    explicit RoomShareCard(const core::ChatTurn &turn, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    QString questionText() const;
    QString replyText() const;
    QString timeText() const;

    // The card as PNG bytes at twice its size. Throws core::ApiFailure when it cannot be drawn.
    QByteArray renderPng();

    // "YYYY-MM-DD HH:MM · ORVESSA VIZID", in local time.
    static QString footer(const core::DateTimeValue &createdAt);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Places the parts at width; gives the card's height.
    int place(int width, bool apply) const;

    QLabel *m_site;
    QLabel *m_title;
    RoomPlainText *m_question;
    RoomPlainText *m_reply;
    QLabel *m_time;
};

} // namespace room_screens
