/*
 * Shows a question with two buttons and suspends the caller until the dialog finishes, without a
 * nested event loop. The buttons are wired to reject and accept, and the finished code decides the
 * answer. Nothing is saved here: the caller must write the draft after a true answer.
 */
#include "articles/editor/editor_leave_question.h"

#include "core/appearance/locale_controller.h"
#include "site_shell/site_label.h"

#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace articles {

QCoro::Task<bool> askToLeaveEditor(QWidget *context)
{
    // The dialog may be destroyed with its parent window while the question is open; the guarded
    // pointer then reads null and deleteLater is skipped.
    QPointer<QDialog> dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("editor-leave"));
    dialog->setWindowTitle(core::siteTranslate(context, QStringLiteral("离开文章编辑器？")));
    dialog->setModal(true);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    layout->addWidget(new site_shell::SiteLabel(QStringLiteral("离开文章编辑器？"), site_shell::SiteLabel::Tone::Ink, 18,
                                                QFont::DemiBold));
    auto *text = new site_shell::SiteLabel(QStringLiteral("未发布的内容会保存到本机草稿。"), site_shell::SiteLabel::Tone::Muted, 14);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *stay = new QPushButton(core::siteTranslate(context, QStringLiteral("继续编辑")));
    stay->setObjectName(QStringLiteral("editor-leave-stay"));
    stay->setProperty("siteVariant", QStringLiteral("text"));
    QObject::connect(stay, &QPushButton::clicked, dialog, &QDialog::reject);
    auto *leave = new QPushButton(core::siteTranslate(context, QStringLiteral("保存草稿并离开")));
    leave->setObjectName(QStringLiteral("editor-leave-save"));
    // Enter takes this button, while Escape rejects like the stay button.
    leave->setDefault(true);
    QObject::connect(leave, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addWidget(stay);
    buttons->addWidget(leave);
    layout->addLayout(buttons);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    // deleteLater and not delete, as the coroutine may still be running inside the dialog's
    // finished signal.
    if (dialog)
        dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

} // namespace articles
