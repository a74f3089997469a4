/*
 * Shows the asset library as one widget: a page frame whose body is rebuilt from an
 * AssetLibraryState. The constructor hands the state its hooks for the clipboard, file dialog,
 * confirmation, login and window width, so the state can ask for them without touching widgets.
 * Control then runs in a circle: a click calls the state, the state emits changed, and a posted
 * rebuild replaces the body screen. Previews come the same way, as a signal from the state, and
 * open above the page. The state must exist before the frame is configured, and open viewers must
 * close before it is disposed.
 */
#include "asset_library/page/asset_library_page.h"

#include "asset_library/asset_library_logging.h"
#include "asset_library/gallery/gallery_records.h"
#include "asset_library/gallery/native_gallery_image.h"
#include "asset_library/gallery/native_gallery_viewer.h"
#include "asset_library/native_asset_records.h"
#include "asset_library/page/asset_library_screens.h"
#include "articles/native_media_view.h"
#include "core/app_context.h"
#include "core/appearance/window_lifecycle.h"
#include "core/async.h"
#include "core/session.h"
#include "core/site/site_client.h"
#include "core/endpoints.h"
#include "core/uri_components.h"
#include "site_shell/frame/content_page_shell.h"
#include "site_shell/native_public_user_levels.h"
#include "site_shell/native_site_shell.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_label.h"
#include "site_shell/site_language_follower.h"
#include "site_shell/site_theme_follower.h"
#include "site_shell/site_modal_layer.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace asset_library {

namespace {

// A small yes/no dialog in the window's modal layer; dismissing it answers no.
QCoro::Task<bool> confirmIn(QPointer<QWidget> context, QString title, QString text)
{
    // The QPointer is null once the asking widget is destroyed; with no window to ask in, the
    // answer is no.
    if (!context)
        co_return false;
    auto *layer = new site_shell::SiteModalLayer(context->window(), QColor(0, 0, 0, 120), true);
    auto *dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("asset-delete-confirm"));
    auto *column = new QVBoxLayout(dialog);
    auto *heading = new site_shell::SiteLabel(title, site_shell::SiteLabel::Tone::Ink, 17, QFont::DemiBold);
    heading->setTranslate(false);
    column->addWidget(heading);
    column->addWidget(new site_shell::SiteLabel(text, site_shell::SiteLabel::Tone::Muted, 14));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = site_shell::siteButton(QStringLiteral("取消"), site_shell::SiteButtonKind::Text, QStringLiteral("asset-confirm-no"));
    auto *yes = site_shell::siteButton(QStringLiteral("删除"), site_shell::SiteButtonKind::Filled, QStringLiteral("asset-confirm-yes"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(yes, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addWidget(cancel);
    buttons->addWidget(yes);
    column->addLayout(buttons);
    // Both this coroutine and the dialog's handler own the flag, so it can still be read after the
    // dialog is gone. Only accepted sets it, so every other way of closing leaves false.
    auto answer = std::make_shared<bool>(false);
    QObject::connect(dialog, &QDialog::accepted, dialog, [answer] { *answer = true; });
    layer->hold(dialog, site_shell::SiteModalLayer::bounded(16, 420, 0.9));
    // The layer can be destroyed while the coroutine waits, for instance together with its window,
    // so it is deleted here only if it still exists.
    QPointer<site_shell::SiteModalLayer> guard(layer);
    co_await layer->closed();
    if (guard)
        guard->deleteLater();
    co_return *answer;
}

} // namespace

// Wires the state to the window before anything is drawn: hooks first, then the frame, whose
// configuration reads the state's params, then the signals, then a first rebuild. The hooks
// capture the page itself, which works because the page owns the state.
AssetLibraryPage::AssetLibraryPage(core::AppContext &context, core::Session &controller,
                                   AssetLibraryParams params, QWidget *parent)
    : QWidget(parent), m_context(context),
      m_state(std::make_unique<AssetLibraryState>(controller, std::move(params)))
{
    setObjectName(m_state->params().gallery ? QStringLiteral("gallery-page") : QStringLiteral("attachments-page"));
    m_state->setCopyText([](const QString &text) { QGuiApplication::clipboard()->setText(text); });
    // The outer lambda is no coroutine. It reads the dialog pointer at once and passes it to an
    // inner coroutine as a parameter, because parameters are kept in the coroutine frame while a
    // lambda's captures are not.
    m_state->setPickFile([this](platform::FileDialogOptions options) -> QCoro::Task<std::optional<QString>> {
        platform::FileDialogs *dialogs = m_context.services.fileDialogs.get();
        return [](platform::FileDialogs *d, platform::FileDialogOptions o) -> QCoro::Task<std::optional<QString>> {
            if (!d)
                co_return std::nullopt;
            co_return co_await d->openFile(std::move(o));
        }(dialogs, std::move(options));
    });
    m_state->setConfirm([this](QString title, QString text) { return confirmIn(this, std::move(title), std::move(text)); });
    m_state->setShowLogin([this] { site_shell::showSiteLoginFrom(this); });
    m_state->setWindowWidth([this] { return window()->width(); });

    site_shell::ContentPageShellConfig config;
    config.title = title();
    config.onNavigate = m_state->params().onNavigate;
    config.busy = true;
    config.onRetry = [this] { return m_state->load(); };
    config.maxWidth = m_state->params().gallery ? 1336 : 1200;
    // The route name drops the query: "/gallery?page=2" becomes "/gallery".
    config.routeName = m_state->params().path.section(u'?', 0, 0);
    m_host = new QWidget;
    auto *hostLayout = new QVBoxLayout(m_host);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    m_frame = new site_shell::ContentPageShell(config, m_host, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_frame);

    connect(m_state.get(), &AssetLibraryState::changed, this, &AssetLibraryPage::scheduleRebuild);
    connect(m_state.get(), &AssetLibraryState::previewRequested, this, &AssetLibraryPage::preview);
    connect(m_state.get(), &AssetLibraryState::previewDismissed, this, [this] {
        if (m_viewer)
            m_viewer->reject();
    });
    // Coming back to the foreground reloads the listing, but only for the page on top, so covered
    // pages send no requests.
    if (m_context.lifecycle) {
        connect(m_context.lifecycle, &core::WindowLifecycle::foregroundChanged, this, [this](bool foreground) {
            if (foreground && m_context.isTopRoute && m_context.isTopRoute(this))
                core::runDetached(m_state->load(), logDroppedAssetFailure("reloading the asset library"));
        });
    }
    // Every text of the screens is picked for the language when they are built.
    new site_shell::SiteLanguageFollower(this, [this] { scheduleRebuild(); });
    // The screens' buttons carry style sheets of the palette they were made in.
    new site_shell::SiteThemeFollower(this, [this] { scheduleRebuild(); });
    // The first rebuild gives the frame a body at once. Loading is posted to the event loop, after
    // the constructor has returned, and is dropped if the page is destroyed before then.
    rebuild();
    QTimer::singleShot(0, this, [this] {
        core::runDetached(m_state->load(), logDroppedAssetFailure("loading the asset library"));
    });
}

// The viewer's callbacks hold a bare pointer to the state, so it is closed first. Then dispose
// cancels the upload and ends the alive token, which makes waiting coroutines stop at their next
// check.
AssetLibraryPage::~AssetLibraryPage()
{
    if (m_viewer)
        m_viewer->reject();
    m_state->dispose();
}

// Gallery mode tells managing from browsing by the path; attachments mode tells picking from
// browsing by whether onInsert is set. It reads m_state, so it can be called only once that is
// built.
QString AssetLibraryPage::title() const
{
    if (m_state->params().gallery)
        return m_state->manage() ? QStringLiteral("图库管理") : QStringLiteral("图库");
    return m_state->params().onInsert ? QStringLiteral("选择附件") : QStringLiteral("附件库");
}

// Merges a burst of changes into one rebuild: three notifications in one turn of the event loop
// leave one posted call. Posting also keeps the current screen in place while one of its own
// buttons is still handling a click.
void AssetLibraryPage::scheduleRebuild()
{
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before rebuilding, so a change raised during the build posts another rebuild
        // instead of being lost.
        m_rebuildPending = false;
        rebuild();
    });
}

void AssetLibraryPage::resizeEvent(QResizeEvent *event)
{
    // The comparison uses the width capped at the frame's maximum. With a cap of 1200, growing
    // from 1300 to 1400 leaves 1200 on both sides and rebuilds nothing.
    QWidget::resizeEvent(event);
    // Grids follow the width the column takes.
    if (std::abs(std::min(width(), m_frame->config().maxWidth) - m_builtWidth) > 0)
        scheduleRebuild();
}

// Copies the state's loading, error and notice into the frame, then builds a whole new screen and
// puts it in the old one's place. Nothing is kept from the old screen, so whatever must survive a
// rebuild has to live in the state.
void AssetLibraryPage::rebuild()
{
    m_frame->setBusy(m_state->loading);
    m_frame->setError(m_state->error);
    m_frame->setNotice(m_state->notice);
    // Leaves 48 pixels for margins and never goes below 320: a page 1000 wide gives 952, one 300
    // wide gives 320. m_builtWidth must use the same formula as resizeEvent, or each resize would
    // look like a change.
    const int available = std::max(320, std::min(width() - 48, m_frame->config().maxWidth));
    m_builtWidth = std::min(width(), m_frame->config().maxWidth);
    QWidget *next = m_state->params().gallery ? buildGalleryScreen(*m_state, available, m_host)
                                              : buildAttachmentsScreen(*m_state, available, m_host);
    next->setObjectName(QStringLiteral("asset-library-screen"));
    if (m_screen) {
        m_host->layout()->replaceWidget(m_screen, next);
        // Deletion waits for the event loop, when m_screen already points to the new screen.
        m_screen->deleteLater();
    } else {
        m_host->layout()->addWidget(next);
    }
    m_screen = next;
}

// Opens a gallery picture in the viewer, or hands over to the attachment dialog in the other mode.
// A viewer still open is closed first, so there is one at a time.
void AssetLibraryPage::preview(const core::Json &asset)
{
    if (!m_state->params().gallery)
        return showAttachmentPreview(asset);
    if (m_viewer)
        m_viewer->reject();
    AssetLibraryState *state = m_state.get();
    // The account id and sign-in are noted once for the viewer's lifetime. That holds because the
    // state emits previewDismissed, which closes the viewer, when the scope or sign-in changes.
    // The moderator flag is read afresh on each check.
    const std::optional<core::Account> &account = state->controller().account();
    const QString accountId = account ? account->id : QString();
    const bool authed = state->authed();
    NativeGalleryViewer::Config config{
        .asset = asset,
        .assets = state->assets,
        .siteUrl = state->siteUrl(),
        .cookie = state->controller().siteClient().cookie(),
        .manage = state->manage(),
        .levelOf = [state](const core::Json &a) { return state->userLevels().level(core::jsonMember(a, "owner_id")); },
        .onUploader =
            [this](const core::Json &a) {
                if (m_viewer)
                    m_viewer->reject();
                if (m_state->params().onNavigate)
                    m_state->params().onNavigate(QStringLiteral("/users/")
                                                 + core::uriComponent(core::jsonScalarText(core::jsonMember(a, "owner_username")).trimmed()));
            },
        .onCopy = [state](core::Json a) { return state->copy(std::move(a)); },
        .onDelete =
            [this](const core::Json &a) {
                // The viewer closes before remove asks for confirmation, so the question is not
                // put while the picture is still up.
                if (m_viewer)
                    m_viewer->reject();
                core::runDetached(m_state->remove(a), logDroppedAssetFailure("deleting a picture"));
            },
        .canDelete =
            [state, authed, accountId](const core::Json &a) {
                return authed && (state->moderator || core::jsonScalarText(core::jsonMember(a, "owner_id")) == accountId);
            },
        .isCurrent = state->currentCheck(),
        .downloadLimits = {},
    };
    m_viewer = NativeGalleryViewer::open(this, std::move(config));
}

// Shows one attachment in a dialog: images in a zoomable view, everything else in the media view.
void AssetLibraryPage::showAttachmentPreview(const core::Json &asset)
{
    auto *layer = new site_shell::SiteModalLayer(window(), QColor(0, 0, 0, 150), true);
    auto *dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("attachment-preview"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *column = new QVBoxLayout(dialog);
    auto *top = new QHBoxLayout;
    auto *name = new site_shell::SiteLabel(nativeAssetName(asset), site_shell::SiteLabel::Tone::Ink, 16, QFont::DemiBold);
    name->setTranslate(false);
    top->addWidget(name, 1);
    auto *close = new QToolButton;
    close->setObjectName(QStringLiteral("attachment-preview-close"));
    close->setText(QStringLiteral("✕"));
    connect(close, &QToolButton::clicked, dialog, &QDialog::reject);
    top->addWidget(close);
    column->addLayout(top);
    const std::optional<QString> cookie = m_state->controller().siteClient().cookie();
    if (core::jsonText(asset, "mime_type").startsWith(QLatin1String("image/"))) {
        column->addWidget(new NativeGalleryImage(
            {.asset = asset, .siteUrl = m_state->siteUrl(), .cookie = cookie, .height = 600, .zoomable = true}));
    } else {
        // A relative asset address is resolved against the site. If the site address cannot be
        // parsed, url stays empty and the dialog still opens with its name and close button.
        QString url;
        try {
            url = core::endpointUri(m_state->siteUrl()).resolved(QUrl(nativeAssetUrl(asset))).toString(QUrl::FullyEncoded);
        } catch (const core::FormatError &) {
        }
        column->addWidget(new articles::NativeMediaView(url, std::nullopt, galleryMediaHeaders(url, m_state->siteUrl(), cookie)));
    }
    // Caps the dialog at 1000 by 800, keeps 32 pixels free in each direction and centres it. In an
    // area of 1200 by 900, a wanted size of 1500 by 700 becomes 1000 by 700 at (100, 100). The
    // last step stops tiny areas from giving a negative size.
    layer->hold(dialog, [](const QSize &area, const QSize &wanted) {
        const QSize size = wanted.boundedTo(QSize(std::min(1000, area.width() - 32), std::min(800, area.height() - 32)));
        return QRect(QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size.expandedTo(QSize(0, 0)));
    });
    connect(dialog, &QDialog::finished, layer, &QObject::deleteLater);
}

} // namespace asset_library

#include "moc_asset_library_page.cpp"
