#pragma once

#include <QAbstractButton>
#include <QString>

class QLabel;

namespace providers {

// One cited source as a dense list entry: its title, below it its address in at most two lines
// (cut with an ellipsis), and an open-in-new mark. A tap emits clicked().
class SourceLink : public QAbstractButton
{
    Q_OBJECT

public:
    SourceLink(const QString &title, const QString &url, QWidget *parent = nullptr);

    const QString &url() const { return m_url; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_url;
};

// An address drawn in at most two lines, broken anywhere, the second one elided at its end.
class TwoLineText : public QWidget
{
    Q_OBJECT

public:
    explicit TwoLineText(const QString &text, QWidget *parent = nullptr);

    const QString &text() const { return m_text; }
    // The lines as drawn at width.
    QStringList linesFor(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

} // namespace providers
