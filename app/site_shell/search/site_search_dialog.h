#pragma once

#include "core/async.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/site_room_access.h"
#include "site_shell/search/site_page_search.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QPushButton>

#include <chrono>
#include <functional>

class QLineEdit;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace site_shell {

class SiteListRow;

// The pause after the last keystroke before articles are asked for, and the clock it runs on.
struct SiteSearchTiming
{
    std::chrono::milliseconds pause{300};
    const core::Clock *clock = nullptr;
};

// Finds site pages as the user types and, after a pause, public articles from the site; opens
// the one picked by closing and handing its path to go. Follows sign-in changes of the room.
class SiteSearchDialog : public QDialog
{
    Q_OBJECT

public:
    using Go = std::function<void(const QString &path)>;

    static constexpr int kMaxQuery = 120;

    SiteSearchDialog(core::SiteRoomAccess room, Go go, SiteSearchTiming timing = {}, QWidget *parent = nullptr);
    ~SiteSearchDialog() override;

    // The field's text, trimmed.
    QString query() const;
    QList<SitePageMatch> pages() const;
    const core::Json &articles() const { return m_articles; }
    bool isLoading() const { return m_loading; }
    const QString &failure() const { return m_failure; }

    QLineEdit *queryField() const { return m_field; }
    const QList<SiteListRow *> &pageRows() const { return m_pageRows; }
    const QList<SiteListRow *> &articleRows() const { return m_articleRows; }
    // Present only in the states that show them.
    QPushButton *retryButton() const { return m_retry; }
    QPushButton *allResultsButton() const { return m_allResults; }

    // The submit action: the first page, else the article results of the query.
    void submit();
    // Runs the article search now.
    void searchArticles();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void done(int result) override;

private:
    void typed();
    void rebuild();
    void goTo(const QString &path);
    QCoro::Task<void> runArticleSearch(int generation, QString siteUrl, QString query);

    core::SiteRoomAccess m_room;
    Go m_go;
    SiteSearchTiming m_timing;
    const core::Clock &m_clock;
    QLineEdit *m_field;
    QScrollArea *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
    QList<SiteListRow *> m_pageRows;
    QList<SiteListRow *> m_articleRows;
    QPointer<QPushButton> m_retry;
    QPointer<QPushButton> m_allResults;
    QPointer<QTimer> m_debounce;
    QList<QMetaObject::Connection> m_roomConnections;
    int m_generation = 0;
    bool m_loading = false;
    bool m_closed = false;
    QString m_failure;
    core::Json m_articles = core::Json::array();
    core::AliveGuard m_alive;
};

// Opens the search dialog over the window of context, or waits on the one already open there;
// completes when it closes.
QCoro::Task<void> showSiteSearch(QWidget *context, core::SiteRoomAccess room, SiteSearchDialog::Go go,
                                 SiteSearchTiming timing = {});
// The search dialog open over window, or nullptr.
SiteSearchDialog *openSiteSearch(const QWidget *window);

} // namespace site_shell
