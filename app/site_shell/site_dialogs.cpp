/*
 * Builds dialogs painted as site cards, holds them in a modal layer over the host's window and
 * lets coroutines await their end. siteConfirm fills a card and gives it to showSiteDialog, which
 * places it through holdSiteDialog, waits for the layer to close and then schedules both for
 * deletion. Dialog and layer are kept in QPointers across the wait, since either may be destroyed
 * meanwhile.
 */
#include "site_shell/site_dialogs.h"

#include "site_shell/site_buttons.h"
#include "site_shell/site_label.h"
#include "site_shell/site_modal_layer.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace site_shell {

QDialog *newSiteDialogCard()
{
    class Card : public QDialog
    {
    protected:
        void paintEvent(QPaintEvent *) override { paintSiteDialogCard(this); }
    };
    return new Card;
}

SiteModalLayer *holdSiteDialog(QWidget *host, QDialog *dialog, int width, bool dismissOnTap)
{
    QWidget *window = host ? host->window() : nullptr;
    // Black at alpha 110 of 255, about 43 percent, so the window stays visible beneath the layer.
    auto *layer = new SiteModalLayer(window, QColor(0, 0, 0, 110), dismissOnTap);
    layer->hold(dialog, SiteModalLayer::bounded(16, width, 0.9));
    return layer;
}

QCoro::Task<void> showSiteDialog(QWidget *host, QPointer<QDialog> dialog, int width, bool dismissOnTap)
{
    QPointer<SiteModalLayer> layer = holdSiteDialog(host, dialog, width, dismissOnTap);
    // The layer lies over the whole window: a host that goes takes its question with it.
    QObject::connect(host, &QObject::destroyed, dialog, &QDialog::reject);
    co_await layer->closed();
    // Either object may have gone during the wait, in which case its QPointer is null. deleteLater
    // instead of delete, because the code that closed the dialog may still be running further up
    // the stack.
    if (dialog) {
        dialog->setObjectName(QString());
        dialog->deleteLater();
    }
    if (layer)
        layer->deleteLater();
}

QCoro::Task<bool> siteConfirm(QWidget *host, SiteConfirmTexts texts, bool dismissOnTap)
{
    QPointer<QDialog> dialog = newSiteDialogCard();
    dialog->setObjectName(QStringLiteral("site-confirm"));
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 20);
    layout->setSpacing(12);
    auto *title = new SiteLabel(texts.title, SiteLabel::Tone::Ink, 18, QFont::DemiBold, dialog);
    title->setTranslate(false);
    layout->addWidget(title);
    auto *message = new SiteLabel(texts.message, SiteLabel::Tone::Muted, 14, QFont::Normal, dialog);
    message->setTranslate(false);
    message->setWordWrap(true);
    layout->addWidget(message);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *no = siteButton(texts.no, SiteButtonKind::Text, QStringLiteral("site-confirm-back"), dialog, false);
    QPushButton *yes = siteButton(texts.yes, SiteButtonKind::Filled, QStringLiteral("site-confirm-ok"), dialog, false);
    buttons->addWidget(no);
    buttons->addWidget(yes);
    layout->addLayout(buttons);
    QObject::connect(no, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(yes, &QPushButton::clicked, dialog, &QDialog::accept);
    // Shared with the connection: the dialog is deleted only later, after this frame may be gone.
    auto accepted = std::make_shared<bool>(false);
    // Escape, a click beside the dialog and a vanished host all end in reject, which does not emit
    // accepted, so the flag keeps its initial false for them.
    QObject::connect(dialog, &QDialog::accepted, dialog, [accepted] { *accepted = true; });
    co_await showSiteDialog(host, dialog, 440, dismissOnTap);
    co_return *accepted;
}

} // namespace site_shell
