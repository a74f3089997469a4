/*
 * Shows the city, the temperature and the world status in a modal dialog, and keeps the calling
 * coroutine waiting until that dialog is finished. The two action buttons only start
 * refreshWorld(); the text is rewritten when the workspace reports a change, so a refresh started
 * elsewhere shows here as well.
 */
#include "room_screens/page/room_environment_dialog.h"

#include "core/async.h"
#include "core/json.h"
#include "room_engine/room_controller.h"
#include "room_engine/room_workspace.h"
#include "room_screens/base/room_screens_common.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace room_screens {

namespace {

// A shared scene takes precedence over the workspace's own world for the city and the temperature,
// while the status line comes from the workspace in both cases. A city "A" at 21 gives "A  21°"
// with the status on the next line; an empty city is replaced by a fixed name.
QString environmentText(const room_engine::RoomWorkspace &workspace)
{
    const core::Json &world = workspace.sharedScene() ? *workspace.sharedScene() : workspace.world();
    QString city = core::jsonScalarText(core::jsonMember(world, "city"));
    if (city.isEmpty())
        city = QStringLiteral("汐珀空间");
    return city + QStringLiteral("  ") + core::jsonScalarText(core::jsonMember(world, "temperature")) + QStringLiteral("°\n") +
           workspace.worldStatus();
}

} // namespace

QCoro::Task<void> showRoomEnvironment(QWidget *context, room_engine::RoomController &controller)
{
    room_engine::RoomWorkspace *workspace = &controller.workspace();
    auto *dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("room-environment"));
    dialog->setWindowTitle(QStringLiteral("房间环境"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    auto *column = new QVBoxLayout(dialog);
    auto *title = new QLabel(QStringLiteral("房间环境"), dialog);
    QFont font = title->font();
    font.setPointSizeF(15);
    title->setFont(font);
    column->addWidget(title);
    auto *text = new QLabel(environmentText(*workspace), dialog);
    text->setObjectName(QStringLiteral("room-environment-text"));
    column->addWidget(text);
    // The label is the context of the connection, so the slot is disconnected when the label is
    // deleted with the dialog.
    QObject::connect(workspace, &room_engine::RoomWorkspace::changed, text,
                     [text, workspace] { text->setText(environmentText(*workspace)); });
    auto *buttons = new QDialogButtonBox(dialog);
    auto *refresh = buttons->addButton(QStringLiteral("刷新"), QDialogButtonBox::ActionRole);
    refresh->setObjectName(QStringLiteral("room-environment-refresh"));
    auto *locate = buttons->addButton(QStringLiteral("使用当前位置"), QDialogButtonBox::ActionRole);
    auto *close = buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
    QObject::connect(refresh, &QPushButton::clicked, dialog, [workspace] { runFromView(workspace->refreshWorld(false)); });
    QObject::connect(locate, &QPushButton::clicked, dialog, [workspace] { runFromView(workspace->refreshWorld(true)); });
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    column->addWidget(buttons);
    // Shared by the coroutine and the slot, so the gate still exists for the waiting side after
    // the dialog has deleted itself.
    auto gate = std::make_shared<core::Gate>();
    QObject::connect(dialog, &QDialog::finished, dialog, [gate] { gate->open(); });
    dialog->open();
    co_await *gate;
}

} // namespace room_screens
