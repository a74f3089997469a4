#include "community/site/plaza/plaza_social_text.h"

#include "core/appearance/site_palette.h"
#include "core/js_regex.h"

#include <QEvent>
#include <QUrl>

namespace community {

namespace {

const QString kMentionScheme = QStringLiteral("plaza-mention:");
const QString kTopicScheme = QStringLiteral("plaza-topic:");
constexpr qsizetype kRememberedHeights = 8;

const core::JsRegExp &tokens()
{
    static const core::JsRegExp pattern(
        QStringLiteral(R"((@([A-Za-z0-9_\-\u4e00-\u9fff\u3040-\u30ff]{2,32}))|(#([A-Za-z0-9_\-\u4e00-\u9fff\u3040-\u30ff]{2,28})#?))"),
        QStringLiteral("u"));
    return pattern;
}

QString escaped(const QString &text)
{
    return text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
}

} // namespace

QList<PlazaSocialSpan> parsePlazaSocialText(const QString &text)
{
    QList<PlazaSocialSpan> spans;
    qsizetype at = 0;
    for (const QRegularExpressionMatch &match : tokens().matchAll(text)) {
        if (match.capturedStart() > at)
            spans.append({PlazaSocialSpan::Kind::Plain, text.mid(at, match.capturedStart() - at), {}});
        const bool mention = match.capturedStart(1) >= 0;
        spans.append({mention ? PlazaSocialSpan::Kind::Mention : PlazaSocialSpan::Kind::Topic, match.captured(0),
                      match.captured(mention ? 2 : 4)});
        at = match.capturedEnd();
    }
    if (at < text.size())
        spans.append({PlazaSocialSpan::Kind::Plain, text.mid(at), {}});
    return spans;
}

QString PlazaSocialText::linkOf(const PlazaSocialSpan &span)
{
    switch (span.kind) {
    case PlazaSocialSpan::Kind::Mention:
        return kMentionScheme + QString::fromLatin1(QUrl::toPercentEncoding(span.name));
    case PlazaSocialSpan::Kind::Topic:
        return kTopicScheme + QString::fromLatin1(QUrl::toPercentEncoding(span.name));
    case PlazaSocialSpan::Kind::Plain:
        break;
    }
    return {};
}

PlazaSocialText::PlazaSocialText(const QString &text, QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    connect(this, &QLabel::linkActivated, this, &PlazaSocialText::follow);
    m_text = text;
    parse();
}

void PlazaSocialText::setSocialText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    parse();
}

int PlazaSocialText::heightForWidth(int width) const
{
    if (const auto found = m_heights.constFind(width); found != m_heights.cend())
        return *found;
    const int height = QLabel::heightForWidth(width);
    if (m_heights.size() >= kRememberedHeights)
        m_heights.clear();
    m_heights.insert(width, height);
    return height;
}

void PlazaSocialText::changeEvent(QEvent *event)
{
    m_heights.clear();
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        if (core::SitePalette::of(this).accent() != m_accent)
            parse();
    }
}

void PlazaSocialText::parse()
{
    ++m_parses;
    m_heights.clear();
    m_accent = core::SitePalette::of(this).accent();
    m_spans = parsePlazaSocialText(m_text);
    QString html = QStringLiteral("<p style=\"line-height:170%; margin:0\">");
    for (const PlazaSocialSpan &span : m_spans) {
        if (span.kind == PlazaSocialSpan::Kind::Plain)
            html += escaped(span.text);
        else
            html += QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none\">%3</a>")
                        .arg(linkOf(span).toHtmlEscaped(), m_accent.name(), escaped(span.text));
    }
    html += QStringLiteral("</p>");
    setText(html);
}

void PlazaSocialText::follow(const QString &link)
{
    // Only our own links are followed; nothing here is ever opened as an address.
    if (link.startsWith(kMentionScheme))
        emit mentionActivated(QUrl::fromPercentEncoding(link.mid(kMentionScheme.size()).toLatin1()));
    else if (link.startsWith(kTopicScheme))
        emit topicActivated(QUrl::fromPercentEncoding(link.mid(kTopicScheme.size()).toLatin1()));
}

} // namespace community

#include "moc_plaza_social_text.cpp"
