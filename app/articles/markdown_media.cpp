/*
 * Builds the DOM elements for media lines and for containers. buildMediaLine tries the directive
 * form, then a one-line iframe tag, and falls back to a paragraph, so it does not return null.
 * Both iframe routes end in frame, which gives them the same three attributes. containerTitle
 * works out the title that buildContainer then puts into the element; the container's blocks are
 * added later by the caller.
 */
#include "articles/markdown_media.h"

#include "articles/article_patterns.h"
#include "articles/html_fragment.h"
#include "articles/native_bilibili_url.h"
#include "core/js_regex.h"

namespace articles {

namespace {

// The inside of a directive's parentheses, split into the address and whatever text follows it.
struct MediaTarget
{
    QString address;
    QString extra;
};

// The extra text may arrive in group 2 or group 3, depending on which form matched; with neither
// it is empty. If the pattern does not match at all, the whole input is taken as the address.
MediaTarget readTarget(const QString &inside)
{
    static const core::JsRegExp target(QString::fromLatin1(patterns::kMediaTarget));
    const auto match = target.match(inside.trimmed());
    if (!match.hasMatch())
        return {inside, QString()};
    return {match.captured(1), match.hasCaptured(2) ? match.captured(2) : match.captured(3)};
}

std::unique_ptr<DomNode> frame(const QString &source, const QString &title, const QString &height)
{
    auto element = DomNode::element(QStringLiteral("iframe"));
    element->setAttribute(QStringLiteral("src"), source);
    element->setAttribute(QStringLiteral("title"), title);
    element->setAttribute(QStringLiteral("height"), height);
    return element;
}

// Expects a match of the directive pattern: group 1 is the name, in any case, group 2 the label
// and group 3 the target.
std::unique_ptr<DomNode> directive(const QRegularExpressionMatch &match)
{
    const QString name = match.captured(1).toLower();
    const QString label = match.captured(2);
    const MediaTarget target = readTarget(match.captured(3));
    // The label wins as caption; without one the extra text serves.
    const QString caption = label.isEmpty() ? target.extra : label;
    if (name == QLatin1String("bilibili")) {
        return frame(nativeBilibiliUrl(target.address),
                     caption.isEmpty() ? QStringLiteral("Bilibili video") : caption, QStringLiteral("420"));
    }
    if (name == QLatin1String("iframe"))
        return frame(target.address, caption.isEmpty() ? QStringLiteral("Embedded content") : caption, target.extra);
    // Extra text counts as a kind only beside a label. With label "Demo" and extra "Video" the
    // title is "Demo" and data-kind "video"; without the label the title is "Video" and data-kind
    // stays empty.
    auto media = DomNode::element(QStringLiteral("ov-media"));
    media->setAttribute(QStringLiteral("src"), target.address);
    media->setAttribute(QStringLiteral("title"), caption);
    media->setAttribute(QStringLiteral("data-kind"), label.isEmpty() ? QString() : target.extra.toLower());
    media->setAttribute(QStringLiteral("data-description"), target.extra);
    return media;
}

// Parses the line as HTML and builds a new iframe from the first one found, so src, title and
// height are carried over and other attributes are dropped. Null when the parse gives no iframe.
std::unique_ptr<DomNode> frameTag(const QString &line)
{
    const auto parsed = parseHtmlFragment(line);
    for (const DomNode *element : parsed->descendantElements()) {
        if (element->name() != QLatin1String("iframe"))
            continue;
        QString title = element->attribute(QStringLiteral("title"));
        if (title.isEmpty())
            title = element->attribute(QStringLiteral("aria-label"));
        const QString height = element->attribute(QStringLiteral("height"));
        return frame(element->attribute(QStringLiteral("src")),
                     title.isEmpty() ? QStringLiteral("Embedded content") : title,
                     height.isEmpty() ? QStringLiteral("420") : height);
    }
    return nullptr;
}

} // namespace

std::unique_ptr<DomNode> buildMediaLine(const QString &line)
{
    static const core::JsRegExp directivePattern(QString::fromLatin1(patterns::kMediaDirective), QStringLiteral("i"));
    static const core::JsRegExp framePattern(QString::fromLatin1(patterns::kIframeLine), QStringLiteral("i"));
    const QString trimmed = line.trimmed();
    // Matched on the trimmed line, so indentation does not matter.
    if (const auto match = directivePattern.match(trimmed); match.hasMatch())
        return directive(match);
    if (framePattern.test(trimmed)) {
        // The pattern can accept a line in which the HTML parser then finds no iframe; such a line
        // becomes a paragraph as well.
        if (auto element = frameTag(trimmed))
            return element;
    }
    auto paragraph = DomNode::element(QStringLiteral("p"));
    paragraph->appendText(trimmed);
    return paragraph;
}

// An unknown kind has no default, so its title may be empty.
QString containerTitle(const QString &kind, const QString &afterBlank, const QString &inBrackets)
{
    static const QHash<QString, QString> defaults = {
        {QStringLiteral("note"), QStringLiteral("Note")},         {QStringLiteral("info"), QStringLiteral("Info")},
        {QStringLiteral("tip"), QStringLiteral("Tip")},           {QStringLiteral("important"), QStringLiteral("Important")},
        {QStringLiteral("warning"), QStringLiteral("Warning")},   {QStringLiteral("caution"), QStringLiteral("Caution")},
        {QStringLiteral("details"), QStringLiteral("Details")}};
    QString title = !afterBlank.isEmpty() ? afterBlank : !inBrackets.isEmpty() ? inBrackets : defaults.value(kind);
    // Drops one pair of brackets: "[Setup]" gives "Setup" and "[]" gives "". The size check keeps
    // front and back away from an empty title.
    if (title.size() >= 2 && title.front() == QLatin1Char('[') && title.back() == QLatin1Char(']'))
        title = title.mid(1, title.size() - 2);
    return title;
}

// The kind ends up in the class of a callout as it is given, so "tip" yields
// "markdown-callout-tip". A gallery ignores the title.
std::unique_ptr<DomNode> buildContainer(const QString &kind, const QString &title)
{
    if (kind == QLatin1String("details")) {
        auto details = DomNode::element(QStringLiteral("details"));
        details->appendChild(DomNode::element(QStringLiteral("summary")))->appendText(title);
        return details;
    }
    auto box = DomNode::element(QStringLiteral("div"));
    if (kind == QLatin1String("gallery")) {
        box->setAttribute(QStringLiteral("class"), QStringLiteral("markdown-gallery"));
        return box;
    }
    box->setAttribute(QStringLiteral("class"), QStringLiteral("markdown-callout markdown-callout-") + kind);
    auto heading = DomNode::element(QStringLiteral("p"));
    heading->setAttribute(QStringLiteral("class"), QStringLiteral("markdown-callout-title"));
    heading->appendText(title);
    box->appendChild(std::move(heading));
    return box;
}

} // namespace articles
