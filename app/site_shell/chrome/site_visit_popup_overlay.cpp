/*
 * Shows the chrome controller's current visit pop-up in a layer over the whole window and takes it
 * down again. The overlay's bind picks the controller, and refresh, run by bind and on each
 * changed signal, compares the pop-up's signature with the one on screen before it builds or
 * removes the layer. Closing goes through the controller: the dialog's button or a followed link
 * calls closeVisitPopup, and the layer goes when refresh next finds no pop-up.
 */
#include "site_shell/chrome/site_visit_popup_overlay.h"

#include "core/appearance/site_palette.h"
#include "site_shell/chrome/site_chrome_controller.h"
#include "site_shell/site_modal_layer.h"
#include "site_shell/site_notice.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtMath>

namespace site_shell {

namespace {

constexpr int kPadding = 24;
constexpr int kSpacing = 16;
// Black at 54 %.
const QColor kBarrier(0, 0, 0, 138);

} // namespace

SiteVisitPopupDialog::SiteVisitPopupDialog(const NativeVisitPopup &popup, const QString &siteUrl, QWidget *parent)
    : QDialog(parent), m_title(new QLabel(popup.title)), m_notice(new SiteNotice), m_button(new QPushButton(popup.button)),
      m_scroll(nullptr)
{
    // A QDialog is a window of its own by default; as a plain widget it sits inside the modal
    // layer.
    setWindowFlags(Qt::Widget);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QDialog { background: transparent; border: none; }"));
    setAccessibleName(popup.title);
    auto *outer = new QVBoxLayout(this);
    // Room beside the content so a scroll bar stays clear of the round corners.
    outer->setContentsMargins(0, 8, 6, 8);
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(kSpacing);
    QFont heading = m_title->font();
    heading.setPixelSize(22);
    heading.setWeight(QFont::DemiBold);
    m_title->setFont(heading);
    m_title->setWordWrap(true);
    m_title->setAccessibleName(popup.title);
    layout->addWidget(m_title);
    m_notice->setNotice(popup.content, siteUrl);
    layout->addWidget(m_notice);
    layout->addWidget(m_button, 0, Qt::AlignRight);
    m_scroll = siteDialogScrollArea(column, this);
    outer->addWidget(m_scroll);
    connect(m_button, &QPushButton::clicked, this, &QDialog::accept);
}

void SiteVisitPopupDialog::reject()
{
    // Neither Escape nor the barrier closes it: only its button or a link inside.
}

QSize SiteVisitPopupDialog::sizeHint() const
{
    const int inner = kMaxWidth - 2 * kPadding;
    // The document's height depends on where its lines wrap, so the width must be set before the
    // size is read below.
    m_notice->document()->setTextWidth(inner);
    // The 16 is the outer layout's margins of 8 above and below; the two kSpacing are the gaps
    // between title, notice and button.
    const int height = 16 + 2 * kPadding + m_title->heightForWidth(inner) + kSpacing
        + qCeil(m_notice->document()->size().height()) + kSpacing + m_button->sizeHint().height();
    return {kMaxWidth, height};
}

void SiteVisitPopupDialog::paintEvent(QPaintEvent *)
{
    paintSiteDialogCard(this);
}

SiteVisitPopupOverlay::SiteVisitPopupOverlay(QWidget *content, Navigate navigate, QWidget *parent)
    : QWidget(parent), m_content(content), m_navigate(std::move(navigate))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content)
        layout->addWidget(content);
    bind();
}

SiteVisitPopupOverlay::~SiteVisitPopupOverlay()
{
    // The layer is built on the window, not on this overlay, so it has to be taken down here.
    removeLayer();
}

void SiteVisitPopupOverlay::setController(SiteChromeController *controller)
{
    m_explicit = controller;
    bind();
}

SiteVisitPopupDialog *SiteVisitPopupOverlay::dialog() const
{
    return m_layer ? qobject_cast<SiteVisitPopupDialog *>(m_layer->dialog()) : nullptr;
}

bool SiteVisitPopupOverlay::event(QEvent *event)
{
    // The scope above is only known once the widget sits in its window.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        bind();
    return QWidget::event(event);
}

void SiteVisitPopupOverlay::bind()
{
    SiteChromeController *controller = m_explicit ? m_explicit.data() : SiteChromeScope::maybeOf(this);
    // Show and ParentChange both lead here, often with the same controller; connecting again would
    // run refresh twice per change. The refresh below runs regardless, to pick up a pop-up that
    // was already there before the connection.
    if (controller != m_bound) {
        disconnect(m_connection);
        m_bound = controller;
        if (controller)
            m_connection = connect(controller, &SiteChromeController::changed, this, &SiteVisitPopupOverlay::refresh);
    }
    refresh();
}

void SiteVisitPopupOverlay::removeLayer()
{
    if (m_layer) {
        m_layer->hide();
        // A link inside the pop-up may still be on the stack.
        m_layer->deleteLater();
    }
    // deleteLater leaves the layer alive for now, so the pointer is cleared by hand; otherwise
    // layer() and dialog() would still return the one being closed.
    m_layer = nullptr;
    m_shownSignature.clear();
}

void SiteVisitPopupOverlay::refresh()
{
    const std::optional<NativeVisitPopup> popup = m_bound ? m_bound->visitPopup() : std::nullopt;
    if (!popup) {
        removeLayer();
        return;
    }
    // The changed signal does not say what changed, so an unchanged signature leaves the open
    // dialog alone, with its scroll position and focus.
    if (m_layer && m_shownSignature == popup->signature)
        return;
    removeLayer();
    QWidget *window = this->window();
    m_layer = new SiteModalLayer(window, kBarrier, false);
    auto *dialog = new SiteVisitPopupDialog(*popup, m_bound->room().siteUrl(), m_layer);
    m_shownSignature = popup->signature;
    // The handlers keep a guarded pointer to the controller that supplied this pop-up, as it may
    // be destroyed or replaced by another while the dialog is open.
    QPointer<SiteChromeController> controller = m_bound;
    connect(dialog, &QDialog::finished, this, [controller] {
        if (controller)
            controller->closeVisitPopup();
    });
    connect(dialog->notice(), &SiteNotice::aboutToFollowLink, this, [controller] {
        if (controller)
            controller->closeVisitPopup();
    });
    // Closing only schedules the layer's deletion, so the notice can still deliver the link after
    // the pop-up is hidden.
    connect(dialog->notice(), &SiteNotice::navigationRequested, this, [this](const QString &link) {
        if (m_navigate)
            m_navigate(link);
    });
    m_layer->hold(dialog, SiteModalLayer::bounded(16, SiteVisitPopupDialog::kMaxWidth, 0.85));
    // Escape is ignored, so the focused button is what lets the keyboard close the pop-up.
    dialog->button()->setFocus();
}

} // namespace site_shell

#include "moc_site_visit_popup_overlay.cpp"
