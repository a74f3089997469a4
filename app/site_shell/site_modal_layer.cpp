/*
 * Covers a window with a dimming child widget and keeps one dialog placed inside it. hold() adopts
 * and shows the dialog; place() then works out its geometry from the stored rule, on request and
 * whenever the event filter sees the window resize. A shared gate marks the end: the dialog
 * finishing or the layer being destroyed opens it, whichever comes first, and closed() completes.
 * The layer neither hides nor deletes itself at that point, so the caller has to remove it.
 */
#include "site_shell/site_modal_layer.h"

#include "core/appearance/site_palette.h"
#include "core/async.h"
#include "site_shell/site_scroll_area.h"

#include <QDialog>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

namespace site_shell {

SiteModalLayer::SiteModalLayer(QWidget *window, QColor barrier, bool dismissOnTap)
    : QWidget(window), m_window(window), m_barrier(barrier), m_dismissOnTap(dismissOnTap),
      m_closed(std::make_shared<core::Gate>())
{
    // Mouse events the layer leaves unaccepted would otherwise travel on to the window beneath.
    setAttribute(Qt::WA_NoMousePropagation);
    setGeometry(window->rect());
    window->installEventFilter(this);
}

SiteModalLayer::~SiteModalLayer()
{
    if (!m_closed->isOpen())
        m_closed->open();
}

void SiteModalLayer::hold(QDialog *dialog, Placement placement)
{
    m_dialog = dialog;
    m_placement = std::move(placement);
    dialog->setParent(this);
    // A child of the layer rather than a window of its own.
    dialog->setWindowFlags(Qt::Widget);
    connect(dialog, &QDialog::finished, this, [gate = m_closed] {
        if (!gate->isOpen())
            gate->open();
    });
    show();
    raise();
    // Changing the parent hides a widget, so the dialog must be shown again even if it was visible
    // before.
    dialog->show();
    place();
}

void SiteModalLayer::place()
{
    if (!m_dialog || !m_placement)
        return;
    m_dialog->adjustSize();
    m_dialog->setGeometry(m_placement(size(), m_dialog->sizeHint()));
}

QCoro::Task<void> SiteModalLayer::closed()
{
    // The coroutine keeps its own reference, because the layer and its m_closed may be destroyed
    // during the wait.
    const std::shared_ptr<core::Gate> gate = m_closed;
    co_await *gate;
}

SiteModalLayer::Placement SiteModalLayer::centred(int margin)
{
    return [margin](const QSize &area, const QSize &wanted) {
        // With margin 16, an area of 400x300 and a wish of 500x200 give 368x200 at (16, 50). In an
        // area narrower than both margins the bound turns negative, and expandedTo lifts it to 0.
        const QSize size = wanted.boundedTo(area - QSize(2 * margin, 2 * margin)).expandedTo(QSize(0, 0));
        return QRect(QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size);
    };
}

SiteModalLayer::Placement SiteModalLayer::bounded(int margin, int maxWidth, double heightShare)
{
    return [margin, maxWidth, heightShare](const QSize &area, const QSize &wanted) {
        const QSize most(qMin(maxWidth, area.width() - 2 * margin),
                         qMin(int(area.height() * heightShare), area.height() - 2 * margin));
        const QSize size = wanted.boundedTo(most).expandedTo(QSize(0, 0));
        return QRect(QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size);
    };
}

SiteModalLayer::Placement SiteModalLayer::bottom(int maxWidth, double heightShare)
{
    return [maxWidth, heightShare](const QSize &area, const QSize &wanted) {
        // For maxWidth 640 and a share of 0.5, an 800x600 area and a wanted height of 250 give
        // 640x250 at (80, 350).
        const QSize most(qMin(maxWidth, area.width()), int(area.height() * heightShare));
        // As wide as it may be; as high as it asks, within its share.
        const QSize size = QSize(most.width(), qMin(wanted.height(), most.height())).expandedTo(QSize(0, 0));
        return QRect(QPoint((area.width() - size.width()) / 2, area.height() - size.height()), size);
    };
}

bool SiteModalLayer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Resize) {
        setGeometry(m_window->rect());
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void SiteModalLayer::mousePressEvent(QMouseEvent *event)
{
    // A press the dialog leaves unhandled also arrives here from its parent chain, so the position
    // decides whether it fell beside the dialog.
    if (m_dismissOnTap && m_dialog && !m_dialog->geometry().contains(event->position().toPoint()))
        m_dialog->reject();
}

void SiteModalLayer::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), m_barrier);
}

QScrollArea *siteDialogScrollArea(QWidget *content, QWidget *parent)
{
    QScrollArea *scroll = transparentScrollArea(parent);
    scroll->setWidget(content);
    // setWidget turns the content's own background on; the card behind must show.
    content->setAutoFillBackground(false);
    return scroll;
}

void paintSiteDialogCard(QWidget *dialog)
{
    const core::SitePalette palette = core::SitePalette::of(dialog);
    QPainter painter(dialog);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // The one-pixel pen is centred on the path; the half-pixel inset keeps the whole stroke within
    // the widget.
    card.addRoundedRect(QRectF(dialog->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 24, 24);
    painter.fillPath(card, palette.surface());
    painter.setPen(QPen(palette.line(), 1));
    painter.drawPath(card);
}

} // namespace site_shell

#include "moc_site_modal_layer.cpp"
