/*
 * Builds the page that shows the installed version, offers a newer release and walks the user
 * through checking, downloading, confirming and installing it. The page keeps no update state of
 * its own: clicks start operations on the shared update controller, whose changed signal leads to
 * refresh, and refresh copies the controller's state into the widgets. The constructor makes every
 * widget once; later updates only alter text, visibility, enabled state and colours. Fixed labels
 * get their words from retranslate, which ends in refresh for the texts that depend on state.
 * Release notes are rendered with numbered links that come back through openNoteLink before a
 * browser is opened.
 */
#include "shell/app_update_page.h"

#include "core/appearance/site_card.h"

#include "shell/detached_failure.h"

#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_palette.h"
#include "core/update/app_update_controller.h"
#include "core/update/update_failure.h"

#include "site_shell/gfm_document.h"
#include "site_shell/native_site_shell.h"
#include "site_shell/site_links.h"
#include "site_shell/site_modal_layer.h"

#include <QCheckBox>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QStyle>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

namespace shell {

namespace {

// Bytes in a binary megabyte, 1024 × 1024, so the sizes shown are slightly smaller numbers than
// decimal megabytes would give.
constexpr double kMegabyte = 1048576.0;

// A site card whose content is one column.
class UpdatePanel : public core::SiteCard
{
public:
    // The column is laid out on the card's inner widget, so rows belong in column() and not in a
    // layout set on the card itself.
    UpdatePanel(const QString &objectName, QWidget *parent) : core::SiteCard(new QWidget, 22, parent)
    {
        setObjectName(objectName);
        m_column = new QVBoxLayout(child());
        m_column->setContentsMargins(0, 0, 0, 0);
        m_column->setSpacing(10);
    }

    QVBoxLayout *column() const { return m_column; }

private:
    QVBoxLayout *m_column;
};

// One decimal, without the unit, so that callers can join two sizes before a single "MB": 1572864
// bytes give "1.5", and 0 gives "0.0".
QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / kMegabyte, 'f', 1);
}

// Replaces the label's whole style sheet, so a label coloured here cannot keep other style rules
// of its own. HexArgb writes the alpha first, as "#AARRGGBB", which keeps translucent palette
// colours translucent.
void setColor(QLabel *label, const QColor &color)
{
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
}

// The lighter green goes on a dark theme and the darker one on a light theme, so the text keeps
// its contrast on either; danger follows the same pattern in red.
QColor success(bool dark)
{
    return dark ? QColor(0xFF8DDAB3) : QColor(0xFF23734E);
}

QColor danger(bool dark)
{
    return dark ? QColor(0xFFFFACBA) : QColor(0xFFAD344B);
}

} // namespace

// Widget creation comes first, then the signal connections, then the first retranslate. That order
// matters because retranslate and refresh write through the member pointers without null checks,
// so each widget they touch must exist by then.
AppUpdatePage::AppUpdatePage(core::AppContext &context, const core::SiteRoute &route, QWidget *parent)
    : QWidget(parent), m_context(context), m_update(context.update)
{
    setObjectName(QStringLiteral("app-update-page"));
    auto *body = new QWidget;
    auto *centre = new QHBoxLayout(body);
    centre->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget(body);
    content->setObjectName(QStringLiteral("app-update-content"));
    content->setMaximumWidth(kContentWidth);
    centre->addWidget(content, 1, Qt::AlignTop);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    auto *heading = text(QStringLiteral("app-update-intro"), content, QStringLiteral("update.intro"));
    // This enlarged bold font is used again for the release tag further down, so the two headings
    // match.
    QFont headingFont = heading->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.8);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    column->addWidget(heading);
    QLabel *description = text(QStringLiteral("app-update-description"), content, QStringLiteral("update.description"));
    // The "muted" and "primary" properties only mark a label; refresh finds the marked labels and
    // colours them from the palette in force, so a theme change reaches them too.
    description->setProperty("muted", true);
    column->addWidget(description);

    auto *current = new UpdatePanel(QStringLiteral("app-update-current-panel"), content);
    current->column()->addWidget(text(QStringLiteral("app-update-current"), current, QStringLiteral("update.current")));
    // Made without a key because its text depends on state: refresh fills it, and retranslate
    // leaves it alone.
    m_installed = text(QStringLiteral("app-update-installed"), current);
    current->column()->addWidget(m_installed);
    m_platform = text(QStringLiteral("app-update-platform"), current);
    // Written once here; refresh only decides whether the line is visible.
    m_platform->setText(platformLine());
    current->column()->addWidget(m_platform);
    auto *buttons = new QHBoxLayout;
    m_check = new QPushButton(current);
    m_check->setObjectName(QStringLiteral("app-update-check"));
    m_check->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    // A click handler cannot await, so the operation runs detached and a failure is passed to
    // warnDetachedFailure. The other buttons that start a coroutine do the same.
    connect(m_check, &QPushButton::clicked, this, [this] { core::runDetached(m_update->check(false), warnDetachedFailure); });
    buttons->addWidget(m_check);
    m_github = new QPushButton(current);
    m_github->setObjectName(QStringLiteral("app-update-github"));
    m_github->setFlat(true);
    // The release is looked up at the moment of the click, not captured, so the address is that of
    // the release the controller holds now, and nothing happens if it holds none.
    connect(m_github, &QPushButton::clicked, this, [this] {
        if (m_update->release())
            openInBrowser(m_update->release()->url());
    });
    buttons->addWidget(m_github);
    buttons->addStretch(1);
    current->column()->addLayout(buttons);
    m_checking = new QWidget(current);
    m_checking->setObjectName(QStringLiteral("app-update-checking"));
    auto *checkingColumn = new QVBoxLayout(m_checking);
    checkingColumn->setContentsMargins(0, 0, 0, 0);
    checkingColumn->addWidget(text(QStringLiteral("app-update-checking-text"), m_checking, QStringLiteral("update.checking")));
    auto *checkingBar = new QProgressBar(m_checking);
    // An empty range makes Qt draw a moving busy bar, as a check has no measurable progress.
    checkingBar->setRange(0, 0);
    checkingBar->setTextVisible(false);
    checkingColumn->addWidget(checkingBar);
    current->column()->addWidget(m_checking);
    m_latest = text(QStringLiteral("app-update-latest"), current, QStringLiteral("update.latest"));
    current->column()->addWidget(m_latest);
    m_error = text(QStringLiteral("app-update-error"), current);
    current->column()->addWidget(m_error);
    column->addWidget(current);

    auto *release = new UpdatePanel(QStringLiteral("app-update-release-panel"), content);
    m_releasePanel = release;
    QLabel *fresh = text(QStringLiteral("app-update-new"), release, QStringLiteral("update.new"));
    fresh->setProperty("primary", true);
    release->column()->addWidget(fresh);
    m_tag = text(QStringLiteral("app-update-tag"), release);
    m_tag->setFont(headingFont);
    release->column()->addWidget(m_tag);
    m_releaseLine = text(QStringLiteral("app-update-release-line"), release);
    release->column()->addWidget(m_releaseLine);
    m_progressBlock = new QWidget(release);
    m_progressBlock->setObjectName(QStringLiteral("app-update-progress-block"));
    auto *progressColumn = new QVBoxLayout(m_progressBlock);
    progressColumn->setContentsMargins(0, 0, 0, 0);
    m_progressTitle = text(QStringLiteral("app-update-progress-title"), m_progressBlock);
    progressColumn->addWidget(m_progressTitle);
    m_progress = new QProgressBar(m_progressBlock);
    m_progress->setObjectName(QStringLiteral("app-update-progress"));
    m_progress->setTextVisible(false);
    progressColumn->addWidget(m_progress);
    m_sizes = text(QStringLiteral("app-update-sizes"), m_progressBlock);
    progressColumn->addWidget(m_sizes);
    m_cancel = new QPushButton(m_progressBlock);
    m_cancel->setObjectName(QStringLiteral("app-update-cancel"));
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_update->cancel(); });
    progressColumn->addWidget(m_cancel, 0, Qt::AlignLeft);
    release->column()->addWidget(m_progressBlock);
    m_ready = text(QStringLiteral("app-update-ready"), release, QStringLiteral("update.ready"));
    release->column()->addWidget(m_ready);
    m_installing = text(QStringLiteral("app-update-installing"), release, QStringLiteral("update.installing"));
    release->column()->addWidget(m_installing);
    m_opened = text(QStringLiteral("app-update-opened"), release, QStringLiteral("update.opened"));
    release->column()->addWidget(m_opened);
    auto *actions = new QHBoxLayout;
    m_main = new QPushButton(release);
    m_main->setObjectName(QStringLiteral("app-update-main"));
    // One button serves two steps. The condition equals the one refresh uses for its ready flag,
    // so the action matches the label: with a file present and nothing running it asks to install,
    // otherwise it downloads. Changing one condition requires changing the other.
    connect(m_main, &QPushButton::clicked, this, [this] {
        if (m_update->file() && !m_update->busy())
            core::runDetached(confirmInstall(), warnDetachedFailure);
        else
            core::runDetached(m_update->download(), warnDetachedFailure);
    });
    actions->addWidget(m_main);
    m_later = new QPushButton(release);
    m_later->setObjectName(QStringLiteral("app-update-later"));
    m_later->setFlat(true);
    // The reminder is tied to the tag of the release held at the time of the click.
    connect(m_later, &QPushButton::clicked, this, [this] {
        if (m_update->release())
            core::runDetached(m_update->remindLater(m_update->release()->tag), warnDetachedFailure);
    });
    actions->addWidget(m_later);
    actions->addStretch(1);
    release->column()->addLayout(actions);
    QLabel *source = text(QStringLiteral("app-update-source"), release, QStringLiteral("update.source"));
    source->setProperty("muted", true);
    release->column()->addWidget(source);
    m_platformNote = text(QStringLiteral("app-update-platform-note"), release, QStringLiteral("update.linux"));
    m_platformNote->setProperty("muted", true);
    release->column()->addWidget(m_platformNote);
    m_notesBlock = new QWidget(release);
    m_notesBlock->setObjectName(QStringLiteral("app-update-notes-block"));
    auto *notesColumn = new QVBoxLayout(m_notesBlock);
    notesColumn->setContentsMargins(0, 0, 0, 0);
    auto *divider = new QFrame(m_notesBlock);
    divider->setFrameShape(QFrame::HLine);
    notesColumn->addWidget(divider);
    notesColumn->addWidget(text(QStringLiteral("app-update-notes-heading"), m_notesBlock, QStringLiteral("update.notes")));
    m_notes = new QTextBrowser(m_notesBlock);
    m_notes->setObjectName(QStringLiteral("app-update-notes"));
    // Stops the browser widget from loading a clicked link as its own document; anchorClicked is
    // still emitted and handled below.
    m_notes->setOpenLinks(false);
    m_notes->setFrameShape(QFrame::NoFrame);
    m_notes->setMinimumHeight(120);
    // Note links carry a number instead of their address. The prefix "notice-link:" is 12
    // characters long, so "notice-link:3" yields 3, the index into m_noteLinks; anchors with
    // another prefix are ignored.
    connect(m_notes, &QTextBrowser::anchorClicked, this, [this](const QUrl &anchor) {
        const QString target = anchor.toString();
        if (target.startsWith(u"notice-link:"))
            openNoteLink(target.mid(12).toInt());
    });
    notesColumn->addWidget(m_notes);
    release->column()->addWidget(m_notesBlock);
    column->addWidget(release);

    auto *switches = new UpdatePanel(QStringLiteral("app-update-switches-panel"), content);
    m_automatic = new QCheckBox(switches);
    m_automatic->setObjectName(QStringLiteral("app-update-automatic"));
    // Listens to clicked and not toggled: refresh calls setChecked, which emits toggled but not
    // clicked, so showing the controller's value never writes it back as a user's choice. The
    // previews switch relies on the same difference.
    connect(m_automatic, &QCheckBox::clicked, this,
            [this](bool on) { core::runDetached(m_update->setAutomatic(on), warnDetachedFailure); });
    switches->column()->addWidget(m_automatic);
    QLabel *automaticNote = text(QStringLiteral("app-update-automatic-note"), switches, QStringLiteral("update.automaticNote"));
    automaticNote->setProperty("muted", true);
    switches->column()->addWidget(automaticNote);
    m_previews = new QCheckBox(switches);
    m_previews->setObjectName(QStringLiteral("app-update-previews"));
    connect(m_previews, &QCheckBox::clicked, this,
            [this](bool on) { core::runDetached(m_update->setPreviews(on), warnDetachedFailure); });
    switches->column()->addWidget(m_previews);
    QLabel *previewNote = text(QStringLiteral("app-update-preview-note"), switches, QStringLiteral("update.previewNote"));
    previewNote->setProperty("muted", true);
    switches->column()->addWidget(previewNote);
    column->addWidget(switches);
    column->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The route's name and navigation callback go to the shell, which frames the body; the page
    // itself has no navigation code.
    site_shell::NativeSiteShellConfig config;
    config.title = core::siteTr(&context, QStringLiteral("update.title"));
    config.onNavigate = route.go;
    config.routeName = route.name;
    config.maxWidth = 1280;
    layout->addWidget(new site_shell::NativeSiteShell(context, std::move(config), body, this));

    connect(m_update, &core::AppUpdateController::changed, this, &AppUpdatePage::refresh);
    if (context.locale)
        connect(context.locale, &core::LocaleController::changed, this, &AppUpdatePage::retranslate);
    // Fills the translated labels and, through refresh, all the state-dependent ones, so the page
    // is complete before it is first shown.
    retranslate();
    // The first visit of the run checks at once; later visits show what is known.
    if (!m_update->installed()) {
        // Waits one event-loop turn because the page is not yet visible while it is being
        // constructed. A page that is still hidden by then starts no check, and one destroyed in
        // between drops the timer, since the page is its context object.
        QTimer::singleShot(0, this, [this] {
            if (isVisible())
                core::runDetached(m_update->check(false), warnDetachedFailure);
        });
    }
}

// Makes a wrapping label. With a key, the label joins m_keyedLabels and takes its text from there
// at each language change; without one, the caller or refresh must set it. Entries are never
// removed, so a keyed label has to live as long as the page.
QLabel *AppUpdatePage::text(const QString &objectName, QWidget *parent, const QString &key)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    if (!key.isEmpty())
        m_keyedLabels.append({label, key});
    return label;
}

void AppUpdatePage::retranslate()
{
    for (const auto &[label, key] : m_keyedLabels)
        label->setText(core::siteTr(this, key));
    m_check->setText(core::siteTr(this, QStringLiteral("update.check")));
    m_github->setText(core::siteTr(this, QStringLiteral("update.github")));
    m_cancel->setText(core::siteTr(this, QStringLiteral("update.cancel")));
    m_later->setText(core::siteTr(this, QStringLiteral("update.later")));
    m_automatic->setText(core::siteTr(this, QStringLiteral("update.automatic")));
    m_previews->setText(core::siteTr(this, QStringLiteral("update.previews")));
    // Needed after a language change as well: the error, the progress title and the main button's
    // label are translated in refresh, as they depend on the phase.
    refresh();
}

// Derives every state-dependent widget from the controller as it is now, with no memory of the
// previous state except the notes' source. It can therefore run at any time and repeatedly, be it
// for a controller change, a new language or a new theme.
void AppUpdatePage::refresh()
{
    const core::AppUpdateController &update = *m_update;
    const core::SitePalette palette = core::SitePalette::of(this);
    const bool busy = update.busy();
    const core::AppUpdatePhase phase = update.phase();
    const auto &installed = update.installed();
    const auto &release = update.release();

    m_installed->setText(installed ? installed->version.text() + QStringLiteral(" · ") + installed->buildNumber
                                   : QStringLiteral("—"));
    m_platform->setVisible(installed.has_value());
    m_check->setEnabled(!busy);
    m_github->setVisible(release.has_value());
    m_checking->setVisible(phase == core::AppUpdatePhase::Checking);
    // Idle alone is not enough: without a recorded check time the page would claim to be up to
    // date before anything had been asked.
    m_latest->setVisible(phase == core::AppUpdatePhase::Idle && update.checkedAt().has_value());
    m_error->setVisible(update.errorCode().has_value());
    if (update.errorCode()) {
        m_error->setText(core::updateFailureText(core::siteLanguageOf(this), *update.errorCode()));
        setColor(m_error, danger(palette.dark()));
    }

    m_releasePanel->setVisible(release.has_value());
    // Everything inside reads the release, so it is skipped when there is none; the panel was
    // hidden just above and keeps its old contents unseen.
    if (release) {
        m_tag->setText(release->tag);
        const QString size = megabytes(release->asset.size) + QStringLiteral(" MB");
        m_releaseLine->setText((installed ? platformLine() : QString()) + QStringLiteral(" · ") + size);
        const bool downloading = phase == core::AppUpdatePhase::Downloading;
        const bool verifying = phase == core::AppUpdatePhase::Verifying;
        m_progressBlock->setVisible(downloading || verifying);
        m_progressTitle->setText(
            core::siteTr(this, downloading ? QStringLiteral("update.downloading") : QStringLiteral("update.verifying")));
        // Both branches set the range, because the same bar moves from a measured download to an
        // unmeasured verification and back again for another download.
        if (verifying) {
            m_progress->setRange(0, 0);
        } else {
            // Progress in kilobytes keeps sizes up to 2 GB inside the bar's int range.
            m_progress->setRange(0, 1000);
            // The value is in thousandths of the total: 5 MB received of 20 MB gives 250. The
            // total is tested first because it may still be 0, which shows an empty bar instead of
            // dividing by zero.
            m_progress->setValue(update.total() > 0 ? int(1000.0 * double(update.received()) / double(update.total())) : 0);
        }
        m_sizes->setText(megabytes(update.received()) + QStringLiteral(" / ") + megabytes(update.total())
                         + QStringLiteral(" MB"));
        // A file alone does not make the update ready; while an operation runs, the ready line
        // stays hidden and the main button is disabled.
        const bool ready = update.file().has_value() && !busy;
        m_ready->setVisible(ready);
        setColor(m_ready, success(palette.dark()));
        m_installing->setVisible(phase == core::AppUpdatePhase::Installing);
        m_opened->setVisible(phase == core::AppUpdatePhase::Opened);
        setColor(m_opened, success(palette.dark()));
        m_main->setText(core::siteTr(this, ready ? QStringLiteral("update.open") : QStringLiteral("update.download")));
        m_main->setIcon(style()->standardIcon(ready ? QStyle::SP_DialogApplyButton : QStyle::SP_ArrowDown));
        m_main->setEnabled(!busy);
        m_later->setEnabled(!busy);
        m_platformNote->setVisible(installed.has_value());
        m_notesBlock->setVisible(!release->notes.isEmpty());
        // Refresh runs often, so the notes are rendered again only when their text differs.
        // Setting the HTML each time would throw away the reader's scroll position and selection.
        if (release->notes != m_notesSource) {
            m_notesSource = release->notes;
            // The link list and the HTML are replaced together, since the numbers in the HTML are
            // positions in this list.
            m_noteLinks.clear();
            site_shell::GfmDocument document(m_notesSource);
            m_notes->setHtml(document.viewHtml(&m_noteLinks));
        }
    }

    // Puts the switch back to what the controller holds, whatever the click had made it show.
    m_automatic->setChecked(update.automatic());
    m_previews->setChecked(update.previews());
    m_previews->setEnabled(!busy);

    // The search is recursive, so marking a label with a property is enough for it to be coloured,
    // however deeply it is nested. A label with both marks takes the muted colour.
    for (QLabel *label : findChildren<QLabel *>()) {
        if (label->property("muted").toBool())
            setColor(label, palette.muted());
        else if (label->property("primary").toBool())
            setColor(label, palette.primary());
    }
}

// Opens a link of the release notes by its index. Out-of-range numbers are ignored, and the
// address must parse strictly, use https, name a host and carry no user information; an http or
// relative link, or one with a name before "@", does nothing.
void AppUpdatePage::openNoteLink(int index)
{
    if (index < 0 || index >= m_noteLinks.size())
        return;
    const QUrl url(m_noteLinks.at(index), QUrl::StrictMode);
    if (url.isValid() && url.scheme() == u"https" && !url.host().isEmpty() && url.userInfo().isEmpty())
        openInBrowser(url);
}

void AppUpdatePage::openInBrowser(const QUrl &url)
{
    // The page and the address are passed as parameters, not captured: a coroutine copies its
    // parameters into its own frame, while captures would vanish with the temporary lambda. The
    // guarded pointer becomes null if the page is destroyed before the link has been opened.
    core::runDetached(
        [](QPointer<AppUpdatePage> self, QUrl address) -> QCoro::Task<void> { co_await site_shell::openLink(self, std::move(address)); }(
            this, url),
        warnDetachedFailure);
}

// Asks for confirmation in a modal layer over the window and installs only after "continue". The
// user may leave the page, or the window may close, while the question is open, so everything used
// after the wait is either guarded or checked again.
QCoro::Task<void> AppUpdatePage::confirmInstall()
{
    // Taken before the wait, because afterwards it is the only way to learn whether this page
    // still exists without touching it.
    const core::AliveToken alive = m_alive.token();
    QPointer<site_shell::SiteModalLayer> layer = new site_shell::SiteModalLayer(window(), QColor(0, 0, 0, 110), true);
    QPointer<QDialog> dialog = new QDialog(layer);
    dialog->setObjectName(QStringLiteral("app-update-confirm"));
    auto *column = new QVBoxLayout(dialog);
    auto *title = new QLabel(core::siteTr(this, QStringLiteral("update.confirm")), dialog);
    title->setObjectName(QStringLiteral("app-update-confirm-title"));
    column->addWidget(title);
    auto *note = new QLabel(core::siteTr(this, QStringLiteral("update.save")) + QStringLiteral("\n\n")
                                + core::siteTr(this, QStringLiteral("update.linux")),
                            dialog);
    note->setObjectName(QStringLiteral("app-update-confirm-text"));
    note->setWordWrap(true);
    // The text scrolls inside the dialog while the buttons stay outside the scroll area, so they
    // remain reachable when the window is small or the text long.
    column->addWidget(site_shell::siteDialogScrollArea(note, dialog), 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *back = new QPushButton(core::siteTr(this, QStringLiteral("update.back")), dialog);
    back->setObjectName(QStringLiteral("app-update-confirm-back"));
    connect(back, &QPushButton::clicked, dialog.data(), &QDialog::reject);
    auto *go = new QPushButton(core::siteTr(this, QStringLiteral("update.continue")), dialog);
    go->setObjectName(QStringLiteral("app-update-confirm-continue"));
    // Lets the Enter key confirm.
    go->setDefault(true);
    connect(go, &QPushButton::clicked, dialog.data(), &QDialog::accept);
    buttons->addWidget(back);
    buttons->addWidget(go);
    column->addLayout(buttons);
    dialog->setAutoFillBackground(true);
    layer->hold(dialog, site_shell::SiteModalLayer::bounded(24, 480, 0.8));
    co_await layer->closed();
    // Read before the layer is deleted, since the dialog was created as its child. A dialog or
    // layer that has already gone counts as a refusal.
    const bool accepted = dialog && layer && dialog->result() == QDialog::Accepted;
    if (layer)
        layer->deleteLater();
    // The order of the tests matters: isVisible and m_update belong to the page and may be used
    // only once the token says it is alive. An accepted question on a page no longer shown
    // installs nothing.
    if (accepted && alive && isVisible())
        co_await m_update->install();
}

bool AppUpdatePage::event(QEvent *event)
{
    // Colours are written into style sheets as fixed values, so a new theme needs another refresh.
    // It is put off by one turn so that the labels are restyled after this event has been handled,
    // not in the middle of it.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        QTimer::singleShot(0, this, [this] { refresh(); });
    return QWidget::event(event);
}

} // namespace shell

#include "moc_app_update_page.cpp"
