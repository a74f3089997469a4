/*
 * Walks a list of the fragment's elements taken up front, then hands what is left to the
 * allow-list. For an element that is not dropped by name, attributes are stripped first and
 * addresses rewritten second, and only then are frames and media judged, because both go by the
 * address that is left. Nodes that were taken out stay owned by a local list until the function
 * returns.
 */
#include "articles/article_sanitizer.h"

#include "articles/article_allow_list.h"
#include "site_shell/native_article_url.h"

#include <QRegularExpression>
#include <QUrl>

namespace articles {

namespace {

constexpr int kFrameHeightDefault = 420;
constexpr int kFrameHeightMin = 220;
constexpr int kFrameHeightMax = 900;

// These go with all they contain, unlike elements outside the allow-list, which lose only their
// tags.
bool isRemovedElement(QStringView name)
{
    static constexpr QStringView names[] = {u"script", u"style", u"object", u"embed", u"form", u"button",
                                            u"input", u"select", u"textarea", u"meta", u"link", u"base",
                                            u"svg", u"math", u"canvas", u"noscript", u"ov-ignore"};
    return isOneOf(name, names);
}

bool isRemovedAttribute(QStringView name)
{
    static constexpr QStringView names[] = {u"srcdoc", u"srcset", u"style", u"formaction", u"download", u"autoplay"};
    return isOneOf(name, names);
}

bool isMediaElement(QStringView name)
{
    static constexpr QStringView names[] = {u"img", u"video", u"audio", u"ov-media"};
    return isOneOf(name, names);
}

// Text that is not a plain whole number gives the default, so "450px", "100%" and an empty value
// become 420, while "50" is raised to 220 and "5000" cut to 900.
int frameHeight(const QString &value)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    const QString text = value.trimmed();
    if (!decimal.match(text).hasMatch())
        return kFrameHeightDefault;
    bool ok = false;
    const qlonglong number = text.toLongLong(&ok);
    // The pattern sets no limit on digits, so a number beyond 64 bits fails here and gives the
    // default, not the maximum.
    if (!ok)
        return kFrameHeightDefault;
    return int(std::clamp<qlonglong>(number, kFrameHeightMin, kFrameHeightMax));
}

bool hasSourceWithAddress(const DomNode &element)
{
    return element.visitDescendantElements([](const DomNode *descendant) {
        return descendant->name() == QLatin1String("source") && descendant->hasAttribute(QStringLiteral("src"));
    });
}

void filterAddresses(DomNode &element)
{
    for (const QString &name : {QStringLiteral("href"), QStringLiteral("src"), QStringLiteral("poster")}) {
        if (!element.hasAttribute(name))
            continue;
        // A poster is an image on whatever element it stands, but src is one only on img; the src
        // of a video or iframe is passed as an ordinary address.
        const bool image = name == QLatin1String("poster")
                           || (name == QLatin1String("src") && element.name() == QLatin1String("img"));
        const QString cleaned = site_shell::nativeArticleUrl(element.attribute(name), image);
        if (cleaned.isEmpty())
            element.removeAttribute(name);
        else
            element.setAttribute(name, cleaned);
    }
}

// False when the frame has to go.
bool keepFrame(DomNode &frame)
{
    // An empty address makes an invalid QUrl and a relative one has no scheme, so both send the
    // frame away.
    const QUrl source(frame.attribute(QStringLiteral("src")), QUrl::TolerantMode);
    if (!source.isValid() || source.scheme().toLower() != QLatin1String("https"))
        return false;
    frame.setAttribute(QStringLiteral("height"),
                       QString::number(frameHeight(frame.attribute(QStringLiteral("height")))));
    frame.removeAttribute(QStringLiteral("allow"));
    frame.removeAttribute(QStringLiteral("sandbox"));
    return true;
}

} // namespace

void sanitize(DomNode &fragment)
{
    // Elements detached along with an ancestor are still handled, as the list was taken first;
    // their removal has to be kept alive until the walk ends.
    std::vector<std::unique_ptr<DomNode>> detached;
    // An input inside a form is still visited after the form was detached. Its pointer is valid
    // because this list owns the form, and detaching it then moves it into the list as a node of
    // its own.
    const auto drop = [&](DomNode *element) {
        if (auto node = element->detach())
            detached.push_back(std::move(node));
    };
    for (DomNode *element : fragment.descendantElements()) {
        if (isRemovedElement(element->name())) {
            drop(element);
            continue;
        }
        element->removeAttributesIf([](const QString &name) {
            const QString lower = lowerCaseName(name);
            return lower.startsWith(QLatin1String("on")) || isRemovedAttribute(lower);
        });
        // Has to come before the two checks below: an img whose address was refused has no src
        // left, and it is the last check that drops it.
        filterAddresses(*element);
        if (element->name() == QLatin1String("iframe") && !keepFrame(*element)) {
            drop(element);
            continue;
        }
        if (isMediaElement(element->name()) && element->attribute(QStringLiteral("src")).isEmpty()
            && !hasSourceWithAddress(*element))
            drop(element);
    }
    // Runs last because unwrapping keeps an element's content: the text of a script must already
    // be gone with its element by then.
    applyArticleAllowList(fragment);
}

} // namespace articles
