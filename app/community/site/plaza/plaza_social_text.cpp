/*
 * Splits a plaza message into spans, turns them into rich text whose links carry internal schemes,
 * and measures and paints that text from a private document instead of the label's own. parse() is
 * the meeting point: it rebuilds spans and markup and drops the kept document and sizes. Size
 * questions pass through measuredSize(), which reads the remembered sizes or has laidOut() and
 * adjusted() fill them. These share one document whose text width changes with each layout, so
 * paintEvent() checks the width before drawing. Clicked links come back through follow() as
 * signals.
 */
#include "community/site/plaza/plaza_social_text.h"

#include "core/appearance/site_palette.h"
#include "core/js_regex.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyleOption>
#include <QTextFrame>
#include <QtMath>
#include <QUrl>

#include <optional>

namespace community {

namespace {

const QString kMentionScheme = QStringLiteral("plaza-mention:");
const QString kTopicScheme = QStringLiteral("plaza-topic:");
// Upper bound of m_measured: on reaching 12 entries the list is emptied whole before the next one
// is added.
constexpr qsizetype kRememberedSizes = 12;

// Groups 1 and 2 are a mention and its name, 3 and 4 a topic and its name; parsePlazaSocialText()
// relies on these numbers. "@a" is too short and stays plain, while a 40-character name matches
// its first 32 characters and leaves the rest as plain text.
const core::JsRegExp &tokens()
{
    static const core::JsRegExp pattern(
        QStringLiteral(R"((@([A-Za-z0-9_\-\u4e00-\u9fff\u3040-\u30ff]{2,32}))|(#([A-Za-z0-9_\-\u4e00-\u9fff\u3040-\u30ff]{2,28})#?))"),
        QStringLiteral("u"));
    return pattern;
}

// Escaping comes first: done after the line breaks were put in, it would escape their markup too.
QString escaped(const QString &text)
{
    return text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
}

} // namespace

// "hi @bob!" matches at 3 to 7 and gives plain "hi ", mention "@bob" named "bob", and plain "!".
// Neighbouring matches leave no empty plain span between them, and the texts of all spans joined
// give the input back.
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

// Percent-encoding leaves ASCII, so the Latin-1 conversion loses nothing and follow() can decode
// the same name again.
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
    // QLabel emits linkActivated, which follow() needs, only while it does not open links itself.
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    connect(this, &QLabel::linkActivated, this, &PlazaSocialText::follow);
    // Set and parsed directly, because setSocialText() would return early for an empty text and
    // leave the accent and markup unset.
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

// A negative indent counts as none only because the frame width is zero as well; with a frame,
// QLabel works out an indent of its own.
bool PlazaSocialText::measuresItself() const
{
    return wordWrap() && margin() == 0 && indent() <= 0 && frameWidth() == 0;
}

QTextDocument &PlazaSocialText::measuring() const
{
    // A changed alignment sends no change event, so it is compared here on each call.
    if (m_measure && m_measureAlignment != alignment())
        m_measure.reset();
    if (!m_measure) {
        // Set up as the label sets up the document it shows.
        m_measureAlignment = alignment();
        m_measure = std::make_unique<QTextDocument>();
        m_measure->setUndoRedoEnabled(false);
        m_measure->setDefaultFont(font());
        m_measure->setHtml(text());
        QTextOption option = m_measure->defaultTextOption();
        option.setAlignment(Qt::Alignment(QFlag(int(alignment()) | Qt::TextWordWrap)));
        option.setWrapMode(QTextOption::WordWrap);
        m_measure->setDefaultTextOption(option);
        QTextFrameFormat frame = m_measure->rootFrame()->frameFormat();
        // Without this the document's default margin would be added to each measured size and
        // shift the painted text.
        frame.setMargin(0);
        m_measure->rootFrame()->setFrameFormat(frame);
    }
    return *m_measure;
}

// An answer from the list leaves the measuring document untouched, so afterwards the document may
// still be laid out at some other width.
PlazaSocialText::Measured PlazaSocialText::laidOut(int textWidth) const
{
    for (const Measured &laid : std::as_const(m_measured)) {
        if (laid.width == textWidth)
            return laid;
    }
    QTextDocument &measure = measuring();
    measure.setTextWidth(textWidth);
    const Measured laid{textWidth, measure.size(), measure.idealWidth()};
    if (m_measured.size() >= kRememberedSizes)
        m_measured.clear();
    m_measured.append(laid);
    return laid;
}

PlazaSocialText::Measured PlazaSocialText::adjusted() const
{
    for (const Measured &laid : std::as_const(m_measured)) {
        if (laid.width < 0)
            return laid;
    }
    // The steps of QTextDocument::adjustSize: a line of 80 "x" wide, then narrower towards a
    // shape of about 5:3, and last the widest line of what it came to.
    const int most = QFontMetrics(measuring().defaultFont()).horizontalAdvance(u'x') * 80;
    Measured laid = laidOut(most);
    if (laid.size.width() != 0) {
        // A first layout of 640 by 60 gives the root of 64000, so 252. If the text is then 180
        // high, 756 is less than 900, and the root of 2 * 180 * 252 widens it to 301.
        int width = int(qSqrt(uint(5 * laid.size.height() * laid.size.width() / 3)));
        laid = laidOut(std::min(width, most));
        if (width * 3 < 5 * laid.size.height()) {
            width = int(qSqrt(uint(2 * laid.size.height() * laid.size.width())));
            laid = laidOut(std::min(width, most));
        }
    }
    Measured ideal{-1, {}, laid.widest};
    // At its widest line the text breaks as it did at the wider width: only the width changes.
    if (laid.widest <= laid.width) {
        ideal.size = QSizeF(laid.widest, laid.size.height());
    } else {
        // A word that cannot be broken reaches beyond the width tried, so the height has to be
        // found again at the wider line.
        QTextDocument &measure = measuring();
        measure.setTextWidth(laid.widest);
        ideal.size = measure.size();
    }
    if (m_measured.size() >= kRememberedSizes)
        m_measured.clear();
    m_measured.append(ideal);
    return ideal;
}

QSize PlazaSocialText::measuredSize(int width, bool heightOnly) const
{
    // A minimum width also replaces -1: with a minimum of 200, the ideal size is not looked for
    // and the text is laid out for 200.
    if (minimumWidth() > 0)
        width = std::max(width, minimumWidth());
    const QMargins margins = contentsMargins();
    const QSize around(margins.left() + margins.right(), margins.top() + margins.bottom());
    const int textWidth = width < 0 ? -1 : std::max(width - around.width(), 0);
    std::optional<Measured> alike;
    // Laid out at 400 with a widest line of 320, the text answers for 350 without a new layout,
    // but not for 300.
    if (heightOnly && textWidth >= 0) {
        // Wrapping breaks the text alike at every width from its widest line up to the width it
        // was laid out at: the height is the same.
        for (const Measured &laid : std::as_const(m_measured)) {
            if (laid.width >= 0 && laid.widest <= textWidth && textWidth <= laid.width)
                alike = laid;
        }
    }
    const Measured laid = alike ? *alike : textWidth < 0 ? adjusted() : laidOut(textWidth);
    const QSize size(qCeil(laid.size.width()), qCeil(laid.size.height()));
    return (size + around).expandedTo(minimumSize());
}

QSize PlazaSocialText::sizeHint() const
{
    if (!measuresItself())
        return QLabel::sizeHint();
    // Polishing can still change the font, so it has to come before measuring.
    ensurePolished();
    return measuredSize(-1);
}

QSize PlazaSocialText::minimumSizeHint() const
{
    if (!measuresItself())
        return QLabel::minimumSizeHint();
    ensurePolished();
    // One line's height at most, and the widest word's width.
    return {measuredSize(0).width(), std::min(measuredSize(QWIDGETSIZE_MAX).height(), measuredSize(-1).height())};
}

int PlazaSocialText::heightForWidth(int width) const
{
    return measuresItself() ? measuredSize(width, true).height() : QLabel::heightForWidth(width);
}

void PlazaSocialText::paintEvent(QPaintEvent *event)
{
    // QLabel draws selections and text cursors from its own document, so those cases are left to
    // it.
    const auto cursorShown = Qt::TextSelectableByKeyboard | Qt::TextEditable;
    if (!measuresItself() || text().isEmpty() || hasSelectedText() || (textInteractionFlags() & cursorShown)) {
        QLabel::paintEvent(event);
        return;
    }
    const QRect box = contentsRect();
    QTextDocument &measure = measuring();
    if (measure.textWidth() != box.width())
        measure.setTextWidth(box.width());
    // Placed and coloured as the label places and colours its own document.
    const qreal laidHeight = measure.documentLayout()->documentSize().height();
    // Text 60 high in a box of 100 starts at 20 when centred and at 40 when at the bottom; text
    // taller than the box starts at 0.
    qreal top = 0;
    if (alignment() & Qt::AlignVCenter)
        top = std::max((box.height() - laidHeight) / 2, 0.0);
    else if (alignment() & Qt::AlignBottom)
        top = std::max(box.height() - laidHeight, 0.0);
    const QRect placed = QRectF(box.left(), box.top() + top, box.width(), box.height()).toAlignedRect();
    QStyleOption option;
    option.initFrom(this);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = option.palette;
    // The document draws plain text in the Text colour, while the label's colour is that of its
    // foreground role, so it is copied over.
    if (foregroundRole() != QPalette::Text && isEnabled())
        context.palette.setColor(QPalette::Text, context.palette.color(foregroundRole()));
    QPainter painter(this);
    painter.translate(placed.topLeft());
    painter.setClipRect(QRect(QPoint(0, 0), placed.size()));
    measure.documentLayout()->draw(&painter, context);
}

void PlazaSocialText::changeEvent(QEvent *event)
{
    // Sizes and font are updated before QLabel handles the event, so a size asked for meanwhile is
    // already right. The accent is written into the markup, so a new one needs a new parse.
    m_measured.clear();
    if (event->type() == QEvent::FontChange && m_measure)
        m_measure->setDefaultFont(font());
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        if (core::SitePalette::of(this).accent() != m_accent)
            parse();
    }
}

void PlazaSocialText::parse()
{
    ++m_parses;
    // Dropped before setText(), so that a size asked for during it cannot come from the old text;
    // measuring() fills a new document from text() when next needed.
    m_measured.clear();
    m_measure.reset();
    m_accent = core::SitePalette::of(this).accent();
    m_spans = parsePlazaSocialText(m_text);
    QString html = QStringLiteral("<p style=\"line-height:170%; margin:0\">");
    for (const PlazaSocialSpan &span : m_spans) {
        // The three values are filled in by one call, so percent signs in an encoded link are not
        // taken for place markers.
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
