#pragma once

#include "core/json.h"
#include "site_pages/page_anchors.h"
#include "site_pages/wiki_rules.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLineEdit;
class QLabel;
class QVBoxLayout;

namespace core {
class AppContext;
class Session;
}

namespace site_shell {
class NativeSiteShell;
class NativeSiteSection;
}

namespace site_pages {

class WikiSearchRow;

// The offline fan wiki from the built-in archive: "/wiki" is the overview of the work, with an
// optional anchor to scroll to; "/wiki/characters/<slug>" and "/wiki/terms/<slug>" are entry
// pages; any other path below "/wiki/" is not found. It asks the site for nothing; links leave
// through navigation, except "#" links, which scroll within the page.
class WikiPage : public QWidget
{
    Q_OBJECT

public:
    // The work the wiki is about, and the pages of it outside the site.
    static constexpr const char *kWorkTitle = "潮汐灯塔";
    static constexpr const char *kWorkJapaneseTitle = "潮騒のランタン";
    static constexpr const char *kWorkEnglishTitle = "Lantern of the Tide";
    static constexpr const char *kStreamingPage = "https://stream.example/works/lantern-tide";
    static constexpr const char *kMusicPage = "https://music.lantern-tide.example/";
    // The outside fan wiki's key in an entry and its Chinese name.
    static constexpr const char *kOutsideWikiKey = "tidewiki";
    static constexpr const char *kOutsideWikiName = "潮汐维基";
    static constexpr const char *kHeroPicture = "/assets/images/wiki/wiki-hero-original.webp";
    static constexpr int kWideWidth = 1080;

    WikiPage(core::AppContext &context, core::Session &controller, QString route,
             std::function<void(const QString &path)> onNavigate, QWidget *parent = nullptr);

    site_shell::NativeSiteShell *shell() const { return m_shell; }
    const PageAnchors &anchors() const { return m_anchors; }
    const WikiRoute &route() const { return m_route; }
    const QString &routeText() const { return m_routeText; }
    QLineEdit *searchField() const { return m_search; }
    QWidget *searchResults() const { return m_results; }
    // Whether the overview stands in three columns.
    bool isWide() const { return m_wide; }
    // The width the body is laid out at.
    int availableWidth() const;

    // Scrolls the anchor id into view (4 % from the top); nothing for an unknown id.
    void jump(const QString &id);
    // The link handler of every HTML view: "#" links jump, others navigate.
    void link(const QString &url);
    // The quick view of the term entry slug; nothing when there is none.
    void termQuick(const QString &slug);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void navigate(const QString &target) const;
    bool wideAt(int width) const;
    void refreshResults();

    // Building blocks shared by the overview and the entry pages.
    site_shell::NativeSiteSection *section(const QString &id, const QString &title, QWidget *child);
    QWidget *html(const QString &fragment);
    QWidget *prose(const QString &id);
    QWidget *facts(const core::Json &pairs, bool htmlValues = false);
    QWidget *chips(const core::Json &groups, const QString &selected, std::function<void(const QString &)> choose);
    QWidget *grid(const std::vector<QWidget *> &cards);
    QWidget *anchored(const QString &id, QWidget *widget);

    // The overview.
    void buildOverview(QVBoxLayout *column);
    QWidget *hero();
    QWidget *directory();
    QWidget *workPanel();
    QWidget *overviewSections(bool withFacts);
    QWidget *characterCard(const core::Json &card);
    QWidget *termCard(const core::Json &term);
    QWidget *songCard(const core::Json &song);
    QWidget *derivativeCard(const core::Json &work);
    QWidget *references();
    QWidget *navigationIndex();

    // An entry page.
    void buildEntry(QVBoxLayout *column);
    QWidget *entryHeader(const core::Json &entry);
    QWidget *entryContents(const core::Json &entry);
    void entrySections(const core::Json &entry, QVBoxLayout *column);
    QWidget *entryRelated(const core::Json &entry);
    QWidget *entrySources(const core::Json &entry);

    core::AppContext &m_context;
    core::Session &m_controller;
    QString m_routeText;
    WikiRoute m_route;
    std::function<void(const QString &)> m_onNavigate;
    site_shell::NativeSiteShell *m_shell = nullptr;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_column = nullptr;
    QPointer<QLineEdit> m_search;
    QPointer<QWidget> m_results;
    QList<WikiSearchRow *> m_resultRows;
    QWidget *m_noResults = nullptr;
    QString m_query;
    QString m_characterGroup = QStringLiteral("all");
    QString m_musicGroup = QStringLiteral("all");
    QString m_variant;
    QString m_builtLanguage;
    bool m_built = false;
    PageAnchors m_anchors{0.04, std::chrono::milliseconds(240)};
    bool m_wide = false;
    bool m_jumped = false;
};

} // namespace site_pages
