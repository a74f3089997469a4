#pragma once

#include "articles/native_article_document.h"

#include <QWidget>

#include <functional>

namespace articles {

// The outline of an article above it: a card whose title "文章目录" folds its body, a thin bar of
// the reading progress and one row per heading (level 3 indented further), the active heading
// selected. Tapping a row calls onJump with the heading's id.
class ArticleOutlineCard : public QWidget
{
    Q_OBJECT

public:
    ArticleOutlineCard(QList<NativeArticleHeading> headings, bool expanded, std::function<void(const QString &id)> onJump,
                       QWidget *parent = nullptr);

    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    void setProgress(double progress);
    void setActiveHeading(const QString &id);
    double progress() const { return m_progress; }
    const QString &activeHeading() const { return m_active; }
    QString title() const;
    // The row of heading index, in this card's coordinates.
    QRectF rowRect(int index) const;
    QRectF titleRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void expandedChanged(bool expanded);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QList<NativeArticleHeading> m_headings;
    bool m_expanded;
    std::function<void(const QString &)> m_onJump;
    double m_progress = 0;
    QString m_active;
};

} // namespace articles
