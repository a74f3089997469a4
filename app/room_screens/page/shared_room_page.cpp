/*
 * Fetches one shared exchange, hands it to the room controller and then shows an ordinary room
 * page over it. A stack switches between a status pane (progress, error, retry, home) and the room
 * page, and render() picks between them from m_loading, m_error and the controller's shared
 * conversation. The controller's changed signal drives ready(), which starts load() once per owner
 * when the room can send. Each load takes a new m_generation, so a late reply is recognised and
 * dropped. The destructor takes the share out of the controller again.
 */
#include "room_screens/page/shared_room_page.h"

#include "core/failures.h"
#include "core/json.h"
#include "core/site/site_client.h"
#include "core/uri_components.h"
#include "room_engine/room_controller.h"
#include "room_engine/room_workspace.h"
#include "room_screens/base/room_screens_common.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace room_screens {

SharedRoomPage::SharedRoomPage(room_engine::RoomController &controller, QString shareKey, RoomPageOptions options,
                               QWidget *parent)
    : QWidget(parent), m_controller(controller), m_shareKey(std::move(shareKey)), m_options(std::move(options)),
      m_stack(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("shared-room-page"));
    m_status = new QWidget(this);
    auto *column = new QVBoxLayout(m_status);
    auto *title = new QLabel(QStringLiteral("公开对话片段"), m_status);
    QFont font = title->font();
    font.setPointSizeF(16);
    title->setFont(font);
    column->addWidget(title);
    column->addStretch(1);
    m_progress = new QProgressBar(m_status);
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(240);
    column->addWidget(m_progress, 0, Qt::AlignHCenter);
    m_errorLabel = new QLabel(m_status);
    m_errorLabel->setObjectName(QStringLiteral("shared-room-error"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(m_errorLabel);
    m_retry = new QPushButton(QStringLiteral("重试"), m_status);
    m_retry->setObjectName(QStringLiteral("shared-room-retry"));
    connect(m_retry, &QPushButton::clicked, this, &SharedRoomPage::retry);
    column->addWidget(m_retry, 0, Qt::AlignHCenter);
    m_home = new QPushButton(QStringLiteral("返回私人居所"), m_status);
    m_home->setObjectName(QStringLiteral("shared-room-home"));
    connect(m_home, &QPushButton::clicked, this, [this] {
        if (m_options.onNavigate)
            m_options.onNavigate(QStringLiteral("/room"));
    });
    column->addWidget(m_home, 0, Qt::AlignHCenter);
    column->addStretch(2);
    m_stack->addWidget(m_status);
    connect(&controller, &room_engine::RoomController::changed, this, &SharedRoomPage::ready);
    render();
    // Called by hand because the controller may already be able to send, with no further changed
    // signal to wait for.
    ready();
}

SharedRoomPage::~SharedRoomPage()
{
    // A QPointer to this page stays set until the QWidget destructor runs, so the raised
    // generation is what rejects a load resuming during this body.
    ++m_generation;
    // Must precede leaving the share, or a changed signal raised there would call ready() on a
    // page being torn down.
    disconnect(&m_controller, nullptr, this, nullptr);
    m_controller.leaveSharedConversation(false, m_shareKey);
    // The shared scene left the workspace without an announcement.
    QPointer<room_engine::RoomWorkspace> workspace = &m_controller.workspace();
    // Waits for the event loop so that listeners react after this destructor has finished; the
    // timer is dropped if the workspace goes first.
    QTimer::singleShot(0, workspace, [workspace] {
        if (workspace)
            emit workspace->changed();
    });
}

// Identifies the session a load belongs to, as site|scope|account id|expired. The id part is empty
// without an account.
QString SharedRoomPage::owner() const
{
    const std::optional<core::Account> &account = m_controller.account();
    return QStringList{m_controller.settings().siteUrl, m_controller.scope(), account ? account->id : QString(),
                       m_controller.isExpired() ? QStringLiteral("true") : QStringLiteral("false")}
        .join(QLatin1Char('|'));
}

void SharedRoomPage::ready()
{
    if (!m_controller.canSend())
        return;
    const QString current = owner();
    if (m_owner == current)
        return;
    // Recorded before load() starts, so changed signals arriving during or after the fetch don't
    // start it again for the same owner.
    m_owner = current;
    runFromView(load());
}

void SharedRoomPage::retry()
{
    // Goes straight to load(), since ready() returns early while the owner is unchanged.
    runFromView(load());
}

QCoro::Task<void> SharedRoomPage::load()
{
    QPointer<SharedRoomPage> self = this;
    // If the owner changes during load 4, ready() starts load 5; the reply to 4 then finds 5 here
    // and is ignored.
    const qint64 generation = ++m_generation;
    const QString noted = owner();
    m_loading = true;
    m_error.clear();
    render();
    const QString path = QStringLiteral("/api/room/shares/") + core::uriComponent(m_shareKey);
    const QString site = m_controller.settings().siteUrl;
    // The owner is compared too, because the session can change while canSend() is false, when
    // ready() starts no newer load to raise the generation.
    auto current = [&] { return self && generation == m_generation && owner() == noted; };
    try {
        core::Json reply = co_await m_controller.siteClient().request(site, QStringLiteral("GET"), path);
        if (current())
            m_controller.showSharedConversation(core::jsonMap(core::jsonMember(reply, "data")));
    } catch (const core::ApiFailure &failure) {
        if (current())
            m_error = failure.message();
    } catch (const platform::Failure &failure) {
        if (current())
            m_error = failure.message();
    }
    // Only the newest load may end the loading state. The owner isn't checked here, so the
    // progress bar stops even when the reply was dropped for an owner change.
    if (!self || generation != m_generation)
        co_return;
    m_loading = false;
    render();
}

void SharedRoomPage::render()
{
    const bool shown = !m_loading && m_error.isEmpty() && m_controller.sharedConversation();
    if (shown) {
        // Created on the first successful load and kept, so a later reload returns to the same
        // room page.
        if (!m_room) {
            m_room = new RoomPage(m_controller, m_options, this);
            m_stack->addWidget(m_room);
        }
        m_stack->setCurrentWidget(m_room);
        return;
    }
    m_stack->setCurrentWidget(m_status);
    m_progress->setVisible(m_loading);
    m_errorLabel->setVisible(!m_loading);
    m_errorLabel->setText(m_error);
    m_retry->setVisible(!m_loading);
    m_home->setVisible(!m_loading);
}

} // namespace room_screens

#include "moc_shared_room_page.cpp"
