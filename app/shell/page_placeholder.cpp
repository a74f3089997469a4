#include "shell/page_placeholder.h"

#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "site_shell/native_site_shell.h"
#include "site_shell/site_destinations.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace shell {

namespace {

QLabel *centredLabel(const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Wraps body in the site frame and lets the frame fill page. The route's go function becomes the
// frame's navigation, so links followed there start from the page the route belongs to.
void fillFrame(QWidget *page, core::AppContext &context, const core::SiteRoute &route, const QString &title,
               QWidget *body)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    site_shell::NativeSiteShellConfig config;
    config.title = title;
    config.onNavigate = route.go;
    config.routeName = route.name;
    layout->addWidget(new site_shell::NativeSiteShell(context, std::move(config), body, page));
}

} // namespace

QString PagePlaceholder::unavailableText(const QString &language)
{
    return core::siteMessage(language, QStringLiteral("placeholder.unavailable"));
}

PagePlaceholder::PagePlaceholder(core::AppContext &context, const core::SiteRoute &route, QWidget *parent)
    : QWidget(parent), m_route(route)
{
    setObjectName(QStringLiteral("page-placeholder"));
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 48, 0, 48);
    column->setSpacing(12);
    m_title = centredLabel(QStringLiteral("page-placeholder-title"), body);
    QFont heading = m_title->font();
    // Scaled from the label's own size, so a 10 point font gives a 16 point heading.
    heading.setPointSizeF(heading.pointSizeF() * 1.6);
    heading.setBold(true);
    m_title->setFont(heading);
    auto *path = centredLabel(QStringLiteral("page-placeholder-path"), body);
    path->setText(route.path.value_or(route.name));
    m_message = centredLabel(QStringLiteral("page-placeholder-message"), body);
    column->addWidget(m_title);
    column->addWidget(path);
    column->addWidget(m_message);
    // On the room's own path the button would only lead back here, so it is not made; retranslate
    // therefore tests m_back before using it.
    if (route.pathPart() != u"/room") {
        m_back = new QPushButton(body);
        m_back->setObjectName(QStringLiteral("page-placeholder-back"));
        connect(m_back, &QPushButton::clicked, this, [this] {
            // The route may come without a go function, in which case the click does nothing.
            if (m_route.go)
                m_route.go(QStringLiteral("/room"));
        });
        column->addWidget(m_back, 0, Qt::AlignHCenter);
    }
    fillFrame(this, context, route, route.pathPart(), body);
    // Runs after the labels and the button exist, since it writes to them. Without a locale
    // controller this first pass is the only one.
    retranslate();
    if (context.locale)
        connect(context.locale, &core::LocaleController::changed, this, &PagePlaceholder::retranslate);
}

void PagePlaceholder::retranslate()
{
    const QString part = m_route.pathPart();
    m_title->setText(site_shell::siteDestinationLabel(this, part));
    m_message->setText(unavailableText(core::siteLanguageOf(this)));
    if (m_back)
        m_back->setText(core::siteTranslate(this, QStringLiteral("返回房间")));
}

SiteRouteFallback::SiteRouteFallback(core::AppContext &context, const core::SiteRoute &route, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("site-route-fallback"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QLabel(QStringLiteral("汐珀空间"), this);
    bar->setObjectName(QStringLiteral("site-route-fallback-title"));
    bar->setContentsMargins(24, 16, 24, 16);
    layout->addWidget(bar);
    layout->addStretch(1);
    auto *text = centredLabel(QStringLiteral("site-route-fallback-message"), this);
    text->setText(QStringLiteral("此页面暂未提供原生版本"));
    layout->addWidget(text);
    m_open = new QPushButton(QStringLiteral("在网站打开"), this);
    m_open->setObjectName(QStringLiteral("site-route-fallback-open"));
    m_open->setDefault(true);
    m_back = new QPushButton(QStringLiteral("返回房间"), this);
    m_back->setObjectName(QStringLiteral("site-route-fallback-back"));
    m_back->setFlat(true);
    layout->addWidget(m_open, 0, Qt::AlignHCenter);
    layout->addWidget(m_back, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    // Copied because route is a reference that need not last beyond the constructor, while the
    // click comes later.
    const QString requested = route.name;
    // The requested name has no native screen, so following it opens the website.
    connect(m_open, &QPushButton::clicked, this, [&context, requested] { context.navigate(requested); });
    // Both click handlers hold the context by reference, so it must outlive the page; naming this
    // as receiver ends the connections when the page is destroyed.
    connect(m_back, &QPushButton::clicked, this, [&context] { context.navigate(QStringLiteral("/room")); });
}

} // namespace shell

#include "moc_page_placeholder.cpp"
