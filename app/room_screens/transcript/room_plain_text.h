#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QTextLayout>
#include <QWidget>

#include <memory>

namespace room_screens {

// Light selectable text for plain bubbles: wrapped with QTextLayout at a line height of 1.8 times
// the font size, selectable with the mouse and the keyboard, with a Copy / Select All menu.
// (QLabel cannot set a line height.)
class RoomPlainText : public QWidget
{
    Q_OBJECT

public:
    static constexpr double kLineHeight = 1.8;

    // pixelSize: the font size in logical pixels.
    RoomPlainText(QString text, int pixelSize, QColor color, QWidget *parent = nullptr);

    const QString &text() const { return m_text; }
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    // Line height as a multiple of the font size (1.8 by default).
    void setLineHeight(double factor);
    // At most lines lines; a longer text ends its last line with an ellipsis. 0: no limit.
    void setMaxLines(int lines);
    // The text as laid out at the current width (with its ellipsis when cut).
    QString shownText() const;
    QString selectedText() const;
    void selectAll();
    // Puts the selection on the clipboard; false when nothing is selected.
    bool copy();

    // The width the text needs when it may take up to maxWidth (at least one pixel).
    int naturalWidth(int maxWidth) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // Lays the text out at width; cached until the width changes.
    void layoutAt(int width) const;
    int positionAt(const QPointF &point) const;

    QString m_text;
    QColor m_color;
    double m_lineHeight = kLineHeight;
    int m_maxLines = 0;
    mutable QString m_shown;
    mutable std::unique_ptr<QTextLayout> m_layout;
    mutable int m_layoutWidth = -1;
    mutable int m_layoutHeight = 0;
    int m_anchor = 0;
    int m_cursor = 0;
};

} // namespace room_screens
