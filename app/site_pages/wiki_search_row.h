#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace site_pages {

// One result of the wiki's search: the label, the meta line below it and a forward arrow, drawn
// in a row of fixed height. The rows are made once and take new texts on every keystroke, so
// typing changes no layout.
class WikiSearchRow : public QWidget
{
public:
    static constexpr int kHeight = 46;

    explicit WikiSearchRow(QWidget *parent = nullptr);

    // Shows the result; an empty route hides the row.
    void setResult(const QString &label, const QString &meta, const QString &route, std::function<void(const QString &)> open);
    const QString &label() const { return m_label; }
    const QString &route() const { return m_route; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_label;
    QString m_meta;
    QString m_route;
    std::function<void(const QString &)> m_open;
};

} // namespace site_pages
