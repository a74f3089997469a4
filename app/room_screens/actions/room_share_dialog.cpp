/*
 * Shows a preview of one exchange and lets the user save it as a picture, publish it as a link or
 * revoke that link. The buttons go through run(), which holds the busy state, checks the account
 * and turns exceptions into the message line. Publishing syncs the chat, renders the card, uploads
 * the picture, creates the share and then stores the record; restore() reads that record back when
 * the dialog is opened again. m_record.link decides which controls refresh() offers. Coroutines
 * hold a QPointer to the dialog and test it after a wait before they use members again.
 */
#include "room_screens/actions/room_share_dialog.h"

#include "core/app_context.h"
#include "core/appearance/site_theme.h"
#include "core/async.h"
#include "core/device_room_storage.h"
#include "core/endpoints.h"
#include "core/failures.h"
#include "core/uri_components.h"
#include "room_engine/room_controller.h"
#include "room_engine/room_files.h"
#include "room_engine/room_workspace.h"
#include "room_screens/actions/room_actions_common.h"
#include "room_screens/actions/room_share_card.h"
#include "room_screens/base/room_screens_common.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace room_screens {

namespace {

// With the column's side margins of 24 this leaves 560 - 48 = 512 pixels, the card's maximum
// width.
constexpr int kMaxWidth = 560;
constexpr int kMaxTitle = 80;

// Reads up to the terminating zero, so it takes u"" literals directly.
QString text(const char16_t *chars)
{
    return QString::fromUtf16(chars);
}

} // namespace

// currentScope() reads m_controller, so the controller must stay declared before m_owner in the
// class. m_owner is fixed here and serves later as the reference for account checks and as part of
// the storage key.
RoomShareDialog::RoomShareDialog(room_engine::RoomController &controller, core::ChatTurn turn, QWidget *parent)
    : QDialog(parent), m_controller(controller), m_turn(std::move(turn)), m_owner(currentScope())
{
    setWindowTitle(text(u"分享这段相遇"));
    setMaximumWidth(kMaxWidth);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    // Lets the content follow the viewport's width, so the card narrows with the window instead of
    // being cut off at the side.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto *content = new QWidget(scroll);
    scroll->setWidget(content);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(12);

    auto *heading = new QHBoxLayout;
    auto *title = new QLabel(text(u"分享这段相遇"), content);
    QFont headingFont = title->font();
    headingFont.setPixelSize(18);
    headingFont.setWeight(QFont::DemiBold);
    title->setFont(headingFont);
    heading->addWidget(title, 1);
    m_close = new QToolButton(content);
    m_close->setObjectName(QStringLiteral("roomShareClose"));
    m_close->setText(QStringLiteral("✕"));
    m_close->setToolTip(text(u"关闭分享"));
    m_close->setAutoRaise(true);
    connect(m_close, &QToolButton::clicked, this, &RoomShareDialog::reject);
    heading->addWidget(m_close);
    column->addLayout(heading);

    auto *titleLabel = new QLabel(text(u"分享标题"), content);
    column->addWidget(titleLabel);
    m_title = new QLineEdit(m_record.title, content);
    // The limit also applies to text set by code, so a longer stored title is cut when restore()
    // fills the field.
    m_title->setMaxLength(kMaxTitle);
    titleLabel->setBuddy(m_title);
    column->addWidget(m_title);

    m_card = new RoomShareCard(m_turn, content);
    m_card->setTitle(m_record.title);
    // Keeps the preview in step with typing, and also passes on the title that restore() puts into
    // the field.
    connect(m_title, &QLineEdit::textChanged, m_card, &RoomShareCard::setTitle);
    column->addWidget(m_card);

    m_link = new QLabel(content);
    m_link->setObjectName(QStringLiteral("roomShareLink"));
    m_link->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_link->setWordWrap(true);
    column->addWidget(m_link);

    m_messageLabel = new QLabel(content);
    m_messageLabel->setObjectName(QStringLiteral("roomShareMessage"));
    m_messageLabel->setWordWrap(true);
    column->addWidget(m_messageLabel);

    m_progress = new QProgressBar(content);
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(4);
    column->addWidget(m_progress);

    auto *buttons = new QHBoxLayout;
    const auto addButton = [&](const char16_t *label, const char *name) {
        auto *button = new QPushButton(text(label), content);
        button->setObjectName(QString::fromLatin1(name));
        // Keeps Enter in the title field from pressing one of these buttons, which could publish
        // the exchange.
        button->setAutoDefault(false);
        buttons->addWidget(button);
        return button;
    };
    m_save = addButton(u"保存图片", "roomShareSave");
    m_publish = addButton(u"创建公开分享链接", "roomSharePublish");
    m_copy = addButton(u"复制链接", "roomShareCopy");
    m_revoke = addButton(u"撤销链接", "roomShareRevoke");
    m_save->setProperty("siteVariant", QStringLiteral("outlined"));
    m_copy->setProperty("siteVariant", QStringLiteral("outlined"));
    m_revoke->setProperty("siteVariant", QStringLiteral("text"));
    buttons->addStretch(1);
    column->addLayout(buttons);
    connect(m_save, &QPushButton::clicked, this, [this] { runFromView(run(Operation::SavePicture)); });
    connect(m_publish, &QPushButton::clicked, this, [this] { runFromView(run(Operation::Publish)); });
    connect(m_revoke, &QPushButton::clicked, this, [this] { runFromView(run(Operation::Revoke)); });
    // Copying needs no server call, so it bypasses run() and its busy state.
    connect(m_copy, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(m_record.link); });

    auto *note = new QLabel(text(u"创建链接后，持有链接的人可以查看这一轮对话。"), content);
    note->setWordWrap(true);
    QFont noteFont = note->font();
    noteFont.setPixelSize(12);
    note->setFont(noteFont);
    column->addWidget(note);
    column->addStretch(1);

    resize(kMaxWidth, 720);
    // Gives the widgets their first state, with no link and nothing running, before any stored
    // record arrives.
    refresh();
}

RoomShareDialog::~RoomShareDialog() = default;

QString RoomShareDialog::titleText() const
{
    return m_title->text().trimmed();
}

QString RoomShareDialog::currentScope() const
{
    return currentRoomScope(m_controller.session());
}

// Compares the scope at opening with the scope now. It throws, so a caller inside run() stops at
// once and the text ends up in the message line.
void RoomShareDialog::requireOwner(const QString &message) const
{
    if (m_owner != currentScope())
        throw core::ApiFailure(message);
}

// Rebuilds the controls' state from m_busy, m_record and m_message; code that changes one of these
// calls it afterwards.
void RoomShareDialog::refresh()
{
    const bool linked = !m_record.link.isEmpty();
    // The title is locked while a link exists, so the preview keeps showing the title that was
    // published. Revoking the link opens the field again.
    m_title->setEnabled(!m_busy && !linked);
    m_close->setEnabled(!m_busy);
    m_link->setVisible(linked);
    m_link->setText(m_record.link);
    m_messageLabel->setVisible(!m_message.isEmpty());
    m_messageLabel->setText(m_message);
    QPalette palette = m_messageLabel->palette();
    palette.setColor(QPalette::WindowText, core::siteTheme(core::SitePalette::of(this)).colorScheme.error);
    m_messageLabel->setPalette(palette);
    m_progress->setVisible(m_busy);
    m_save->setEnabled(!m_busy);
    m_publish->setVisible(!linked);
    m_publish->setEnabled(!m_busy);
    m_copy->setVisible(linked);
    m_revoke->setVisible(linked);
    m_revoke->setEnabled(!m_busy);
}

void RoomShareDialog::reject()
{
    // Refusing here covers the close button and other calls to reject(), so a running operation
    // keeps its dialog.
    if (m_busy)
        return;
    m_closed = true;
    QDialog::reject();
}

void RoomShareDialog::closeEvent(QCloseEvent *event)
{
    if (m_busy) {
        // The window's own close button arrives as this event, and ignoring it keeps the dialog
        // open.
        event->ignore();
        return;
    }
    m_closed = true;
    QDialog::closeEvent(event);
}

void RoomShareDialog::keyPressEvent(QKeyEvent *event)
{
    if (m_busy && event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

// Loads the saved title and link for this account and turn. An empty draft means nothing was saved
// and leaves the dialog as it is.
QCoro::Task<void> RoomShareDialog::restore()
{
    QPointer<RoomShareDialog> self(this);
    const QString key = roomShareDraftKey(m_owner, m_turn.id());
    try {
        const QString stored = co_await m_controller.storage().draft(key);
        // The wait may outlast the dialog or the login, so a record that arrives after a close or
        // an account switch is dropped.
        if (!self || stored.isEmpty() || !shown() || m_owner != currentScope())
            co_return;
        // Decoding goes into a local first, so if it throws m_record keeps its earlier value.
        RoomShareRecord record = decodeRoomShareRecord(stored);
        m_record = std::move(record);
        m_title->setText(m_record.title);
        refresh();
    } catch (...) {
        if (self && shown()) {
            m_message = text(u"上次分享记录读取失败，可重新创建链接");
            refresh();
        }
    }
}

// Wraps an operation in the same steps: busy on, old message cleared, account checked, work
// awaited, busy off.
QCoro::Task<void> RoomShareDialog::run(Operation operation)
{
    QPointer<RoomShareDialog> self(this);
    m_busy = true;
    m_message.clear();
    refresh();
    try {
        // Sits inside the try block so that a switched account is reported like other failures,
        // before the operation starts.
        requireOwner(text(u"账号已切换，请重新打开分享"));
        switch (operation) {
        case Operation::SavePicture:
            co_await savePicture();
            break;
        case Operation::Publish:
            co_await publish();
            break;
        case Operation::Revoke:
            co_await revoke();
            break;
        }
    } catch (...) {
        if (self && shown())
            m_message = core::failureMessage(std::current_exception(), text(u"分享失败，请重试"), core::ShownFailures::Api);
    }
    // Runs after success and failure alike. Without it the dialog would stay busy and refuse to
    // close.
    if (self && shown()) {
        m_busy = false;
        refresh();
    }
}

QCoro::Task<QByteArray> RoomShareDialog::picture()
{
    QPointer<RoomShareDialog> self(this);
    // A zero delay returns to the event loop once, so pending updates are handled before the card
    // is rendered.
    co_await core::delay(std::chrono::milliseconds(0));
    // Throwing ends the caller too, as there is no card left to render and no picture to return.
    if (!self)
        throw core::ApiFailure(text(u"分享失败，请重试"));
    co_return m_card->renderPng();
}

QCoro::Task<void> RoomShareDialog::savePicture()
{
    QPointer<RoomShareDialog> self(this);
    const QByteArray png = co_await picture();
    if (!self || !shown())
        co_return;
    core::AppContext *context = core::AppContext::of(this);
    // The shared pointer is held in the coroutine frame, so the object passed by reference below
    // stays alive while the file is being saved.
    const std::shared_ptr<platform::FileDialogs> dialogs = context ? context->services.fileDialogs : nullptr;
    if (!dialogs)
        throw core::ApiFailure(text(u"分享失败，请重试"));
    // A cancelled save dialog is no failure.
    co_await room_engine::exportRoomFile(*dialogs, png, roomSharePictureName(m_turn.id()), QStringLiteral("image/png"));
}

// Creates the public link in steps that depend on each other: the share request needs the asset's
// id, and the record needs the share's key and path. Local checks come first, so a blank title or
// a missing login costs no request.
QCoro::Task<void> RoomShareDialog::publish()
{
    QPointer<RoomShareDialog> self(this);
    const QString title = titleText();
    if (title.isEmpty())
        throw core::ApiFailure(text(u"请填写分享标题"));
    if (m_controller.settings().demo || !m_controller.account() || m_controller.isExpired() || m_controller.isSessionChecking())
        throw core::ApiFailure(text(u"请登录并联网后创建分享链接"));

    // The share refers to the turn by its id, so local changes are synced before the turn's state
    // is examined.
    co_await m_controller.sync();
    if (!self)
        co_return;
    for (const core::ChatTurn &turn : m_controller.history()) {
        // A turn that is still pending after the sync stops the publishing before anything is
        // uploaded.
        if (turn.id() == m_turn.id() && turn.isPending())
            throw core::ApiFailure(text(u"请先完成对话同步"));
    }

    const QByteArray png = co_await picture();
    if (!self)
        co_return;
    room_engine::RoomWorkspace &workspace = m_controller.workspace();
    const core::Json asset = co_await workspace.request(QStringLiteral("POST"), QStringLiteral("/api/assets"),
                                                         roomShareAssetBody(png, m_turn.id(), title));
    if (!self)
        co_return;
    // The account may have changed during the upload. Stopping here keeps the share from being
    // requested under a different login than the one that opened the dialog.
    requireOwner(text(u"账号已切换"));
    // This refers into asset, which must therefore stay alive until the share request below has
    // finished.
    const core::Json &assetId = core::jsonMember(core::jsonMember(asset, "data"), "id");
    const core::Json scene = workspace.world();
    const core::Json share = co_await workspace.request(QStringLiteral("POST"), QStringLiteral("/api/room/shares"),
                                                         roomShareBody(m_turn.id(), title, assetId, scene));
    if (!self)
        co_return;
    // Checked again after the second request, so a switched account does not get as far as
    // changing the record.
    requireOwner(text(u"账号已切换"));
    if (!shown())
        co_return;
    const core::Json &data = core::jsonMember(share, "data");
    const QUrl site = core::endpointUri(m_controller.settings().siteUrl);
    m_record.shareKey = core::jsonScalarText(core::jsonMember(data, "shareKey"));
    // The returned path is resolved against the configured site address; one that starts with a
    // slash replaces the site's own path and keeps its host.
    m_record.link = site.resolved(QUrl(core::jsonScalarText(core::jsonMember(data, "path")))).toString();
    m_record.title = title;
    // The record is filled before it is saved, so if saving throws the link is still shown, next
    // to the failure message.
    co_await store();
}

// Deletes the share on the server first and clears the local record only afterwards. If the
// request throws, the key and link remain and revoking can be tried again.
QCoro::Task<void> RoomShareDialog::revoke()
{
    QPointer<RoomShareDialog> self(this);
    // The key goes through uriComponent because it becomes one path segment; a raw slash or
    // question mark in it would change the request's target.
    co_await m_controller.workspace().request(QStringLiteral("DELETE"),
                                              QStringLiteral("/api/room/shares/") + core::uriComponent(m_record.shareKey));
    if (!self || !shown())
        co_return;
    m_record.shareKey.clear();
    m_record.link.clear();
    // The title outlives the link, so the dialog offers it again the next time this turn is
    // shared.
    m_record.title = titleText();
    co_await store();
}

QCoro::Task<void> RoomShareDialog::store()
{
    QPointer<RoomShareDialog> self(this);
    // The key is built from m_owner and not from the current scope, so the record stays with the
    // account the dialog was opened under. After a revoke this overwrites the old entry, and the
    // dead link does not return.
    co_await m_controller.storage().saveDraft(roomShareDraftKey(m_owner, m_turn.id()), encodeRoomShareRecord(m_record));
    if (self)
        refresh();
}

QCoro::Task<void> shareRoomTurn(QWidget *context, room_engine::RoomController &controller, core::ChatTurn turn)
{
    auto *dialog = new RoomShareDialog(controller, std::move(turn), context ? context->window() : nullptr);
    // Started without being awaited, so the dialog need not wait for the storage; a stored link
    // appears once it has been read.
    runFromView(dialog->restore());
    co_await showRoomDialog(dialog);
}

} // namespace room_screens

#include "moc_room_share_dialog.cpp"
