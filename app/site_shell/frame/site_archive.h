#pragma once

#include "core/json.h"

#include <QString>

#include <optional>

namespace site_shell {

// The built-in document of the wiki and reality pages, and the wiki pictures the application
// ships in place of the site's copies. The document is decoded on the UI thread at the first
// accessor call and kept unchanged for the run; the accessors hand out references into it.
struct SiteArchive
{
    // The whole document; an empty object when it does not decode.
    static const core::Json &data();
    // data()["wiki"] and data()["reality"], empty objects when absent.
    static const core::Json &wiki();
    static const core::Json &reality();
    // The entries of the wiki (objects only, archive order).
    static const std::vector<const core::Json *> &entries();
    // The first entry whose "kind" and "slug" equal kind and slug exactly; null for none.
    static const core::Json *entry(const QString &kind, const QString &slug);
    // "/wiki/characters/<slug>" for kind "character", "/wiki/terms/<slug>" for anything else.
    static QString entryPath(const core::Json &item);

    // "assets/images/" and the part after "/assets/images/" with every "/" made "_", for a
    // wiki picture path of plain segments with a picture extension; none for anything else.
    // Never decodes the document.
    static std::optional<QString> imageAsset(const QString &path);

    // How many times the document was decoded (tests), and a document to use in place of the
    // shipped one (tests; an empty text goes back to the shipped one, decoded again).
    static int decodeCount();
    static void useDocumentForTesting(const QByteArray &json);
};

} // namespace site_shell
