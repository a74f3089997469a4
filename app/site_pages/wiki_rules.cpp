/*
 * Turns wiki route strings into archive lookups and filters wiki data for display.
 * WikiRoute::parse() splits a route into kind and slug, which entry() then hands to the site
 * archive. The list functions return pointers into the JSON they were given, so that JSON must
 * outlive the result and stay unchanged while it is used.
 */
#include "site_pages/wiki_rules.h"

#include "site_shell/frame/site_archive.h"

#include <QUrl>

#include <algorithm>

namespace site_pages {

WikiRoute WikiRoute::parse(const QString &route)
{
    WikiRoute parsed;
    const QUrl address(route);
    parsed.fragment = address.fragment(QUrl::FullyDecoded);
    // Splits while still percent-encoded, so an encoded slash inside a slug does not become a
    // separator; the slug is decoded afterwards.
    const QStringList segments = address.path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    parsed.isEntry = segments.size() > 1;
    // Two segments, as in "/wiki/terms", leave kind empty although isEntry is true, and entry()
    // then gives null.
    if (segments.size() == 3) {
        parsed.kind = segments.at(1) == u"characters" ? QStringLiteral("character") : QStringLiteral("term");
        parsed.slug = QUrl::fromPercentEncoding(segments.at(2).toUtf8());
    }
    return parsed;
}

const core::Json *WikiRoute::entry() const
{
    if (kind.isEmpty())
        return nullptr;
    return site_shell::SiteArchive::entry(kind, slug);
}

std::vector<const core::Json *> wikiSearch(const core::Json &quickEntries, const QString &query)
{
    std::vector<const core::Json *> found;
    if (!quickEntries.is_array())
        return found;
    const QString wanted = query.trimmed().toLower();
    const std::size_t limit = wanted.isEmpty() ? 7 : 5;
    for (const core::Json &entry : quickEntries) {
        if (found.size() >= limit)
            break;
        if (!entry.is_object())
            continue;
        if (!wanted.isEmpty()) {
            QStringList words = {core::jsonText(entry, "label"), core::jsonText(entry, "meta")};
            const core::Json &keywords = core::jsonMember(entry, "keywords");
            if (keywords.is_array()) {
                for (const core::Json &keyword : keywords)
                    words << core::jsonScalarText(keyword);
            }
            // The joined text also lets a query match across the end of the label and the start of
            // the meta line.
            if (!words.join(QLatin1Char(' ')).toLower().contains(wanted))
                continue;
        }
        found.push_back(&entry);
    }
    return found;
}

int wikiGridColumns(double width)
{
    // The cast drops the fraction: 700 / 330 gives 2 columns, 200 gives 0 and is raised to 1, 1400
    // gives 4 and is cut to 3.
    return std::clamp(int(width / 330), 1, 3);
}

const QStringList &wikiSongTermIds()
{
    static const QStringList ids = {QStringLiteral("afterglow-song"), QStringLiteral("tide-lullaby")};
    return ids;
}

std::vector<const core::Json *> wikiPairs(const core::Json &value)
{
    std::vector<const core::Json *> pairs;
    if (!value.is_array())
        return pairs;
    for (const core::Json &item : value) {
        if (item.is_array())
            pairs.push_back(&item);
    }
    return pairs;
}

QString pairText(const core::Json &pair, std::size_t index)
{
    return pair.is_array() && index < pair.size() ? core::jsonScalarText(pair[index]) : QString();
}

} // namespace site_pages
