#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

#include <QProgressBar>
#include <QPushButton>
class QScrollArea;
class QVBoxLayout;

namespace core {
class SiteCard;
struct SiteRoomAccess;
}

namespace site_shell {

class SiteHeader;
class SiteLabel;
class SitePullToRefresh;

struct ContentPageShellConfig
{
    // The page's title; the shell shows no title line of its own.
    QString title;
    // The failure to show ("" for none) and a status line ("" for none).
    QString error;
    QString notice;
    std::function<void(const QString &path)> onNavigate;
    // Loading or saving: a running progress bar, and "重试" is disabled.
    bool busy = false;
    // The page's reload; pull-to-refresh runs it also while busy.
    std::function<QCoro::Task<void>()> onRetry;
    // An optional bar of page actions.
    QWidget *toolbar = nullptr;
    int maxWidth = 1200;
    // The page's route name, for the header.
    QString routeName;
};

// A plain frame for the working pages that manage their own loading (the article editor, the
// asset library): the header, the loading bar, an expired-session banner, the toolbar, a status
// line and an error card with a retry above the body, and pull-to-refresh. Narrow windows float
// the header over the column and scroll the bar, banner and toolbar with the page; wide ones
// keep them fixed below the header. The owning page sets the changing fields again.
class ContentPageShell : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kNarrowWidth = 860;

    ContentPageShell(ContentPageShellConfig config, QWidget *body, QWidget *parent = nullptr);

    const ContentPageShellConfig &config() const { return m_config; }
    void setError(const QString &error);
    void setNotice(const QString &notice);
    void setBusy(bool busy);
    // Another bar of page actions (nullptr for none). The bar taken off stays the page's, hidden.
    void setToolbar(QWidget *toolbar);

    bool isNarrow() const;
    SiteHeader *header() const { return m_header; }
    QScrollArea *scrollArea() const { return m_scroll; }
    QWidget *body() const { return m_body; }
    // Present only while shown.
    QProgressBar *progressBar() const { return m_progress; }
    QWidget *expiredBanner() const { return m_banner; }
    SiteLabel *noticeLine() const { return m_noticeLine; }
    core::SiteCard *errorCard() const { return m_errorCard; }
    QPushButton *retryButton() const { return m_retry; }
    QPushButton *signInAgainButton() const { return m_signInAgain; }
    SitePullToRefresh *pullToRefresh() const { return m_pull; }
    // Whether bar, banner and toolbar scroll with the column (narrow) or stay fixed (wide).
    bool topInColumn() const { return m_topInColumn; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Follows the account of the room above: at once when the shell is built inside the
    // application, else once it is first shown there (a page is built before it is placed).
    bool followRoom();
    void rebuild();
    QCoro::Task<void> retry();
    void refreshHeader();
    void place();
    const core::SiteRoomAccess *room() const;
    bool signedIn() const;
    bool expired() const;
    QWidget *makeBanner();

    ContentPageShellConfig m_config;
    QPointer<QWidget> m_body;
    QWidget *m_background;
    SiteHeader *m_header;
    QWidget *m_fixed;
    QVBoxLayout *m_fixedLayout;
    QScrollArea *m_scroll;
    QVBoxLayout *m_columnLayout = nullptr;
    SitePullToRefresh *m_pull;
    QPointer<QProgressBar> m_progress;
    QPointer<QWidget> m_banner;
    QPointer<SiteLabel> m_noticeLine;
    QPointer<core::SiteCard> m_errorCard;
    QPointer<QPushButton> m_retry;
    QPointer<QPushButton> m_signInAgain;
    bool m_topInColumn = false;
    bool m_built = false;
    bool m_followingRoom = false;
};

} // namespace site_shell
