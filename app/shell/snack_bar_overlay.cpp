/*
 * Shows a notice in a label laid over its window and hides it when a single-shot timer runs out.
 * An event filter on the window places the label again when the window is resized during a notice.
 */
#include "shell/snack_bar_overlay.h"

#include <QEvent>
#include <QTimer>

namespace shell {

namespace {

constexpr int kBottomMargin = 24;
constexpr int kMaxWidth = 560;

} // namespace

SnackBarOverlay::SnackBarOverlay(QWidget *window, std::chrono::milliseconds lifetime)
    : QLabel(window), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("snack-bar"));
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setMargin(14);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setStyleSheet(QStringLiteral("QLabel#snack-bar { background: #323232; color: white; border-radius: 6px; }"));
    m_timer->setSingleShot(true);
    m_timer->setInterval(lifetime);
    connect(m_timer, &QTimer::timeout, this, &QWidget::hide);
    window->installEventFilter(this);
    // An explicit hide keeps the label from appearing together with the window when that is first
    // shown.
    hide();
}

void SnackBarOverlay::showSnackBar(const QString &text)
{
    setText(text);
    // Placing comes after the text is set, as the height depends on how the text wraps.
    place();
    show();
    raise();
    // Starting a running timer restarts it, so a replacing notice gets its full lifetime.
    m_timer->start();
}

void SnackBarOverlay::place()
{
    const QWidget *window = parentWidget();
    // A window 400 wide gives a label 368 wide at x 16; one 1000 wide gives 560 at x 220.
    const int width = std::min(kMaxWidth, window->width() - 32);
    const int height = heightForWidth(width);
    setGeometry((window->width() - width) / 2, window->height() - height - kBottomMargin, width, height);
}

bool SnackBarOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    return false;
}

} // namespace shell

#include "moc_snack_bar_overlay.cpp"
