#pragma once

#include "community/site/site_page_route.h"
#include "core/appearance/site_message_anchor.h"
#include "core/async.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

class QTimer;
class QWidget;

namespace core {
class AppContext;
class Clock;
class Session;
class SiteRepository;
struct SiteDocument;
}

namespace room_engine {
class RoomController;
}

namespace site_shell {
class NativePublicUserLevels;
class SiteShareActions;
}

namespace community {

class GrowthInvites;
class PlazaIndex;
class ReadingRecord;

// A stage page appended below the shown list: a row already shown is replaced in its place, the
// others follow in the page's order; the page's other members stay.
core::Json mergeStagePage(const core::Json &shown, core::Json page);

// What the community page shows and has under way. Views read it and call its operations; it
// emits changed() after each change.
struct SitePageFields
{
    std::optional<QString> anchorFragment;
    std::optional<core::SiteMessageAnchor> pendingAnchor;
    int anchorGeneration = 0;
    bool anchorsReady = false;
    // The main answer as the repository gave it; empty while nothing is loaded.
    core::Json pageData = core::Json::object();
    // Each extra answer's "data" under its key.
    core::Json sideData = core::Json::object();
    QString errorText;
    QString noticeText;
    QString loadedScope;
    QString category;
    QString sort = QStringLiteral("latest");
    QString conversationTab = QStringLiteral("会话");
    bool loading = true;
    bool writing = false;
    bool sharing = false;
    bool markingRead = false;
    bool loadMoreFailed = false;
    int loadedPage = 1;
    int page = 1;
    int generation = 0;
    int writeGeneration = 0;
    QStringList diaryCursors = {QString()};
    std::optional<QString> openPlazaSection;
    QSet<QString> expandedThreads;
};

struct SitePageOptions
{
    // Runs the search delay, the reading tick and the reading stopwatch.
    const core::Clock *clock = nullptr;
    // Puts a copied link on the clipboard (the system's when unset).
    std::function<QCoro::Task<void>(QString)> copyText;
};

// The state of the community page ("/stage", "/plaza", "/growth", "/conversations",
// "/notifications" and the articles): loads the route's data through the page's repository,
// keeps the composer's draft, follows the account and the window, reveals anchored messages and
// records an article's reading time. Every step that waits notes the load, write or anchor
// generation and the repository scope first, and drops its result when any moved on or the
// state was disposed.
class SitePageState : public QObject
{
    Q_OBJECT

public:
    using Options = SitePageOptions;

    SitePageState(core::AppContext &context, room_engine::RoomController &controller, QString path,
                  Options options = {}, QObject *parent = nullptr);
    ~SitePageState() override;

    // The widget the page is: sign-in dialogs open over it and it tells whether the route is on
    // top. Without one the route counts as current.
    void setHost(QWidget *host);
    QWidget *host() const { return m_host; }
    // Reads the anchor and query, listens to the controller and the window, restores the draft
    // and loads.
    void start();
    // The page closes: nothing under way applies any more.
    void dispose();
    bool mounted() const { return m_mounted; }

    // The page was opened again for another path.
    void setPath(const QString &path);
    const QString &path() const { return m_path; }

    const SitePageFields &fields() const { return m_fields; }
    SitePageLocation location() const { return SitePageLocation::of(m_path, m_fields.anchorFragment); }
    QString pagePath() const { return location().pagePath; }
    QString route() const { return location().route; }
    bool article() const { return location().article(); }
    QString articleId() const { return location().articleId(); }
    bool privatePage() const { return location().privatePage(); }
    QString title() const { return location().title(); }
    // "site-draft:" + the identity scope + ":" + the route.
    QString draftKey() const;
    QString scope() const;
    bool signedIn() const;
    std::optional<QString> accountId() const;
    QString siteUrl() const;

    // The room, for the synchronisation the conversations tab shows and starts.
    room_engine::RoomController &controller() const { return m_controller; }
    core::Session &session() const { return m_session; }
    core::AppContext &context() const { return m_context; }
    core::SiteRepository &repo() const { return *m_repo; }
    site_shell::SiteShareActions &shares() const { return *m_shares; }
    site_shell::NativePublicUserLevels &levels() const { return *m_levels; }
    const core::Clock &clock() const { return *m_clock; }

    // The search field's and the composer's texts. Setting them from outside (a keystroke) does
    // not emit; the state's own changes emit searchTextSet and composerTextSet.
    const QString &searchText() const { return m_searchText; }
    const QString &composerText() const { return m_composerText; }
    void setComposerText(const QString &text);
    // Replaces the composer's text as the state's own change (emptied after a post, say).
    void replaceComposerText(const QString &text);
    // The search field's change handler.
    void searchChanged(const QString &text);

    QCoro::Task<void> load(bool append = false);
    // A signed-in write; the reply, or none when it failed (told on the snack bar), nobody is
    // signed in (the sign-in opens) or the account changed meanwhile.
    QCoro::Task<std::optional<core::Json>> write(QString method, QString path, std::optional<core::Json> body = {});
    QCoro::Task<void> login();
    void go(const QString &link);
    void toast(const QString &text);

    void queueAnchor(const QString &fragment, bool stopScrolling = true);
    void revealPendingAnchor();
    void cancelAnchor(bool stopScrolling = true);

    QCoro::Task<void> restoreDraft();
    void applyRouteQuery();
    QString stageReturnPath() const;
    QString articleReturnPath() const;
    // The interface language of the page's context, "zh" without one.
    QString language() const;

    // The plaza's threads of the loaded data, worked out once per load.
    const PlazaIndex &plazaIndex() const;
    // The plaza's threads as listed now (search, order); rows of the index.
    QList<qsizetype> plazaRowIndexes() const;
    core::Json plazaRows() const;
    // Forgets the plaza's worked-out threads; the next read works them out again. They point
    // into the page's data: whatever replaces the data calls this.
    void invalidatePlaza();

    // Small changes the views ask for; each rebuilds.
    void setPage(int page);
    void setSort(const QString &sort);
    // Lowers the page to the last one while a view is being drawn (no rebuild).
    void clampPage(int pages) { m_fields.page = std::clamp(m_fields.page, 1, std::max(pages, 1)); }
    void toggleThread(const QString &id);
    void setOpenPlazaSection(const std::optional<QString> &id);
    void setSharing(bool sharing);
    // The stage list's filters: each change starts again at page 1 with one load; clearSearch
    // empties the search text in the same step.
    void setStageFilters(const QString &category, const QString &sort, bool clearSearch = false);
    void setMarkingRead(bool marking);
    void setNoticeText(const QString &text);
    // Data changed in place after a write the site accepted: a load under way drops its older
    // answer.
    void replacePageData(core::Json data);
    // A tab chip: the tab, its first page and cursor, no data until the load answers.
    void switchConversationTab(const QString &tab);
    // The diary's cursors: one more page ("" is not a page), or back one.
    void pushDiaryCursor(const QString &cursor);
    void popDiaryCursor();
    // The article's "view_count" in the loaded data.
    void setArticleViewCount(const core::Json &count);
    // Replaces the search text as the state's own change (a topic picked, say).
    void replaceSearchText(const QString &text);

    // Where each shown message's header is, by message id, for the anchor reveal.
    QHash<QString, QPointer<QObject>> messageKeys;

    GrowthInvites &invites() const { return *m_invites; }
    ReadingRecord &reading() const { return *m_reading; }
    void beginReading(const core::Json &payload);

    // Whether the application is in the foreground (unknown counts as yes) and the page on top.
    bool resumed() const;
    bool routeCurrent() const;

signals:
    void changed();
    // A load ended (its extra requests included) and was not overtaken.
    void loadSettled();
    void searchTextSet(const QString &text);
    void composerTextSet(const QString &text);
    // The column goes back to its top.
    void scrollToTopRequested();
    // A running scroll animation ends where it is.
    void stopScrollingRequested();
    // The message's header is brought to the middle of the viewport (at once when instant).
    void revealRequested(const QString &messageId, bool instant);

private:
    void accountChanged();
    void foregroundChanged(bool foreground);
    void resetData();
    QString mainRequest(int page, const QString &snapshot) const;
    QCoro::Task<void> runExtras(int generation);
    QCoro::Task<void> runExtra(QString key, QString path, int generation);

    core::AppContext &m_context;
    room_engine::RoomController &m_controller;
    core::Session &m_session;
    QString m_path;
    Options m_options;
    const core::Clock *m_clock;
    std::unique_ptr<core::SiteRepository> m_repo;
    std::unique_ptr<site_shell::SiteShareActions> m_shares;
    std::unique_ptr<site_shell::NativePublicUserLevels> m_levels;
    std::unique_ptr<GrowthInvites> m_invites;
    std::unique_ptr<ReadingRecord> m_reading;
    QPointer<QWidget> m_host;
    SitePageFields m_fields;
    QString m_searchText;
    QString m_composerText;
    QPointer<QTimer> m_searchTimer;
    mutable std::unique_ptr<PlazaIndex> m_plaza;
    bool m_mounted = false;
    bool m_started = false;
    core::AliveGuard m_alive;
};

} // namespace community
