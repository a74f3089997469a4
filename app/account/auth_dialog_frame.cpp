/*
 * Gives the sign-in dialogs their shared frame: a centred place in the window, a close button,
 * transparent corners and a rounded clip for the content. The helpers keep no state, so a dialog
 * calls the placing and clipping ones again whenever its size changes.
 */
#include "account/auth_dialog_frame.h"

#include "core/appearance/site_palette.h"
#include "site_shell/site_icon.h"

#include <QDialog>
#include <QPainterPath>
#include <QRegion>
#include <QToolButton>

namespace account {

namespace {

constexpr int kEdge = 12;
constexpr int kWidth = 960;
// The card's corner radius (paintSiteDialogCard) less its border.
constexpr qreal kContentRadius = 23;

} // namespace

site_shell::SiteModalLayer::Placement authDialogPlace(double heightShare)
{
    return [heightShare](const QSize &area, const QSize &) {
        // With a share of 0.9, an area of 1000 × 800 gives 960 × 720 at (20, 40), and 600 × 400
        // gives 576 × 360 at (12, 20). The outer max keeps a tiny area from producing a negative
        // size.
        const QSize size(std::max(0, std::min(kWidth, area.width() - 2 * kEdge)),
                         std::max(0, std::min(int(area.height() * heightShare), area.height() - 2 * kEdge)));
        return QRect(QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size);
    };
}

QToolButton *addDialogCloseButton(QDialog *dialog, const QString &objectName, const QString &toolTip)
{
    auto *button = new QToolButton(dialog);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setIcon(QIcon(QPixmap::fromImage(
        site_shell::siteIconImage(QStringLiteral("x"), 18, 2, core::SitePalette::of(dialog).ink()))));
    button->setToolTip(toolTip);
    button->setFixedSize(32, 32);
    QObject::connect(button, &QToolButton::clicked, dialog, &QDialog::reject);
    return button;
}

void placeDialogCloseButton(QToolButton *button)
{
    QWidget *dialog = button->parentWidget();
    button->move(dialog->width() - button->width() - 8, 8);
    // Content added after the button would otherwise cover it.
    button->raise();
}

void clearDialogRectangle(QDialog *dialog)
{
    // The object name limits the rule to this dialog, so dialogs nested in it keep their own
    // background.
    dialog->setStyleSheet(QStringLiteral("QDialog#%1 { background: transparent; }").arg(dialog->objectName()));
}

void clipToDialogCard(QWidget *content)
{
    QPainterPath card;
    card.addRoundedRect(QRectF(content->rect()), kContentRadius, kContentRadius);
    content->setMask(QRegion(card.toFillPolygon().toPolygon()));
}

} // namespace account
