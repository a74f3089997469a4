/*
 * Sorts a reply into one of three display forms. RoomReplyPresentation::of() looks for Markdown
 * marks first; a long marked text is then parsed to HTML and regrouped block by block, and an
 * empty result from that step sends it on to the whole-Markdown form. Text without marks, like
 * streaming text, goes to splitRoomReply() instead.
 */
#include "room_screens/transcript/room_reply_presentation.h"

#include "articles/article_dom.h"
#include "articles/html_fragment.h"
#include "articles/serialized_fragment.h"
#include "articles/native_article_document.h"
#include "core/js_regex.h"
#include "room_context/policy/room_reply.h"

namespace room_screens {

namespace {

// Text between blocks: escaped so that the chunk stays the HTML the text was.
QString escapedText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        case u'"': out += u"&quot;"; break;
        case u'\'': out += u"&#39;"; break;
        case u'/': out += u"&#47;"; break;
        default: out += c;
        }
    }
    return out;
}

bool linksInside(const articles::DomNode &fragment)
{
    for (const articles::DomNode *element : fragment.descendantElements()) {
        if (element->isElement(QStringLiteral("a")) && element->hasAttribute(QStringLiteral("href"))
            && element->attribute(QStringLiteral("href")).startsWith(u'#'))
            return true;
    }
    return false;
}

} // namespace

bool roomReplyHasMarkdown(const QString &text)
{
    // Built once, on the first call. The pattern has no alternative for backtick fences, hence the
    // separate test.
    static const core::JsRegExp pattern(QString::fromUtf16(kRoomMarkdownPattern));
    return text.contains(u"```") || pattern.test(text);
}

bool roomReplyMayChunk(const QString &text)
{
    // The same condition makes of() call roomReplyChunks() for a finished reply, so the two must
    // change together. The length goes first because it is the cheaper test.
    return text.size() > RoomReplyPresentation::kChunkingLength && roomReplyHasMarkdown(text);
}

QStringList roomReplyChunks(const QString &markdown)
{
    const auto document = articles::parseNativeArticle(markdown, QStringLiteral("markdown"));
    std::unique_ptr<articles::DomNode> fragment = articles::parseSerializedFragment(document->html);
    // A link such as "#note" may have its target in another chunk, so such a reply is not cut.
    if (linksInside(*fragment))
        return {};

    QStringList chunks;
    QString chunk;
    int elements = 0;
    for (std::unique_ptr<articles::DomNode> &node : fragment->takeChildren()) {
        QString piece;
        if (node->isElement()) {
            // The outer HTML: the element alone in a fragment of its own.
            auto holder = articles::DomNode::fragment();
            holder->appendChild(std::move(node));
            piece = articles::serializeFragment(*holder);
            // The chunk is closed before the new block joins it: 5000 units held and a block of
            // 1500 would make 6500, so the block opens the next chunk. Requiring one element first
            // lets a block longer than the limit form a chunk uncut.
            if (elements > 0
                && (elements >= RoomReplyPresentation::kBlocksPerChunk
                    || chunk.size() + piece.size() > RoomReplyPresentation::kChunkingLength)) {
                chunks.append(chunk);
                chunk.clear();
                elements = 0;
            }
            ++elements;
        } else {
            // Text between blocks joins the current chunk without counting as a block or being
            // measured against the limit.
            piece = escapedText(node->data());
        }
        chunk += piece;
    }
    if (!chunk.isEmpty())
        chunks.append(chunk);
    // A single chunk would only be the whole reply again.
    return chunks.size() >= 2 ? chunks : QStringList();
}

RoomReplyPresentation RoomReplyPresentation::of(const QString &text, bool streaming)
{
    const bool rich = !streaming && roomReplyHasMarkdown(text);
    if (rich && text.size() > kChunkingLength) {
        QStringList chunks = roomReplyChunks(text);
        if (!chunks.isEmpty())
            return {true, std::move(chunks), QStringLiteral("html")};
    }
    if (rich)
        return {true, {text}, QStringLiteral("markdown")};
    return {false, room_context::splitRoomReply(text), QStringLiteral("markdown")};
}

} // namespace room_screens
