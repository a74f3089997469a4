/*
 * Reads the guide's texts, help entries, animation sequences and prompts from one JSON resource
 * and looks them up by language or by page. The lookups go through data(), which parses the
 * resource on its first call and keeps it. routeName reduces a site path to a short name, and
 * guides compares that name with the routes listed in each entry, so a name changed here must
 * change in the data as well.
 */
#include "site_shell/guide/site_guide_reference.h"

#include "core/text_measure.h"

#include <QFile>
#include <QHash>
#include <QUrl>

namespace site_shell {

namespace {

// Falls back to "zh" when the language's member is null. It returns a copy, so callers may keep
// the result.
core::Json languageMember(const core::Json &object, const QString &language)
{
    const core::Json &own = core::jsonMember(object, core::toUtf8(language));
    return own.is_null() ? core::jsonMember(object, "zh") : own;
}

} // namespace

const core::Json &SiteGuideReference::data()
{
    // A function-local static is initialised once, even when several threads call first, and the
    // references handed out stay valid while the program runs.
    static const core::Json document = [] {
        QFile file(QStringLiteral(":/site_shell/guide/data/site_guide.json"));
        file.open(QIODevice::ReadOnly);
        return core::jsonMap(core::parseJson(file.readAll(), QStringLiteral("guide data")));
    }();
    return document;
}

core::Json SiteGuideReference::copy(const QString &language)
{
    // jsonMap makes the result an object, so callers can look up members without checking its
    // type.
    return core::jsonMap(languageMember(core::jsonMember(data(), "copy"), language));
}

const core::Json &SiteGuideReference::sequences()
{
    static const core::Json sequences = core::jsonMap(core::jsonMember(data(), "sequences"));
    return sequences;
}

// Specific paths are tested before the table and the fallback. "/room/settings?setup=1" gives
// "roomSettings", since url.path() leaves out the query; "/gallery" alone falls through to
// "gallery". An empty, root or invalid path gives "access", while the literal "/access" gives
// "accessAlias".
QString SiteGuideReference::routeName(const QString &path)
{
    const QUrl url(path, QUrl::StrictMode);
    const QStringList segments = url.isValid() ? url.path().split(u'/', Qt::SkipEmptyParts) : QStringList();
    if (segments.isEmpty())
        return QStringLiteral("access");
    const QString &first = segments.first();
    const qsizetype count = segments.size();
    if (first == u"room") {
        if (count == 1)
            return QStringLiteral("room");
        return segments[1] == u"settings" ? QStringLiteral("roomSettings") : QStringLiteral("roomShared");
    }
    if (first == u"gallery" && count >= 2 && segments[1] == u"manage")
        return QStringLiteral("galleryManage");
    // Needs a third segment: "/wiki/characters" by itself falls through to "wiki".
    if (first == u"wiki" && count >= 3)
        return segments[1] == u"characters" ? QStringLiteral("wikiCharacter") : QStringLiteral("wikiTerm");
    if (first == u"friend-links" && count >= 2 && segments[1] == u"apply")
        return QStringLiteral("friendLinkApply");
    // Must come before the table, which maps "user" to "userCenter": "/user/42" is a profile,
    // "/user" the user's own page.
    if ((first == u"users" || first == u"user") && count >= 2)
        return QStringLiteral("userProfile");
    static const QHash<QString, QString> names = {
        {QStringLiteral("user-center"), QStringLiteral("userCenter")},
        {QStringLiteral("user"), QStringLiteral("userCenter")},
        {QStringLiteral("room-settings"), QStringLiteral("roomSettings")},
        {QStringLiteral("access"), QStringLiteral("accessAlias")},
        {QStringLiteral("friend-links"), QStringLiteral("friendLinks")},
        {QStringLiteral("articles"), QStringLiteral("articleDetail")},
        {QStringLiteral("attachments"), QStringLiteral("attachments")},
        {QStringLiteral("agent-os"), QStringLiteral("agentOs")},
    };
    return names.value(first, first);
}

// A stable split: with entries A, B and C where B alone lists the route, the result is B, A, C.
// Without a match the order is that of the document.
core::Json SiteGuideReference::guides(const QString &path)
{
    const std::string route = core::toUtf8(routeName(path));
    const core::Json entries = core::jsonRows(core::jsonMember(data(), "guides"));
    core::Json first = core::Json::array();
    core::Json rest = core::Json::array();
    for (const core::Json &entry : entries) {
        const core::Json &routes = core::jsonMember(entry, "routes");
        const bool matches = routes.is_array() && std::find(routes.begin(), routes.end(), core::Json(route)) != routes.end();
        (matches ? first : rest).push_back(entry);
    }
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

QString SiteGuideReference::systemPrompt(const QString &language, const QString &routeName)
{
    const QString text = core::jsonString(languageMember(core::jsonMember(data(), "prompts"), language));
    // The route goes into the model's prompt, so it is held to 80 UTF-16 units, and an empty one
    // becomes "unknown".
    const QString route = routeName.isEmpty() ? QStringLiteral("unknown") : core::leftUtf16(routeName, 80);
    return QString(text).replace(QStringLiteral("__SITE_ROUTE__"), route);
}

} // namespace site_shell
