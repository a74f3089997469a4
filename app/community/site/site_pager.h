#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace community {

class SitePageState;

// The page's pager: "上一页", "第 n 页 / 共 m 页", a "跳至" field when there is more than one page,
// and "下一页"; disabled while loading (and on "/notifications" while marking read).
class SitePager : public QWidget
{
    Q_OBJECT

public:
    explicit SitePager(SitePageState &page, QWidget *parent = nullptr);

    void setPages(int pages);

private:
    void jump();

    SitePageState &m_page;
    QPushButton *m_previous = nullptr;
    QLabel *m_text = nullptr;
    QLineEdit *m_jump = nullptr;
    QLabel *m_jumpLabel = nullptr;
    QPushButton *m_next = nullptr;
    int m_pages = 1;
};

} // namespace community
