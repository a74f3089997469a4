/*
 * Builds the bottom panel and runs its whole life in one coroutine. showSiteMobilePanel puts a
 * modal layer on the window, creates the panel as the layer's child, fills it, gives the layer a
 * placement rule and waits for it to close before returning the key. openSiteMobilePanel finds a
 * visible panel again through the window's layers.
 */
#include "site_shell/navigation/site_mobile_panel.h"

#include "core/window/keyboard_inset.h"
#include "site_shell/site_modal_layer.h"
#include "site_shell/site_seasonal_surface.h"

#include <QPointer>
#include <QVBoxLayout>

namespace site_shell {

SiteMobilePanel::SiteMobilePanel(QWidget *parent)
    : SitePanelDialog(parent), m_surface(new SiteSeasonalSurface(nullptr, 24))
{
    setObjectName(QStringLiteral("site-mobile-panel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_surface);
}

void SiteMobilePanel::setContent(QWidget *content)
{
    m_surface->setContent(content);
}

QWidget *SiteMobilePanel::content() const
{
    return m_surface->content();
}

// An area of 400 x 800 with a wanted height of 600 gives a width of 400 - 24 = 376 and a top of
// 800 - 12 - 600 = 188. The outer qMax stops an area smaller than both margins from giving a
// negative size.
QRect SiteMobilePanel::placement(const QSize &area, const QSize &wanted)
{
    const int width = qMax(0, qMin(kMaxWidth, area.width() - 2 * kMargin));
    const int height = qMax(0, qMin(wanted.height(), area.height() - 2 * kMargin));
    return {QPoint((area.width() - width) / 2, area.height() - kMargin - height), QSize(width, height)};
}

QCoro::Task<std::optional<QString>> showSiteMobilePanel(QWidget *context, SitePanelBuilder builder)
{
    if (!context || !context->window())
        co_return std::nullopt;
    QPointer<SiteModalLayer> layer = new SiteModalLayer(context->window(), QColor(0, 0, 0, 120), true);
    QPointer<SiteMobilePanel> panel = new SiteMobilePanel(layer);
    panel->setContent(builder(*panel));
    // Lifted above the on-screen keyboard, following it as it shows and hides.
    layer->hold(panel, [layer = layer.data()](const QSize &area, const QSize &wanted) {
        return SiteMobilePanel::placement(QSize(area.width(), area.height() - core::keyboardInset(layer)), wanted);
    });
    core::followKeyboardInset(layer, [layer = layer.data()] { layer->place(); });
    panel->comeIn(SiteMobilePanel::kEntranceMillis, true);
    // Layer and panel may both be destroyed during this wait, hence the QPointers and the tests
    // below; context is not used past this point.
    co_await layer->closed();
    std::optional<QString> key = panel ? panel->result() : std::nullopt;
    if (layer)
        layer->deleteLater();
    co_return key;
}

// window must not be null, and must be the direct parent of the layers, since deeper children are
// not searched.
SiteMobilePanel *openSiteMobilePanel(const QWidget *window)
{
    for (SiteModalLayer *layer : window->findChildren<SiteModalLayer *>(Qt::FindDirectChildrenOnly)) {
        if (auto *panel = qobject_cast<SiteMobilePanel *>(layer->dialog()); panel && panel->isVisible())
            return panel;
    }
    return nullptr;
}

} // namespace site_shell

#include "moc_site_mobile_panel.cpp"
