#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;

namespace articles {

class NativeMediaView;

// A media view with its caption line under it.
class ArticleMediaBlock : public QWidget
{
    Q_OBJECT

public:
    ArticleMediaBlock(NativeMediaView *media, const QString &caption, QWidget *parent = nullptr);

    NativeMediaView *media() const { return m_media; }
    QString caption() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return {640, heightForWidth(640)}; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    NativeMediaView *m_media;
    QLabel *m_caption;
};

// A file of an article that the client does not play: a card with an attachment mark, its title
// and subtitle and an open-outside mark; a tap calls onOpen.
class ArticleAttachmentCard : public QWidget
{
    Q_OBJECT

public:
    ArticleAttachmentCard(QString title, QString subtitle, std::function<void()> onOpen, QWidget *parent = nullptr);

    const QString &title() const { return m_title; }
    const QString &subtitle() const { return m_subtitle; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int) const override { return 72; }
    QSize sizeHint() const override { return {480, 72}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_title;
    QString m_subtitle;
    std::function<void()> m_onOpen;
};

// Tiles in rows: two a row, 12 pixels apart, when the window is wider than 560 pixels, else one.
class ArticleGallery : public QWidget
{
    Q_OBJECT

public:
    explicit ArticleGallery(QWidget *parent = nullptr);

    void addTile(QWidget *tile);
    const std::vector<QWidget *> &tiles() const { return m_tiles; }
    int columns() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return {640, heightForWidth(640)}; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Lays the tiles out at width; gives the height.
    int place(int width, bool move) const;

    std::vector<QWidget *> m_tiles;
};

} // namespace articles
