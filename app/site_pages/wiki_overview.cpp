// The wiki's overview: the hero, the directory with the search, the work panel and the sections.

#include "core/appearance/flow_layout.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_card.h"
#include "core/session.h"
#include "site_pages/page_blocks.h"
#include "site_pages/site_page_widgets.h"
#include "site_pages/wiki_page.h"
#include "site_pages/wiki_search_row.h"
#include "site_shell/frame/native_site_feedback.h"
#include "site_shell/frame/native_site_image.h"
#include "site_shell/frame/native_site_section.h"
#include "site_shell/frame/site_archive.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_labels.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace site_pages {

namespace {

using Tone = site_shell::SiteLabel::Tone;
using site_shell::SiteArchive;
using site_shell::SiteButtonKind;

// The two side columns have fixed widths and the middle one takes what remains: with the two gaps
// they use 190 + 250 + 36 = 476, so a row of 1000 leaves 524 for the sections.
constexpr int kDirectoryWidth = 190;
constexpr int kPanelWidth = 250;
constexpr int kGap = 18;

// Lets prose() be handed straight in: it returns null when the archive has no text for a section,
// and the section then simply starts with its next block.
void addIf(QVBoxLayout *layout, QWidget *widget)
{
    if (widget)
        layout->addWidget(widget);
}

// A value that is not an array gives an empty string, so callers need no check of their own before
// showing the result in a label.
QString joined(const core::Json &list, const QString &separator)
{
    QStringList parts;
    if (list.is_array()) {
        for (const core::Json &item : list)
            parts << core::jsonScalarText(item);
    }
    return parts.join(separator);
}

// The hero picture filling the card under a dark veil, the texts in white in front.
class WikiHero : public core::SiteCard
{
public:
    // Takes over the texts by making itself their parent. The base card gets a null content,
    // because the picture, the veil and the texts overlap and are placed by hand in resizeEvent()
    // instead of by a layout.
    WikiHero(const QString &siteUrl, QWidget *texts) : core::SiteCard(nullptr, 0)
    {
        setObjectName(QStringLiteral("wiki-hero"));
        setClipsContent(true);
        site_shell::NativeSiteImageOptions options;
        options.fit = site_shell::SiteImageFit::Cover;
        m_picture = site_shell::nativeSiteImage(siteUrl, QString::fromLatin1(WikiPage::kHeroPicture), options);
        m_picture->setObjectName(QStringLiteral("wiki-hero-picture"));
        m_picture->setParent(this);
        m_veil = new Veil(this);
        m_texts = texts;
        m_texts->setParent(this);
    }

protected:
    // Picture and veil cover the whole card; the texts keep 28 free on each side, so a card of 640
    // by 280 leaves them 584 by 224. Any further child of the card needs its geometry set here
    // too.
    void resizeEvent(QResizeEvent *event) override
    {
        core::SiteCard::resizeEvent(event);
        const QRect area = rect();
        m_picture->setGeometry(area);
        m_veil->setGeometry(area);
        m_texts->setGeometry(area.adjusted(28, 28, -28, -28));
        // The order matters: the veil is raised over the picture first and the texts over the veil
        // after it. Swapped, the veil would darken the texts as well.
        m_veil->raise();
        m_texts->raise();
    }
    // The children lie in no layout that could report a size, so the card states one. The height
    // is the minimum that hero() sets, which makes the hint 640 by 280 in a usual window.
    QSize sizeHint() const override { return {640, minimumHeight()}; }

private:
    class Veil : public QWidget
    {
    public:
        using QWidget::QWidget;

    protected:
        // The gradient is made anew on each paint from the current height, so it stretches with
        // the card. Its alpha runs from 90 at the top, about 35 percent, to 215 at the bottom,
        // about 84 percent, which is where the texts stand.
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            QLinearGradient veil(0, 0, 0, height());
            veil.setColorAt(0, QColor(8, 12, 28, 90));
            veil.setColorAt(1, QColor(8, 12, 28, 215));
            painter.fillRect(rect(), veil);
        }
    };

    // Plain pointers are enough here: all three are children of the card and are deleted with it.
    QWidget *m_picture;
    QWidget *m_veil;
    QWidget *m_texts;
};

// The custom tone goes with the colour set right after it; the hero's texts stand on the darkened
// picture and so do not take one of the page's usual tones.
site_shell::SiteLabel *white(const QString &text, qreal size, int weight = QFont::Normal, bool translate = true)
{
    site_shell::SiteLabel *label = site_shell::wrappedLabel(text, Tone::Custom, size, weight, translate);
    label->setColor(Qt::white);
    return label;
}

} // namespace

// Fills the column that rebuild() has just emptied, in one of two shapes chosen by m_wide. Wide
// puts directory, sections and work panel side by side; narrow folds the directory above the
// sections and moves the work's facts into them. A change of m_wide shows only after another
// rebuild().
void WikiPage::buildOverview(QVBoxLayout *page)
{
    page->addWidget(hero());
    page->addSpacing(kGap);
    if (m_wide) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("wiki-wide"));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(kGap);
        QWidget *directoryColumn = directory();
        directoryColumn->setFixedWidth(kDirectoryWidth);
        // Aligned to the top, so that a short directory or panel keeps its own height beside the
        // much longer sections.
        layout->addWidget(directoryColumn, 0, Qt::AlignTop);
        // False leaves the info rows out of the sections, since the work panel in this same row
        // already shows them.
        layout->addWidget(overviewSections(false), 1, Qt::AlignTop);
        QWidget *panel = workPanel();
        panel->setFixedWidth(kPanelWidth);
        layout->addWidget(panel, 0, Qt::AlignTop);
        page->addWidget(row);
        return;
    }
    // The directory is handed over as a function, not as a widget. The search field and the result
    // rows are made inside directory(), so they exist only once that function has run.
    auto *fold = new FoldedBlock(QStringLiteral("词条目录"), [this] { return directory(); });
    fold->setObjectName(QStringLiteral("wiki-directory-fold"));
    auto *card = new core::SiteCard(fold, 16);
    page->addWidget(card);
    page->addSpacing(kGap);
    // There is no work panel in this shape, so the sections show its info rows themselves.
    page->addWidget(overviewSections(true));
}

QWidget *WikiPage::hero()
{
    QWidget *texts = vstack(8);
    // The stretch comes first and pushes the texts down to the lower edge, where the veil is
    // darkest.
    vcolumn(texts)->addStretch(1);
    vcolumn(texts)->addWidget(white(QStringLiteral("ORVESSA ARCHIVE / FAN WIKI"), 12, QFont::DemiBold, false));
    site_shell::SiteLabel *title = white(QString::fromUtf8(kWorkTitle) + QStringLiteral("！Wiki"), 34, QFont::Bold);
    title->setObjectName(QStringLiteral("wiki-hero-title"));
    vcolumn(texts)->addWidget(title);
    vcolumn(texts)->addWidget(white(QString::fromUtf8(kWorkJapaneseTitle) + QStringLiteral(" · ") + QString::fromUtf8(kWorkEnglishTitle), 15));
    vcolumn(texts)->addWidget(white(QStringLiteral("非官方粉丝整理 · 2024 年原创动画电影\n青春 / 奇幻 / 海港物语"), 14));
    auto *hero = new WikiHero(m_controller.settings().siteUrl, texts);
    // A narrow window wraps the titles over more lines and so gets a taller hero: a window 400
    // wide gives 350, one of 430 gives 280. The width is read when the hero is built.
    hero->setMinimumHeight(window() && window()->width() < 430 ? 350 : 280);
    return hero;
}

// Builds the jump buttons and the search below them. It also replaces m_search, m_results and the
// result rows, so the page works with one directory at a time, the one built last.
QWidget *WikiPage::directory()
{
    const core::Json &wiki = SiteArchive::wiki();
    QWidget *box = vstack(8);
    for (const core::Json &item : core::jsonRows(core::jsonMember(wiki, "tocEntries"))) {
        const QString id = core::jsonText(item, "id");
        QPushButton *button = site_shell::siteButton(core::jsonText(item, "index") + QLatin1Char(' ') + core::jsonText(item, "label"),
                                                     SiteButtonKind::Outlined, QStringLiteral("wiki-toc"), nullptr, false);
        button->setProperty("anchor", id);
        // The id has to be one that section() or anchored() registered while the sections were
        // built; an entry with the id "story", for instance, leads to the story section. It is
        // captured by value, as the button outlives this loop.
        connect(button, &QPushButton::clicked, this, [this, id] { jump(id); });
        vcolumn(box)->addWidget(button);
    }
    vcolumn(box)->addSpacing(8);
    vcolumn(box)->addWidget(site_shell::wrappedLabel(QStringLiteral("词条速查"), Tone::Muted, 13, QFont::DemiBold, true));
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("wiki-search"));
    m_search->setPlaceholderText(core::siteTranslate(this, QStringLiteral("角色、歌曲、术语…")));
    m_search->setClearButtonEnabled(true);
    // Puts the last query back, so that a search survives a rebuild, for example after a chip or
    // the language was changed. It happens before textChanged is connected and therefore starts no
    // search yet.
    m_search->setText(m_query);
    vcolumn(box)->addWidget(m_search);
    // The old rows belonged to the directory built before. Emptying the list is also what tells
    // refreshResults() to make new rows inside the new holder, so it must come before that call.
    m_resultRows.clear();
    m_results = vstack(4);
    m_results->setObjectName(QStringLiteral("wiki-search-results"));
    vcolumn(box)->addWidget(m_results);
    // The query is stored first, because refreshResults() reads m_query and not the field.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_query = text;
        refreshResults();
    });
    // The first fill has to be asked for, as the text was set before the signal was connected.
    // With an empty holder this call also creates the rows.
    refreshResults();
    // The empty id means that the directory gets no anchor and no section name of its own.
    return section(QString(), QStringLiteral("词条目录"), box);
}

// Runs once when the directory is built and again on each change of the search text. The rows are
// made on the first run only; after that the matches are written into them from the top and the
// rest are blanked.
void WikiPage::refreshResults()
{
    if (!m_results)
        return;
    QVBoxLayout *list = vcolumn(m_results);
    // Seven rows and the no-match line, made once: a keystroke only gives them new texts.
    if (m_resultRows.isEmpty()) {
        for (int row = 0; row < 7; ++row) {
            auto *result = new WikiSearchRow;
            m_resultRows << result;
            list->addWidget(result);
        }
        m_noResults = site_shell::wrappedLabel(QStringLiteral("未找到匹配词条"), Tone::Muted, 13, QFont::Normal, true);
        m_noResults->setObjectName(QStringLiteral("wiki-search-none"));
        list->addWidget(m_noResults);
        // As high as seven rows, whatever is shown: the page around it keeps its layout.
        m_results->setFixedHeight(7 * WikiSearchRow::kHeight + 6 * list->spacing());
        // Takes up the height left over when rows are hidden or only the no-match line shows, so
        // the content stays at the top.
        list->addStretch(1);
    }
    // The search returns pointers to entries and not copies. They are used only within this call,
    // and the texts are read out of them before it ends.
    const std::vector<const core::Json *> found = wikiSearch(core::jsonMember(SiteArchive::wiki(), "quickEntries"), m_query);
    // The rows keep this function until a later click, so it holds the page through a QPointer and
    // does nothing if the page is gone by then.
    const auto open = [self = QPointer<WikiPage>(this)](const QString &route) {
        if (self)
            self->navigate(route);
    };
    // Walks the rows and not the matches: with two matches, rows 0 and 1 are filled and rows 2 to
    // 6 cleared of what an earlier query left in them. Matches beyond the seventh are not shown.
    for (qsizetype row = 0; row < m_resultRows.size(); ++row) {
        if (std::size_t(row) < found.size()) {
            const core::Json &entry = *found[std::size_t(row)];
            m_resultRows[row]->setResult(core::jsonText(entry, "label"), core::jsonText(entry, "meta"), core::jsonText(entry, "route"), open);
        } else {
            // The empty function goes with the empty texts, so a cleared row keeps no route from
            // an earlier result.
            m_resultRows[row]->setResult({}, {}, {}, {});
        }
    }
    m_noResults->setVisible(found.empty());
}

// Used by the wide shape only. The narrow one shows the same info rows through
// overviewSections(true), so a change to them has to suit both places.
QWidget *WikiPage::workPanel()
{
    const core::Json &wiki = SiteArchive::wiki();
    QWidget *box = vstack(10);
    vcolumn(box)->addWidget(pageHeading(QString::fromUtf8(kWorkJapaneseTitle), false, 16));
    vcolumn(box)->addWidget(facts(core::jsonMember(wiki, "infoRows")));
    QPushButton *stream = site_shell::siteIconButton(QStringLiteral("海鸥影院作品页"), QStringLiteral("external"), SiteButtonKind::Text,
                                                     QStringLiteral("wiki-streaming"), this);
    connect(stream, &QPushButton::clicked, this, [this] { navigate(QString::fromLatin1(kStreamingPage)); });
    vcolumn(box)->addWidget(stream, 0, Qt::AlignLeft);
    site_shell::NativeSiteSection *panel = section(QString(), QStringLiteral("作品档案"), box);
    panel->setObjectName(QStringLiteral("wiki-work-panel"));
    return panel;
}

// Builds the sections from top to bottom. The ids given to section() serve as jump targets for the
// directory, the index and the links in the prose, and they also name the prose to load, so
// renaming one means changing the archive's data with it.
QWidget *WikiPage::overviewSections(bool withFacts)
{
    const core::Json &wiki = SiteArchive::wiki();
    QWidget *sections = vstack(0);
    QVBoxLayout *list = vcolumn(sections);
    auto *info = site_shell::nativeSiteFeedback(
        QStringLiteral("本站为非官方粉丝站；正文整理自公开资料；完整结局默认折叠；角色中文名沿用站内常用译名，日文原名为准；资料核验至 ")
        + core::jsonText(wiki, "verifiedAt"));
    info->setObjectName(QStringLiteral("wiki-info"));
    list->addWidget(info);
    list->addSpacing(kGap);

    // Overview.
    QWidget *overview = vstack();
    addIf(vcolumn(overview), prose(QStringLiteral("overview")));
    // True in the narrow shape, where no work panel stands beside the sections.
    if (withFacts)
        vcolumn(overview)->addWidget(facts(core::jsonMember(wiki, "infoRows")));
    for (const core::Json &item : core::jsonRows(core::jsonMember(wiki, "timeline"))) {
        QWidget *row = vstack(2);
        vcolumn(row)->addWidget(site_shell::givenLabel(QStringLiteral("◷ ") + core::jsonText(item, "date") + QStringLiteral(" · ") + core::jsonText(item, "label"), Tone::Ink, 14, QFont::DemiBold));
        vcolumn(row)->addWidget(site_shell::givenLabel(core::jsonText(item, "detail"), Tone::Muted, 13));
        vcolumn(overview)->addWidget(row);
    }
    list->addWidget(section(QStringLiteral("overview"), QStringLiteral("本作介绍"), overview));

    // Story.
    QWidget *story = vstack();
    addIf(vcolumn(story), prose(QStringLiteral("story")));
    // The steps are copied into the function, so it does not depend on a reference from this call
    // when the fold asks for its body.
    auto *plot = new FoldedBlock(QStringLiteral("展开完整剧情与结局剧透"), [steps = core::jsonMember(wiki, "spoilerSteps")] {
        QWidget *body = vstack(8);
        vcolumn(body)->addWidget(site_shell::wrappedLabel(QStringLiteral("以下内容包含全片剧情与结局的严重剧透。"), Tone::Accent, 14, QFont::DemiBold, true));
        // In each pair the first text is the heading of the step and the second its paragraph.
        for (const core::Json *pair : wikiPairs(steps)) {
            vcolumn(body)->addWidget(site_shell::givenLabel(pairText(*pair, 0), Tone::Ink, 14, QFont::DemiBold));
            vcolumn(body)->addWidget(pageParagraph(pairText(*pair, 1), Tone::Muted));
        }
        return body;
    });
    plot->setObjectName(QStringLiteral("wiki-plot"));
    vcolumn(story)->addWidget(plot);
    list->addWidget(section(QStringLiteral("story"), QStringLiteral("故事简介"), story));

    // Characters.
    QWidget *characters = vstack(14);
    addIf(vcolumn(characters), prose(QStringLiteral("characters")));
    // The choice is kept in the page and not in the chip, since rebuild() replaces the chips too.
    // The new ones are then made with this group selected, and rebuild() puts the scroll position
    // back.
    vcolumn(characters)->addWidget(chips(core::jsonMember(wiki, "characterGroups"), m_characterGroup, [this](const QString &id) {
        m_characterGroup = id;
        rebuild();
    }));
    std::vector<QWidget *> characterCards;
    for (const core::Json &card : core::jsonRows(core::jsonMember(wiki, "characters"))) {
        const core::Json &groups = core::jsonMember(card, "groups");
        // A character can belong to several groups, so the chosen id is looked for in the card's
        // array. With "all" chosen the array is not looked at; a card without one appears under
        // "all" and under no other group.
        const bool member = m_characterGroup == u"all"
                            || (groups.is_array() && std::find(groups.begin(), groups.end(), core::Json(core::toUtf8(m_characterGroup))) != groups.end());
        if (member)
            characterCards.push_back(characterCard(card));
    }
    QWidget *characterGrid = grid(characterCards);
    characterGrid->setObjectName(QStringLiteral("wiki-character-grid"));
    vcolumn(characters)->addWidget(characterGrid);
    list->addWidget(section(QStringLiteral("characters"), QStringLiteral("登场人物"), characters));

    // World.
    QWidget *world = vstack(14);
    addIf(vcolumn(world), prose(QStringLiteral("world")));
    std::vector<QWidget *> termCards;
    for (const core::Json &term : core::jsonRows(core::jsonMember(wiki, "terms"))) {
        // Terms listed as song terms are left out of this grid.
        if (!wikiSongTermIds().contains(core::jsonText(term, "id")))
            termCards.push_back(termCard(term));
    }
    QWidget *termGrid = grid(termCards);
    termGrid->setObjectName(QStringLiteral("wiki-term-grid"));
    vcolumn(world)->addWidget(termGrid);
    list->addWidget(section(QStringLiteral("world"), QStringLiteral("世界观与术语"), world));

    // Music.
    QWidget *music = vstack(14);
    addIf(vcolumn(music), prose(QStringLiteral("music")));
    vcolumn(music)->addWidget(chips(core::jsonMember(wiki, "musicGroups"), m_musicGroup, [this](const QString &id) {
        m_musicGroup = id;
        rebuild();
    }));
    QWidget *songs = vstack(10);
    songs->setObjectName(QStringLiteral("wiki-songs"));
    for (const core::Json &song : core::jsonRows(core::jsonMember(wiki, "music"))) {
        // Unlike the characters, a song has a single category, so one comparison is enough. Here
        // too "all" lets each song through, whatever its category.
        if (m_musicGroup == u"all" || core::jsonText(song, "category") == m_musicGroup)
            vcolumn(songs)->addWidget(songCard(song));
    }
    vcolumn(music)->addWidget(songs);
    QPushButton *official = site_shell::siteButton(QStringLiteral("官方 Music 页面"), SiteButtonKind::Outlined, QStringLiteral("wiki-music-page"), this);
    connect(official, &QPushButton::clicked, this, [this] { navigate(QString::fromLatin1(kMusicPage)); });
    vcolumn(music)->addWidget(official, 0, Qt::AlignLeft);
    list->addWidget(section(QStringLiteral("music"), QStringLiteral("相关音乐"), music));

    // Staff and cast.
    QWidget *staff = vstack(12);
    addIf(vcolumn(staff), prose(QStringLiteral("staff-cast")));
    vcolumn(staff)->addWidget(pageHeading(QStringLiteral("制作人员"), true, 16));
    vcolumn(staff)->addWidget(facts(core::jsonMember(wiki, "staff")));
    vcolumn(staff)->addWidget(pageHeading(QStringLiteral("声优阵容"), true, 16));
    vcolumn(staff)->addWidget(facts(core::jsonMember(wiki, "cast")));
    list->addWidget(section(QStringLiteral("staff-cast"), QStringLiteral("制作与配音"), staff));

    // Release.
    QWidget *release = vstack(12);
    addIf(vcolumn(release), prose(QStringLiteral("release")));
    for (const core::Json &milestone : core::jsonRows(core::jsonMember(wiki, "boxOfficeMilestones"))) {
        auto *row = new QWidget;
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        // The day takes the free width and so pushes the gross to the right edge, where the
        // amounts of the rows line up.
        rowLayout->addWidget(site_shell::givenLabel(core::jsonText(milestone, "day"), Tone::Muted), 1);
        rowLayout->addWidget(site_shell::givenLabel(core::jsonText(milestone, "gross"), Tone::Ink, 14, QFont::DemiBold), 0, Qt::AlignRight);
        vcolumn(release)->addWidget(row);
    }
    std::vector<QWidget *> works;
    for (const core::Json &work : core::jsonRows(core::jsonMember(wiki, "derivativeWorks")))
        works.push_back(derivativeCard(work));
    vcolumn(release)->addWidget(grid(works));
    list->addWidget(section(QStringLiteral("release"), QStringLiteral("上映、票房与衍生作品"), release));

    // References and index come last and build sections of their own. Only the references get an
    // anchor, as the index passes an empty id.
    list->addWidget(references());
    list->addWidget(navigationIndex());
    return sections;
}

// Builds a card that leads to the character's own page when clicked, while the term buttons inside
// it open a sheet over this page. The card is registered under the full id, so that links can jump
// to it.
QWidget *WikiPage::characterCard(const core::Json &card)
{
    QWidget *content = vstack(8);
    site_shell::NativeSiteImageOptions picture;
    // Contain shows the whole picture within the height of 160, where the hero uses Cover and lets
    // the edges be cut.
    picture.fit = site_shell::SiteImageFit::Contain;
    picture.height = 160;
    picture.label = core::jsonText(card, "imageAlt");
    vcolumn(content)->addWidget(site_shell::nativeSiteImage(m_controller.settings().siteUrl, core::jsonText(card, "image"), picture));
    vcolumn(content)->addWidget(pageHeading(core::jsonText(card, "name"), false, 17));
    vcolumn(content)->addWidget(site_shell::givenLabel(core::jsonText(card, "original") + QStringLiteral(" · CV ") + core::jsonText(card, "cv"), Tone::Muted, 13));
    vcolumn(content)->addWidget(site_shell::givenLabel(core::jsonText(card, "description"), Tone::Ink, 14));
    core::FlowLayout *row = nullptr;
    // wrapRow() sets the row through the pointer it is given, so it has to run before the loop
    // below adds buttons to it.
    vcolumn(content)->addWidget(wrapRow(&row, 4));
    const core::Json &related = core::jsonMember(card, "relatedTerms");
    // A card without an array of related terms goes through an empty one and ends up with an empty
    // row. The slug is copied out of the value, because the click handler needs it after the loop.
    for (const core::Json &slugValue : related.is_array() ? related : core::Json::array()) {
        const QString slug = core::jsonScalarText(slugValue);
        const core::Json *term = SiteArchive::entry(QStringLiteral("term"), slug);
        // A term the archive does not know shows its slug in place of a title. Its button does
        // nothing, as termQuick() looks up the same entry and returns when there is none.
        QPushButton *button = site_shell::siteButton(term ? core::jsonText(*term, "title") : slug, SiteButtonKind::Text,
                                                     QStringLiteral("wiki-related-term"), nullptr, false);
        button->setProperty("slug", slug);
        connect(button, &QPushButton::clicked, this, [this, slug] { termQuick(slug); });
        row->addWidget(button);
    }
    const QString id = core::jsonText(card, "id");
    QString slug = id;
    // The route uses the id without "entry-", which is 6 characters long: "entry-abc" leads to
    // /wiki/characters/abc. An id without it is used as it stands.
    if (const qsizetype at = slug.indexOf(QStringLiteral("entry-")); at >= 0)
        slug.remove(at, 6);
    auto *shell = new ClickableCard(content, 16, [this, slug] { navigate(QStringLiteral("/wiki/characters/") + slug); });
    shell->setObjectName(QStringLiteral("wiki-character-card"));
    shell->setProperty("anchor", id);
    // The anchor keeps the full id, "entry-" included; only the route above uses the shortened
    // one.
    return anchored(id, shell);
}

QWidget *WikiPage::termCard(const core::Json &term)
{
    QWidget *content = vstack(6);
    vcolumn(content)->addWidget(pageHeading(core::jsonText(term, "label"), false, 17));
    vcolumn(content)->addWidget(site_shell::givenLabel(core::jsonText(term, "summary"), Tone::Ink, 14));
    vcolumn(content)->addWidget(site_shell::givenLabel(joined(core::jsonMember(term, "aliases"), QStringLiteral(" · ")), Tone::Muted, 13));
    // The page of the term is found by its id, whereas the anchor below uses the separate "target"
    // field. The two need not be equal.
    const QString path = QStringLiteral("/wiki/terms/") + core::jsonText(term, "id");
    QPushButton *open = site_shell::siteButton(QStringLiteral("查看独立词条"), SiteButtonKind::Text, QStringLiteral("wiki-term-open"), this);
    connect(open, &QPushButton::clicked, this, [this, path] { navigate(path); });
    vcolumn(content)->addWidget(open, 0, Qt::AlignLeft);
    auto *card = new core::SiteCard(content, 16);
    card->setObjectName(QStringLiteral("wiki-term-card"));
    return anchored(core::jsonText(term, "target"), card);
}

QWidget *WikiPage::songCard(const core::Json &song)
{
    QWidget *content = vstack(6);
    vcolumn(content)->addWidget(site_shell::givenLabel(core::jsonText(song, "type") + QStringLiteral(" · ") + core::jsonText(song, "category"), Tone::Muted, 12));
    vcolumn(content)->addWidget(pageHeading(core::jsonText(song, "title"), false, 16));
    // facts() reads an array of pairs, label first and value second, so the two rows are put into
    // that shape here. The texts go back to UTF-8 because that is how the JSON holds them.
    vcolumn(content)->addWidget(facts(core::Json::array({core::Json::array({"创作", core::toUtf8(core::jsonText(song, "creator"))}),
                                                        core::Json::array({"演唱", core::toUtf8(core::jsonText(song, "performer"))})})));
    vcolumn(content)->addWidget(site_shell::givenLabel(core::jsonText(song, "note"), Tone::Ink, 13));
    auto *card = new core::SiteCard(content, 16);
    card->setObjectName(QStringLiteral("wiki-song-card"));
    return anchored(core::jsonText(song, "id"), card);
}

// Unlike the character, term and song cards this one registers no anchor, so links reach the
// release section but not a single work.
QWidget *WikiPage::derivativeCard(const core::Json &work)
{
    QWidget *content = vstack(6);
    site_shell::NativeSiteImageOptions picture;
    picture.fit = site_shell::SiteImageFit::Contain;
    picture.height = 220;
    picture.label = core::jsonText(work, "imageAlt");
    vcolumn(content)->addWidget(site_shell::nativeSiteImage(m_controller.settings().siteUrl, core::jsonText(work, "image"), picture));
    vcolumn(content)->addWidget(site_shell::givenLabel(core::jsonText(work, "type"), Tone::Accent, 12, QFont::DemiBold));
    vcolumn(content)->addWidget(pageHeading(core::jsonText(work, "title"), false, 16));
    vcolumn(content)->addWidget(site_shell::givenLabel(core::jsonText(work, "detail"), Tone::Ink, 13));
    core::Json rows = core::Json::array();
    // The first element names std::pair, which fixes the type for the list; the others can then be
    // plain braces. A further row needs only its label and the key in the work's data.
    for (const auto &[label, key] : {std::pair{"制作", "credits"}, {"出版", "publisher"}, {"发行", "release"}, {"ISBN", "isbn"}})
        rows.push_back(core::Json::array({label, core::toUtf8(core::jsonText(work, key))}));
    vcolumn(content)->addWidget(facts(rows));
    auto *card = new core::SiteCard(content, 16);
    card->setObjectName(QStringLiteral("wiki-work-card"));
    return card;
}

// The cards are clickable as a whole and hand their address to navigate(). They are also anchored
// by their id, so that a link such as "#id" in the prose can lead to its source.
QWidget *WikiPage::references()
{
    const core::Json &wiki = SiteArchive::wiki();
    QWidget *box = vstack(8);
    addIf(vcolumn(box), prose(QStringLiteral("references")));
    // One date for the whole archive: the cards below repeat it, as a reference has no date of its
    // own here.
    const QString verified = core::jsonText(wiki, "verifiedAt");
    for (const core::Json &reference : core::jsonRows(core::jsonMember(wiki, "references"))) {
        QWidget *row = vstack(2);
        auto *line = new QWidget;
        auto *lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        QWidget *words = vstack(2);
        vcolumn(words)->addWidget(site_shell::givenLabel(core::jsonText(reference, "label"), Tone::Ink, 14, QFont::DemiBold));
        vcolumn(words)->addWidget(site_shell::givenLabel(core::jsonText(reference, "scope") + core::siteTranslate(this, QStringLiteral("（核验：")) + verified
                                               + QStringLiteral("）"), Tone::Muted, 12));
        lineLayout->addWidget(words, 1);
        lineLayout->addWidget(site_shell::givenLabel(QStringLiteral("↗"), Tone::Muted, 14));
        vcolumn(row)->addWidget(line);
        const QString url = core::jsonText(reference, "url");
        auto *card = new ClickableCard(row, 10, [this, url] { navigate(url); });
        card->setObjectName(QStringLiteral("wiki-reference"));
        vcolumn(box)->addWidget(anchored(core::jsonText(reference, "id"), card));
    }
    return section(QStringLiteral("references"), QStringLiteral("资料与版权说明"), box);
}

// Lists links by group, with one wrapping row for each group. Building it needs no anchors,
// because jumps are resolved only when a link is clicked.
QWidget *WikiPage::navigationIndex()
{
    QWidget *box = vstack(8);
    for (const core::Json &group : core::jsonRows(core::jsonMember(SiteArchive::wiki(), "navigationGroups"))) {
        vcolumn(box)->addWidget(pageHeading(core::jsonText(group, "title"), false, 15));
        core::FlowLayout *row = nullptr;
        vcolumn(box)->addWidget(wrapRow(&row, 4));
        for (const core::Json &link : core::jsonRows(core::jsonMember(group, "links"))) {
            const QString route = core::jsonText(link, "route");
            const QString target = core::jsonText(link, "target");
            QPushButton *button = site_shell::siteButton(core::jsonText(link, "label"), SiteButtonKind::Text, QStringLiteral("wiki-index-link"),
                                                         nullptr, false);
            connect(button, &QPushButton::clicked, this, [this, route, target] {
                // A route wins over a target: a link with both leaves for the route, and only one
                // without a route jumps within this page.
                if (!route.isEmpty())
                    navigate(route);
                else
                    jump(target);
            });
            row->addWidget(button);
        }
    }
    return section(QString(), QStringLiteral("相关词条索引"), box);
}

} // namespace site_pages
