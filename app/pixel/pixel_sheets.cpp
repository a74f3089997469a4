/*
 * Shows the editor's sheets and small dialogs on modal layers that cover the context widget's
 * window. The layer holds the dialog and places it by a bottom or bounded rule, and the dialog's
 * finished signal schedules the layer's deletion, so closing the dialog also removes the layer.
 */
#include "pixel/pixel_sheets.h"

#include "site_shell/site_modal_layer.h"

#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace pixel {

namespace {

const QColor kBarrier(0, 0, 0, 110);
constexpr int kSheetMaxWidth = 760;

} // namespace

void PixelCardDialog::paintEvent(QPaintEvent *)
{
    site_shell::paintSiteDialogCard(this);
}

PixelCardDialog *showPixelSheet(QWidget *context, QWidget *content, double heightShare, int bottomSpace)
{
    QWidget *window = context->window();
    auto *layer = new site_shell::SiteModalLayer(window, kBarrier, true);
    auto *sheet = new PixelSheetDialog(content, layer);
    sheet->setObjectName(QStringLiteral("pixel-sheet"));
    auto *layout = new QVBoxLayout(sheet);
    // With the default bottomSpace of 12 the bottom margin is 28. sizeHint() reads these margins
    // back, so the free space counts towards the sheet's height.
    layout->setContentsMargins(16, 16, 16, 16 + bottomSpace);
    layout->addWidget(site_shell::siteDialogScrollArea(content, sheet));
    // The deletion is deferred because the sheet is a child of the layer and is still emitting its
    // signal here.
    QObject::connect(sheet, &QDialog::finished, layer, &QObject::deleteLater);
    layer->hold(sheet, site_shell::SiteModalLayer::bottom(kSheetMaxWidth, heightShare));
    return sheet;
}

void showPixelDialog(QWidget *context, QDialog *dialog, int maxWidth)
{
    auto *layer = new site_shell::SiteModalLayer(context->window(), kBarrier, false);
    QObject::connect(dialog, &QDialog::finished, layer, &QObject::deleteLater);
    layer->hold(dialog, site_shell::SiteModalLayer::bounded(16, maxWidth, 0.9));
}

QSize PixelSheetDialog::sizeHint() const
{
    const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
    // The floor of 1 keeps the width valid before layout. At 400 wide with side margins of 16, the
    // content is measured at 368.
    const int width = std::max(1, this->width() - margins.left() - margins.right());
    const int height = m_content->hasHeightForWidth() ? m_content->heightForWidth(width) : m_content->sizeHint().height();
    return QSize(m_content->sizeHint().width(), height) + QSize(margins.left() + margins.right() + 4,
                                                                 margins.top() + margins.bottom() + 4);
}

QCoro::Task<int> runPixelDialog(QWidget *context, QDialog *dialog)
{
    QWidget *window = context->window();
    auto *layer = new site_shell::SiteModalLayer(window, kBarrier, false);
    QObject::connect(dialog, &QDialog::finished, layer, &QObject::deleteLater);
    layer->hold(dialog, site_shell::SiteModalLayer::bounded(16, 480, 0.9));
    int result = QDialog::Rejected;
    // Connected before the wait so that the code is stored by the time the layer closes; without a
    // finished signal the result stays Rejected.
    QObject::connect(dialog, &QDialog::finished, dialog, [&result](int code) { result = code; });
    co_await layer->closed();
    co_return result;
}

} // namespace pixel

#include "moc_pixel_sheets.cpp"
