/*
 * Shows one picture of a list in a modal dialog and makes its content anew from a few members
 * whenever the choice changes. open puts the viewer in a layer over the window; the constructor
 * and step both end in rebuild, which replaces the header, the picture and the details that
 * buildDetails makes. What has to outlast a rebuild (the selected record, the message text and the
 * downloading flag) lives in members and is read back while the new widgets are made. Copying and
 * downloading run as detached coroutines that can outlive the viewer, so they hold it through a
 * QPointer and test that before touching it again after a wait.
 */
#include "asset_library/gallery/native_gallery_viewer.h"

#include "asset_library/gallery/gallery_records.h"
#include "asset_library/gallery/native_gallery_image.h"
#include "asset_library/asset_library_logging.h"
#include "asset_library/native_asset_records.h"
#include "core/app_context.h"
#include "core/async.h"
#include "core/failures.h"
#include "core/http_exchange.h"
#include "services/platform_services.h"
#include "room_engine/room_files.h"
#include "core/appearance/flow_layout.h"
#include "core/appearance/locale_controller.h"
#include "site_shell/clear_layout.h"
#include "site_shell/native_user_level_badge.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_json.h"
#include "site_shell/site_label.h"
#include "site_shell/site_links.h"
#include "site_shell/site_modal_layer.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace asset_library {

namespace {

using site_shell::SiteButtonKind;
using site_shell::SiteLabel;

// Gives "" when either side is missing, not a number, zero or negative, and buildDetails then
// leaves the size out.
QString sizeText(const core::Json &asset)
{
    const core::Json &metadata = core::jsonMember(asset, "metadata");
    const auto side = [&](const char *key) -> double {
        const core::Json &own = core::jsonMember(metadata, key);
        // Each side falls back on its own: a metadata width of 1920 beside a height of 1080 found
        // only on the asset gives "1920 × 1080". A number written as text does not count and falls
        // through too.
        const core::Json &value = own.is_number() ? own : core::jsonMember(asset, key);
        return value.is_number() ? value.get<double>() : 0;
    };
    const double width = side("width");
    const double height = side("height");
    if (width <= 0 || height <= 0)
        return {};
    // Whole values go through qint64, so a side stored as 1920.0 is written as an integer; a
    // fractional side stays a double.
    return core::jsonScalarText(core::Json(width == std::floor(width) ? core::Json(qint64(width)) : core::Json(width)))
        + QStringLiteral(" × ")
        + core::jsonScalarText(core::Json(height == std::floor(height) ? core::Json(qint64(height)) : core::Json(height)));
}

// These buttons show only an icon, so the tooltip doubles as their accessible name. The object
// name matters as well: showEvent looks the close button up by it.
QToolButton *iconButton(const QString &icon, const QString &tooltip, const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(site_shell::siteIconFor(parent, icon, 18, QColor()));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// m_selected is read from m_config, not from config, which has been moved from by then; this
// relies on m_config being declared before m_selected.
NativeGalleryViewer::NativeGalleryViewer(Config config, QWidget *parent)
    : QDialog(parent), m_config(std::move(config)), m_selected(m_config.asset)
{
    setObjectName(QStringLiteral("gallery-viewer"));
    setAttribute(Qt::WA_DeleteOnClose);
    setMaximumWidth(1040);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 14, 16, 16);
    outer->setSpacing(10);
    m_header = new QWidget(this);
    outer->addWidget(m_header);
    m_content = new QWidget;
    m_body = new QVBoxLayout(m_content);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(10);
    // The stretch of 1 gives the scroll area all the height the header leaves, so the header stays
    // in view while the content scrolls.
    outer->addWidget(site_shell::siteDialogScrollArea(m_content, this), 1);

    rebuild();
}

NativeGalleryViewer::~NativeGalleryViewer()
{
    // Ends a download still running: its reply goes with the manager.
    delete m_download;
}

// The layer is the viewer's parent, so deleting the layer once finished is emitted takes the
// viewer with it. A caller that keeps the returned pointer needs a QPointer or must drop it when
// the dialog closes.
NativeGalleryViewer *NativeGalleryViewer::open(QWidget *context, Config config)
{
    QWidget *window = context->window();
    auto *layer = new site_shell::SiteModalLayer(window, QColor(0, 0, 0, 150), false);
    auto *viewer = new NativeGalleryViewer(std::move(config), layer);
    // 12 from the window's edges, at most 1040 wide; the content scrolls inside.
    layer->hold(viewer, [](const QSize &area, const QSize &) {
        // A window of 1400 by 900 gives a dialog of 1040 by 876 at (180, 12); one of 800 by 600
        // gives 776 by 576 at (12, 12). The lower bound of 0 keeps a window under 24 pixels from
        // producing a negative size.
        const QSize size(std::clamp(area.width() - 24, 0, 1040), std::max(0, area.height() - 24));
        return QRect(QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size);
    });
    QObject::connect(viewer, &QDialog::finished, layer, &QObject::deleteLater);
    return viewer;
}

// Compares ids, not whole records, so a selected record whose other members differ from the list's
// copy is still found. With duplicate ids the first one counts; -1 means the picture is not in the
// list.
int NativeGalleryViewer::index() const
{
    const core::Json &id = core::jsonMember(m_selected, "id");
    for (qsizetype i = 0; i < m_config.assets.size(); ++i) {
        if (core::jsonMember(m_config.assets.at(i), "id") == id)
            return int(i);
    }
    return -1;
}

// A picture opened from outside the list has no neighbours, even when the list is long: rebuild
// then leaves out the arrows and the position, and step does nothing.
bool NativeGalleryViewer::canBrowse() const
{
    return index() >= 0 && m_config.assets.size() > 1;
}

void NativeGalleryViewer::step(int delta)
{
    if (!canBrowse())
        return;
    const int count = int(m_config.assets.size());
    // The remainder of a negative number is negative in C++, hence the added count. With 5
    // pictures, stepping back from index 0 gives (-1 % 5 + 5) % 5 = 4, and stepping on from 4
    // gives 0.
    m_selected = m_config.assets.at(((index() + delta) % count + count) % count);
    rebuild();
}

int NativeGalleryViewer::imageHeight() const
{
    // The dialog is a window of its own until its layer places it: measure the one it shows in.
    const QWidget *area = parentWidget() ? parentWidget()->window() : window();
    // The share depends on the width and the result on the height: a window 1280 wide and 1200
    // high asks for 660 and is held to 580, while one only 200 high is raised to 120. The value is
    // taken at each rebuild, so resizing the window alone does not change it.
    const double share = area->width() >= 720 ? 0.55 : 0.42;
    return std::clamp(int(area->height() * share), 120, 580);
}

// Runs in the constructor and after each step. Every widget made by an earlier run is replaced, so
// pointers to them must be set again here or in buildDetails.
void NativeGalleryViewer::rebuild()
{
    // A widget accepts no second layout while it has one, so the old layout has to go before the
    // new QHBoxLayout is made. Deleting a layout leaves its widgets alive, which is why they are
    // deleted separately.
    delete m_header->layout();
    qDeleteAll(m_header->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    auto *header = new QHBoxLayout(m_header);
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(new SiteLabel(core::siteTr(this, QStringLiteral("galleryViewer.title")), SiteLabel::Tone::Ink, 16,
                                    QFont::DemiBold, m_header));
    header->addStretch(1);
    if (canBrowse()) {
        auto *previous = iconButton(QStringLiteral("arrowLeft"), core::siteTr(this, QStringLiteral("galleryViewer.previous")),
                                    QStringLiteral("gallery-viewer-previous"), m_header);
        connect(previous, &QToolButton::clicked, this, [this] { step(-1); });
        header->addWidget(previous);
        // The position shown counts from 1, while index() counts from 0.
        auto *position = new QLabel(QStringLiteral("%1 / %2").arg(index() + 1).arg(m_config.assets.size()), m_header);
        position->setObjectName(QStringLiteral("gallery-viewer-position"));
        header->addWidget(position);
        auto *next = iconButton(QStringLiteral("arrowRight"), core::siteTr(this, QStringLiteral("galleryViewer.next")),
                                QStringLiteral("gallery-viewer-next"), m_header);
        connect(next, &QToolButton::clicked, this, [this] { step(1); });
        header->addWidget(next);
    }
    auto *close = iconButton(QStringLiteral("x"), core::siteTr(this, QStringLiteral("galleryViewer.close")),
                             QStringLiteral("gallery-viewer-close"), m_header);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(close);

    site_shell::clearLayout(m_body);
    m_image = new NativeGalleryImage({.asset = m_selected,
                                      .siteUrl = m_config.siteUrl,
                                      .cookie = m_config.cookie,
                                      .height = imageHeight(),
                                      .preview = false,
                                      .fit = Qt::KeepAspectRatio,
                                      .zoomable = true});
    m_image->setObjectName(QStringLiteral("gallery-viewer-image"));
    m_body->addWidget(m_image);
    m_body->addWidget(buildDetails());
    // The button that had the focus may have been deleted with the old header. Focus on a child of
    // the dialog lets the arrow keys go on reaching keyPressEvent.
    close->setFocus();
    // The new content can want a different size, so the layer places the dialog again. With any
    // other parent the cast gives null and this is skipped.
    if (auto *layer = qobject_cast<site_shell::SiteModalLayer *>(parentWidget()))
        layer->place();
}

// The returned widget has no parent yet; rebuild's layout adopts it. It sets m_downloadButton and
// m_messageLabel, which the download and setMessage use later.
QWidget *NativeGalleryViewer::buildDetails()
{
    auto *details = new QWidget;
    auto *column = new QVBoxLayout(details);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *title = new SiteLabel(galleryImageTitle(m_selected), SiteLabel::Tone::Ink, 18, QFont::DemiBold, details);
    // The title comes from the record, so it must not be run through the interface translations.
    title->setTranslate(false);
    title->setWordWrap(true);
    title->setObjectName(QStringLiteral("gallery-viewer-title"));
    column->addWidget(title);

    auto *facts = new QHBoxLayout;
    facts->setSpacing(10);
    // A name of blanks alone counts as no name: the button is then disabled and shows the site
    // archive text in place of an uploader.
    const bool named = !core::jsonScalarText(core::jsonMember(m_selected, "owner_username")).trimmed().isEmpty();
    auto *uploader = site_shell::siteButton(QString(), "gallery-viewer-uploader", "text", details);
    uploader->setEnabled(named);
    auto *uploaderRow = new QHBoxLayout(uploader);
    uploaderRow->setContentsMargins(4, 2, 4, 2);
    uploaderRow->addWidget(new NativeGalleryAvatar(m_selected, m_config.siteUrl, m_config.cookie, 22, uploader));
    const QString name = named ? galleryUploaderName(m_selected) : core::siteTr(this, QStringLiteral("gallery.siteArchive"));
    auto *nameLabel = new QLabel(uploader);
    // Cut to 220 pixels in the label's current font, so that a long name cannot push the date and
    // the size out of the row.
    nameLabel->setText(nameLabel->fontMetrics().elidedText(name, Qt::ElideRight, 220));
    nameLabel->setObjectName(QStringLiteral("gallery-viewer-uploader-name"));
    uploaderRow->addWidget(nameLabel);
    // A record without an owner id gets no badge. With one but no levelOf callback, the badge
    // shows level 1.
    if (!core::jsonScalarText(core::jsonMember(m_selected, "owner_id")).isEmpty()) {
        auto *badge = new site_shell::NativeUserLevelBadge(m_config.levelOf ? m_config.levelOf(m_selected) : 1, uploader);
        badge->setCompact(true);
        badge->setShowName(false);
        uploaderRow->addWidget(badge);
    }
    // A QPushButton takes its size hint from its own text and icon, here empty, and not from a
    // layout set inside it; without this minimum the avatar and name would be squeezed. The timer
    // below has the button as its context, so it is dropped if a rebuild deletes the button first.
    uploader->setMinimumSize(uploaderRow->sizeHint());
    // The style sheet reaches the name and badge once the dialog is shown: measure them again then.
    QTimer::singleShot(0, uploader, [uploader, uploaderRow] { uploader->setMinimumSize(uploaderRow->sizeHint()); });
    connect(uploader, &QPushButton::clicked, this, [this] {
        if (m_config.onUploader)
            m_config.onUploader(m_selected);
    });
    facts->addWidget(uploader);
    const QString date = site_shell::dateText(core::jsonMember(m_selected, "created_at"));
    if (!date.isEmpty())
        facts->addWidget(new SiteLabel(date, SiteLabel::Tone::Muted, 13, QFont::Normal, details));
    const QString size = sizeText(m_selected);
    if (!size.isEmpty()) {
        auto *sizeLabel = new SiteLabel(size, SiteLabel::Tone::Muted, 13, QFont::Normal, details);
        sizeLabel->setObjectName(QStringLiteral("gallery-viewer-size"));
        facts->addWidget(sizeLabel);
    }
    facts->addStretch(1);
    column->addLayout(facts);

    const QStringList tags = galleryTags(m_selected);
    if (!tags.isEmpty()) {
        // Made without a parent and adopted by column->addLayout below; the chips themselves
        // belong to details.
        auto *chips = new core::FlowLayout(nullptr, 6);
        for (const QString &tag : tags) {
            auto *chip = new QLabel(tag, details);
            chip->setObjectName(QStringLiteral("gallery-viewer-tag"));
            chip->setStyleSheet(QStringLiteral("padding: 2px 10px; border-radius: 10px; border: 1px solid palette(mid);"));
            chips->addWidget(chip);
        }
        column->addLayout(chips);
    }

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    if (m_config.manage) {
        auto *markdown = site_shell::siteIconButton(QStringLiteral("Markdown"), QStringLiteral("copy"), SiteButtonKind::Outlined,
                                                    QStringLiteral("gallery-viewer-markdown"), details, false, false);
        connect(markdown, &QPushButton::clicked, this, &NativeGalleryViewer::copySelected);
        buttons->addWidget(markdown);
    }
    // The list is captured by value in the click handler, so the button keeps opening the picture
    // it was made for.
    const QStringList urls = galleryImageUrls(m_selected, m_config.siteUrl, false);
    auto *openOriginal = site_shell::siteIconButton(core::siteTr(this, QStringLiteral("galleryViewer.openOriginal")),
                                                    QStringLiteral("external"),
                                                    SiteButtonKind::Outlined, QStringLiteral("gallery-viewer-open"), details,
                                                    false, false);
    openOriginal->setEnabled(!urls.isEmpty());
    // The coroutine lambda captures nothing and takes its values as parameters. Parameters are
    // copied into the coroutine frame, while captures live in the lambda object, which may be gone
    // by the time the coroutine resumes.
    connect(openOriginal, &QPushButton::clicked, this, [this, urls] {
        if (!urls.isEmpty())
            core::runDetached([](QPointer<NativeGalleryViewer> self, QString site, QString link) -> QCoro::Task<void> {
                co_await site_shell::openSiteLink(self, site, link);
            }(this, m_config.siteUrl, urls.first()),
                              logDroppedAssetFailure("opening the original picture"));
    });
    buttons->addWidget(openOriginal);
    // Stepping to another picture during a download makes a new button, which has to start out
    // disabled with the running text; runDownload enables whichever button is there at its end.
    m_downloadButton = site_shell::siteIconButton(
        m_downloading ? core::siteTr(this, QStringLiteral("galleryViewer.downloading"))
                      : core::siteTr(this, QStringLiteral("galleryViewer.download")),
        QStringLiteral("download"), SiteButtonKind::Filled, QStringLiteral("gallery-viewer-download"), details, false, false);
    m_downloadButton->setEnabled(!m_downloading);
    connect(m_downloadButton, &QPushButton::clicked, this, &NativeGalleryViewer::download);
    buttons->addWidget(m_downloadButton);
    // Deleting needs manage, a canDelete callback and its consent for this very picture. Without
    // the callback there is no button, and the question is put again at each rebuild.
    if (m_config.manage && m_config.canDelete && m_config.canDelete(m_selected)) {
        auto *remove = site_shell::siteIconButton(core::siteTr(this, QStringLiteral("gallery.delete")), QStringLiteral("trash"),
                                                  SiteButtonKind::Text,
                                                  QStringLiteral("gallery-viewer-delete"), details, false, false);
        connect(remove, &QPushButton::clicked, this, [this] {
            if (m_config.onDelete)
                m_config.onDelete(m_selected);
        });
        buttons->addWidget(remove);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);

    // Starts with the stored text, so a message stays visible when the user steps to another
    // picture.
    m_messageLabel = new QLabel(m_message, details);
    m_messageLabel->setObjectName(QStringLiteral("gallery-viewer-message"));
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setVisible(!m_message.isEmpty());
    column->addWidget(m_messageLabel);
    return details;
}

// Keeps the text for the next rebuild as well as showing it now. An empty text hides the label, so
// it takes up no room.
void NativeGalleryViewer::setMessage(const QString &text)
{
    m_message = text;
    if (m_messageLabel) {
        m_messageLabel->setText(text);
        m_messageLabel->setVisible(!text.isEmpty());
    }
}

void NativeGalleryViewer::copySelected()
{
    if (m_config.onCopy)
        core::runDetached(runCopy(m_selected), logDroppedAssetFailure("copying a picture's Markdown"));
}

// Takes the record by value because m_selected can change while the callback is awaited. The
// message appears only when the callback returns true; an exception skips it and ends in the log
// handler given by copySelected.
QCoro::Task<void> NativeGalleryViewer::runCopy(core::Json asset)
{
    QPointer<NativeGalleryViewer> self(this);
    const bool copied = co_await m_config.onCopy(std::move(asset));
    if (self && copied)
        self->setMessage(core::siteTr(self, QStringLiteral("galleryViewer.markdownCopied")));
}

// Only one download runs at a time, since m_download and m_downloading describe a single transfer;
// a call during one is ignored.
void NativeGalleryViewer::download()
{
    if (m_downloading)
        return;
    core::runDetached(runDownload(), logDroppedAssetFailure("downloading a picture"));
}

QCoro::Task<void> NativeGalleryViewer::runDownload()
{
    QPointer<NativeGalleryViewer> self(this);
    // A copy, because step may replace m_selected during the transfer; the bytes, file name and
    // type must all belong to the same picture.
    const core::Json asset = m_selected;
    auto *manager = core::newNetworkManager(nullptr);
    // The destructor may delete the manager while this coroutine waits, and the raw pointer could
    // not tell.
    QPointer<QNetworkAccessManager> client(manager);
    m_download = manager;
    m_downloading = true;
    m_downloadButton->setText(core::siteTr(this, QStringLiteral("galleryViewer.downloading")));
    m_downloadButton->setEnabled(false);
    setMessage(QString());
    // Copied out of m_config so that the check can still be called after the viewer has gone.
    // current tests self first, and a missing isCurrent counts as yes.
    const std::function<bool()> isCurrent = m_config.isCurrent;
    const auto current = [self, isCurrent] { return self && (!isCurrent || isCurrent()); };
    std::exception_ptr failure;
    try {
        const QByteArray bytes = co_await downloadGalleryBytes(asset, m_config.siteUrl, m_config.cookie, *manager, current,
                                                               m_config.downloadLimits);
        if (current()) {
            // Both kinds of slash would read as folders in a file name: "a/b\c.png" becomes
            // "a_b_c.png".
            const QString name = nativeAssetName(asset).replace(u'/', u'_').replace(u'\\', u'_');
            const core::Json &mime = core::jsonMember(asset, "mime_type");
            const QString type = mime.is_null() ? QStringLiteral("image/jpeg") : core::jsonScalarText(mime);
            core::AppContext *context = core::AppContext::of(self);
            // Thrown inside the try, so it reaches the user through the same message as a failed
            // download.
            if (!context || !context->services.fileDialogs)
                throw core::ApiFailure(QStringLiteral("无法打开保存对话框"));
            // A false result is not treated as an error: no message is shown and the viewer simply
            // becomes ready again.
            const bool saved = co_await room_engine::exportRoomFile(*context->services.fileDialogs, bytes, name, type);
            if (saved && self)
                self->setMessage(core::siteTr(self, QStringLiteral("galleryViewer.saved")));
        }
    } catch (...) {
        // Kept instead of rethrown, so that the clean-up below runs after success and failure
        // alike.
        failure = std::current_exception();
    }
    // A failure that arrives once the viewer is gone or isCurrent says no is dropped without a
    // message.
    if (failure && current())
        self->setMessage(core::failureMessage(failure, core::siteTranslate(self, "操作失败")));
    if (client)
        client->deleteLater();
    // From here on only members are reset, so a deleted viewer must leave first. The reset does
    // not ask isCurrent: a viewer that still exists has to be able to download again.
    if (!self)
        co_return;
    if (self->m_download == client)
        self->m_download = nullptr;
    self->m_downloading = false;
    self->m_downloadButton->setText(core::siteTr(self, QStringLiteral("galleryViewer.download")));
    self->m_downloadButton->setEnabled(true);
}

// An arrow key ends here even when step refuses to move, and is not passed on to QDialog.
void NativeGalleryViewer::keyPressEvent(QKeyEvent *event)
{
    // Arrows reach here from the buttons, which leave them alone; held keys repeat.
    if (event->key() == Qt::Key_Left)
        return step(-1);
    if (event->key() == Qt::Key_Right)
        return step(1);
    // reject emits finished, which open has tied to the removal of the layer.
    if (event->key() == Qt::Key_Escape)
        return reject();
    QDialog::keyPressEvent(event);
}

void NativeGalleryViewer::paintEvent(QPaintEvent *)
{
    site_shell::paintSiteDialogCard(this);
}

void NativeGalleryViewer::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_close)
        m_close->setFocus();
    // Looked up by name because each rebuild makes a new close button. The focus is asked for
    // again here since the constructor's rebuild ran before the dialog was shown.
    if (QWidget *close = findChild<QWidget *>(QStringLiteral("gallery-viewer-close")))
        close->setFocus();
}

} // namespace asset_library

#include "moc_native_gallery_viewer.cpp"
