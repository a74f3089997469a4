/*
 * Chooses the widget that stands in for a media element of an article. articleElementWidget
 * dispatches on name or class to a builder, which reads the element and the view's configuration
 * at once and returns a key plus a function that makes the widget later. Those functions capture
 * copies, and a QPointer where they need the view, so they do not depend on the DOM node's life.
 * When blockRemoteContent is set, remote addresses become cards that open on request; data images
 * are still shown.
 */
#include "articles/article_element_builders.h"

#include "articles/article_image_view.h"
#include "articles/article_media_widgets.h"
#include "articles/native_article_embed.h"
#include "articles/native_media_view.h"
#include "articles/native_rich_text.h"
#include "core/endpoints.h"

#include <QLabel>
#include <QPointer>

namespace articles {

namespace {

// Equal for two elements exactly when they would make the same view.
QString elementKey(const DomNode &node)
{
    if (node.isText())
        return node.data();
    // Children are folded in, so a change in a nested source or tile changes the key; attribute
    // order counts too.
    QString key = QLatin1Char('<') + node.name();
    for (const auto &[name, value] : node.attributes())
        key += QLatin1Char(' ') + name + QLatin1Char('=') + value;
    key += QLatin1Char('>');
    for (const auto &child : node.children())
        key += elementKey(*child);
    return key;
}

bool inGallery(const DomNode &element)
{
    // Starts at the parent, so the element's own class does not count.
    for (const DomNode *parent = element.parent(); parent; parent = parent->parent())
        if (parent->hasClass(QStringLiteral("markdown-gallery")) || parent->hasClass(QStringLiteral("markdown-gallery-image")))
            return true;
    return false;
}

// The bytes of a data address, or none when its content is malformed.
std::optional<QByteArray> dataBytes(const QUrl &address)
{
    const QString whole = address.toString(QUrl::FullyEncoded);
    const qsizetype comma = whole.indexOf(QLatin1Char(','));
    if (comma < 0)
        return std::nullopt;
    // Skips the five characters of data: and stops before the comma. For
    // data:image/png;base64,AAAA the comma is at 21 and head is image/png;base64.
    const QString head = whole.mid(5, comma - 5);
    const QByteArray payload = QByteArray::fromPercentEncoding(whole.mid(comma + 1).toLatin1());
    if (!head.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive))
        return payload;
    // Strict decoding: without this option Qt skips invalid characters and would return damaged
    // bytes instead of none.
    const auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

QWidget *plainText(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A card that names a remote address and opens it only when the reader asks.
std::function<QWidget *(QWidget *)> linkCardMaker(NativeRichText &view, const QString &source, const QString &title,
                                                  const QUrl &address)
{
    // The card may be clicked after the view is gone; the QPointer is then null and nothing
    // happens.
    QPointer<NativeRichText> owner(&view);
    return [owner, source, title, subtitle = address.toString()](QWidget *parent) {
        return new ArticleAttachmentCard(title, subtitle, [owner, source] {
            if (owner)
                owner->open(source);
        }, parent);
    };
}

// The image view of an img element, or null when its address is refused (the element then shows
// its alt text).
std::function<QWidget *(QWidget *)> imageMaker(NativeRichText &view, const DomNode &img)
{
    const QUrl address = view.target(img.attribute(QStringLiteral("src")), true);
    if (address.isEmpty())
        return {};
    const QString alt = img.hasAttribute(QStringLiteral("alt")) ? img.attribute(QStringLiteral("alt")) : QStringLiteral("图片");
    // A data address carries its own bytes, so it is shown even when remote content is blocked.
    if (view.config().blockRemoteContent && address.scheme() != QLatin1String("data"))
        return linkCardMaker(view, img.attribute(QStringLiteral("src")), alt, address);
    const bool gallery = inGallery(img);
    ArticleImageView::Source source;
    source.address = address;
    if (address.scheme() == QLatin1String("data")) {
        source.bytes = dataBytes(address);
        // The address itself was accepted but its content is malformed, so the alt text is shown
        // by a label made here.
        if (!source.bytes)
            return [alt](QWidget *parent) { return plainText(alt, parent); };
    } else {
        // Read now, while the view is at hand, so that the maker needs no reference to it.
        source.headers = view.imageHeaders(address);
        source.siteOrigin = core::originOf(core::endpointUri(view.config().siteUrl));
    }
    return [source, alt, gallery](QWidget *parent) { return new ArticleImageView(source, alt, gallery, parent); };
}

RichTextReplacement media(NativeRichText &view, const DomNode &element)
{
    QString source = element.attribute(QStringLiteral("src"));
    // Only a missing src looks at the children, and the first direct source child wins; an empty
    // src stays empty.
    if (!element.hasAttribute(QStringLiteral("src")))
        for (const auto &child : element.children())
            if (child->isElement(QStringLiteral("source"))) {
                source = child->attribute(QStringLiteral("src"));
                break;
            }
    const QString key = elementKey(element);
    const QUrl address = view.target(source);
    // A refused address gives a widget of height 0 rather than an empty result, unlike images and
    // galleries.
    if (address.isEmpty())
        return {key, [](QWidget *parent) {
                    auto *empty = new QWidget(parent);
                    empty->setFixedHeight(0);
                    return empty;
                }};
    // ov-media names its kind in data-kind; for video and audio the element name is the kind.
    const QString kind = element.name() == QLatin1String("ov-media") ? element.attribute(QStringLiteral("data-kind")) : element.name();
    QString caption = element.attribute(QStringLiteral("title"));
    if (caption.isEmpty())
        caption = address.host();
    QPointer<NativeRichText> owner(&view);
    // Checked before the player branch, so blocked video and audio become cards as well.
    if (view.config().blockRemoteContent)
        return {key, linkCardMaker(view, source, caption, address)};
    if (kind == QLatin1String("video") || kind == QLatin1String("audio")) {
        const QUrl poster = element.hasAttribute(QStringLiteral("poster")) ? view.target(element.attribute(QStringLiteral("poster")), true) : QUrl();
        // No poster attribute and a refused poster address both end as nullopt.
        const std::optional<QString> posterText = poster.isEmpty() ? std::nullopt : std::optional<QString>(poster.toString());
        const auto headers = view.imageHeaders(address);
        return {key, [address, posterText, headers, caption](QWidget *parent) {
                    auto *player = new NativeMediaView(address.toString(), posterText, headers);
                    return new ArticleMediaBlock(player, caption, parent);
                }};
    }
    // Any other kind, an unset one included, ends as a card with the description or else the host.
    QString subtitle = element.attribute(QStringLiteral("data-description"));
    if (subtitle.isEmpty())
        subtitle = address.host();
    return {key, [owner, source, caption, subtitle](QWidget *parent) {
                return new ArticleAttachmentCard(caption, subtitle, [owner, source] {
                    if (owner)
                        owner->open(source);
                }, parent);
            }};
}

RichTextReplacement embed(NativeRichText &view, const DomNode &iframe)
{
    const QString src = iframe.attribute(QStringLiteral("src"));
    const QString title = iframe.hasAttribute(QStringLiteral("title")) ? iframe.attribute(QStringLiteral("title")) : QStringLiteral("Embedded content");
    // Missing or non-numeric text such as 50% gives 0.
    const double height = iframe.attribute(QStringLiteral("height")).toDouble();
    if (view.config().blockRemoteContent) {
        const QUrl address = view.target(src);
        if (address.isEmpty())
            return {};
        return {elementKey(iframe), linkCardMaker(view, src, title, address)};
    }
    QPointer<NativeRichText> owner(&view);
    return {elementKey(iframe), [owner, src, title, height](QWidget *parent) {
                return new NativeArticleEmbed(src, title, height, [owner, src] {
                    if (owner)
                        owner->open(src);
                }, parent);
            }};
}

RichTextReplacement gallery(NativeRichText &view, const DomNode &element)
{
    std::vector<std::function<QWidget *(QWidget *)>> tiles;
    // Searches all levels, so images wrapped in links or figures are found, in document order.
    // Refused ones are left out and the rest still make a gallery.
    for (DomNode *img : element.descendantElements())
        if (img->isElement(QStringLiteral("img")))
            if (auto make = imageMaker(view, *img))
                tiles.push_back(std::move(make));
    if (tiles.empty())
        return {};
    // The makers are captured by copy, so this can run more than once, with fresh widgets each
    // time.
    return {elementKey(element), [tiles](QWidget *parent) {
                auto *gallery = new ArticleGallery(parent);
                for (const auto &make : tiles)
                    gallery->addTile(make(gallery));
                return gallery;
            }};
}

} // namespace

RichTextReplacement articleElementWidget(NativeRichText &view, const DomNode &element)
{
    // The element name is tested before the gallery class, so an img carrying that class is still
    // a single image. An empty result means there is no widget to offer for the element.
    if (element.isElement(QStringLiteral("img"))) {
        auto make = imageMaker(view, element);
        if (!make)
            return {};
        return {elementKey(element), std::move(make)};
    }
    if (element.isElement(QStringLiteral("iframe")))
        return embed(view, element);
    if (element.isElement(QStringLiteral("video")) || element.isElement(QStringLiteral("audio"))
        || element.isElement(QStringLiteral("ov-media")))
        return media(view, element);
    if (element.hasClass(QStringLiteral("markdown-gallery")))
        return gallery(view, element);
    return {};
}

} // namespace articles
