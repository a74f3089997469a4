/*
 * Asks a yes-or-no question in a modal dialog without blocking the event loop. confirmDialog()
 * builds the dialog, lets addDialogButtons() add the buttons and open it, then waits as a
 * coroutine for finished, whose result gives the answer.
 */
#include "site_shell/site_confirm_dialog.h"

#include "site_shell/site_buttons.h"

#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace site_shell {

void addDialogButtons(QDialog *dialog, QVBoxLayout *layout, const QString &cancelName, const QString &okText,
                      const QString &okName)
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *cancel = siteButton(QStringLiteral("取消"), SiteButtonKind::Text, cancelName, dialog);
    QPushButton *ok = siteButton(okText, SiteButtonKind::Filled, okName, dialog);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    dialog->setModal(true);
    // open() returns at once, so it comes last, when buttons and connections are ready, and the
    // caller learns the outcome from the dialog's signals.
    dialog->open();
}

QCoro::Task<bool> confirmDialog(QWidget *parent, QString title, QString message)
{
    // The parent owns the dialog and may delete it during the wait; the QPointer then turns null
    // and the clean-up below is skipped.
    QPointer<QDialog> dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("site-confirm"));
    dialog->setWindowTitle(title);
    auto *layout = new QVBoxLayout(dialog);
    auto *titleLabel = new QLabel(title, dialog);
    QFont font = titleLabel->font();
    font.setPixelSize(18);
    font.setWeight(QFont::DemiBold);
    titleLabel->setFont(font);
    layout->addWidget(titleLabel);
    auto *text = new QLabel(message, dialog);
    text->setWordWrap(true);
    layout->addWidget(text);
    addDialogButtons(dialog, layout, QStringLiteral("site-confirm-cancel"), QStringLiteral("确认"),
                     QStringLiteral("site-confirm-ok"));
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (dialog) {
        // A test waiting for the next dialog must not find this one while it is being deleted.
        dialog->setObjectName(QString());
        // The coroutine can resume from within the dialog's own signal, so deletion is left to the
        // event loop.
        dialog->deleteLater();
    }
    co_return result == QDialog::Accepted;
}

} // namespace site_shell
