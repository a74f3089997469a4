/*
 * Renders Markdown as HTML in a text browser as tall as its content, and decides what a click on a
 * link does. render() produces the HTML and m_links together, so an anchor needs to carry only an
 * index into that list. follow() turns the index back into the link as written and checks it under
 * the current policy before emitting or opening anything. Theme and parent changes render the
 * stored text again, which refills the list as well.
 */
#include "site_shell/site_notice.h"

#include "core/appearance/site_palette.h"
#include "core/failures.h"
#include "site_shell/gfm_document.h"
#include "site_shell/site_links.h"
#include "site_shell/site_notice_text.h"
#include "site_shell/site_shell_logging.h"

#include "failure.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPointer>
#include <QtMath>

namespace site_shell {

namespace {

const QString kLinkScheme = QStringLiteral("notice-link");

// The arguments are taken by value so that they live as long as the coroutine. follow() does not
// await the task, so a failure has to be caught and logged here.
QCoro::Task<void> openOutside(QPointer<SiteNotice> notice, QString siteUrl, QString address)
{
    try {
        co_await openSiteLink(notice.data(), siteUrl, address);
    } catch (...) {
        // A site address the settings refuse opens nothing; the notice has no status line.
        core::logFailure(lcSiteShell(), QtDebugMsg, "notice link not opened", std::current_exception());
    }
}

QString styleSheetFor(const core::SitePalette &palette)
{
    return QStringLiteral(
               "body, p, li, td, th, h1, h2, h3, h4, h5, h6 { color: %1; }"
               "a { color: %2; text-decoration: underline; }"
               "blockquote { background-color: %3; color: %1; }"
               "pre, code { background-color: %3; color: %1; }"
               "th, td { border: 1px solid %4; padding: 4px; }")
        .arg(palette.ink().name(), palette.accent().name(), palette.soft().name(), palette.line().name());
}

} // namespace

SiteNotice::SiteNotice(QWidget *parent) : QTextBrowser(parent)
{
    // With its own link handling off, the browser only emits anchorClicked; otherwise it would try
    // to load the anchor as a new document.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    // Selectable text, not a field: none of the application's field frame or padding.
    setStyleSheet(QStringLiteral("QTextBrowser { border: none; background: transparent; padding: 0; }"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    connect(this, &QTextBrowser::anchorClicked, this, &SiteNotice::follow);
    // A new width wraps the text differently, and this signal lets the height follow.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, &SiteNotice::fitHeight);
}

void SiteNotice::setNotice(const QString &text, const QString &siteUrl)
{
    m_text = text;
    m_siteUrl = siteUrl;
    render();
}

QVariant SiteNotice::loadResource(int, const QUrl &)
{
    // Nothing a notice names is ever fetched.
    return {};
}

QSize SiteNotice::sizeHint() const
{
    return {QTextBrowser::sizeHint().width(), height()};
}

QSize SiteNotice::minimumSizeHint() const
{
    return {0, height()};
}

bool SiteNotice::event(QEvent *event)
{
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ParentChange) {
        // The colours come from the season palette above, which a theme change replaces.
        if (!m_text.isEmpty())
            render();
    }
    return QTextBrowser::event(event);
}

void SiteNotice::render()
{
    const QString shown = m_text.left(kNoticeTextLimit);
    GfmDocument markdown(shown);
    m_links.clear();
    const QString html = markdown.viewHtml(&m_links);
    const core::SitePalette palette = core::SitePalette::of(this);
    // Qt applies the default style sheet while HTML is being parsed, so it must be set before
    // setHtml(), and new colours need a full render.
    document()->setDefaultStyleSheet(styleSheetFor(palette));
    setHtml(html);
    fitHeight();
}

void SiteNotice::fitHeight()
{
    const int wanted = qCeil(document()->size().height()) + contentsMargins().top() + contentsMargins().bottom();
    // A new height can lay the document out again and call this method once more; the comparison
    // ends that loop. A document 120.3 high without margins wants 121.
    if (wanted != height()) {
        setFixedHeight(wanted);
        updateGeometry();
    }
}

void SiteNotice::activateLink(int index)
{
    follow(QUrl(kLinkScheme + u':' + QString::number(index)));
}

void SiteNotice::follow(const QUrl &anchor)
{
    if (anchor.scheme() != kLinkScheme)
        return;
    // "notice-link:3" has the path "3". Text that is no number clears ok, and the range check also
    // covers any index given to activateLink(), such as -1.
    bool ok = false;
    const int index = anchor.path().toInt(&ok);
    if (!ok || index < 0 || index >= m_links.size())
        return;
    if (m_policy == LinkPolicy::SitePathsOnly) {
        // Under this policy the link is passed on exactly as written, and m_siteUrl plays no part.
        if (!isSitePathLink(m_links.at(index)))
            return;
        emit aboutToFollowLink();
        emit navigationRequested(m_links.at(index));
        return;
    }
    const std::optional<NoticeLink> decision = safeNoticeLink(m_links.at(index), m_siteUrl);
    if (!decision)
        return;
    emit aboutToFollowLink();
    if (decision->internal) {
        QString path = decision->uri.path(QUrl::FullyEncoded);
        if (decision->uri.hasQuery())
            path += u'?' + decision->uri.query(QUrl::FullyEncoded);
        if (decision->uri.hasFragment())
            path += u'#' + decision->uri.fragment(QUrl::FullyEncoded);
        emit navigationRequested(path);
        return;
    }
    openOutside(this, m_siteUrl, decision->uri.toString(QUrl::FullyEncoded));
}

} // namespace site_shell

#include "moc_site_notice.cpp"
