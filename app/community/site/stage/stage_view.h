#pragma once

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QBoxLayout;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace site_shell {
class SiteLabel;
}

namespace community {

class ArticleCard;
class SitePageState;
class SitePager;

// The stage list ("/stage"): heading, search, category pills and the order switch, the count
// line, one card per article, "more" and the pager. The heading and the search field live as
// long as the view; an append adds cards for the new rows only and updates repeated ones in
// place, any other load builds the cards again.
class StageView : public QWidget
{
    Q_OBJECT

public:
    // From this width the order switch sits beside the pills, below it under them.
    static constexpr int kFilterRowWidth = 850;

    explicit StageView(SitePageState &page, QWidget *parent = nullptr);

    void refresh();
    const QList<ArticleCard *> &cards() const { return m_cards; }
    QLineEdit *searchField() const { return m_search; }
    bool filtersInOneRow() const { return m_oneRow; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildFilters();
    void updateCards();
    void placeFilters();

    void retranslate();

    SitePageState &m_page;
    class SitePageHeading *m_heading = nullptr;
    QPushButton *m_write = nullptr;
    QLineEdit *m_search = nullptr;
    QWidget *m_filters = nullptr;
    QBoxLayout *m_filterLayout = nullptr;
    QStringList m_shownFilters;
    site_shell::SiteLabel *m_count = nullptr;
    QVBoxLayout *m_cardColumn = nullptr;
    QList<ArticleCard *> m_cards;
    QWidget *m_tail = nullptr;
    QVBoxLayout *m_tailLayout = nullptr;
    SitePager *m_pager = nullptr;
    bool m_oneRow = true;
};

} // namespace community
