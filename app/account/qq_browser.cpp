/*
 * Runs an authorisation in a web view inside a dialog, with QQBrowserState doing the work and the
 * dialog showing it. Each change in the state leads to refresh(), which sets progress, error and
 * the view in front from what the state reports. New pop-ups are added to a stack of views, and
 * completion accepts the dialog. The constructor connects all signals and draws once before it
 * starts the state, so signals sent during start() already find their slots.
 */
#include "account/qq_browser.h"

#include "account/auth_dialog_frame.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_palette.h"
#include "services/web_view.h"
#include "site_shell/site_icon.h"
#include "site_shell/site_modal_layer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace account {

QQBrowser::QQBrowser(QQOAuthTarget target, QString redirect, std::optional<QString> sessionCookie,
                     QQBrowserServices services, std::unique_ptr<platform::WebView> mainView, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("qq-browser"));
    clearDialogRectangle(this);
    // The arguments are moved away here, so later code has to ask m_state, as the title does for
    // its label. The dialog is the parent, so the state stays valid after done() has closed it.
    m_state = new QQBrowserState(std::move(target), std::move(redirect), std::move(sessionCookie),
                                 std::move(services), std::move(mainView), this);
    const core::SitePalette palette = core::SitePalette::of(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 16);
    layout->setSpacing(8);

    auto *header = new QHBoxLayout;
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("qq-browser-title"));
    m_title->setText(core::siteTranslate(this, m_state->label() + QStringLiteral(" 授权 · 完成后返回原生应用")));
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(16);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    header->addWidget(m_title, 1);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("qq-browser-close"));
    m_close->setAutoRaise(true);
    m_close->setIcon(QIcon(QPixmap::fromImage(site_shell::siteIconImage(QStringLiteral("x"), 18, 2, palette.ink()))));
    m_close->setToolTip(QStringLiteral("取消授权"));
    m_close->setFixedSize(32, 32);
    header->addWidget(m_close);
    layout->addLayout(header);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("qq-browser-progress"));
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(3);
    layout->addWidget(m_progress);

    m_errorRow = new QWidget(this);
    auto *errorLayout = new QHBoxLayout(m_errorRow);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    m_error = new QLabel(m_errorRow);
    m_error->setObjectName(QStringLiteral("qq-browser-error"));
    m_error->setWordWrap(true);
    QPalette errorPalette = m_error->palette();
    errorPalette.setColor(QPalette::WindowText, QColor(0xd9, 0x3b, 0x3b));
    m_error->setPalette(errorPalette);
    errorLayout->addWidget(m_error, 1);
    m_retry = new QPushButton(core::siteTranslate(this, QStringLiteral("重新授权")), m_errorRow);
    m_retry->setObjectName(QStringLiteral("qq-browser-retry"));
    errorLayout->addWidget(m_retry);
    layout->addWidget(m_errorRow);

    auto *body = new QWidget(this);
    // The stack starts with just the busy widget; place() adds the web views.
    m_body = new QStackedLayout(body);
    m_busy = new QWidget(body);
    auto *busyLayout = new QVBoxLayout(m_busy);
    auto *spinner = new QProgressBar(m_busy);
    spinner->setObjectName(QStringLiteral("qq-browser-busy"));
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(160, 4);
    busyLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_body->addWidget(m_busy);
    layout->addWidget(body, 1);

    connect(m_close, &QToolButton::clicked, this, &QDialog::reject);
    connect(m_retry, &QPushButton::clicked, m_state, &QQBrowserState::retry);
    connect(m_state, &QQBrowserState::changed, this, &QQBrowser::refresh);
    connect(m_state, &QQBrowserState::popupAdded, this, &QQBrowser::place);
    connect(m_state, &QQBrowserState::completed, this, &QDialog::accept);
    refresh();
    m_state->start();
}

// The last pop-up in the list goes before the main view. With pop-ups A and B it is B, after B is
// gone A, and then the main view.
platform::WebView *QQBrowser::shownView() const
{
    const QList<platform::WebView *> popups = m_state->popups();
    return popups.isEmpty() ? m_state->mainView() : popups.last();
}

// Ignores a null view or one without a widget, and a widget already in the stack, so refresh() can
// pass the main view each time.
void QQBrowser::place(platform::WebView *view)
{
    QWidget *widget = view ? view->widget() : nullptr;
    if (widget && m_body->indexOf(widget) < 0)
        m_body->addWidget(widget);
}

void QQBrowser::refresh()
{
    const bool ready = m_state->ready();
    m_progress->setVisible(m_state->progress() < 100);
    // Until the state is ready the range is 0 to 0, which shows a moving bar without a value;
    // afterwards it counts to 100.
    m_progress->setRange(0, ready ? 100 : 0);
    if (ready)
        m_progress->setValue(m_state->progress());
    m_errorRow->setVisible(!m_state->errorText().isEmpty());
    m_error->setText(m_state->errorText());
    place(m_state->mainView());
    platform::WebView *shown = ready ? shownView() : nullptr;
    // The busy widget stands in until the state is ready, and also when the view has no widget
    // yet.
    QWidget *front = shown && shown->widget() ? shown->widget() : m_busy;
    // Only the view in front shows: the main view hides behind an open pop-up.
    for (int index = 0; index < m_body->count(); ++index) {
        if (QWidget *widget = m_body->widget(index); widget != front)
            widget->hide();
    }
    m_body->setCurrentWidget(front);
    // setCurrentWidget() does nothing when front is already current, so a widget that was hidden
    // meanwhile needs this call to appear.
    front->show();
}

// accept(), reject() and the Escape key all end up here, so the state is closed on each of these
// ways out.
void QQBrowser::done(int result)
{
    // Closing ends the checks at once; the browser is released by whoever awaited the dialog.
    m_state->close();
    QDialog::done(result);
}

void QQBrowser::paintEvent(QPaintEvent *event)
{
    site_shell::paintSiteDialogCard(this);
    QDialog::paintEvent(event);
}

} // namespace account

#include "moc_qq_browser.cpp"
