#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace core {
class AppContext;
}

namespace site_shell {

class SiteBackground;
class SiteHeader;
class SiteMobileDock;
class SitePullToRefresh;

// What a page gives its frame.
struct NativeSiteShellConfig
{
    // The page's name; the frame does not show it.
    QString title;
    std::function<void(const QString &path)> onNavigate;
    // Pull-to-refresh runs it and shows its indicator until it completes.
    std::function<QCoro::Task<void>()> onRefresh;
    // The page's floating action button, placed at the bottom right.
    QWidget *floatingActionButton = nullptr;
    // The header, the footer and the dock exist only with it.
    bool showHeader = true;
    // The width limit of the body column, in logical pixels.
    int maxWidth = 1280;
    // Replaces the filing links at the foot of the column.
    QWidget *footer = nullptr;
    // No width limit or inset; the header is drawn over the page while it is at its top, and the
    // dock marks "/hub".
    bool fullBleed = false;
    // The body fills the area below the header as it is: no scrolling, footer or dock.
    bool fixedBody = false;
    // The name of the page's route ("" for none); the frame reads its path.
    QString routeName;
};

// The frame of every native site page: the seasonal background behind everything, the page body
// in a centred scrolling column of limited width with the filing links at its foot, the header
// over the top edge and, on narrow windows, the dock at the bottom. It takes ownership of the
// body. The dock hides while scrolling down past 120 and comes back when scrolling up.
class NativeSiteShell : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kNarrowWidth = 860;
    static constexpr int kDockOffset = 120;
    static constexpr int kScrolledOffset = 24;

    NativeSiteShell(core::AppContext &context, NativeSiteShellConfig config, QWidget *child,
                    QWidget *parent = nullptr);
    // The shell as the whole of page, edge to edge, with child inside.
    static NativeSiteShell *fill(QWidget *page, core::AppContext &context, NativeSiteShellConfig config,
                                 QWidget *child);

    const NativeSiteShellConfig &config() const { return m_config; }
    core::AppContext &context() const { return m_context; }
    QWidget *child() const { return m_child; }
    // Null without a header.
    SiteHeader *header() const { return m_header; }
    // Null with fixedBody.
    QScrollArea *scrollArea() const { return m_scroll; }
    // Null while there is no dock in play.
    SiteMobileDock *dock() const { return m_dock; }
    // The footer in the column, or null.
    QWidget *footer() const { return m_footer; }
    SitePullToRefresh *pullToRefresh() const { return m_pull; }

    bool isNarrow() const;
    // The path of the route name, "" when there is none or it does not read.
    QString currentPath() const;
    bool dockInPlay() const;
    bool dockHidden() const { return m_dockHidden; }
    bool scrolled() const { return m_scrolled; }
    // The space left below the body for the dock (100) or without one (36).
    int bottomSpace() const;
    // Where the body starts: below the header (58 narrow, 76 wide) or at the top.
    int bodyTop() const;

    // Hides the header for a while (a page's focus mode); the body then starts at the top.
    void setHeaderHidden(bool hidden);
    bool isHeaderHidden() const { return m_headerHidden; }

    // Takes a new offset of the column as a scroll of the user would.
    void scrollTo(qreal offset);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildColumn();
    void refreshHeader();
    void refreshFrame();
    void place();
    void onScroll(qreal offset);

    core::AppContext &m_context;
    NativeSiteShellConfig m_config;
    QPointer<QWidget> m_child;
    SiteBackground *m_background = nullptr;
    SiteHeader *m_header = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_column = nullptr;
    QVBoxLayout *m_columnLayout = nullptr;
    QWidget *m_footer = nullptr;
    QWidget *m_bottomSpacer = nullptr;
    SiteMobileDock *m_dock = nullptr;
    SitePullToRefresh *m_pull = nullptr;
    bool m_scrolled = false;
    bool m_dockHidden = false;
    bool m_headerHidden = false;
    qreal m_lastOffset = 0;
};

// The sign-in of the application context above context: the installed dialog, else the
// sign-in page.
void showSiteLoginFrom(QWidget *context);

} // namespace site_shell
