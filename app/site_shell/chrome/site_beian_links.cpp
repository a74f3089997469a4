/*
 * Shows the filing links at the foot of a page and opens them on a click. SiteBeianFooter decides
 * from the path whether there are links at all and creates or deletes a SiteBeianLinks
 * accordingly. Both widgets look up the chrome controller when they are shown or get a new parent,
 * then refresh on its changed signal. The picture arrives later through a coroutine, and a
 * generation number tells it whether its result is still wanted.
 */
#include "site_shell/chrome/site_beian_links.h"

#include "core/build_settings.h"
#include "core/endpoints.h"
#include "core/failures.h"
#include "site_shell/chrome/site_chrome_controller.h"
#include "site_shell/native_article_url.h"
#include "site_shell/site_image_loader.h"
#include "site_shell/site_links.h"
#include "site_shell/site_shell_logging.h"
#include "site_shell/site_uri.h"

#include "failure.h"

#include <QEvent>
#include <QPixmap>
#include <QVBoxLayout>

namespace site_shell {

namespace {

constexpr int kIconSize = 18;

// The arguments are taken by value because the click handlers drop the task and return while it
// may still be waiting. Nobody awaits it, so failures have to be caught here.
QCoro::Task<void> openLink(QPointer<QWidget> from, QString siteUrl, QString link)
{
    try {
        co_await openSiteLink(from.data(), siteUrl, link);
    } catch (...) {
        // A refused address opens nothing; the foot of the page has no status line.
        core::logFailure(lcSiteShell(), QtDebugMsg, "filing link not opened", std::current_exception());
    }
}

// A given path wins even when it is empty; the controller's route counts only without one.
QString footerPath(const std::optional<QString> &path, const SiteChromeController *controller)
{
    if (path)
        return *path;
    return controller ? controller->routeName() : QString();
}

} // namespace

bool siteShowsBeian(const QString &name)
{
    static const QStringList hidden = {
        QStringLiteral("/"),         QStringLiteral("/access"), QStringLiteral("/access.html"),
        QStringLiteral("/login"),    QStringLiteral("/register"), QStringLiteral("/live2d"),
        QStringLiteral("/hub"),      QStringLiteral("/room"),   QStringLiteral("/room-settings"),
        QStringLiteral("/settings"),
    };
    const QString path = routePath(name);
    // The slash at the end matters: "/room/12" is hidden by the prefix, while "/rooms" is not.
    return !hidden.contains(path) && !path.startsWith(u"/room/");
}

AppRegistrationLink::AppRegistrationLink(QWidget *parent)
    : QPushButton(core::buildSettings().appRegistrationNumber, parent)
{
    setProperty("siteVariant", QStringLiteral("text"));
    setCursor(Qt::PointingHandCursor);
    connect(this, &QPushButton::clicked, this, [this] {
        // The filing address is passed as both site and link, as it does not depend on the site
        // the user is visiting.
        const QString filingSite = core::buildSettings().icpFilingSite;
        openLink(this, filingSite, filingSite);
    });
}

SiteBeianLinks::SiteBeianLinks(QWidget *parent) : QWidget(parent), m_registration(new AppRegistrationLink(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_registration, 0, Qt::AlignHCenter);
    bind();
}

void SiteBeianLinks::setController(SiteChromeController *controller)
{
    m_explicit = controller;
    bind();
}

bool SiteBeianLinks::event(QEvent *event)
{
    // The scope above is only known once the widget sits in its window.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        bind();
    return QWidget::event(event);
}

void SiteBeianLinks::bind()
{
    SiteChromeController *controller = m_explicit ? m_explicit.data() : SiteChromeScope::maybeOf(this);
    // Show events come often; leaving early for an unchanged controller keeps connections to
    // refresh() from piling up.
    if (controller == m_bound && (controller || !m_connection))
        return;
    // Without this a former controller would go on triggering refresh() after the switch.
    disconnect(m_connection);
    m_bound = controller;
    if (controller)
        m_connection = connect(controller, &SiteChromeController::changed, this, &SiteBeianLinks::refresh);
    refresh();
}

QString SiteBeianLinks::publicSecurityTarget() const
{
    const QString link = m_bound ? nativeArticleUrl(m_bound->beian().mpsUrl) : QString();
    return link.isEmpty() ? core::buildSettings().publicSecurityFilingSite : link;
}

// Brings the public-security button in line with the bound controller's record: no text removes
// it, any text creates it once and then updates it in place.
void SiteBeianLinks::refresh()
{
    const QString text = m_bound ? m_bound->beian().mpsText : QString();
    if (text.isEmpty()) {
        delete m_publicSecurity;
        m_publicSecurity = nullptr;
        m_iconAddress.clear();
        m_icon = {};
        // A picture still loading for the removed button now carries an old number, so loadIcon()
        // drops it.
        ++m_generation;
        return;
    }
    if (!m_publicSecurity) {
        m_publicSecurity = new QPushButton(this);
        m_publicSecurity->setProperty("siteVariant", QStringLiteral("text"));
        m_publicSecurity->setCursor(Qt::PointingHandCursor);
        m_publicSecurity->setIconSize(QSize(kIconSize, kIconSize));
        connect(m_publicSecurity, &QPushButton::clicked, this, [this] {
            if (m_bound)
                openLink(this, m_bound->room().siteUrl(), publicSecurityTarget());
        });
        layout()->addWidget(m_publicSecurity);
        // Set separately because QLayout::addWidget() takes no alignment.
        layout()->setAlignment(m_publicSecurity, Qt::AlignHCenter);
    }
    m_publicSecurity->setText(text);
    const QString icon = nativeArticleUrl(m_bound->beian().mpsIcon);
    QUrl address;
    try {
        // A relative picture path lands on the site's own host, while an absolute address replaces
        // it.
        address = core::endpointUri(m_bound->room().siteUrl())
                      .resolved(QUrl(icon.isEmpty() ? QStringLiteral("/assets/images/beian-mps.png") : icon));
    } catch (const platform::Failure &) {
        address.clear();
    }
    // Most changes leave the picture as it was; it is then neither cleared nor loaded again.
    if (address == m_iconAddress)
        return;
    m_iconAddress = address;
    m_icon = {};
    m_publicSecurity->setIcon(QIcon());
    if (address.isValid())
        loadIcon(address, ++m_generation);
}

QCoro::Task<void> SiteBeianLinks::loadIcon(QUrl address, int generation)
{
    // Taken before the wait, because afterwards the widget may be gone. The token is therefore
    // also tested first, ahead of the members.
    const core::AliveToken alive = m_alive.token();
    SiteImageLoader &loader = m_loader ? *m_loader : SiteImageLoader::shared();
    const qreal ratio = devicePixelRatioF();
    // The bound is in device pixels: at a ratio of 2 the picture is asked for at 36 by 36, and the
    // ratio set on the pixmap draws it at 18 by 18 again.
    const QSize bound = QSize(kIconSize, kIconSize) * ratio;
    QImage image = co_await loader.load(address, QString(), {}, bound);
    if (!alive || generation != m_generation || !m_publicSecurity)
        co_return;
    m_icon = image;
    if (!image.isNull()) {
        QPixmap pixmap = QPixmap::fromImage(image);
        pixmap.setDevicePixelRatio(ratio);
        m_publicSecurity->setIcon(QIcon(pixmap));
    }
    // Also sent when the picture came back null, but not for an outdated load.
    emit iconSettled();
}

SiteBeianFooter::SiteBeianFooter(std::optional<QString> path, QWidget *parent) : QWidget(parent), m_path(std::move(path))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    refresh();
}

bool SiteBeianFooter::event(QEvent *event)
{
    // The scope above is only known once the widget sits in its window.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        SiteChromeController *controller = SiteChromeScope::maybeOf(this);
        // The connection is renewed only for a different controller, but refresh() runs either
        // way.
        if (controller != m_bound) {
            disconnect(m_connection);
            m_bound = controller;
            if (controller)
                m_connection = connect(controller, &SiteChromeController::changed, this, &SiteBeianFooter::refresh);
        }
        refresh();
    }
    return QWidget::event(event);
}

void SiteBeianFooter::refresh()
{
    const bool shown = siteShowsBeian(footerPath(m_path, m_bound));
    if (shown && !m_links) {
        m_links = new SiteBeianLinks(this);
        layout()->addWidget(m_links);
    } else if (!shown && m_links) {
        // The links are deleted rather than hidden, so a later page builds them anew from the
        // controller's current record.
        delete m_links;
        m_links = nullptr;
    }
}

} // namespace site_shell

#include "moc_site_beian_links.cpp"
