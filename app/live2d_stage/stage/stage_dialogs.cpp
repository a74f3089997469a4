/*
 * Opens two small dialogs over the stage's window, both assembled by textDialog() and addButton().
 * The scene dialog leads on to the diagnostics or the settings; the diagnostics dialog shows text
 * taken from the stage as it opens and does not follow later changes. Both functions return while
 * their dialog is still open, and it deletes itself on closing, so a caller that keeps the pointer
 * has to guard it.
 */
#include "live2d_stage/stage/stage_dialogs.h"

#include "live2d_stage/scene/live2d_scene_controller.h"
#include "live2d_stage/stage/character_stage.h"
#include "live2d_stage/stage/renderer_report.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace live2d_stage {

namespace {

// A small dialog over the stage's window: title, text and a row of buttons added by the caller.
QDialog *textDialog(CharacterStage &stage, const QString &name, const QString &title, const QString &text,
                    QHBoxLayout **buttons)
{
    auto *dialog = new QDialog(stage.window());
    dialog->setObjectName(name);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(360);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 18);
    auto *heading = new QLabel(title, dialog);
    QFont font = heading->font();
    font.setPixelSize(20);
    heading->setFont(font);
    column->addWidget(heading);
    auto *body = new QLabel(text, dialog);
    body->setObjectName(name + QStringLiteral("-text"));
    body->setWordWrap(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(body);
    *buttons = new QHBoxLayout;
    (*buttons)->addStretch(1);
    column->addLayout(*buttons);
    return dialog;
}

QPushButton *addButton(QHBoxLayout *row, QDialog *dialog, const QString &text, std::function<void()> action)
{
    auto *button = new QPushButton(text, dialog);
    row->addWidget(button);
    // Closed before acting, so an action that opens another dialog does not stack it on this one.
    // WA_DeleteOnClose defers the deletion to the event loop, so the captured action still exists
    // when it is called.
    QObject::connect(button, &QPushButton::clicked, dialog, [dialog, action = std::move(action)] {
        dialog->close();
        if (action)
            action();
    });
    return button;
}

} // namespace

QDialog *openSceneDialog(CharacterStage &stage)
{
    QHBoxLayout *buttons = nullptr;
    QDialog *dialog = textDialog(stage, QStringLiteral("live2d-scene-dialog"), QStringLiteral("月夜小屋"),
                                 QStringLiteral("此刻，在汐珀相遇。"), &buttons);
    // The dialog belongs to the window, so the stage may be destroyed while the buttons can still
    // be clicked; the guarded pointer is then null and the click only closes the dialog.
    QPointer<CharacterStage> target(&stage);
    addButton(buttons, dialog, QStringLiteral("角色状态"), [target] {
        if (target)
            target->showDiagnostics();
    });
    addButton(buttons, dialog, QStringLiteral("房间与角色设置"), [target] {
        if (target && target->fields().onSettings)
            target->fields().onSettings();
    });
    dialog->open();
    return dialog;
}

QDialog *openDiagnosticsDialog(CharacterStage &stage)
{
    QString text;
    // A present model takes precedence over a load error in the text, while the reload button
    // below depends on the error alone.
    if (const Live2DModel *model = stage.model()) {
        text = rendererReport(*model, stage.sceneController().fps(), stage.sceneController().interactions());
    } else {
        text = stage.loadError().value_or(QStringLiteral("正在载入原生 Live2D 模型…"));
    }
    QHBoxLayout *buttons = nullptr;
    QDialog *dialog = textDialog(stage, QStringLiteral("live2d-diagnostics"), QStringLiteral("角色状态"), text, &buttons);
    // The empty action makes this button only close the dialog.
    addButton(buttons, dialog, QStringLiteral("关闭"), {});
    if (stage.loadError()) {
        QPointer<CharacterStage> target(&stage);
        QPushButton *reload = addButton(buttons, dialog, QStringLiteral("重新载入"), [target] {
            if (target)
                target->load();
        });
        reload->setDefault(true);
    }
    dialog->open();
    return dialog;
}

} // namespace live2d_stage
