/*
 * Builds a modal dialog with its own heading row around a RoomChatHistoryView and returns it
 * already open, without waiting for it to close. The dialog deletes itself on closing, so a caller
 * that keeps the returned pointer has to guard it. The website callback is wrapped to end the
 * dialog before the link is passed on.
 */
#include "room_screens/page/room_history_dialog.h"

#include "core/appearance/locale_controller.h"
#include "room_screens/chat/room_chat_history_view.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace room_screens {

QDialog *showRoomHistory(QWidget *context, room_engine::RoomController &controller,
                         std::function<void(const QString &link)> onWebsite,
                         std::function<void(const QString &text)> onNotice)
{
    QWidget *window = context ? context->window() : nullptr;
    auto *dialog = new QDialog(window);
    dialog->setObjectName(QStringLiteral("room-history"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    const QString title = core::siteTranslate(context, QStringLiteral("对话历史"));
    dialog->setWindowTitle(title);
    // Without a window the dialog's own screen is measured, and with no screen at all a height of
    // 820 is assumed, which makes the dialog int(820 * 0.75) = 615 high.
    const QScreen *screen = window ? window->screen() : dialog->screen();
    const int screenHeight = screen ? screen->availableGeometry().height() : 820;
    dialog->resize(580, int(screenHeight * 0.75));

    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(12);
    auto *head = new QHBoxLayout;
    auto *heading = new QLabel(title, dialog);
    QFont headingFont = heading->font();
    headingFont.setPixelSize(20);
    heading->setFont(headingFont);
    head->addWidget(heading, 1);
    auto *close = new QToolButton(dialog);
    close->setObjectName(QStringLiteral("room-history-close"));
    close->setIcon(dialog->style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    close->setToolTip(core::siteTranslate(context, QStringLiteral("关闭")));
    close->setAutoRaise(true);
    QObject::connect(close, &QToolButton::clicked, dialog, &QDialog::reject);
    head->addWidget(close);
    column->addLayout(head);

    RoomChatHistoryView::Options options;
    // The touch layout's rows on a narrow window.
    options.mobile = window && window->width() <= 860;
    // Becomes null once the dialog is deleted, so a link reported after that is still passed on
    // without touching the dialog.
    QPointer<QDialog> guard = dialog;
    options.onWebsite = [guard, onWebsite = std::move(onWebsite)](const QString &link) {
        if (guard)
            guard->reject();
        if (onWebsite)
            onWebsite(link);
    };
    options.onNotice = std::move(onNotice);
    column->addWidget(new RoomChatHistoryView(controller, std::move(options), dialog), 1);
    dialog->open();
    return dialog;
}

} // namespace room_screens
