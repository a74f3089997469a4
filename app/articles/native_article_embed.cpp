/*
 * Shows an embedded page as a painted card first and creates a web view only when activate() runs.
 * What is visible follows from m_activated and m_error: the plain card, the card with an error, or
 * the live page with a title row under it. setSource(), activate() and the end of a load change
 * those fields and then call refresh(), which sets texts and visibility and has place() compute
 * the geometry. The web view loads a small generated page holding one sandboxed iframe, and its
 * navigation requests come back to allowNavigation().
 */
#include "articles/native_article_embed.h"

#include "articles/article_services.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_palette.h"
#include "core/build_settings.h"
#include "platform_error.h"
#include "services/web_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

namespace articles {

namespace {

constexpr int kCardHeight = 150;
constexpr int kRowHeight = 40;

// HTML escaping for attribute values, the solidus included.
QString escapeAttribute(const QString &text)
{
    // The result is built in one pass over the input, so the ampersand of an inserted entity is
    // not escaped again: a"b becomes a&quot;b, not a&amp;quot;b.
    QString escaped;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': escaped += QLatin1String("&amp;"); break;
        case '<': escaped += QLatin1String("&lt;"); break;
        case '>': escaped += QLatin1String("&gt;"); break;
        case '"': escaped += QLatin1String("&quot;"); break;
        case '\'': escaped += QLatin1String("&#x27;"); break;
        case '/': escaped += QLatin1String("&#x2F;"); break;
        default: escaped += c;
        }
    }
    return escaped;
}

} // namespace

QString articleEmbedPage(const QString &src, const QString &title)
{
    // Without allow-same-origin the framed page runs in an opaque origin and cannot reach the
    // cookies or storage of its own site. Only an address whose host equals the configured player
    // host exactly gets that permission back.
    QString sandbox = QStringLiteral("allow-scripts allow-forms allow-popups allow-popups-to-escape-sandbox allow-presentation");
    if (QUrl(src).host() == core::buildSettings().bilibiliPlayerHost)
        sandbox += QStringLiteral(" allow-same-origin");
    // The multi-argument arg() fills the three places in one pass. With chained calls a "%2F"
    // inside src would be taken for the second placeholder and be overwritten by the title.
    return QStringLiteral("<!doctype html><html><head>"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                          "<style>html,body{margin:0;width:100%;height:100%;background:transparent}"
                          "iframe{border:0;width:100%;height:100%}</style></head><body>"
                          "<iframe src=\"%1\" title=\"%2\" sandbox=\"%3\" referrerpolicy=\"strict-origin-when-cross-origin\" "
                          "allow=\"fullscreen; picture-in-picture; encrypted-media\" allowfullscreen></iframe>"
                          "</body></html>")
        .arg(escapeAttribute(src), escapeAttribute(title), sandbox);
}

NativeArticleEmbed::NativeArticleEmbed(QString src, QString title, double height, std::function<void()> onOpen, QWidget *parent)
    : QWidget(parent), m_src(std::move(src)), m_title(std::move(title)), m_height(height), m_onOpen(std::move(onOpen))
{
    // The height is fixed but comes from heightForWidth(), so a parent layout has to be told
    // through updateGeometry() whenever the state changes it.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_cardTitle = new QLabel(this);
    m_cardTitle->setWordWrap(true);
    QFont strong = m_cardTitle->font();
    strong.setWeight(QFont::DemiBold);
    m_cardTitle->setFont(strong);
    m_cardError = new QLabel(this);
    m_cardError->setWordWrap(true);
    m_load = new QPushButton(this);
    m_load->setObjectName(QStringLiteral("article-embed-load"));
    connect(m_load, &QPushButton::clicked, this, &NativeArticleEmbed::activate);
    m_openOutside = new QPushButton(this);
    m_openOutside->setObjectName(QStringLiteral("article-embed-open"));
    m_openOutside->setFlat(true);
    connect(m_openOutside, &QPushButton::clicked, this, [this] {
        // The callback may be empty, and calling an empty std::function throws, hence the test
        // here and at its other uses.
        if (m_onOpen)
            m_onOpen();
    });
    m_progress = new QProgressBar(this);
    // An equal minimum and maximum put the bar in its busy mode; only the end of a load is known
    // here, not its progress.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(3);
    m_rowTitle = new QLabel(this);
    m_rowOpen = new QToolButton(this);
    m_rowOpen->setObjectName(QStringLiteral("article-embed-open-row"));
    m_rowOpen->setAutoRaise(true);
    m_rowOpen->setIcon(QIcon::fromTheme(QStringLiteral("document-open-remote")));
    m_rowOpen->setText(QStringLiteral("↗"));
    connect(m_rowOpen, &QToolButton::clicked, this, [this] {
        if (m_onOpen)
            m_onOpen();
    });
    refresh();
}

NativeArticleEmbed::~NativeArticleEmbed()
{
    // The web view's handlers capture this widget, so they are cut off while the members still
    // exist.
    releaseWebView();
}

void NativeArticleEmbed::setSource(QString src, QString title, double height)
{
    // Compared before m_src is overwritten. With an unchanged address the loaded page and its
    // state stay, and only title and height are taken over.
    const bool moved = src != m_src;
    m_src = std::move(src);
    m_title = std::move(title);
    m_height = height;
    if (moved) {
        releaseWebView();
        m_activated = false;
        m_loading = false;
        m_error.clear();
    }
    refresh();
}

QString NativeArticleEmbed::cardTitle() const
{
    return m_title.isEmpty() ? QUrl(m_src).host() : m_title;
}

// Serves the first load and a retry alike: any earlier web view is dropped and the flags start
// afresh, m_initialLoaded included, because the generated page must be let through once more.
void NativeArticleEmbed::activate()
{
    releaseWebView();
    m_activated = true;
    m_loading = true;
    m_error.clear();
    m_initialLoaded = false;
    const platform::PlatformServices services = articleServices(this);
    try {
        if (!services.webViews)
            throw platform::PlatformError(QStringLiteral("没有可用的网页视图"));
        platform::WebViewSettings settings;
        settings.javaScriptCanOpenWindows = false;
        settings.transparentBackground = true;
        settings.mediaPlaybackRequiresGesture = false;
        m_web = services.webViews->create(settings);
    } catch (const platform::Failure &failure) {
        // m_activated stays true, so refresh() shows the card with the message, a retry label on
        // the button, and the title row below.
        m_loading = false;
        m_error = failure.message();
        refresh();
        return;
    }
    // Set before setHtml(), since loading the generated page can itself be put to the navigation
    // handler.
    m_web->setNavigationHandler([this](const platform::WebNavigation &navigation) { return allowNavigation(navigation); });
    m_web->setPermissionHandler([](platform::WebPermission, const QUrl &) { return false; });
    connect(m_web.get(), &platform::WebView::loadFinished, this, [this](bool ok) {
        // Set after a failed load too, so the allowance for the generated page ends with the first
        // finished load.
        m_initialLoaded = true;
        if (!ok) {
            // The web view gives no description of a failed page: the fact is all there is.
            m_error = QStringLiteral("页面无法加载");
        }
        m_loading = false;
        refresh();
    });
    // QWidget::setParent() hides the widget; the refresh() at the end makes it visible and gives
    // it its geometry.
    m_web->widget()->setParent(this);
    m_web->setHtml(articleEmbedPage(m_src, m_title), QUrl(QStringLiteral("about:blank")));
    refresh();
}

// An https load inside the iframe passes, while http and other unlisted schemes are refused in any
// frame. A main-frame move to https is refused here and turned into a call of m_onOpen().
bool NativeArticleEmbed::allowNavigation(const platform::WebNavigation &navigation)
{
    const QUrl &url = navigation.url;
    if (url.isEmpty())
        return false;
    const QString scheme = url.scheme();
    // The page this view writes itself loads as a data address.
    if (navigation.mainFrame && !m_initialLoaded && (scheme == QLatin1String("data") || scheme == QLatin1String("about")))
        return true;
    // m_onOpen() takes no argument, so the target of this navigation is not handed on.
    if (scheme == QLatin1String("https") && navigation.mainFrame) {
        if (m_onOpen)
            m_onOpen();
        return false;
    }
    return scheme == QLatin1String("https") || scheme == QLatin1String("about");
}

void NativeArticleEmbed::releaseWebView()
{
    if (!m_web)
        return;
    // Signals and the handler go first, so nothing from the old view can change the state of its
    // successor. Deletion waits for the event loop, which is why the widget is hidden now;
    // release() empties m_web at once, so refresh() and place() no longer see it.
    disconnect(m_web.get(), nullptr, this, nullptr);
    m_web->setNavigationHandler({});
    if (QWidget *widget = m_web->widget())
        widget->hide();
    m_web.release()->deleteLater();
}

// The width plays no part. With m_height 360 the results are 150 for the card, 190 for the card
// with an error and its row, and 400 for the live page with its row.
int NativeArticleEmbed::heightForWidth(int) const
{
    if (!m_activated)
        return kCardHeight;
    if (!m_error.isEmpty())
        return kCardHeight + kRowHeight;
    return int(m_height) + kRowHeight;
}

void NativeArticleEmbed::refresh()
{
    // place() uses the same condition, and paintEvent() its opposite; the three must agree, or the
    // widgets would not match the painted card.
    const bool card = !m_activated || !m_error.isEmpty();
    m_cardTitle->setVisible(card);
    m_cardTitle->setText(cardTitle());
    m_cardError->setVisible(card && !m_error.isEmpty());
    m_cardError->setText(QStringLiteral("嵌入内容加载失败：") + m_error);
    m_load->setVisible(card);
    m_load->setText(m_error.isEmpty() ? QStringLiteral("加载嵌入内容") : QStringLiteral("重试"));
    m_openOutside->setVisible(card);
    m_openOutside->setText(core::siteTranslate(this, QStringLiteral("打开原链接")));
    m_progress->setVisible(!card && m_loading);
    m_rowTitle->setVisible(m_activated);
    m_rowTitle->setText(m_title);
    m_rowOpen->setVisible(m_activated);
    m_rowOpen->setToolTip(core::siteTranslate(this, QStringLiteral("打开原链接")));
    // A page that failed is only hidden here; it is released by the next activate() or a new
    // address.
    if (m_web && m_web->widget())
        m_web->widget()->setVisible(!card);
    // The new state may leave the size unchanged, in which case no resize event comes, so place()
    // is called directly as well.
    updateGeometry();
    place();
    update();
}

void NativeArticleEmbed::place()
{
    const bool card = !m_activated || !m_error.isEmpty();
    // The title row starts under whatever is shown above it: at 150 below a card with an error,
    // otherwise at the page's height.
    const int top = card ? kCardHeight : int(m_height);
    if (m_web && m_web->widget())
        m_web->widget()->setGeometry(0, 0, width(), int(m_height));
    m_progress->setGeometry(0, 0, width(), 3);
    const int textLeft = 64;
    m_cardTitle->setGeometry(textLeft, 18, width() - textLeft - 16, 24);
    m_cardError->setGeometry(textLeft, 44, width() - textLeft - 16, 40);
    m_load->adjustSize();
    m_openOutside->adjustSize();
    // Sizes are adjusted first because the label differs between states. A button 30 high lands at
    // y = 150 - 30 - 18 = 102.
    m_load->move(textLeft, kCardHeight - m_load->height() - 18);
    m_openOutside->move(m_load->geometry().right() + 12, kCardHeight - m_openOutside->height() - 18);
    m_rowOpen->adjustSize();
    m_rowOpen->move(width() - m_rowOpen->width() - 4, top + (kRowHeight - m_rowOpen->height()) / 2);
    m_rowTitle->setGeometry(8, top, width() - m_rowOpen->width() - 16, kRowHeight);
}

void NativeArticleEmbed::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void NativeArticleEmbed::paintEvent(QPaintEvent *)
{
    if (m_activated && m_error.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const core::SitePalette palette = core::SitePalette::of(this);
    QPainterPath card;
    // The half-pixel inset puts the one-pixel outline on pixel centres, so it is drawn sharp and
    // stays inside the widget.
    card.addRoundedRect(QRectF(0.5, 0.5, width() - 1, kCardHeight - 1), 14, 14);
    painter.fillPath(card, palette.surface());
    painter.setPen(QPen(palette.line(), 1));
    painter.drawPath(card);
    // A web-page mark: a globe of a circle, its equator and meridian.
    const QRectF globe(20, 18, 28, 28);
    painter.setPen(QPen(palette.muted(), 1.6));
    painter.drawEllipse(globe);
    painter.drawLine(QPointF(globe.left(), globe.center().y()), QPointF(globe.right(), globe.center().y()));
    // Taking 8 from both sides of the 28 wide circle leaves an ellipse 12 wide and 28 high.
    painter.drawEllipse(globe.adjusted(8, 0, -8, 0));
}

} // namespace articles

#include "moc_native_article_embed.cpp"
