/*
 * Draws the download page as one column that is cleared and built again from a DownloadPageState
 * whenever that state signals a change or the page language differs from the one last drawn. The
 * state holds the copy and the releases; each rebuild picks one release for the chosen channel and
 * hands it to the section builders. Clicks go back to the state, for a channel choice or a new
 * check, or out through the navigation callback. Click handlers keep their own copies of addresses
 * and tags, because a later check replaces the release data they were read from.
 */
#include "site_pages/download_page.h"

#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "core/async.h"
#include "core/build_settings.h"
#include "core/session.h"
#include "core/update/app_version.h"
#include "site_pages/download_catalogue.h"
#include "site_pages/page_blocks.h"
#include "core/failures.h"
#include "site_pages/site_pages_logging.h"
#include "site_shell/clear_layout.h"
#include "site_shell/frame/site_page_hero.h"
#include "site_shell/frame/site_responsive_grid.h"
#include "site_shell/native_site_shell.h"
#include "site_shell/site_choice_chip.h"
#include "site_shell/site_labels.h"
#include "site_shell/site_language_follower.h"

#include "core/appearance/flow_layout.h"
#include "core/appearance/site_card.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace site_pages {

namespace {

using Tone = site_shell::SiteLabel::Tone;
using site_shell::SiteButtonKind;

// An empty tail gives the bare base address, which links() uses for the source button.
QString releasePage(const QString &tail)
{
    return core::buildSettings().releasePageBase + tail;
}

} // namespace

// The order matters: rebuild() uses the state, the column and the shell, and start() can signal a
// change before it returns, because the coroutine it launches runs at once up to its first real
// wait. So all three exist and changed() is connected before start() is called.
DownloadPage::DownloadPage(core::AppContext &context, core::Session &controller,
                           std::function<void(const QString &)> onNavigate, QWidget *parent,
                           DownloadPageState::Options options)
    : QWidget(parent), m_context(context), m_onNavigate(std::move(onNavigate))
{
    setObjectName(QStringLiteral("download-page"));
    // Without an isTopRoute callback in the context the page counts as being on top, so the
    // periodic checks still run. The state is a child of the page, so the captured this stays
    // valid for the callback.
    m_state = new DownloadPageState(
        controller, [this] { return !m_context.isTopRoute || m_context.isTopRoute(this); }, options, this);
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("download-body"));
    m_column = new QVBoxLayout(m_body);
    m_column->setContentsMargins(0, 8, 0, 0);
    m_column->setSpacing(16);
    site_shell::NativeSiteShellConfig frame;
    frame.title = QStringLiteral("下载");
    frame.onNavigate = m_onNavigate;
    // The shell keeps this callback, so it holds a guarded pointer; once the state is gone a
    // refresh simply completes without doing anything.
    frame.onRefresh = [state = QPointer<DownloadPageState>(m_state)]() -> QCoro::Task<void> {
        if (state)
            co_await state->refresh();
    };
    frame.maxWidth = 1280;
    frame.routeName = QStringLiteral("/download");
    m_shell = new site_shell::NativeSiteShell(m_context, frame, m_body, this);
    // Anchors can scroll only once they know the shell's scroll area, so this has to follow the
    // creation of the shell.
    m_anchors.setScrollArea(m_shell->scrollArea());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_shell);
    connect(m_state, &DownloadPageState::changed, this, &DownloadPage::rebuild);
    // Comparing with the language of the last build avoids clearing and redrawing the column when
    // the follower reports but the page's language is the same. Before the first build there is
    // nothing to translate.
    new site_shell::SiteLanguageFollower(this, [this] {
        if (m_built && core::siteLanguageOf(this) != m_builtLanguage)
            rebuild();
    });
    m_state->start(m_context.lifecycle);
    // Gives the column its first content whether or not start() has already signalled a change;
    // with no copy loaded this is the loading bar.
    rebuild();
}

DownloadPage::~DownloadPage()
{
    // The state is a child widget tree object, deleted only in the base class destructor, after
    // this class's members are gone. Cutting the connection first means that no late changed() can
    // run rebuild() on a half-destroyed page.
    disconnect(m_state, nullptr, this, nullptr);
}

QString DownloadPage::language() const
{
    return core::siteLanguageOf(this);
}

// Looks the key up in the copy of the current language at the time of the call, so texts follow a
// language change only through a rebuild. A null value gives an empty string, which leaves the
// label blank.
QString DownloadPage::t(const QString &key) const
{
    const core::Json &copy = core::jsonMember(m_state->copy(), core::toUtf8(language()));
    const core::Json &value = core::jsonMember(copy, core::toUtf8(key));
    return value.is_null() ? QString() : core::jsonScalarText(value);
}

void DownloadPage::navigate(const QString &target) const
{
    // Calling an empty std::function throws, so a page built without a callback ignores navigation
    // instead.
    if (m_onNavigate)
        m_onNavigate(target);
}

// Returns a button in both cases, so a caller that wants no button for a missing package must test
// for it first. Without an asset the button is disabled and has neither an address nor a click
// handler.
QPushButton *DownloadPage::downloadButton(const QString &label, const std::optional<core::UpdateAsset> &asset,
                                          const QString &name, SiteButtonKind kind) const
{
    QPushButton *button = site_shell::siteButton(label, kind, name, nullptr, false);
    button->setEnabled(asset.has_value());
    if (asset) {
        // The handler captures the address as its own string, so it does not depend on the asset
        // or the release after this function returns.
        const QString address = asset->url.toString();
        button->setProperty("address", address);
        connect(button, &QPushButton::clicked, this, [this, address] { navigate(address); });
    }
    return button;
}

// Replaces the whole column, so no pointer to a widget inside it may be kept from one call to the
// next. The release pointer chosen here is used only while the sections are being built and must
// not be stored either.
void DownloadPage::rebuild()
{
    m_built = true;
    m_builtLanguage = core::siteLanguageOf(this);
    // Read before the column is emptied and set again at the end. A single check signals a change
    // when it starts and again when it ends, and without this the reader could lose their place
    // both times.
    const int scrolled = m_shell->scrollArea() ? m_shell->scrollArea()->verticalScrollBar()->value() : 0;
    site_shell::clearLayout(m_column);
    // The registered headings belonged to the content just cleared, so they must go before the new
    // one is added.
    m_anchors.clear();
    // The copy is empty until initialize() has read its asset, and stays empty if that asset is
    // unreadable or not a JSON object. The page then shows just the loading bar and skips the
    // sections, whose texts would all be blank.
    if (m_state->copy().empty()) {
        auto *busy = new QProgressBar;
        busy->setObjectName(QStringLiteral("download-loading"));
        // A range of 0 to 0 puts a QProgressBar in its busy mode, which shows activity without a
        // percentage.
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedSize(48, 4);
        m_column->addWidget(busy, 0, Qt::AlignHCenter);
        m_column->addStretch(1);
        return;
    }
    // May be null when there is no release to show. The version row is then left out, while the
    // hero, cards and links are still built, with their package buttons disabled or absent.
    const core::Json *release = shownRelease(m_state->releases(), m_state->channel());
    m_column->addWidget(hero(release));
    if (release)
        m_column->addWidget(versionRow(*release));
    // The state gives a copy key and not a text, so the message is translated here on each
    // rebuild.
    if (!m_state->statusKey().isEmpty()) {
        site_shell::SiteLabel *status = site_shell::givenLabel(t(m_state->statusKey()), Tone::Muted);
        status->setObjectName(QStringLiteral("download-status"));
        m_column->addWidget(status);
    }
    if (m_state->checking()) {
        auto *busy = new QProgressBar;
        busy->setObjectName(QStringLiteral("download-checking"));
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedHeight(3);
        m_column->addWidget(busy);
    }

    site_shell::SiteLabel *heading = pageHeading(t(QStringLiteral("platforms")), false, 22);
    heading->setObjectName(QStringLiteral("download-platforms"));
    // The name must match the one that the hero's second button jumps to.
    m_anchors.add(QStringLiteral("platforms"), heading);
    m_column->addWidget(heading);
    m_column->addWidget(site_shell::givenLabel(t(QStringLiteral("platformIntro")), Tone::Muted));
    auto *grid = new site_shell::SiteResponsiveGrid(310, 16, 3);
    grid->setObjectName(QStringLiteral("download-grid"));
    const core::Json &platforms = core::jsonMember(core::jsonMember(m_state->copy(), core::toUtf8(language())), "platformsCopy");
    // Only an object has keys to walk. Each key serves both as the platform name and as the key
    // for looking up that platform's package.
    if (platforms.is_object()) {
        for (auto it = platforms.begin(); it != platforms.end(); ++it)
            grid->addItem(platformCard(core::fromUtf8(it.key()), it.value(), release));
    }
    m_column->addWidget(grid);
    m_column->addWidget(steps());
    // help() returns null when the copy has no list of questions, and a null widget must not be
    // added to the layout.
    if (QWidget *questions = help())
        m_column->addWidget(questions);
    m_column->addWidget(links(release));
    m_column->addStretch(1);
    if (m_shell->scrollArea())
        m_shell->scrollArea()->verticalScrollBar()->setValue(scrolled);
}

// Offers a direct download only when the shown release has a package for this device. Otherwise
// the row starts with the button that leads to the platform cards, so the visitor can pick another
// package.
QWidget *DownloadPage::hero(const core::Json *release)
{
    QList<QWidget *> actions;
    const QString device = devicePlatformKey();
    const std::optional<core::UpdateAsset> own = release ? downloadAsset(*release, device) : std::nullopt;
    if (own) {
        // The button takes its label from the same "action" text as this platform's card, so the
        // two read alike.
        const core::Json &texts = core::jsonMember(
            core::jsonMember(core::jsonMember(m_state->copy(), core::toUtf8(language())), "platformsCopy"), core::toUtf8(device));
        actions << downloadButton(core::jsonText(texts, "action"), own, QStringLiteral("download-hero-download"), SiteButtonKind::Filled);
    }
    QPushButton *other = site_shell::siteButton(t(QStringLiteral("other")), SiteButtonKind::Outlined,
                                                QStringLiteral("download-other"), nullptr, false);
    // The anchor is looked up at the time of the click. That matters because rebuild() makes the
    // hero before it registers the platforms heading.
    connect(other, &QPushButton::clicked, this, [this] { m_anchors.jump(QStringLiteral("platforms")); });
    actions << other;
    const QString closedTest = core::siteMessage(language(), QStringLiteral("download.closedTest"));
    QPushButton *apply = site_shell::siteButton(closedTest, SiteButtonKind::Outlined, QStringLiteral("download-closed-test"), nullptr, false);
    connect(apply, &QPushButton::clicked, this, [this] { navigate(QStringLiteral("/apply")); });
    actions << apply;
    auto *hero = new site_shell::SitePageHero(t(QStringLiteral("title")), t(QStringLiteral("eyebrow")), t(QStringLiteral("intro")), actions);
    hero->setObjectName(QStringLiteral("download-hero"));
    return hero;
}

QWidget *DownloadPage::versionRow(const core::Json &release)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("download-version"));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    const QString tag = core::jsonText(release, "tag_name");
    // Keeps the part before the first T, so "2030-01-02T08:00:00Z" becomes "2030-01-02". A text
    // without a T is shown whole.
    const QString date = core::jsonText(release, "published_at").section(QLatin1Char('T'), 0, 0);
    site_shell::SiteLabel *line = site_shell::givenLabel(tag + QStringLiteral(" · ") + t(m_state->sourceKey()) + QStringLiteral(" · ") + date, Tone::Ink, 15, QFont::DemiBold);
    line->setObjectName(QStringLiteral("download-version-line"));
    layout->addWidget(line);
    // wrapRow() returns the holder widget and sets row to the layout inside it, so row can be used
    // only after this call.
    core::FlowLayout *row = nullptr;
    layout->addWidget(wrapRow(&row));
    // With releases of a single kind there is nothing to choose between, so the chips are left
    // out.
    if (hasBothChannels(m_state->releases())) {
        // The selected chip follows the release really on show and not the stored channel, which
        // has no value until the user chooses. Only a JSON true marks a preview; a missing or
        // differently typed flag counts as stable.
        const bool preview = core::jsonMember(release, "prerelease") == core::Json(true);
        QPointer<DownloadPageState> state(m_state);
        // Choosing a channel makes the state signal a change, which rebuilds the column and this
        // row with it. The handlers therefore hold only a guarded pointer to the state and nothing
        // from the row.
        QPushButton *stable = site_shell::siteChoiceChip(t(QStringLiteral("stable")), QStringLiteral("choice-chip"), !preview, [state] {
            if (state)
                state->setChannel(false);
        });
        stable->setObjectName(QStringLiteral("download-channel-stable"));
        QPushButton *previewChip = site_shell::siteChoiceChip(t(QStringLiteral("preview")), QStringLiteral("choice-chip"), preview, [state] {
            if (state)
                state->setChannel(true);
        });
        previewChip->setObjectName(QStringLiteral("download-channel-preview"));
        row->addWidget(stable);
        row->addWidget(previewChip);
    }
    QPushButton *notes = site_shell::siteIconButton(t(QStringLiteral("versionNotes")), QStringLiteral("external"), SiteButtonKind::Text,
                                                    QStringLiteral("download-notes"), nullptr, false, false);
    // The tag is captured by value because release refers to data that the next successful check
    // replaces.
    connect(notes, &QPushButton::clicked, this, [this, tag] { navigate(releasePage(QStringLiteral("/releases/tag/") + tag)); });
    row->addWidget(notes);
    const bool checking = m_state->checking();
    QPushButton *check = site_shell::siteButton(t(checking ? QStringLiteral("checking") : QStringLiteral("check")),
                                                SiteButtonKind::Outlined, QStringLiteral("download-check"), nullptr, false);
    // refresh() ignores a call while a check is running, so the disabled button shows that a click
    // would have no effect. The rebuild at the end of the check enables it again.
    check->setEnabled(!checking);
    connect(check, &QPushButton::clicked, this, [state = QPointer<DownloadPageState>(m_state)] {
        if (state)
            core::runDetached(state->refresh(), core::logDroppedFailure(lcSitePages(), "checking the releases failed"));
    });
    row->addWidget(check);
    return box;
}

// Builds a card even when the release is null or has no package for this platform; the texts stay,
// the size line is dropped and the main button turns into a disabled "unavailable" one.
QWidget *DownloadPage::platformCard(const QString &key, const core::Json &texts, const core::Json *release)
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(site_shell::givenLabel(core::jsonText(texts, "name"), Tone::Ink, 22, QFont::Bold));
    layout->addWidget(site_shell::givenLabel(core::jsonText(texts, "target"), Tone::Accent, 14, QFont::DemiBold));
    layout->addWidget(site_shell::givenLabel(core::jsonText(texts, "note"), Tone::Muted));
    // Treats a missing release like a missing package, so the lookups below need only one test.
    const auto assetOf = [release](const QString &which) {
        return release ? downloadAsset(*release, which) : std::nullopt;
    };
    const std::optional<core::UpdateAsset> asset = assetOf(key);
    if (asset) {
        site_shell::SiteLabel *size = site_shell::givenLabel(core::jsonText(texts, "format") + QStringLiteral(" · ") + downloadSizeText(asset->size), Tone::Muted, 13);
        size->setObjectName(QStringLiteral("download-size"));
        layout->addWidget(size);
    }
    layout->addWidget(downloadButton(asset ? core::jsonText(texts, "action") : t(QStringLiteral("unavailable")), asset,
                                     QStringLiteral("download-main"), SiteButtonKind::Filled));
    const QString second = secondDownloadKey(key);
    if (!second.isEmpty()) {
        // Unlike the main button, the second one appears only if its package exists, so a card
        // never shows two disabled downloads for one platform.
        if (const std::optional<core::UpdateAsset> extra = assetOf(second))
            layout->addWidget(downloadButton(core::jsonText(texts, "extra"), extra, QStringLiteral("download-extra"), SiteButtonKind::Outlined));
    }
    const QString extraNote = core::jsonText(texts, "extraNote");
    if (!extraNote.isEmpty())
        layout->addWidget(site_shell::givenLabel(extraNote, Tone::Muted, 13));
    // This platform's card also links an installation guide and checksums. The guide falls back
    // from its own entry to the general "install" one, and either button stays visible but
    // disabled when its file is missing.
    if (key == u"ohos") {
        std::optional<core::UpdateAsset> guide = assetOf(QStringLiteral("ohosInstall"));
        if (!guide)
            guide = assetOf(QStringLiteral("install"));
        layout->addWidget(downloadButton(core::jsonText(texts, "guideAction"), guide, QStringLiteral("download-ohos-guide"), SiteButtonKind::Text));
        layout->addWidget(downloadButton(t(QStringLiteral("checksum")), assetOf(QStringLiteral("ohosChecksums")),
                                         QStringLiteral("download-ohos-checksums"), SiteButtonKind::Text));
    }
    // Takes up spare height at the bottom, so the texts and buttons stay at the top when a card is
    // taller than its content.
    layout->addStretch(1);
    auto *card = new core::SiteCard(content, 22);
    card->setObjectName(QStringLiteral("download-card"));
    card->setProperty("platform", key);
    return card;
}

QWidget *DownloadPage::steps()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("download-steps"));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 12, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(pageHeading(t(QStringLiteral("stepsTitle")), false, 22));
    const core::Json &copy = core::jsonMember(m_state->copy(), core::toUtf8(language()));
    int number = 0;
    // Falls back to an empty array when the copy has no list, which leaves just the title. The
    // chosen array is a temporary that the loop keeps alive, so step is valid for the length of
    // each pass.
    for (const core::Json &step : core::jsonMember(copy, "steps").is_array() ? core::jsonMember(copy, "steps") : core::Json::array()) {
        if (!step.is_array())
            continue;
        // Counted after the type check, so a skipped entry leaves no gap: an array, a plain string
        // and another array are numbered 1 and 2.
        ++number;
        auto *row = new QWidget;
        auto *rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(2);
        // An entry holds the title first and the explanation second. The size tests keep a shorter
        // entry from being read past its end.
        rowLayout->addWidget(site_shell::givenLabel(QString::number(number) + QStringLiteral(". ") + core::jsonScalarText(step.size() > 0 ? step[0] : core::Json()), Tone::Ink, 15, QFont::DemiBold));
        rowLayout->addWidget(site_shell::givenLabel(core::jsonScalarText(step.size() > 1 ? step[1] : core::Json()), Tone::Muted));
        layout->addWidget(new core::SiteCard(row, 16));
    }
    return box;
}

// Returns null if the copy has no array of questions, which the caller must check. An empty array
// still gives a box, with nothing in it.
QWidget *DownloadPage::help()
{
    const core::Json &questions = core::jsonMember(core::jsonMember(m_state->copy(), core::toUtf8(language())), "help");
    if (!questions.is_array())
        return nullptr;
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("download-help"));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    for (const core::Json &pair : questions) {
        if (!pair.is_array())
            continue;
        // Converted to a string here and captured by value, so the block can build its answer
        // without going back to the copy.
        const QString answer = core::jsonScalarText(pair.size() > 1 ? pair[1] : core::Json());
        auto *fold = new FoldedBlock(core::jsonScalarText(pair.size() > 0 ? pair[0] : core::Json()),
                                     [answer] { return pageParagraph(answer, Tone::Muted); }, false);
        fold->setObjectName(QStringLiteral("download-question"));
        layout->addWidget(new core::SiteCard(fold, 14));
    }
    return box;
}

// The guide and checksum buttons depend on the release and are disabled without their files. The
// other three have fixed targets and work even when no release is known.
QWidget *DownloadPage::links(const core::Json *release)
{
    core::FlowLayout *row = nullptr;
    QWidget *holder = wrapRow(&row);
    holder->setObjectName(QStringLiteral("download-links"));
    const auto assetOf = [release](const QString &key) {
        return release ? downloadAsset(*release, key) : std::nullopt;
    };
    row->addWidget(downloadButton(t(QStringLiteral("guide")), assetOf(QStringLiteral("install")), QStringLiteral("download-guide"), SiteButtonKind::Outlined));
    row->addWidget(downloadButton(t(QStringLiteral("checksum")), assetOf(QStringLiteral("checksums")), QStringLiteral("download-checksums"), SiteButtonKind::Outlined));
    // Makes a button that is always enabled, for targets known in advance; downloadButton() covers
    // those that may be missing.
    const auto opener = [this](const QString &label, const QString &name, QString target) {
        QPushButton *button = site_shell::siteButton(label, SiteButtonKind::Outlined, name, nullptr, false);
        button->setProperty("address", target);
        connect(button, &QPushButton::clicked, this, [this, target] { navigate(target); });
        return button;
    };
    row->addWidget(opener(t(QStringLiteral("history")), QStringLiteral("download-history"), releasePage(QStringLiteral("/releases"))));
    row->addWidget(opener(t(QStringLiteral("source")), QStringLiteral("download-source"), releasePage(QString())));
    row->addWidget(opener(t(QStringLiteral("web")), QStringLiteral("download-web"), QStringLiteral("/room")));
    return holder;
}

} // namespace site_pages

#include "moc_download_page.cpp"
