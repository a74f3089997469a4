#pragma once

#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QLineEdit;

namespace site_shell {
class SiteLabel;
}

namespace community {

class SitePageState;

// A view's heading: the kicker line (accent, wide letter spacing), the serif title with an
// action beside it from 540 points (times the text scale) or below it when narrower, and the
// muted subtitle. The title is 38 points from 700 points of width, else 28, with more room
// around it from 650. Texts are shown as given.
class SitePageHeading : public QWidget
{
    Q_OBJECT

public:
    SitePageHeading(const QString &title, const QString &subtitle, const QString &kicker = {},
                    QWidget *action = nullptr, QWidget *parent = nullptr);

    void setTexts(const QString &title, const QString &subtitle, const QString &kicker = {});
    site_shell::SiteLabel *titleLabel() const { return m_title; }
    bool actionBeside() const { return m_beside; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    site_shell::SiteLabel *m_kicker = nullptr;
    site_shell::SiteLabel *m_title = nullptr;
    site_shell::SiteLabel *m_subtitle = nullptr;
    QWidget *m_action = nullptr;
    QBoxLayout *m_titleRow = nullptr;
    bool m_beside = true;
    bool m_placed = false;
};

// A rounded choice chip without check mark; a tap calls onTap whether or not it is selected.
class SitePill : public QPushButton
{
    Q_OBJECT

public:
    SitePill(const QString &label, bool selected, std::function<void()> onTap, QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

protected:
    // A tap never flips the chip: whether it is selected is the owner's to say.
    void nextCheckState() override {}

private:
    bool m_selected = false;
};

// An empty list's text, centred with generous room around it.
QWidget *siteEmptyText(const QString &text, QWidget *parent = nullptr);

// The page's search field: 340 points wide, a search icon, the hint, the page's search text;
// every edit goes to the page's searchChanged and the page's own changes come back into it.
QLineEdit *siteSearchBox(SitePageState &page, const QString &hint, QWidget *parent = nullptr);

// The serif face of headings ("Songti SC" and what stands in for it here).
QStringList siteSerifFamilies();

} // namespace community
