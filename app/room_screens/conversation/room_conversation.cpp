/*
 * Lays out the conversation page as a column of slots and refills them from the controller's
 * state. Two selectors listen to the controller: one leads to rebuild() for the hint, main area,
 * status strip, suggestions and image preview, the other to rebuildFooter(). Layout flags and
 * theme switches run both, since neither is controller state. The composer stands apart and is
 * replaced only when the layout switches between touch and desktop, and the transcript is kept
 * across rebuilds. User actions go back to the controller, the longer ones as coroutines that
 * check the page still exists after waiting.
 */
#include "room_screens/conversation/room_conversation.h"

#include "core/appearance/locale_controller.h"
#include "core/appearance/palette_change.h"
#include "core/appearance/room_style.h"
#include "core/appearance/site_text.h"
#include "core/failures.h"
#include "room_engine/room_controller.h"
#include "room_engine/room_files.h"
#include "room_screens/actions/room_end_dialog.h"
#include "room_screens/base/room_confirm.h"
#include "room_screens/base/room_interaction.h"
#include "room_screens/base/room_screens_common.h"
#include "room_screens/composer/room_composer.h"
#include "room_screens/composer/room_composer_field.h"
#include "room_screens/composer/room_view_services.h"
#include "room_screens/conversation/room_conversation_parts.h"
#include "room_screens/conversation/room_image_preview.h"
#include "room_screens/navigation/room_quick_setup.h"
#include "services/file_dialogs.h"
#include "site_shell/clear_layout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace room_screens {

namespace {

QWidget *slot(QWidget *parent, const QString &name)
{
    auto *w = new QWidget(parent);
    w->setObjectName(name);
    auto *layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return w;
}

// Empties a slot; a widget listed in keep is only taken out, not deleted.
void fill(QWidget *slot, QWidget *content, QWidget *keep = nullptr)
{
    // Taking a widget out of a layout leaves it a child of the slot, so keep would still be
    // painted over the new content unless hidden. When content is keep itself, the transcript
    // shown again, the explicit show() below undoes this; a layout does not reveal a widget that
    // was hidden explicitly.
    QLayout *layout = slot->layout();
    if (keep && layout->indexOf(keep) >= 0)
        keep->hide();
    site_shell::clearLayout(layout, {keep, content});
    if (content) {
        layout->addWidget(content);
        content->show();
    }
    slot->setVisible(content != nullptr);
}

} // namespace

RoomConversation::RoomConversation(room_engine::RoomController &controller, RoomConversationOptions options,
                                   QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("room-conversation"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(4);
    m_hintSlot = slot(this, QStringLiteral("room-hint-slot"));
    m_mainSlot = slot(this, QStringLiteral("room-main-slot"));
    m_statusSlot = slot(this, QStringLiteral("room-status-slot"));
    m_suggestionsSlot = slot(this, QStringLiteral("room-suggestions-slot"));
    m_previewSlot = slot(this, QStringLiteral("room-preview-slot"));
    m_footerSlot = slot(this, QStringLiteral("room-footer-slot"));
    m_composerSlot = new QWidget(this);
    m_composerSlot->setObjectName(QStringLiteral("room-composer-slot"));
    // The free height belongs to the main area; the composer keeps its one to four lines.
    m_composerSlot->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    new QVBoxLayout(m_composerSlot);
    placeComposer();

    m_layout->addWidget(m_hintSlot);
    m_layout->addWidget(m_mainSlot, 1);
    m_layout->addWidget(m_statusSlot);
    m_layout->addWidget(m_suggestionsSlot);
    m_layout->addWidget(m_previewSlot);
    m_layout->addWidget(m_composerSlot);
    m_layout->addWidget(m_footerSlot);

    // Created after the slots and the composer, because the callbacks fill those slots and the
    // suggestions call into the composer.
    m_main = std::make_unique<RoomSelector<MainRecord>>(
        this, &m_controller, &room_engine::RoomController::changed, [this] { return selectMain(); }, [this] { rebuild(); });
    m_footer = std::make_unique<RoomSelector<FooterRecord>>(
        this, &m_controller, &room_engine::RoomController::changed, [this] { return selectFooter(); },
        [this] { rebuildFooter(); });
    // With this option the regions wait for setLayoutFlags(), so they are first built with the
    // real layout. m_regionsBuilt is still false then, which gets that call past its early return
    // even if no flag differs.
    if (m_options.regionsOnFirstLayout)
        return;
    rebuild();
    rebuildFooter();
    m_regionsBuilt = true;
}

RoomConversation::~RoomConversation() = default;

RoomConversation::MainRecord RoomConversation::selectMain() const
{
    MainRecord r;
    r.scope = roomScopeOrEmpty(m_controller.session());
    r.loading = m_controller.isLoading();
    r.demo = m_controller.settings().demo;
    r.model = m_controller.settings().model;
    r.empty = m_controller.visibleTurns().isEmpty();
    r.sending = m_controller.isSending();
    r.error = m_controller.error();
    // Only whether a draft exists is recorded, so typing on from "h" to "he" leaves the record
    // equal, while clearing the field changes it.
    r.draft = !m_controller.draft().isEmpty();
    r.image = m_controller.imageDraft();
    r.canSend = m_controller.canSend();
    return r;
}

RoomConversation::FooterRecord RoomConversation::selectFooter() const
{
    FooterRecord r;
    r.demo = m_controller.settings().demo;
    r.syncStatus = m_controller.syncStatus();
    // Signed out is recorded as an empty id, so signing in, signing out and switching accounts
    // each change the record.
    r.account = m_controller.account() ? m_controller.account()->id : QString();
    r.sending = m_controller.isSending();
    return r;
}

bool RoomConversation::needsSetup() const
{
    // The name is trimmed, so a model of two spaces still counts as not set up. Demo mode needs no
    // model, and while loading the answer is no, which keeps the setup card from appearing before
    // the settings are there.
    return !m_controller.isLoading() && !m_controller.settings().demo && m_controller.settings().model.trimmed().isEmpty();
}

void RoomConversation::setLayoutFlags(bool mobile, bool keyboard, bool shortPage)
{
    // Compared with the old value before it is overwritten below. keyboard and shortPage count
    // only in the touch layout: with all flags stored as false, a call with (false, true, true)
    // compares false with false and returns without a rebuild.
    const bool mobileChanged = mobile != m_options.mobile;
    // The page reports its flags on every resize.
    if (m_regionsBuilt && !mobileChanged && m_options.keyboard == (mobile && keyboard)
        && m_options.shortPage == (mobile && shortPage))
        return;
    // The options must be stored before the composer and the regions are made again, since
    // placeComposer(), mainArea() and rebuildFooter() read them. With the transcript deleted too,
    // rebuild() asks the factory for a new one when the main area next needs it.
    m_options.mobile = mobile;
    m_options.keyboard = mobile && keyboard;
    m_options.shortPage = mobile && shortPage;
    // At once, not later: a transcript left for the event loop outside the tree would outlive
    // the page and the controller it listens to. A layout switch never comes from inside it.
    if (mobileChanged && m_transcript)
        delete m_transcript.data();
    if (mobileChanged)
        placeComposer();
    rebuild();
    rebuildFooter();
    m_regionsBuilt = true;
}

// Replaces the composer with one for the current m_options.mobile. Focus has to be read before the
// old composer is deleted, and is given to the new field so that a layout switch does not
// interrupt typing. The constructor's call finds no composer to replace.
void RoomConversation::placeComposer()
{
    // The text lives in the controller's draft, so a composer of the other layout starts where
    // this one left off.
    const bool focused = m_composer && m_composer->field()->hasFocus();
    delete m_composer;
    RoomComposerOptions options;
    options.mobile = m_options.mobile;
    options.onImage = [this] { runFromView(attach()); };
    options.onTyping = [this] {
        if (m_options.interaction)
            m_options.interaction->typing();
    };
    const int inset = m_options.mobile ? 12 : 0;
    m_composerSlot->layout()->setContentsMargins(inset, 0, inset, 0);
    m_composer = new RoomComposer(m_controller, std::move(options), m_composerSlot);
    m_composerSlot->layout()->addWidget(m_composer);
    if (focused)
        m_composer->field()->setFocus();
}

// The flag belongs to the page, not the controller, so no selector notices it; the welcome view
// gets the new value only through this rebuild.
void RoomConversation::setStageReady(bool ready)
{
    if (ready == m_stageReady)
        return;
    m_stageReady = ready;
    rebuild();
}

// Made on first need and then reused, so a rebuild does not discard the transcript widget. Without
// a factory the result is null, and fill() then hides the main slot.
QWidget *RoomConversation::transcript()
{
    if (!m_transcript && m_options.transcript)
        m_transcript = m_options.transcript(m_mainSlot);
    return m_transcript;
}

// Chooses the main content by the first case that matches: setup card, loading bar, welcome,
// transcript. The first three need an empty conversation, so a reload with turns present keeps the
// transcript. With no turns but a message being sent, the welcome is skipped and the transcript
// shows. Each widget is new except the transcript, which is why rebuild() passes that one to
// fill() as the widget to keep.
QWidget *RoomConversation::mainArea()
{
    const bool empty = m_controller.visibleTurns().isEmpty();
    if (needsSetup() && !m_setupDismissed && empty) {
        return new RoomQuickSetup(m_controller, m_options.openers, m_options.onHelp, [this] {
            m_setupDismissed = true;
            rebuild();
        }, m_mainSlot);
    }
    if (m_controller.isLoading() && empty) {
        auto *progress = new QProgressBar(m_mainSlot);
        progress->setObjectName(QStringLiteral("room-loading"));
        // An equal minimum and maximum of 0 makes the bar a busy indicator without a percentage.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setMaximumWidth(160);
        auto *centre = new QWidget(m_mainSlot);
        auto *layout = new QHBoxLayout(centre);
        layout->addWidget(progress, 0, Qt::AlignCenter);
        return centre;
    }
    if (empty && !m_controller.isSending()) {
        RoomWelcomeInputs in;
        in.mobile = m_options.mobile;
        in.compact = m_options.shortPage || m_options.keyboard;
        in.canSend = m_controller.canSend();
        in.demo = m_controller.settings().demo;
        in.stageReady = m_stageReady;
        return roomWelcome(m_mainSlot, in, [this] { runFromView(m_controller.send(QString(), true)); }, m_options.onHelp);
    }
    return transcript();
}

bool RoomConversation::event(QEvent *event)
{
    // The regions hold colours of the theme they were made in: a switch rebuilds them, once the
    // application has told every widget of it.
    if (core::isPaletteChange(event) && !m_themeRebuildDue && core::SitePalette::of(this) != m_builtPalette) {
        m_themeRebuildDue = true;
        QTimer::singleShot(0, this, [this] {
            m_themeRebuildDue = false;
            rebuild();
            rebuildFooter();
        });
    }
    return QWidget::event(event);
}

void RoomConversation::rebuild()
{
    m_builtPalette = core::SitePalette::of(this);
    const bool empty = m_controller.visibleTurns().isEmpty();
    const bool setup = needsSetup();
    // This condition completes the one in mainArea(): when setup is needed, either the card fills
    // the main area or the hint stands above it. Dismissing the card with no turns puts the hint
    // over the welcome; three existing turns put it over the transcript.
    fill(m_hintSlot, setup && (m_setupDismissed || !empty) ? roomSetupHint(m_hintSlot, [this] {
        m_options.openers.openRoomSettings(this, m_controller, true);
    })
                                                          : nullptr);
    fill(m_mainSlot, mainArea(), m_transcript);

    QWidget *strip = nullptr;
    if (!m_controller.error().isEmpty()) {
        RoomStatusStripInputs in;
        in.mobile = m_options.mobile;
        in.error = m_controller.error();
        in.interrupted = m_controller.unfinishedReply();
        in.recovery = roomRecovery(m_controller);
        // The recovery is captured by value, so a click performs the action this strip was built
        // for, even if the controller's error has changed meanwhile.
        strip = roomStatusStrip(m_statusSlot, in, [this, recovery = in.recovery] {
            switch (recovery) {
            case RoomRecovery::Payments:
                if (m_options.onWebsite)
                    m_options.onWebsite(QStringLiteral("/payments"));
                break;
            case RoomRecovery::Login:
                m_options.openers.openSiteLogin(this);
                break;
            case RoomRecovery::Settings:
                if (m_options.onSettings)
                    m_options.onSettings();
                break;
            case RoomRecovery::Retry:
                runFromView(m_controller.retryReply());
                break;
            case RoomRecovery::Reload:
                runFromView(m_controller.reloadScope());
                break;
            case RoomRecovery::None:
                break;
            }
        });
    }
    fill(m_statusSlot, strip);

    // The model name as stored (untrimmed) decides here, unlike the setup condition.
    const bool suggest = !m_options.keyboard && empty && !m_controller.isSending()
                         && (m_controller.settings().demo || !m_controller.settings().model.isEmpty());
    fill(m_suggestionsSlot, suggest ? roomSuggestions(m_suggestionsSlot, m_options.mobile,
                                                      [this](const QString &text) { m_composer->fillDraft(text); })
                                    : nullptr);

    QWidget *preview = nullptr;
    if (const std::optional<core::Json> &image = m_controller.imageDraft()) {
        preview = new QWidget(m_previewSlot);
        auto *row = new QHBoxLayout(preview);
        row->setContentsMargins(m_options.mobile ? 12 : 0, 4, m_options.mobile ? 12 : 0, 4);
        row->setSpacing(8);
        row->addWidget(new RoomImageThumbnail(m_controller.session(), *image, preview));
        auto *name = new QLabel(preview);
        name->setObjectName(QStringLiteral("room-preview-name"));
        const QString text = core::jsonScalarText(core::jsonMember(*image, "name"));
        // Long names are cut to 240 pixels with an ellipsis at the end; the full name is not kept
        // in the label.
        name->setText(name->fontMetrics().elidedText(text, Qt::ElideRight, 240));
        row->addWidget(name, 1);
        auto *remove = new QToolButton(preview);
        remove->setObjectName(QStringLiteral("room-preview-remove"));
        remove->setText(QStringLiteral("✕"));
        remove->setToolTip(core::siteTranslate(this, QStringLiteral("移除图片")));
        remove->setAutoRaise(true);
        remove->setEnabled(m_controller.canSend());
        // Attaching nullopt clears the image draft. The controller's change then reaches the main
        // selector, whose record includes the image, and the preview slot is emptied.
        connect(remove, &QToolButton::clicked, this, [this] { runFromView(m_controller.attach(std::nullopt)); });
        row->addWidget(remove);
    }
    fill(m_previewSlot, preview);
}

// The desktop layout has the full footer. The touch layout shows only the demo label, and only
// while the keyboard is open; otherwise content stays null and fill() hides the slot. The
// dependence on the keyboard flag is why setLayoutFlags() must call this too.
void RoomConversation::rebuildFooter()
{
    QWidget *content = nullptr;
    if (!m_options.mobile) {
        RoomFooterInputs in;
        in.demo = m_controller.settings().demo;
        in.syncStatus = m_controller.syncStatus();
        in.signedIn = m_controller.account().has_value();
        in.sending = m_controller.isSending();
        content = roomFooter(m_footerSlot, in, [this] { endConversation(); }, [this] { runFromView(m_controller.sync()); });
    } else if (m_controller.settings().demo && m_options.keyboard) {
        auto *demo = new core::SiteText(QStringLiteral("离线演示"), m_footerSlot);
        demo->setObjectName(QStringLiteral("room-demo-label"));
        QFont f = demo->font();
        f.setPointSizeF(9);
        demo->setFont(f);
        demo->setAlignment(Qt::AlignCenter);
        demo->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 70%);"));
        content = demo;
    }
    fill(m_footerSlot, content);
}

void RoomConversation::endConversation()
{
    runFromView(endRoomConversation(this, m_controller, m_options.onDiaryWritten));
}

void RoomConversation::notice(const QString &text)
{
    if (m_options.onNotice) {
        m_options.onNotice(text);
        return;
    }
    roomNotice(this, text);
}

QCoro::Task<void> RoomConversation::newConversation()
{
    if (!m_controller.canSend())
        co_return;
    // The page can be destroyed while the dialog or the controller is awaited. After each
    // co_await, self must be tested before any member is touched, m_controller included.
    QPointer<RoomConversation> self(this);
    const bool confirmed = co_await roomConfirm(this, QStringLiteral("开启新的对话？"),
                                                          QStringLiteral("这会清空当前聊天和未生成日记的录制，已保存的日记与长期记忆会保留。"));
    if (!confirmed || !self)
        co_return;
    try {
        co_await m_controller.startConversation();
    } catch (...) {
        if (self)
            notice(QStringLiteral("新建会话失败，原对话已保留"));
        co_return;
    }
    // Checked again because the controller may have become busy during the wait; in that case the
    // page stays on its current tab and mode.
    if (self && m_controller.canSend()) {
        if (m_options.onTab)
            m_options.onTab(QStringLiteral("聊天"));
        if (m_options.onQuietMode)
            m_options.onQuietMode(false);
    }
}

QCoro::Task<void> RoomConversation::attach()
{
    QPointer<RoomConversation> self(this);
    // The scope is taken before the dialog opens, because the account or site can change while it
    // is up. For example, picking under scope A and returning under scope B fails the comparison
    // below and attaches nothing.
    const QString scope = roomScopeOrEmpty(m_controller.session());
    platform::FileDialogs *dialogs = roomFileDialogs(this);
    if (!dialogs)
        co_return;
    try {
        const std::optional<core::Json> image = co_await room_engine::pickRoomImage(*dialogs);
        // A cancelled dialog must return here: passing the empty result on to attach() would
        // remove an image that is already in the draft.
        if (!image || !self)
            co_return;
        // An image picked for another account or site is dropped without a word.
        if (roomScopeOrEmpty(m_controller.session()) != scope)
            co_return;
        co_await m_controller.attach(image);
    } catch (...) {
        // The same handler covers picking and attaching, so either failure ends in one notice, and
        // none is shown once the page is gone.
        if (self)
            notice(core::failureMessage(std::current_exception(), QStringLiteral("图片读取失败，请重新选择"),
                                        core::ShownFailures::Api));
    }
}

} // namespace room_screens

#include "moc_room_conversation.cpp"
