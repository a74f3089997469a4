#pragma once

#include <QLabel>
#include <QStringList>

namespace site_shell {

// A text in at most a number of lines, the last one cut with an ellipsis; text() stays whole.
// Its height follows the width it is given.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    ElidedLabel(const QString &text, int maxLines, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The lines as drawn at the current width.
    QStringList shownLines() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList linesAt(int width) const;

    int m_maxLines;
};

} // namespace site_shell
