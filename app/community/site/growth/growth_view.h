#pragma once

#include <QWidget>

#include <memory>

class QBoxLayout;
class QVBoxLayout;

namespace community {

class GrowthActions;
class SitePageState;

// The growth record ("/growth"): level and streak with the check-in, the day's tasks, what the
// user's articles earned, the invitation with its counts, the recent events and the ladder of
// levels.
class GrowthView : public QWidget
{
    Q_OBJECT

public:
    // From this width (times the text scale) the level card is one row.
    static constexpr int kLevelRowWidth = 780;

    explicit GrowthView(SitePageState &page, QWidget *parent = nullptr);
    ~GrowthView() override;

    void refresh();
    GrowthActions &actions() const { return *m_actions; }
    bool levelInOneRow() const { return m_levelRow; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildLevelCard();
    QWidget *buildTasks();
    QWidget *buildArticles();
    QWidget *buildInvite();
    QWidget *buildEvents();
    QWidget *buildLadder();
    void placeLevel();

    SitePageState &m_page;
    std::unique_ptr<GrowthActions> m_actions;
    QVBoxLayout *m_column = nullptr;
    QBoxLayout *m_levelLayout = nullptr;
    QWidget *m_levelIcon = nullptr;
    bool m_levelRow = true;
};

} // namespace community
