/*
 * Assembles the hub page inside the site shell: the hero on top, and below it a column with the
 * announcement, stories, places, messages and a letter card. The rows come from HubPageState; its
 * changed signal runs refresh(), which empties the column and builds it anew, while the hero and
 * its field stay. A resize rebuilds the column only when the arrangement changes and otherwise
 * just resizes the place tiles through placeTiles(). Clicks on cards and links leave through
 * navigate(), and a message entered in the hero goes to the state's enter().
 */
#include "site_pages/hub_page.h"

#include "core/app_context.h"
#include "core/account.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/room_style.h"
#include "core/appearance/site_card.h"
#include "core/appearance/theme_transition.h"
#include "core/failures.h"
#include "site_pages/hub_hero.h"
#include "site_pages/hub_page_state.h"
#include "site_shell/frame/pixel_art_preview.h"
#include "site_pages/hub_rules.h"
#include "site_pages/site_page_widgets.h"
#include "site_shell/elided_label.h"
#include "site_pages/site_pages_logging.h"
#include "site_shell/chrome/site_beian_links.h"
#include "site_shell/frame/native_site_image.h"
#include "site_shell/native_site_shell.h"
#include "site_shell/plain_text.h"
#include "site_shell/site_avatar.h"
#include "site_shell/clear_layout.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_icon.h"
#include "site_shell/site_json.h"
#include "site_shell/site_label.h"
#include "site_shell/site_labels.h"
#include "site_shell/site_notice.h"
#include "site_shell/site_notice_text.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace site_pages {

namespace {

constexpr int kColumnLimit = 1360;
// Width divided by height of a place picture: a tile 300 wide gets int(300 / 0.92) = 326 pixels of
// height.
constexpr double kTileRatio = 0.92;

// The headings' eyebrows (one text in every language), titles, subtitles and links ("" for none).
constexpr const char *kHeadingEyebrows[] = {"01 — UNDER THE MOON", "02 — WANDER A LITTLE", "03 — SMALL MOMENTS, SHARED"};
// The heading arrays run in parallel and heading() reads all of them at number - 1, so a further
// section needs an entry in each.
const QString kHeadingTitles[] = {QStringLiteral("hub.newsTitle"), QStringLiteral("hub.wanderTitle"),
                                  QStringLiteral("hub.voicesTitle")};
const QString kHeadingSubtitles[] = {QStringLiteral("hub.newsSubtitle"), QStringLiteral("hub.wanderSubtitle"),
                                     QStringLiteral("hub.voicesSubtitle")};
// The empty second entry is not looked up: refresh() gives heading 2 no path, and heading() reads
// a link text only when there is a path.
const QString kHeadingLinks[] = {QStringLiteral("hub.newsLink"), QString(), QStringLiteral("hub.voicesLink")};
// A tile of the places section; the title is a message key that placesSection() translates when it
// builds the tile.
struct Place
{
    QString path;
    QString title;
};
// The order here is the order of the tiles, row by row. placesSection() chooses the picture by
// path, and a path it does not name gets the same picture as "/game".
const Place kPlaces[] = {
    {QStringLiteral("/gallery"), QStringLiteral("hub.placeGallery")},
    {QStringLiteral("/pixel"), QStringLiteral("hub.placePixel")},
    {QStringLiteral("/wiki"), QStringLiteral("hub.placeWiki")},
    {QStringLiteral("/game"), QStringLiteral("hub.placeGame")},
};

// The error or notice line: the icon, the text and "重试".
QWidget *statusLine(const QString &message, const QString &icon, const QColor &color, std::function<void()> retry,
                    const QString &name)
{
    auto *body = new QWidget;
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *mark = new site_shell::SiteIcon(icon, 20);
    mark->setColor(color);
    row->addWidget(mark, 0, Qt::AlignTop);
    auto *label = site_shell::givenLabel(message, site_shell::SiteLabel::Tone::Ink, 14);
    label->setObjectName(name + QStringLiteral("-text"));
    row->addWidget(label, 1);
    // The name is also the prefix for the parts: "hub-error" yields "hub-error-text" and
    // "hub-error-retry", while the card itself carries the bare name.
    QPushButton *again = site_shell::siteButton(QStringLiteral("重试"), site_shell::SiteButtonKind::Text, name + QStringLiteral("-retry"));
    QObject::connect(again, &QPushButton::clicked, again, [retry = std::move(retry)] { retry(); });
    row->addWidget(again, 0, Qt::AlignTop);
    auto *card = new core::SiteCard(body, 16);
    card->setObjectName(name);
    return card;
}

// The announcement: a bell, "站内公告" and the one-line summary; a click shows the notice.
class AnnouncementCard : public core::SiteCard
{
public:
    // Builds a checkable header row with the notice below it. The button's checked state is the
    // sole record of whether the notice is open, so a card that refresh() builds anew starts
    // folded.
    AnnouncementCard(const QString &content, const QString &summary, const QString &siteUrl, const QColor &muted,
                     std::function<void(const QString &)> navigate)
        : core::SiteCard(nullptr, 18)
    {
        setObjectName(QStringLiteral("hub-announcement"));
        auto *body = new QWidget;
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        auto *header = new QToolButton;
        header->setObjectName(QStringLiteral("hub-announcement-toggle"));
        header->setCheckable(true);
        header->setAutoRaise(true);
        header->setCursor(Qt::PointingHandCursor);
        // The row is laid out inside the button itself, so the icon, the title and the summary all
        // belong to its clickable surface.
        auto *row = new QHBoxLayout(header);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addWidget(new site_shell::SiteIcon(QStringLiteral("bell"), 18));
        auto *title = new site_shell::SiteLabel(QStringLiteral("站内公告"), site_shell::SiteLabel::Tone::Ink, 15, QFont::DemiBold);
        title->setObjectName(QStringLiteral("hub-announcement-title"));
        row->addWidget(title);
        auto *line = new site_shell::ElidedLabel(summary, 1);
        line->setObjectName(QStringLiteral("hub-announcement-summary"));
        line->setStyleSheet(QStringLiteral("color: %1;").arg(muted.name()));
        row->addWidget(line, 1);
        // A tool button computes its size hint from its own text and icon and ignores a layout
        // inside it, so the height for the row is set by hand.
        header->setMinimumHeight(28);
        header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        column->addWidget(header);
        auto *notice = new site_shell::SiteNotice;
        notice->setObjectName(QStringLiteral("hub-announcement-notice"));
        notice->setNotice(content, siteUrl);
        // Hidden to match the unchecked header; from here on toggled() carries the checked state
        // straight into the visibility.
        notice->hide();
        QObject::connect(notice, &site_shell::SiteNotice::navigationRequested, notice,
                         [navigate = std::move(navigate)](const QString &path) { navigate(path); });
        column->addWidget(notice);
        QObject::connect(header, &QToolButton::toggled, notice, &QWidget::setVisible);
        setChild(body);
    }
};

} // namespace

// The order of the steps matters: the state comes first because the hero's callback and the
// shell's refresh hold pointers to it, and the field comes before the hero that places it. The
// signals are connected before the state starts.
HubPage::HubPage(core::AppContext &context, room_engine::RoomController &controller,
                 std::function<void(const QString &)> onNavigate, QWidget *parent, std::chrono::milliseconds readLimit)
    : QWidget(parent), m_context(context), m_controller(controller), m_onNavigate(std::move(onNavigate))
{
    setObjectName(QStringLiteral("hub-page"));
    HubPageState::Hooks hooks;
    hooks.navigate = [this](const QString &path) { navigate(path); };
    hooks.snackBar = [this](const QString &text) { m_context.showSnackBar(text); };
    // Without an isTopRoute function in the context the page counts as being on top.
    hooks.isTop = [this] { return !m_context.isTopRoute || m_context.isTopRoute(this); };
    m_state = new HubPageState(m_controller, std::move(hooks), this, readLimit);

    // Created without a parent: the hero places it but gives it back when it ends, so the page
    // remains responsible for deleting it.
    m_field = new QLineEdit;
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("hub-body"));
    auto *page = new QVBoxLayout(body);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    // The enter callback holds a guarded pointer to the state and does nothing once the state is
    // gone. A failure of the detached task is handed to the logging callback, since nobody awaits
    // it.
    m_hero = new HubHero(
        m_field,
        [state = QPointer<HubPageState>(m_state)](const QString &text) {
            if (state)
                core::runDetached(state->enter(text), core::logDroppedFailure(lcSitePages(), "entering the room failed"));
        },
        [this] { scrollToAnchor(); });
    page->addWidget(m_hero);
    // The host spans the full width and carries the side margins that resizeEvent() sets; the
    // column inside it stops growing at kColumnLimit.
    m_columnHost = new QWidget;
    auto *host = new QHBoxLayout(m_columnHost);
    host->setContentsMargins(0, 0, 0, 0);
    m_column = new QWidget;
    m_column->setObjectName(QStringLiteral("hub-column"));
    m_column->setMaximumWidth(kColumnLimit);
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(0, 0, 0, 32);
    m_columnLayout->setSpacing(18);
    host->addWidget(m_column);
    page->addWidget(m_columnHost);

    site_shell::NativeSiteShellConfig frame;
    frame.title = QStringLiteral("中枢");
    frame.onNavigate = m_onNavigate;
    // A coroutine lambda keeps its captures in the closure, not in the coroutine's own frame. The
    // pointer is read before the co_await and not again after it, so the closure need not outlive
    // the wait.
    frame.onRefresh = [state = QPointer<HubPageState>(m_state)]() -> QCoro::Task<void> {
        if (state)
            co_await state->load();
    };
    frame.fullBleed = true;
    frame.routeName = QStringLiteral("/hub");
    m_shell = site_shell::NativeSiteShell::fill(this, m_context, frame, body);

    connect(m_state, &HubPageState::changed, this, &HubPage::refresh);
    connect(m_state, &HubPageState::draftCleared, m_field, &QLineEdit::clear);
    // The connections above are in place by now, so a change announced during the start is not
    // missed. The refresh() after it builds the column even if the start announces nothing.
    m_state->start(m_context.lifecycle);
    refresh();
}

// Disconnecting first keeps signals of the state from calling refresh() on a page that is being
// taken down. The hero goes before the field: its destructor leaves the field without a parent, so
// Qt's cleanup of children would not free it and it is deleted by hand.
HubPage::~HubPage()
{
    disconnect(m_state, nullptr, this, nullptr);
    delete m_hero;
    delete m_field;
}

// Without a callback a click has no effect.
void HubPage::navigate(const QString &path) const
{
    if (m_onNavigate)
        m_onNavigate(path);
}

// The margin depends on the window's width, the rest on the page's own. With a margin of 80, a
// page 1600 wide gives 1440, cut to 1360, and a page 100 wide gives 0 instead of -60.
double HubPage::columnWidth() const
{
    const int margin = hubSideMargin(window()->width());
    return std::min<double>(kColumnLimit, std::max(0, width() - 2 * margin));
}

void HubPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int margin = hubSideMargin(window()->width());
    m_columnHost->layout()->setContentsMargins(margin, 24, margin, 0);
    const double widthNow = columnWidth();
    // Packs the two arrangement choices into one number: 1 for four place columns, 2 for stories
    // side by side, so 3 means both. While it stays equal to the class shown, new tile positions
    // and heights are enough and the column is not rebuilt.
    const int widthClass = (hubPlaceColumns(widthNow) == 4 ? 1 : 0) + (hubStoriesSideBySide(widthNow) ? 2 : 0);
    if (widthClass != m_shownClass)
        refresh();
    else
        placeTiles();
}

// Rebuilds the column from the state's present values. Widgets from an earlier run are removed, so
// pointers such as m_anchor and m_places are set again on the way.
void HubPage::refresh()
{
    const double widthNow = columnWidth();
    // Must stay the same formula as in resizeEvent(): if the two differed, resizes would rebuild
    // the column without need or miss a change of arrangement.
    m_shownClass = (hubPlaceColumns(widthNow) == 4 ? 1 : 0) + (hubStoriesSideBySide(widthNow) ? 2 : 0);
    site_shell::clearLayout(m_columnLayout);
    const HubPageState &state = *m_state;
    // Shared by the error and the notice line. The guarded pointer lets a click that comes after
    // the state's end pass without effect.
    const auto retry = [state = QPointer<HubPageState>(m_state)] {
        if (state)
            core::runDetached(state->load(), core::logDroppedFailure(lcSitePages(), "loading the hub failed"));
    };
    if (!site_shell::announcementContent(state.settings()).isEmpty())
        m_columnLayout->addWidget(announcement());
    // An empty strip that marks where the hero's explore button scrolls to. It stands below the
    // announcement, directly above the first heading.
    auto *anchor = new QWidget;
    anchor->setObjectName(QStringLiteral("hub-anchor"));
    anchor->setFixedHeight(40);
    m_anchor = anchor;
    m_columnLayout->addWidget(anchor);
    m_columnLayout->addWidget(heading(1, QStringLiteral("/stage")));
    // The bar is for a load with nothing to show yet; during a reload the rows already present
    // stay without it. The range from 0 to 0 makes it an endless busy indicator.
    if (state.loading() && state.preview().empty()) {
        auto *busy = new QProgressBar;
        busy->setObjectName(QStringLiteral("hub-loading"));
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedHeight(3);
        m_columnLayout->addWidget(busy);
    }
    if (!state.error().isEmpty())
        m_columnLayout->addWidget(statusLine(state.error(), QStringLiteral("x"), QColor(0xD1, 0x43, 0x43), retry, QStringLiteral("hub-error")));
    if (!state.notice().isEmpty())
        m_columnLayout->addWidget(statusLine(state.notice(), QStringLiteral("cloudOff"), core::SitePalette::of(this).accent(), retry, QStringLiteral("hub-notice")));
    m_columnLayout->addWidget(storiesSection());
    m_columnLayout->addWidget(heading(2, QString()));
    m_columnLayout->addWidget(placesSection());
    m_columnLayout->addWidget(heading(3, QStringLiteral("/plaza")));
    m_columnLayout->addWidget(messages());
    m_columnLayout->addWidget(letterCard());
    m_columnLayout->addWidget(new site_shell::SiteBeianLinks);
    // Comes last because it needs the finished places section, whose tiles have neither their
    // final cells nor their picture heights until now.
    placeTiles();
}

QWidget *HubPage::announcement()
{
    const core::Json &settings = m_state->settings();
    const QString content = site_shell::announcementContent(settings);
    // The summary follows the source of the content: when it equals the trimmed "siteAnnouncement"
    // setting, the line is made from the content itself; otherwise the "visitPopupTitle" setting
    // is shown.
    const QString summary = content == site_shell::textOf(settings, "siteAnnouncement").trimmed()
                                ? site_shell::noticeSummary(content)
                                : site_shell::textOf(settings, "visitPopupTitle");
    return new AnnouncementCard(content, summary, m_state->siteUrl(), core::SitePalette::of(this).muted(), [this](const QString &path) { navigate(path); });
}

// Takes numbers from 1 to 3, the length of the heading arrays; there is no range check. An empty
// link leaves out the button, and the title then has the row to itself.
QWidget *HubPage::heading(int number, const QString &link)
{
    const QString language = core::siteLanguageOf(this);
    const int index = number - 1;
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("hub-heading-%1").arg(number));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(6);
    column->addWidget(site_shell::givenLabel(QString::fromUtf8(kHeadingEyebrows[index]), site_shell::SiteLabel::Tone::Accent, 12, QFont::DemiBold));
    auto *row = new QHBoxLayout;
    row->addWidget(site_shell::givenLabel(core::siteMessage(language, kHeadingTitles[index]), site_shell::SiteLabel::Tone::Ink, 28, QFont::DemiBold), 1);
    if (!link.isEmpty()) {
        QPushButton *more = site_shell::siteButton(core::siteMessage(language, kHeadingLinks[index]) + QStringLiteral(" →"),
                                                   site_shell::SiteButtonKind::Text, QStringLiteral("hub-heading-link"), nullptr, false);
        more->setProperty("path", link);
        connect(more, &QPushButton::clicked, this, [this, link] { navigate(link); });
        row->addWidget(more, 0, Qt::AlignBottom);
    }
    column->addLayout(row);
    column->addWidget(site_shell::givenLabel(core::siteMessage(language, kHeadingSubtitles[index]), site_shell::SiteLabel::Tone::Muted, 14));
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(core::SitePalette::of(this).line().name()));
    column->addWidget(line);
    return body;
}

// The height is fixed on the image itself, so the layout around it does not depend on the
// picture's own size. The asset is handed over as the fallback.
QWidget *HubPage::art(const QString &url, const QString &asset, int height)
{
    auto *fallback = new AssetPicture(asset);
    fallback->setRadius(14);
    fallback->setObjectName(QStringLiteral("hub-art-fallback"));
    site_shell::NativeSiteImageOptions options;
    options.fallback = fallback;
    options.height = height;
    auto *image = new site_shell::NativeSiteImage(m_state->siteUrl(), url, options);
    image->setFixedHeight(height);
    return image;
}

// Places the featured article and the recent ones beside each other on a wide column and below
// each other on a narrow one. The choice is made at build time, which is why a change of it has to
// go through refresh().
QWidget *HubPage::storiesSection()
{
    const QString language = core::siteLanguageOf(this);
    const core::Json featured = m_state->featured();
    const QString featuredPath = articlePath(featured);
    const double widthNow = columnWidth();
    const bool side = hubStoriesSideBySide(widthNow);
    const core::SeasonalArt seasonal(core::RoomStyle(this).palette().season());

    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("hub-stories"));
    // The cast gives both branches a common type; a conditional expression cannot join the two
    // unrelated layout pointers by itself.
    QBoxLayout *layout = side ? static_cast<QBoxLayout *>(new QHBoxLayout(section)) : new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(side ? 40 : 24);

    auto *card = new QWidget;
    auto *cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(10);
    // Foresees the width the layout will give the card: the 40 is the spacing, and 6 of 11 are the
    // stretch factors 6 and 5 used below. A column of 1360 gives 1320 * 6 / 11 = 720, and at 16:9
    // a picture 405 high. These numbers have to change together.
    const double cardWidth = side ? (widthNow - 40) * 6 / 11 : widthNow;
    cardColumn->addWidget(art(site_shell::textOf(featured, "cover_image"), seasonal.article(), int(cardWidth * 9 / 16)));
    auto *words = new QVBoxLayout;
    words->setContentsMargins(18, 4, 18, 18);
    words->setSpacing(10);
    cardColumn->addLayout(words);
    const QString category = site_shell::textOf(featured, "category");
    // A featured row without a category or title gets the translated standard texts, so the card
    // keeps its shape; an empty excerpt or author is left out instead.
    words->addWidget(site_shell::givenLabel(category.isEmpty() ? core::siteMessage(language, QStringLiteral("hub.featuredCategory")) : category, site_shell::SiteLabel::Tone::Accent, 12, QFont::DemiBold));
    const QString title = site_shell::textOf(featured, "title");
    auto *titleLabel = site_shell::givenLabel(title.isEmpty() ? core::siteMessage(language, QStringLiteral("hub.featuredTitle")) : title, site_shell::SiteLabel::Tone::Ink, 24, QFont::DemiBold);
    titleLabel->setObjectName(QStringLiteral("hub-featured-title"));
    words->addWidget(titleLabel);
    const QString excerpt = site_shell::plainText(site_shell::textOf(featured, "excerpt"));
    if (!excerpt.isEmpty())
        words->addWidget(site_shell::givenLabel(excerpt, site_shell::SiteLabel::Tone::Muted, 14));
    const QString author = core::userDisplayName(featured, QStringLiteral("author"), QString());
    if (!author.isEmpty())
        words->addWidget(site_shell::givenLabel(author, site_shell::SiteLabel::Tone::Muted, 13));
    // The path is captured by value, since the featured row is a local copy that ends with this
    // method.
    auto *featuredCard = new ClickableCard(card, 0, [this, featuredPath] { navigate(featuredPath); });
    featuredCard->setObjectName(QStringLiteral("hub-featured"));
    featuredCard->setProperty("path", featuredPath);
    layout->addWidget(featuredCard, 6);

    auto *recent = new QWidget;
    auto *recentColumn = new QVBoxLayout(recent);
    recentColumn->setContentsMargins(0, 0, 0, 0);
    recentColumn->setSpacing(12);
    recentColumn->addWidget(site_shell::givenLabel(core::siteMessage(language, QStringLiteral("hub.recentHeading")), site_shell::SiteLabel::Tone::Ink, 18, QFont::DemiBold));
    const core::Json rows = m_state->recent();
    int number = 0;
    for (const core::Json &row : rows) {
        const QString path = articlePath(row);
        auto *line = new QWidget;
        auto *lineRow = new QHBoxLayout(line);
        lineRow->setContentsMargins(0, 0, 0, 0);
        lineRow->setSpacing(14);
        // Counts from one and pads to two digits: the first row shows "01", a tenth would show
        // "10".
        lineRow->addWidget(site_shell::givenLabel(QStringLiteral("%1").arg(++number, 2, 10, QLatin1Char('0')), site_shell::SiteLabel::Tone::Accent, 22, QFont::DemiBold), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->addWidget(site_shell::givenLabel(site_shell::textOf(row, "title"), site_shell::SiteLabel::Tone::Ink, 16, QFont::DemiBold));
        texts->addWidget(site_shell::givenLabel(core::userDisplayName(row, QStringLiteral("author"), QString()), site_shell::SiteLabel::Tone::Muted, 13));
        lineRow->addLayout(texts, 1);
        lineRow->addWidget(new site_shell::SiteIcon(QStringLiteral("arrowUpRight"), 18), 0, Qt::AlignTop);
        auto *entry = new ClickableCard(line, 14, [this, path] { navigate(path); });
        entry->setObjectName(QStringLiteral("hub-recent"));
        entry->setProperty("path", path);
        recentColumn->addWidget(entry);
    }
    // With no recent rows a button to "/stage" takes their place, so that half of the section
    // still leads somewhere.
    if (rows.empty()) {
        QPushButton *more = site_shell::siteButton(core::siteMessage(language, QStringLiteral("hub.noRecent")), site_shell::SiteButtonKind::Outlined,
                                                   QStringLiteral("hub-more-stories"), nullptr, false);
        connect(more, &QPushButton::clicked, this, [this] { navigate(QStringLiteral("/stage")); });
        recentColumn->addWidget(more, 0, Qt::AlignLeft);
    }
    // Takes up the spare height, so the entries stay together at the top when the featured card is
    // taller.
    recentColumn->addStretch(1);
    layout->addWidget(recent, 5);
    m_stories = section;
    return section;
}

// Creates a tile for each entry of kPlaces and leaves the arrangement to placeTiles(), which
// refresh() calls afterwards and resizeEvent() calls again for new widths.
QWidget *HubPage::placesSection()
{
    const QString language = core::siteLanguageOf(this);
    const core::Json &preview = m_state->preview();
    const core::SeasonalArt seasonal(core::RoomStyle(this).palette().season());
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("hub-places"));
    auto *grid = new QGridLayout(section);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(16);
    // Stays null unless the preview holds pixel data, so it does not keep pointing to the preview
    // of an earlier build.
    m_pixel = nullptr;
    for (const Place &place : kPlaces) {
        const QString &path = place.path;
        QWidget *picture = nullptr;
        if (path == u"/gallery") {
            // The 200 is provisional; placeTiles() replaces it with the height that belongs to the
            // tile's width.
            picture = art(site_shell::textOf(site_shell::mapOf(core::jsonMember(preview, "gallery")), "url"), seasonal.gallery(), 200);
        } else if (path == u"/pixel") {
            const core::Json pixel = site_shell::mapOf(core::jsonMember(preview, "pixel"));
            if (pixel.empty()) {
                auto *asset = new AssetPicture(seasonal.pixel());
                asset->setRadius(14);
                picture = asset;
            } else {
                m_pixel = new site_shell::PixelArtPreview(pixel);
                m_pixel->setObjectName(QStringLiteral("hub-pixel"));
                picture = m_pixel;
            }
        } else {
            auto *asset = new AssetPicture(path == u"/wiki" ? QStringLiteral("assets/images/navigation/wiki-study.webp")
                                                            : QStringLiteral("assets/images/navigation/miralen-run.webp"));
            asset->setRadius(14);
            picture = asset;
        }
        // Marks the widget whose height placeTiles() sets. Each branch above has to assign a
        // picture, as it is used here without a check.
        picture->setProperty("tilePicture", true);
        auto *tile = new QWidget;
        auto *column = new QVBoxLayout(tile);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        column->addWidget(picture);
        column->addWidget(site_shell::givenLabel(core::siteMessage(language, place.title) + QStringLiteral(" ↗"), site_shell::SiteLabel::Tone::Ink, 15, QFont::DemiBold));
        auto *button = new ClickableCard(tile, 0, [this, path] { navigate(path); });
        button->setObjectName(QStringLiteral("hub-place"));
        button->setProperty("path", path);
        button->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
        // Added without a cell: what counts at this point is the order, from which placeTiles()
        // works out row and column.
        grid->addWidget(button);
    }
    m_places = section;
    return section;
}

// Spreads the tiles over the present number of columns and sizes their pictures. It relies on
// placesSection() having used a grid layout, and on a column count of at least one, because it
// divides by it.
void HubPage::placeTiles()
{
    if (!m_places)
        return;
    auto *grid = static_cast<QGridLayout *>(m_places->layout());
    const double widthNow = columnWidth();
    const int columns = hubPlaceColumns(widthNow);
    const double tileWidth = hubTileWidth(widthNow, columns);
    // The tiles are collected before any is removed, since removing an item shifts the indices of
    // those after it. removeWidget() takes a widget out of the layout without deleting it.
    QList<QWidget *> tiles;
    for (int i = 0; i < grid->count(); ++i)
        tiles << grid->itemAt(i)->widget();
    for (QWidget *tile : tiles)
        grid->removeWidget(tile);
    for (int i = 0; i < tiles.size(); ++i) {
        // With two columns the third tile (i = 2) goes to row 1, column 0; with four it stays in
        // row 0, column 2.
        grid->addWidget(tiles[i], i / columns, i % columns);
        // The search goes through all descendants, because the picture lies inside the card's
        // content; the property singles it out from the labels and other children.
        for (QWidget *picture : tiles[i]->findChildren<QWidget *>()) {
            if (picture->property("tilePicture").toBool())
                picture->setFixedHeight(int(tileWidth / kTileRatio));
        }
    }
}

QWidget *HubPage::messages()
{
    const QString language = core::siteLanguageOf(this);
    const core::Json rows = site_shell::rowsOf(core::jsonMember(m_state->preview(), "messages"));
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("hub-messages"));
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    if (rows.empty()) {
        auto *quiet = site_shell::givenLabel(core::siteMessage(language, QStringLiteral("hub.noMessage")), site_shell::SiteLabel::Tone::Muted, 14);
        quiet->setObjectName(QStringLiteral("hub-no-message"));
        column->addWidget(quiet);
    }
    int shown = 0;
    for (const core::Json &row : rows) {
        // Compares before counting up: the first three rows see 0, 1 and 2 and are built, and a
        // fourth sees 3 and ends the loop.
        if (shown++ == 3)
            break;
        const QString name = core::userDisplayName(row, QStringLiteral("author"));
        auto *line = new QWidget;
        auto *lineRow = new QHBoxLayout(line);
        lineRow->setContentsMargins(0, 0, 0, 0);
        lineRow->setSpacing(12);
        auto *avatar = new site_shell::SiteAvatar(40);
        avatar->setSiteUrl(m_state->siteUrl());
        avatar->setName(name);
        avatar->setUrl(site_shell::textOf(row, "avatar"));
        lineRow->addWidget(avatar, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->addWidget(site_shell::givenLabel(name, site_shell::SiteLabel::Tone::Ink, 14, QFont::DemiBold));
        auto *content = new site_shell::ElidedLabel(site_shell::textOf(row, "content"), 2);
        content->setObjectName(QStringLiteral("hub-message-content"));
        texts->addWidget(content);
        lineRow->addLayout(texts, 1);
        lineRow->addWidget(site_shell::givenLabel(site_shell::dateText(core::jsonMember(row, "created_at")), site_shell::SiteLabel::Tone::Muted, 12),
                           0, Qt::AlignTop);
        // The rows lead to the plaza as a whole, not to the single message, so nothing of the row
        // is captured.
        auto *entry = new ClickableCard(line, 14, [this] { navigate(QStringLiteral("/plaza")); });
        entry->setObjectName(QStringLiteral("hub-message"));
        column->addWidget(entry);
    }
    return list;
}

// The picture itself serves as the container: the layout is set on it, so the texts lie over the
// image and its veil. The stretch on top holds them at the lower edge when the card is higher than
// they need.
QWidget *HubPage::letterCard()
{
    const QString language = core::siteLanguageOf(this);
    auto *picture = new AssetPicture(QStringLiteral("assets/images/drift/lantern/lake-wide.webp"));
    picture->setVeil(0.45);
    picture->setRadius(20);
    picture->setMinimumHeight(220);
    auto *column = new QVBoxLayout(picture);
    column->setContentsMargins(28, 28, 28, 28);
    column->addStretch(1);
    const auto white = [](const QString &shown, qreal size, int weight) {
        auto *label = site_shell::givenLabel(shown, site_shell::SiteLabel::Tone::Custom, size, weight);
        // The colour is set by hand to go with the Custom tone, as these texts stand on the
        // darkened picture and not on a themed surface.
        label->setColor(Qt::white);
        return label;
    };
    column->addWidget(white(core::siteMessage(language, QStringLiteral("hub.letterEyebrow")), 12, QFont::DemiBold));
    column->addWidget(white(core::siteMessage(language, QStringLiteral("hub.letterTitle")), 26, QFont::DemiBold));
    column->addWidget(white(core::siteMessage(language, QStringLiteral("hub.letterLine")), 14, QFont::Normal));
    auto *card = new ClickableCard(picture, 0, [this] { navigate(QStringLiteral("/drift")); });
    card->setObjectName(QStringLiteral("hub-letter"));
    return card;
}

// Does nothing without a scroll area or while the anchor is not visible, for example when the page
// itself is hidden.
void HubPage::scrollToAnchor()
{
    QScrollArea *scroll = m_shell->scrollArea();
    if (!scroll || !m_anchor || !m_anchor->isVisible())
        return;
    // Measured against the scrolled content, not the viewport, so the result is the same wherever
    // the page is scrolled to.
    const int anchorTop = m_anchor->mapTo(scroll->widget(), QPoint(0, 0)).y();
    QScrollBar *bar = scroll->verticalScrollBar();
    // Leaves 12 percent of the viewport above the anchor and keeps within the bar's range. With
    // the anchor at 1100 and a viewport 1000 high the target is 980; if the bar ends at 900, it is
    // 900.
    const int target = std::clamp(anchorTop - int(scroll->viewport()->height() * 0.12), bar->minimum(), bar->maximum());
    if (core::prefersReducedMotion()) {
        bar->setValue(target);
        return;
    }
    // No start value is set, so the glide begins at the bar's current position. The bar is its
    // parent, so it ends with the bar if that goes first; otherwise it deletes itself when it
    // stops.
    auto *glide = new QPropertyAnimation(bar, "value", bar);
    glide->setDuration(300);
    glide->setEasingCurve(QEasingCurve::OutCubic);
    glide->setEndValue(target);
    glide->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace site_pages

#include "moc_hub_page.cpp"
