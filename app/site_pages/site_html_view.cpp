/*
 * Turns an HTML fragment into a rich-text widget that hands its links to the caller. The wiki
 * reading adds its own type size, spoiler covers and a hook that replaces pictures and details
 * blocks with widgets. The hook splits a details block into a title and the remaining markup, and
 * the fold's content function passes that markup back to siteHtmlView with the same options, so
 * nested blocks take the same path.
 */
#include "site_pages/site_html_view.h"

#include "articles/html_fragment.h"
#include "articles/native_rich_text.h"
#include "core/appearance/locale_controller.h"
#include "site_pages/page_blocks.h"
#include "site_shell/frame/native_site_image.h"
#include "site_shell/frame/site_archive.h"

namespace site_pages {

namespace {

// A details element split in two: the plain text of its summary and the markup left without it.
struct FoldedDetails
{
    QString title;
    QString body;
};

// Calls itself for each child, so the copy shares no node with the source. That lets foldedDetails
// take a summary out while the tree it was given stays const and unchanged.
std::unique_ptr<articles::DomNode> deepCopy(const articles::DomNode &node)
{
    std::unique_ptr<articles::DomNode> copy =
        node.isText() ? articles::DomNode::text(node.data()) : articles::DomNode::element(node.name());
    if (!node.isText()) {
        for (const auto &[name, value] : node.attributes())
            copy->setAttribute(name, value);
        for (const auto &child : node.children())
            copy->appendChild(deepCopy(*child));
    }
    return copy;
}

// The result points into the given tree, so it lives no longer than that tree; it is null when
// there is no summary.
const articles::DomNode *firstSummary(const articles::DomNode &element)
{
    for (const articles::DomNode *descendant : element.descendantElements()) {
        if (descendant->isElement(QStringLiteral("summary")))
            return descendant;
    }
    return nullptr;
}

FoldedDetails foldedDetails(const articles::DomNode &details)
{
    const articles::DomNode *summary = firstSummary(details);
    std::unique_ptr<articles::DomNode> copy = deepCopy(details);
    if (summary) {
        // The same summary in the copy: the first one again.
        for (articles::DomNode *descendant : copy->descendantElements()) {
            if (descendant->isElement(QStringLiteral("summary"))) {
                // The loop must end here: the descendants were listed before the tree changed, and
                // any later summary has to stay in the body.
                descendant->detach();
                break;
            }
        }
    }
    // Only a missing summary gets the fixed title; one that holds nothing but spaces gives an
    // empty title.
    return {summary ? summary->textContent().trimmed() : QStringLiteral("展开详细内容"), articles::serializeFragment(*copy)};
}

// Each string is built from the same values as its widget: an img with source a.webp and alt Map
// gives wiki-img:a.webp|Map. Elements that are neither a known picture nor a details block get an
// empty replacement.
articles::RichTextReplacement wikiElement(const articles::DomNode &element, const SiteHtmlOptions &options)
{
    if (element.isElement(QStringLiteral("img"))) {
        const QString source = element.attribute(QStringLiteral("src"));
        if (!site_shell::SiteArchive::imageAsset(source))
            return {};
        const QString alt = element.attribute(QStringLiteral("alt"));
        // The function keeps copies of the strings and not the element, so it can run after the
        // node is gone.
        return {QStringLiteral("wiki-img:") + source + QLatin1Char('|') + alt, [siteUrl = options.siteUrl, source, alt](QWidget *parent) {
                    site_shell::NativeSiteImageOptions picture;
                    picture.fit = site_shell::SiteImageFit::Contain;
                    picture.label = alt;
                    picture.height = 260;
                    QWidget *image = site_shell::nativeSiteImage(siteUrl, source, picture);
                    image->setObjectName(QStringLiteral("wiki-html-picture"));
                    image->setParent(parent);
                    return image;
                }};
    }
    if (element.isElement(QStringLiteral("details"))) {
        const FoldedDetails folded = foldedDetails(element);
        return {QStringLiteral("wiki-details:") + folded.title + QLatin1Char('|') + folded.body, [folded, options](QWidget *parent) {
                    // The flag is false for the fixed title, and also for a summary that happens
                    // to have exactly that text.
                    auto *block = new FoldedBlock(folded.title, [folded, options] { return siteHtmlView(folded.body, options); },
                                                  folded.title != u"展开详细内容", parent);
                    block->setObjectName(QStringLiteral("wiki-details"));
                    return block;
                }};
    }
    return {};
}

} // namespace

QWidget *siteHtmlView(const QString &html, const SiteHtmlOptions &options, QWidget *parent)
{
    articles::NativeRichTextConfig config;
    config.source = html;
    config.format = QStringLiteral("html");
    config.siteUrl = options.siteUrl;
    config.onLink = options.onLink;
    config.overrides.claimAllLinks = true;
    if (options.wiki) {
        config.overrides.fontPixels = 16;
        config.overrides.lineHeight = 1.85;
        config.overrides.spoilerClass = QStringLiteral("wiki-source-blackout");
        // Views made inside a fold get no parent, so for them only scope can supply the language.
        config.overrides.spoilerCover = core::siteTranslate(options.scope ? options.scope : parent, QStringLiteral("点击显示剧透"));
        // The options are copied into the hook because it is kept in the view's configuration,
        // beyond this call.
        config.overrides.widgetFor = [options](const articles::DomNode &element) { return wikiElement(element, options); };
    }
    auto *view = new articles::NativeRichText(std::move(config), parent);
    view->setObjectName(options.wiki ? QStringLiteral("wiki-html") : QStringLiteral("site-html"));
    return view;
}

} // namespace site_pages
