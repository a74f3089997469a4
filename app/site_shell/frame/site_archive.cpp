/*
 * Decodes a JSON document once, on first use, and answers lookups from that one cached result. The
 * accessors return references and pointers into the cache, so they hold only until the document is
 * replaced. A document that cannot be read or parsed is cached as an empty object, which makes
 * lookups come back empty instead of failing. Mapping a picture path to an asset name is separate
 * and works on the text alone.
 */
#include "site_shell/frame/site_archive.h"

#include <QFile>
#include <QRegularExpression>

namespace site_shell {

namespace {

// The entries point into the document held beside them, so the document must be in place before
// they are collected and must not be changed afterwards.
struct Decoded
{
    core::Json document = core::Json::object();
    std::vector<const core::Json *> entries;
};

int g_decodes = 0;
QByteArray g_override;
std::unique_ptr<Decoded> g_decoded;

// One lasting object, because the accessors return references and a temporary would leave them
// dangling.
const core::Json &emptyObject()
{
    static const core::Json empty = core::Json::object();
    return empty;
}

const Decoded &decoded()
{
    if (g_decoded)
        return *g_decoded;
    // The cache is set before reading and parsing, so a failed attempt counts as a decode too and
    // is not repeated on the next call.
    g_decoded = std::make_unique<Decoded>();
    ++g_decodes;
    QByteArray text = g_override;
    if (text.isEmpty()) {
        QFile file(QStringLiteral(":/site_shell/frame/data/site_archive.json"));
        if (file.open(QIODevice::ReadOnly))
            text = file.readAll();
    }
    core::Json document = core::parseJsonOrDiscarded(text);
    if (document.is_object())
        g_decoded->document = std::move(document);
    const core::Json &wiki = core::jsonMember(g_decoded->document, "wiki");
    const core::Json &entries = core::jsonMember(wiki, "entries");
    if (entries.is_array()) {
        for (const core::Json &item : entries) {
            // Anything but an object is skipped here, so code walking the entries can look up
            // members without checking the type again.
            if (item.is_object())
                g_decoded->entries.push_back(&item);
        }
    }
    return *g_decoded;
}

const core::Json &objectMember(const core::Json &object, std::string_view key)
{
    const core::Json &value = core::jsonMember(object, key);
    return value.is_object() ? value : emptyObject();
}

} // namespace

const core::Json &SiteArchive::data()
{
    return decoded().document;
}

const core::Json &SiteArchive::wiki()
{
    return objectMember(data(), "wiki");
}

const core::Json &SiteArchive::reality()
{
    return objectMember(data(), "reality");
}

const std::vector<const core::Json *> &SiteArchive::entries()
{
    return decoded().entries;
}

const core::Json *SiteArchive::entry(const QString &kind, const QString &slug)
{
    const std::string wantedKind = core::toUtf8(kind);
    const std::string wantedSlug = core::toUtf8(slug);
    for (const core::Json *item : entries()) {
        const core::Json &itemKind = core::jsonMember(*item, "kind");
        const core::Json &itemSlug = core::jsonMember(*item, "slug");
        // The type checks come first because get_ref throws when the value is not a string. An
        // entry lacking either text is passed over.
        if (itemKind.is_string() && itemSlug.is_string() && itemKind.get_ref<const std::string &>() == wantedKind
            && itemSlug.get_ref<const std::string &>() == wantedSlug)
            return item;
    }
    return nullptr;
}

QString SiteArchive::entryPath(const core::Json &item)
{
    const QString slug = core::jsonText(item, "slug");
    if (core::isText(core::jsonMember(item, "kind"), "character"))
        return QStringLiteral("/wiki/characters/") + slug;
    return QStringLiteral("/wiki/terms/") + slug;
}

std::optional<QString> SiteArchive::imageAsset(const QString &path)
{
    static const QRegularExpression wikiPicture(
        QStringLiteral(R"(^/assets/images/wiki/(?:[a-z0-9_-]+/)*[a-z0-9_.-]+\.(?:gif|jpe?g|png|webp)$)"),
        QRegularExpression::CaseInsensitiveOption);
    // The pattern allows dots in the file name, so "a..png" would pass it; the separate test for
    // ".." turns that down.
    if (path.contains(QStringLiteral("..")) || !wikiPicture.match(path).hasMatch())
        return std::nullopt;
    const QString prefix = QStringLiteral("/assets/images/");
    // "/assets/images/wiki/terms/a.png" becomes "assets/images/wiki_terms_a.png". Matching ignores
    // case, but the result keeps the letters as they were given.
    return QStringLiteral("assets/images/") + path.mid(prefix.size()).replace(QLatin1Char('/'), QLatin1Char('_'));
}

int SiteArchive::decodeCount()
{
    return g_decodes;
}

void SiteArchive::useDocumentForTesting(const QByteArray &json)
{
    g_override = json;
    // Frees the old document, so references and entry pointers handed out earlier are invalid from
    // here on; the next accessor call decodes anew.
    g_decoded.reset();
}

} // namespace site_shell
