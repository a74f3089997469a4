#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

class QDialog;
class QWidget;

namespace site_shell {

class SiteModalLayer;

// An empty dialog painted as a site card; give it a layout and hold it in a layer.
QDialog *newSiteDialogCard();

// Holds dialog in a new dimming layer over host's window, no wider than width and at most nine
// tenths of the window high. dismissOnTap: a click beside the dialog rejects it.
SiteModalLayer *holdSiteDialog(QWidget *host, QDialog *dialog, int width, bool dismissOnTap = false);

// Holds dialog as holdSiteDialog does and completes once it closed; the dialog and the layer are
// then deleted later, and the dialog loses its object name at once so no one finds it by name.
QCoro::Task<void> showSiteDialog(QWidget *host, QPointer<QDialog> dialog, int width, bool dismissOnTap = false);

struct SiteConfirmTexts
{
    QString title;
    QString message;
    QString no;
    QString yes;
};

// A yes-or-no question as a site dialog (object names "site-confirm", "site-confirm-back" and
// "site-confirm-ok"); true only for yes, dismissing it is no. Texts are shown as given.
QCoro::Task<bool> siteConfirm(QWidget *host, SiteConfirmTexts texts, bool dismissOnTap = false);

} // namespace site_shell
