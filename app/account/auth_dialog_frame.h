#pragma once

#include "site_shell/site_modal_layer.h"

class QDialog;
class QToolButton;

namespace account {

// The sign-in dialogs' place in the window: 960 wide and heightShare of its height, always 12
// from its edges, whatever their content asks for.
site_shell::SiteModalLayer::Placement authDialogPlace(double heightShare);

// The round close button at a dialog's top right; it rejects the dialog. Keep it placed with
// placeDialogCloseButton on every resize.
QToolButton *addDialogCloseButton(QDialog *dialog, const QString &objectName, const QString &toolTip);
void placeDialogCloseButton(QToolButton *button);

// The theme fills every dialog's whole rectangle; a dialog that paints the site's round card
// itself (paintSiteDialogCard) keeps its corners clear with this. Call after naming the dialog.
void clearDialogRectangle(QDialog *dialog);

// Clips content, which fills its dialog within the card's 1 px border, to the card's round
// corners so that nothing it paints shows beyond them.
void clipToDialogCard(QWidget *content);

} // namespace account
