/*
 * Hands links to the system browser and, when that fails, shows the address for copying.
 * openSiteLink resolves and screens a link, then awaits openLink, which looks up the launcher and,
 * if nothing opened, starts offerLinkAddress detached over the nearest widget.
 */
#include "site_shell/site_links.h"

#include "core/app_context.h"
#include "core/async.h"
#include "core/failures.h"
#include "core/appearance/locale_controller.h"
#include "core/endpoints.h"
#include "services/url_launcher.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_dialogs.h"
#include "site_shell/site_label.h"
#include "site_shell/site_shell_logging.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace site_shell {

namespace {

// The nearest widget at or above context: the place a dialog is shown over.
QWidget *widgetAt(const QObject *context)
{
    // The walk starts at context itself, so a widget passed in is its own host. A null context, or
    // a chain without a widget, gives null, and openLink then offers no dialog.
    for (QObject *object = const_cast<QObject *>(context); object; object = object->parent()) {
        if (auto *widget = qobject_cast<QWidget *>(object))
            return widget;
    }
    return nullptr;
}

} // namespace

QCoro::Task<bool> openLink(const QObject *context, QUrl address)
{
    // Everything needed from context is taken before the wait; afterwards the view behind it may
    // be gone, and only this guarded pointer is consulted.
    QPointer<QWidget> host = widgetAt(context);
    const core::AppContext *app = core::AppContext::of(context);
    // Shared, so the launcher outlives a view closed while the browser starts.
    const std::shared_ptr<platform::UrlLauncher> launcher = app ? app->services.urlLauncher : nullptr;
    bool opened = false;
    if (launcher)
        opened = co_await launcher->openUrl(address);
    // Not awaited: whoever asked goes on while the address is on offer.
    if (!opened && host)
        core::runDetached(offerLinkAddress(host, address), core::logDroppedFailure(lcSiteShell(), "offering a link"));
    co_return opened;
}

QCoro::Task<bool> openSiteLink(const QObject *context, QString siteUrl, QString link)
{
    // Resolved before the checks, so a relative link is judged by the address it yields: "/hub"
    // takes the site's scheme and host, while a mailto link keeps its own scheme and is refused.
    const QUrl address = core::endpointUri(siteUrl).resolved(QUrl(link));
    const QString scheme = address.scheme();
    if ((scheme != u"https" && scheme != u"http") || !address.userInfo().isEmpty())
        co_return false;
    co_return co_await openLink(context, address);
}

QCoro::Task<void> offerLinkAddress(QWidget *host, QUrl address)
{
    QPointer<QDialog> dialog = newSiteDialogCard();
    dialog->setObjectName(QStringLiteral("site-link-offer"));
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 20);
    layout->setSpacing(12);
    auto *title = new SiteLabel(QStringLiteral("暂时无法打开网站"), SiteLabel::Tone::Ink, 18, QFont::DemiBold, dialog);
    layout->addWidget(title);
    auto *message = new SiteLabel(QStringLiteral("系统没有打开这个链接。可以复制下面的地址，在浏览器里打开。"),
                                  SiteLabel::Tone::Muted, 14, QFont::Normal, dialog);
    message->setWordWrap(true);
    layout->addWidget(message);
    // Percent-encoded, so spaces and non-Latin characters survive being pasted elsewhere.
    auto *field = new QLineEdit(address.toString(QUrl::FullyEncoded), dialog);
    field->setObjectName(QStringLiteral("site-link-offer-address"));
    field->setReadOnly(true);
    // A line edit puts its cursor after the initial text and would scroll a long address to its
    // tail.
    field->setCursorPosition(0);
    // Wide enough to read the host and the start of the path at a glance.
    field->setMinimumWidth(380);
    layout->addWidget(field);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *close = siteButton(QStringLiteral("关闭"), SiteButtonKind::Text, QStringLiteral("site-link-offer-close"), dialog);
    QPushButton *copy = siteButton(QStringLiteral("复制链接"), SiteButtonKind::Filled, QStringLiteral("site-link-offer-copy"), dialog);
    buttons->addWidget(close);
    buttons->addWidget(copy);
    layout->addLayout(buttons);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    // The dialog is the connection's context and, through its layout, the parent of both widgets,
    // so the captured raw pointers are valid when this runs. Copying leaves the dialog open; the
    // selected address and the new caption are the feedback.
    QObject::connect(copy, &QPushButton::clicked, dialog, [copy, field] {
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(field->text());
        field->selectAll();
        copy->setText(core::siteTranslate(copy, QStringLiteral("链接已复制")));
    });
    co_await showSiteDialog(host, dialog, 480, true);
}

} // namespace site_shell
