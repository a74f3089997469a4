#pragma once

#include "core/json.h"

#include <QWidget>

#include <array>

class QHBoxLayout;

namespace site_shell {
class NativeSiteImage;
class SiteLabel;
}

namespace community {

class SitePageState;

// An article's date: the first present of "published_at", "created_at", "publish_date".
const core::Json &articleDate(const core::Json &row);

// One article of the stage list: category line, serif title, plain excerpt, author with level,
// date and counts, and the cover at the right; a tap opens the article with the list's return
// path. The title and the cover follow the card's width (650 points and more is wide).
class ArticleCard : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWideWidth = 650;

    ArticleCard(SitePageState &page, const core::Json &row, QWidget *parent = nullptr);
    ~ArticleCard() override;

    // Shows another state of the same article (a page appended again, say).
    void setRow(const core::Json &row);
    const core::Json &row() const { return m_row; }
    // "/articles/" + id (+ "/" + slug), with "from" on "/stage".
    QString link() const;
    site_shell::NativeSiteImage *cover() const { return m_cover; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    class BodyLayout;

    void build();
    void place();
    // The body's layout changed: forget the measures and let the list ask again.
    void contentsChanged();
    void placeBody();

    struct Measure
    {
        int width = -1;
        int height = 0;
    };

    SitePageState &m_page;
    core::Json m_row;
    // The contents sit in a body widget so that the list asks the card, not a layout, for its
    // height: a list relayout then costs a cache look-up per shown card, not a text layout.
    QWidget *m_body = nullptr;
    QHBoxLayout *m_layout = nullptr;
    mutable std::array<Measure, 3> m_heights;
    mutable int m_nextHeight = 0;
    mutable QSize m_hint;
    mutable QSize m_minimumHint;
    site_shell::SiteLabel *m_title = nullptr;
    site_shell::NativeSiteImage *m_cover = nullptr;
};

} // namespace community
