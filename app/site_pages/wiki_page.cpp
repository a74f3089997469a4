/*
 * Holds the wiki page within the site's shell and decides when its content is built. The
 * constructor sets up only the frame; the first show event measures the width and calls rebuild(),
 * which fills one column with either the overview or a single entry. Later changes of language, of
 * a chosen group or across the wide limit go through rebuild() again, so choices that must last
 * are kept in the page's members and not in its widgets. While building, sections and cards
 * register in m_anchors, which jump() then uses for scrolling.
 */
#include "site_pages/wiki_page.h"

#include "core/app_context.h"
#include "core/appearance/flow_layout.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_card.h"
#include "core/appearance/site_text_scale.h"
#include "core/session.h"
#include "site_pages/page_blocks.h"
#include "site_pages/site_html_view.h"
#include "site_shell/clear_layout.h"
#include "site_shell/frame/native_site_section.h"
#include "site_shell/frame/site_archive.h"
#include "site_shell/frame/site_responsive_grid.h"
#include "site_shell/native_site_shell.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_choice_chip.h"
#include "site_shell/site_labels.h"
#include "site_shell/site_language_follower.h"
#include "site_shell/site_modal_layer.h"

#include <QDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace site_pages {

namespace {

using Tone = site_shell::SiteLabel::Tone;
using site_shell::SiteButtonKind;

// Pairs of text: the label muted in a column of 120 (65 below a width of 320), the value beside it.
class WikiFacts : public QWidget
{
public:
    explicit WikiFacts(QWidget *parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("wiki-facts"));
        m_grid = new QGridLayout(this);
        m_grid->setContentsMargins(0, 0, 0, 0);
        m_grid->setHorizontalSpacing(12);
        m_grid->setVerticalSpacing(8);
        // The value column takes the free width, while the labels keep the fixed width given to
        // them in resizeEvent().
        m_grid->setColumnStretch(1, 1);
    }

    void addRow(const QString &label, QWidget *value)
    {
        // An empty QGridLayout already counts one row, so the first pair lands in row 1 and row 0
        // stays empty. That is why the pairs are counted separately in m_rows.
        const int row = m_grid->rowCount();
        site_shell::SiteLabel *name = site_shell::givenLabel(label, Tone::Muted);
        name->setObjectName(QStringLiteral("wiki-fact-label"));
        m_grid->addWidget(name, row, 0, Qt::AlignTop);
        m_grid->addWidget(value, row, 1);
        ++m_rows;
    }
    int rows() const { return m_rows; }
    int labelWidth() const { return width() >= 320 ? 120 : 65; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        for (int row = 0; row < m_grid->rowCount(); ++row) {
            // Row 0 holds no item, so the check for null is needed on each pass.
            if (QLayoutItem *item = m_grid->itemAtPosition(row, 0); item && item->widget())
                item->widget()->setFixedWidth(labelWidth());
        }
    }

private:
    QGridLayout *m_grid;
    int m_rows = 0;
};

// The card a site dialog lies on.
class WikiSheet : public QDialog
{
public:
    using QDialog::QDialog;

protected:
    void paintEvent(QPaintEvent *) override { site_shell::paintSiteDialogCard(this); }
};

} // namespace

// m_route is parsed from m_routeText and not from the argument, which has been moved from by then.
// Members are initialised in the order of their declaration, so m_routeText has to be declared
// before m_route.
WikiPage::WikiPage(core::AppContext &context, core::Session &controller, QString route,
                   std::function<void(const QString &)> onNavigate, QWidget *parent)
    : QWidget(parent), m_context(context), m_controller(controller), m_routeText(std::move(route)),
      m_route(WikiRoute::parse(m_routeText)), m_onNavigate(std::move(onNavigate))
{
    setObjectName(QStringLiteral("wiki-page"));
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("wiki-body"));
    m_column = new QVBoxLayout(m_body);
    m_column->setContentsMargins(0, 8, 0, 0);
    m_column->setSpacing(0);

    auto *top = new QToolButton;
    top->setObjectName(QStringLiteral("wiki-back-to-top"));
    top->setText(QStringLiteral("↑"));
    top->setToolTip(QStringLiteral("返回页面顶部"));
    top->setAccessibleName(QStringLiteral("返回页面顶部"));
    top->setFixedSize(40, 40);
    top->setCursor(Qt::PointingHandCursor);
    connect(top, &QToolButton::clicked, this, [this] {
        if (QScrollArea *scroll = m_shell->scrollArea())
            glideScroll(scroll, 0, std::chrono::milliseconds(220));
    });

    site_shell::NativeSiteShellConfig frame;
    frame.title = QString::fromUtf8(kWorkTitle) + QStringLiteral("！Wiki");
    frame.onNavigate = m_onNavigate;
    frame.maxWidth = 1280;
    frame.floatingActionButton = top;
    frame.routeName = m_routeText;
    m_shell = new site_shell::NativeSiteShell(m_context, frame, m_body, this);
    // The scroll area belongs to the shell, so the anchors can be given it only after the shell
    // has been made.
    m_anchors.setScrollArea(m_shell->scrollArea());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_shell);
    // Before the first build there is nothing to translate, and a notice that leaves the language
    // as it was does not cost a rebuild.
    new site_shell::SiteLanguageFollower(this, [this] {
        if (m_built && core::siteLanguageOf(this) != m_builtLanguage)
            rebuild();
    });
}

// Until the body has been laid out its width can be 0; the page's own width then stands in,
// limited to the 1280 that the frame allows. A page 1600 wide thus counts as 1280.
int WikiPage::availableWidth() const
{
    return m_body->width() > 0 ? m_body->width() : std::min(width(), 1280);
}

// The limit grows with the text: at a scale of 1.25 the three columns need 1.25 times kWideWidth,
// since larger words need wider columns.
bool WikiPage::wideAt(int width) const
{
    return width >= kWideWidth * core::siteTextScale(this);
}

void WikiPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The body takes its width once the frame has placed it.
    QTimer::singleShot(0, this, [self = QPointer<WikiPage>(this)] {
        // Rebuilds only when the width crosses the limit, not on each step of a resize. Entry
        // pages do not choose between the two shapes here, and before the first build showEvent()
        // sets m_wide itself.
        if (self && self->m_built && !self->m_route.isEntry && self->wideAt(self->availableWidth()) != self->m_wide) {
            self->m_wide = !self->m_wide;
            self->rebuild();
        }
    });
}

void WikiPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Built when first shown: by then the page has its width and its language.
    if (!m_built) {
        // Has to be settled before rebuild(), because buildOverview() reads m_wide to choose its
        // shape.
        m_wide = wideAt(availableWidth());
        rebuild();
    }
    if (m_jumped)
        return;
    // The route's fragment is followed once only. Showing the page again later leaves the reader
    // where they were.
    m_jumped = true;
    // After the first frame: the sections have their places by then.
    QTimer::singleShot(0, this, [self = QPointer<WikiPage>(this)] {
        if (self)
            self->jump(self->m_route.fragment);
    });
}

// Without a callback the target is dropped, so buttons and cards can call this without checking.
void WikiPage::navigate(const QString &target) const
{
    if (m_onNavigate)
        m_onNavigate(target);
}

// Throws the content away and builds it again from the archive and the page's members. Pointers to
// widgets of the old content must not be used after this.
void WikiPage::rebuild()
{
    m_built = true;
    m_builtLanguage = core::siteLanguageOf(this);
    // Read before the column is cleared, as the emptied page has no height to scroll and the
    // position would be lost.
    const int scrolled = m_shell->scrollArea() ? m_shell->scrollArea()->verticalScrollBar()->value() : 0;
    site_shell::clearLayout(m_column);
    // The anchors point to the widgets just removed, and the build below registers the new ones
    // under the same ids.
    m_anchors.clear();
    if (m_route.isEntry)
        buildEntry(m_column);
    else
        buildOverview(m_column);
    m_column->addStretch(1);
    // The scroll bar limits the value to its range, so a page that became shorter ends up at its
    // end.
    if (m_shell->scrollArea())
        m_shell->scrollArea()->verticalScrollBar()->setValue(scrolled);
}

void WikiPage::jump(const QString &id)
{
    m_anchors.jump(id);
}

// Splits the links of the prose: "#staff%2Dcast" is decoded and jumps to "staff-cast" on this
// page, anything without a leading # is handed to navigate().
void WikiPage::link(const QString &url)
{
    if (url.startsWith(QLatin1Char('#'))) {
        jump(QUrl::fromPercentEncoding(url.mid(1).toUtf8()));
        return;
    }
    navigate(url);
}

// Shows a term's summary in a sheet over the window, so the reader keeps their place in the page.
// An unknown slug opens nothing.
void WikiPage::termQuick(const QString &slug)
{
    const core::Json *entry = site_shell::SiteArchive::entry(QStringLiteral("term"), slug);
    if (!entry || !window())
        return;
    auto *layer = new site_shell::SiteModalLayer(window(), QColor(0, 0, 0, 110), true);
    auto *sheet = new WikiSheet;
    sheet->setObjectName(QStringLiteral("wiki-term-sheet"));
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(24, 22, 24, 22);
    layout->setSpacing(10);
    site_shell::SiteLabel *title = pageHeading(core::jsonText(*entry, "title"), false, 20);
    title->setObjectName(QStringLiteral("wiki-term-sheet-title"));
    layout->addWidget(title);
    layout->addWidget(pageParagraph(core::jsonText(*entry, "summary")));
    QStringList aliases;
    for (const core::Json &alias : core::jsonMember(*entry, "aliases").is_array() ? core::jsonMember(*entry, "aliases") : core::Json::array())
        aliases << core::jsonScalarText(alias);
    layout->addWidget(site_shell::givenLabel(aliases.join(QStringLiteral(" · ")), Tone::Muted));
    QPushButton *open = site_shell::siteButton(QStringLiteral("打开独立词条"), SiteButtonKind::Filled, QStringLiteral("wiki-term-sheet-open"), this);
    const QString path = site_shell::SiteArchive::entryPath(*entry);
    // The sheet is closed before navigating, so that it does not lie over the page that follows.
    // Being the context of the connection, it also ends the connection when it is deleted.
    connect(open, &QPushButton::clicked, sheet, [this, sheet, path] {
        sheet->accept();
        navigate(path);
    });
    layout->addWidget(open, 0, Qt::AlignLeft);
    layer->hold(sheet, site_shell::SiteModalLayer::bottom(720, 1.0));
    // QDialog sends finished for accept and reject alike, so the layer goes away whichever way the
    // sheet was closed.
    connect(sheet, &QDialog::finished, layer, &QObject::deleteLater);
    sheet->show();
}

// The one place where a section gets its anchor. An empty id gives a section that cannot be jumped
// to, as the directory and the work panel are.
site_shell::NativeSiteSection *WikiPage::section(const QString &id, const QString &title, QWidget *child)
{
    auto *section = new site_shell::NativeSiteSection(title, QString(), child);
    if (!id.isEmpty()) {
        section->setObjectName(QStringLiteral("wiki-section-") + id);
        m_anchors.add(id, section);
    }
    return section;
}

// Returns the widget it was given, so that a card can be registered and handed on in one
// expression.
QWidget *WikiPage::anchored(const QString &id, QWidget *widget)
{
    m_anchors.add(id, widget);
    return widget;
}

QWidget *WikiPage::html(const QString &fragment)
{
    SiteHtmlOptions options;
    options.siteUrl = m_controller.settings().siteUrl;
    options.wiki = true;
    options.scope = this;
    // The view keeps this function for later clicks, hence the QPointer instead of a bare this.
    options.onLink = [self = QPointer<WikiPage>(this)](const QString &url) {
        if (self)
            self->link(url);
    };
    return siteHtmlView(fragment, options);
}

// Returns null when the archive has no text under the id, so the result must go through a check
// such as addIf() before it is added to a layout.
QWidget *WikiPage::prose(const QString &id)
{
    const QString text = core::jsonText(core::jsonMember(site_shell::SiteArchive::wiki(), "sectionProse"), core::toUtf8(id));
    return text.isEmpty() ? nullptr : html(text);
}

QWidget *WikiPage::facts(const core::Json &pairs, bool htmlValues)
{
    auto *table = new WikiFacts;
    for (const core::Json *pair : wikiPairs(pairs)) {
        // A pair needs both its label and its value; a shorter one is left out instead of giving a
        // row with an empty side.
        if (pair->size() < 2)
            continue;
        const QString value = pairText(*pair, 1);
        QWidget *shown = htmlValues ? html(value) : static_cast<QWidget *>(pageParagraph(value));
        table->addRow(pairText(*pair, 0), shown);
    }
    return table;
}

QWidget *WikiPage::chips(const core::Json &groups, const QString &selected, std::function<void(const QString &)> choose)
{
    core::FlowLayout *row = nullptr;
    QWidget *holder = wrapRow(&row);
    holder->setObjectName(QStringLiteral("wiki-chips"));
    for (const core::Json &group : core::jsonRows(groups)) {
        const QString id = core::jsonText(group, "id");
        // Each chip keeps its own copies of the function and the id, as both are needed long after
        // this call. The function gets only the id; storing it and rebuilding is left to the
        // caller.
        QPushButton *chip = site_shell::siteChoiceChip(core::jsonText(group, "label"), QStringLiteral("choice-chip"), id == selected, [choose, id] { choose(id); });
        chip->setProperty("group", id);
        row->addWidget(chip);
    }
    return holder;
}

QWidget *WikiPage::grid(const std::vector<QWidget *> &cards)
{
    auto *grid = new site_shell::SiteResponsiveGrid(330, 14, 3);
    grid->setObjectName(QStringLiteral("wiki-grid"));
    // The number of columns comes from wikiGridColumns() for the current width, so the character,
    // term and work grids follow one rule.
    grid->setColumnRule([](qreal width) { return wikiGridColumns(width); });
    for (QWidget *card : cards)
        grid->addItem(card);
    return grid;
}

} // namespace site_pages

#include "moc_wiki_page.cpp"
