/*
 * Asks how a conversation should end and stays open while the controller finishes it.
 * endRoomConversation checks that the room is ready and shows the dialog; its buttons start
 * finish(), which awaits the controller while refresh() redraws the widgets on the controller's
 * change notifications. m_busy picks which buttons show and blocks closing, and m_closed tells a
 * resumed coroutine that the dialog was already dismissed. A failure leaves the dialog open for
 * another try.
 */
#include "room_screens/actions/room_end_dialog.h"

#include "core/appearance/site_palette.h"
#include "core/appearance/site_theme.h"
#include "core/failures.h"
#include "room_engine/room_controller.h"
#include "room_screens/actions/room_actions_common.h"
#include "room_screens/base/room_screens_common.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace room_screens {

namespace {

// Shared by the word-wrapped labels, so text that arrives later changes their height and not the
// dialog's width.
constexpr int kContentWidth = 520;

} // namespace

RoomEndDialog::RoomEndDialog(room_engine::RoomController &controller, std::function<void()> onDone, QWidget *parent)
    : QDialog(parent), m_controller(controller), m_onDone(std::move(onDone))
{
    setWindowTitle(QStringLiteral("把这段聊天写成日记？"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    auto *title = new QLabel(QStringLiteral("把这段聊天写成日记？"), this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    column->addWidget(title);

    m_body = new QLabel(this);
    m_body->setWordWrap(true);
    m_body->setFixedWidth(kContentWidth);
    column->addWidget(m_body);
    m_progress = new QProgressBar(this);
    // An equal minimum and maximum turn the bar into a busy indicator, as no share of the work is
    // known.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(4);
    column->addWidget(m_progress);
    m_diary = new QLabel(this);
    m_diary->setWordWrap(true);
    m_diary->setFixedWidth(kContentWidth);
    m_diary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_diary);
    m_errorLabel = new QLabel(this);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setFixedWidth(kContentWidth);
    column->addWidget(m_errorLabel);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    const auto addButton = [&](const QString &label, const char *variant) {
        auto *button = new QPushButton(label, this);
        // A push button inside a QDialog is auto-default otherwise, and Enter could then end the
        // chat by accident.
        button->setAutoDefault(false);
        if (variant)
            button->setProperty("siteVariant", QString::fromLatin1(variant));
        buttons->addWidget(button);
        return button;
    };
    m_continue = addButton(QStringLiteral("继续聊天"), "text");
    m_skip = addButton(QStringLiteral("不生成日记，直接结束"), "outlined");
    m_write = addButton(QStringLiteral("生成日记并结束"), nullptr);
    m_stop = addButton(QStringLiteral("停止生成并保留对话"), "outlined");
    column->addLayout(buttons);

    connect(m_continue, &QPushButton::clicked, this, &RoomEndDialog::reject);
    connect(m_skip, &QPushButton::clicked, this, [this] { runFromView(finish(true)); });
    connect(m_write, &QPushButton::clicked, this, [this] { runFromView(finish(false)); });
    // This only passes the request on. The dialog stays busy until the call awaited in finish()
    // returns or throws, and finish() then resets the state.
    connect(m_stop, &QPushButton::clicked, this, [this] { m_controller.cancelDiary(); });
    // The diary streams in through the controller's notifications.
    connect(&m_controller, &room_engine::RoomController::changed, this, &RoomEndDialog::refresh);
    // The widgets are all created visible, so this first pass hides those that belong to the busy
    // state or to an error.
    refresh();
}

// Derives every widget's state from m_busy, m_error, m_failed and the controller. Callers change
// those fields first and then call this.
void RoomEndDialog::refresh()
{
    if (m_busy) {
        m_body->setText(m_controller.diaryStatus());
        m_diary->setText(m_controller.diaryText());
    } else {
        m_body->setText(QStringLiteral("结束后会清空当前聊天，记忆和已经保存的日记会保留。"));
    }
    // The label keeps its last text when the work stops, so hiding it is what removes a partial
    // diary after a failure.
    m_diary->setVisible(m_busy && !m_controller.diaryText().isEmpty());
    m_progress->setVisible(m_busy);
    m_errorLabel->setVisible(!m_error.isEmpty());
    m_errorLabel->setText(m_error);
    QPalette palette = m_errorLabel->palette();
    palette.setColor(QPalette::WindowText, core::siteTheme(core::SitePalette::of(this)).colorScheme.error);
    m_errorLabel->setPalette(palette);
    m_continue->setVisible(!m_busy);
    m_skip->setVisible(!m_busy);
    m_write->setVisible(!m_busy);
    m_write->setText(m_failed ? QStringLiteral("重试保存日记") : QStringLiteral("生成日记并结束"));
    m_stop->setVisible(m_busy);
}

// Sets the busy state, awaits the controller, then either closes the dialog or returns it to its
// idle state with an error line.
QCoro::Task<void> RoomEndDialog::finish(bool skipDiary)
{
    // The dialog can be destroyed while the coroutine is suspended. The pointer lives in the
    // coroutine frame and turns null then, so it must be tested before any member is touched.
    QPointer<RoomEndDialog> self(this);
    m_busy = true;
    m_error.clear();
    refresh();
    try {
        const std::optional<core::Json> diary = co_await m_controller.finishDiary(skipDiary);
        if (self && !m_closed) {
            m_busy = false;
            // The callback is copied into the coroutine frame because accept() may lead to the
            // dialog's destruction. Setting m_closed first makes the block after the handler skip
            // its refresh.
            const std::function<void()> onDone = m_onDone;
            m_closed = true;
            accept();
            // The diary panel opens only for a diary that was written.
            if (!skipDiary && diary && onDone)
                onDone();
        }
    } catch (...) {
        if (self && !m_closed) {
            m_error = core::failureMessage(std::current_exception(), QStringLiteral("生成失败，对话已保留，请重试"),
                                           core::ShownFailures::Api);
            m_failed = true;
        }
    }
    // Reached with m_closed unset only after a failure; the buttons come back together with the
    // error text.
    if (self && !m_closed) {
        m_busy = false;
        refresh();
    }
}

// The continue button and Escape both end up here, so the busy check covers them in one place.
void RoomEndDialog::reject()
{
    if (m_busy)
        return;
    m_closed = true;
    QDialog::reject();
}

void RoomEndDialog::closeEvent(QCloseEvent *event)
{
    if (m_busy) {
        // An ignored close event keeps the window open, so the window's own close button cannot
        // end the dialog during the work.
        event->ignore();
        return;
    }
    m_closed = true;
    QDialog::closeEvent(event);
}

void RoomEndDialog::keyPressEvent(QKeyEvent *event)
{
    if (m_busy && event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

QCoro::Task<void> endRoomConversation(QWidget *context, room_engine::RoomController &controller, std::function<void()> onDone)
{
    // Returns without a dialog, and without calling onDone, when the room is not ready.
    if (controller.isSending() || !controller.canSend())
        co_return;
    co_await showRoomDialog(new RoomEndDialog(controller, std::move(onDone), context ? context->window() : nullptr));
}

} // namespace room_screens

#include "moc_room_end_dialog.cpp"
