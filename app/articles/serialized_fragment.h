#pragma once

#include "articles/article_dom.h"

#include <QString>

#include <memory>

namespace articles {

// What parseHtmlFragment(html) gives, read quickly where html keeps to what serializeFragment
// writes for a well-nested tree in which no HTML parsing rule moves, closes or drops anything:
// every tag closed in order, attributes double-quoted, only the serialiser's entities, and none of
// the elements a parser treats specially out of place (blocks in paragraphs, table parts outside
// their places, links in links...). Anything else goes to parseHtmlFragment. A document's HTML is
// read back this way for every view that has not seen it yet.
std::unique_ptr<DomNode> parseSerializedFragment(const QString &html);

// The quick reading alone: null where html needs the full parser.
std::unique_ptr<DomNode> readSerializedFragment(const QString &html);

// Where parseSerializedFragment(serializeFragment(fragment)) reads the HTML quickly, the tree it
// builds is fragment once adjacent text nodes are merged and empty ones dropped: this merges and
// drops them and answers true, so fragment can stand for that reading. Otherwise false, and
// fragment is left as it was.
bool settleAsReadBack(DomNode &fragment);

} // namespace articles
