#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

namespace room_screens {

// The small square picture of a track, playlist or profile: rounded (round for an avatar), the
// picture scaled to cover it. Only https addresses with a host and no user information are
// loaded, with no cookie; otherwise, and while or when the picture cannot be had, a line icon
// of 65 % of the size shows instead.
class MusicCover : public QWidget
{
    Q_OBJECT

public:
    MusicCover(int size, bool avatar, QWidget *parent = nullptr);

    void setAddress(const QString &address);
    const QString &address() const { return m_address; }
    // Whether the icon shows in place of a picture.
    bool showsIcon() const { return m_image.isNull(); }

    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void load();

    int m_size;
    bool m_avatar;
    QString m_address;
    QImage m_image;
    // Tells the answer of a load from the one of an address set later.
    int m_loads = 0;
};

} // namespace room_screens
