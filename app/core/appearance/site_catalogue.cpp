/*
 * Turns JSON Lines text into catalogue rows and answers text lookups over them. The shipped data
 * is loaded on the first call to shipped(): resource files are read, split into rows by a quick
 * reader that hands unusual lines to Qt's JSON parser, then indexed by language and key. message()
 * searches those indexes and fills in parameters, while sourceKey() goes the other way, from a
 * text to its key. The indexes are complete once the constructor ends, and lookups only read them.
 */
#include "core/appearance/site_catalogue.h"

#include "core/failures.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <optional>

// Outside any namespace, as Q_INIT_RESOURCE requires; the resource lives in a static library,
// so nothing would pull it into the final binary without this reference.
static void initAppearanceResources()
{
    Q_INIT_RESOURCE(appearance);
}

namespace core {

namespace {

QByteArray readResource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FormatError(QStringLiteral("缺少界面文本资源 ") + path);
    return file.readAll();
}

SiteCatalogues loadShipped()
{
    // Must come before the first readResource() call, which throws when the resource is not
    // registered yet.
    initAppearanceResources();
    const QString base = QStringLiteral(":/core/appearance/data/");
    QList<SiteCatalogueRow> navigation = parseCatalogueRows(readResource(base + QStringLiteral("navigation.jsonl")));
    // These rows go after the navigation rows on purpose of order: where both hold the same key
    // and language, index() keeps the text added last, which is the one from here.
    navigation += parseCatalogueRows(readResource(base + QStringLiteral("source_texts.jsonl")));
    return SiteCatalogues(std::move(navigation),
                          parseCatalogueRows(readResource(base + QStringLiteral("general.jsonl"))),
                          parseCatalogueRows(readResource(base + QStringLiteral("feature_texts.jsonl"))));
}

} // namespace

const QStringList &siteLanguages()
{
    // The order carries meaning: message() takes the first entry as its second choice of language,
    // and the reverse index lets later languages overwrite earlier ones.
    static const QStringList languages{QStringLiteral("zh"), QStringLiteral("ja"), QStringLiteral("en")};
    return languages;
}

bool isSiteLanguage(const QString &code)
{
    return siteLanguages().contains(code);
}

namespace {

// Only the four whitespace characters JSON allows. QChar::isSpace() would also accept others, such
// as a no-break space, and let malformed lines through.
bool isJsonSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// The JSON string whose opening quote is at at into text, at then past its closing quote; false
// on what the catalogues never hold (a numbered escape, a control character), which Qt's reader
// then judges.
bool readPlainString(const QString &line, qsizetype &at, QString &text)
{
    if (at >= line.size() || line[at] != u'"')
        return false;
    text.clear();
    for (++at; at < line.size(); ++at) {
        qsizetype plain = at;
        // Ordinary characters are taken as one run and appended together; the run ends at a quote,
        // a backslash, a control character or the end of the line.
        while (plain < line.size() && line[plain] != u'"' && line[plain] != u'\\' && line[plain].unicode() >= 0x20)
            ++plain;
        text.append(QStringView(line).sliced(at, plain - at));
        at = plain;
        if (at >= line.size() || line[at].unicode() < 0x20)
            return false;
        if (line[at] == u'"') {
            ++at;
            return true;
        }
        // Steps from the backslash to the escape letter; the loop's own ++at then passes that
        // letter. A line ending in a backslash is an unfinished string.
        if (++at >= line.size())
            return false;
        switch (line[at].unicode()) {
        case u'"': text.append(u'"'); break;
        case u'\\': text.append(u'\\'); break;
        case u'/': text.append(u'/'); break;
        case u'b': text.append(u'\b'); break;
        case u'f': text.append(u'\f'); break;
        case u'n': text.append(u'\n'); break;
        case u'r': text.append(u'\r'); break;
        case u't': text.append(u'\t'); break;
        default: return false;
        }
    }
    return false;
}

// A row written the way the catalogues are, one flat object of distinct string members, read
// without Qt's reader, whose document building was most of reading the shipped texts before the
// first frame. Anything else is left to Qt's reader (nothing is returned).
std::optional<SiteCatalogueRow> readPlainRow(const QByteArray &utf8)
{
    // The decoder would silently drop a byte order mark, so it has to be looked for in the raw
    // bytes.
    if (utf8.startsWith("\xEF\xBB\xBF"))
        return std::nullopt;
    QStringDecoder decoder(QStringConverter::Utf8);
    const QString line = decoder(utf8);
    // Decoding happens while line is built, so the error state means something only from here on.
    // Bad UTF-8 would otherwise pass as replacement characters.
    if (decoder.hasError())
        return std::nullopt;
    qsizetype at = 0;
    const auto skipSpace = [&] {
        while (at < line.size() && isJsonSpace(line[at]))
            ++at;
    };
    skipSpace();
    if (at >= line.size() || line[at] != u'{')
        return std::nullopt;
    ++at;
    QStringList names;
    QString name, value;
    std::optional<QString> key;
    QMap<QString, QString> texts;
    while (true) {
        skipSpace();
        // Names are compared after unescaping. An empty object and a trailing comma also end here,
        // because a closing brace stands where a name must start.
        if (!readPlainString(line, at, name) || names.contains(name))
            return std::nullopt;
        names.append(name);
        skipSpace();
        if (at >= line.size() || line[at] != u':')
            return std::nullopt;
        ++at;
        skipSpace();
        if (!readPlainString(line, at, value))
            return std::nullopt;
        // Members with other names must still be well formed, but their values are dropped, as
        // they are on the path through Qt's reader.
        if (name == u"key")
            key = value;
        else if (siteLanguages().contains(name))
            texts.insert(name, value);
        skipSpace();
        if (at < line.size() && line[at] == u',') {
            ++at;
            continue;
        }
        if (at < line.size() && line[at] == u'}') {
            ++at;
            break;
        }
        return std::nullopt;
    }
    skipSpace();
    if (at != line.size() || !key)
        return std::nullopt;
    return SiteCatalogueRow{*key, std::move(texts)};
}

} // namespace

QList<SiteCatalogueRow> parseCatalogueRows(const QByteArray &jsonLines)
{
    QList<SiteCatalogueRow> rows;
    int lineNumber = 0;
    for (const QByteArray &line : jsonLines.split('\n')) {
        // Blank lines count too, so the number in the error message is the line's position in the
        // text, from 1.
        ++lineNumber;
        if (line.trimmed().isEmpty())
            continue;
        if (std::optional<SiteCatalogueRow> plain = readPlainRow(line)) {
            rows.append(std::move(*plain));
            continue;
        }
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        const QJsonObject row = document.object();
        const QJsonValue key = row.value(QLatin1String("key"));
        // For input that is no object, object() gives an empty one, so the lookups above find no
        // key and the line is rejected here.
        if (error.error != QJsonParseError::NoError || !document.isObject() || !key.isString())
            throw FormatError(QStringLiteral("界面文本第 %1 行格式错误").arg(lineNumber));
        SiteCatalogueRow parsed;
        parsed.key = key.toString();
        for (const QString &language : siteLanguages()) {
            const QJsonValue text = row.value(language);
            // A language whose member is missing or not a string is left out of the row instead of
            // failing the line.
            if (text.isString())
                parsed.texts.insert(language, text.toString());
        }
        rows.append(std::move(parsed));
    }
    return rows;
}

SiteCatalogues::SiteCatalogues(QList<SiteCatalogueRow> navigation, QList<SiteCatalogueRow> general,
                               QList<SiteCatalogueRow> feature)
    : m_navigation(index(std::move(navigation)))
    , m_general(index(std::move(general)))
    , m_feature(index(std::move(feature)))
{
    // Later writes win: general before navigation, and per catalogue zh, ja, en in row order.
    for (const Catalogue *catalogue : {&m_general, &m_navigation}) {
        // The catalogue loop is the outer one, so a navigation text in Chinese still beats an
        // identical general text in English.
        for (const QString &language : siteLanguages()) {
            for (const SiteCatalogueRow &row : catalogue->rows) {
                const auto text = row.texts.constFind(language);
                if (text != row.texts.constEnd())
                    m_sourceKeys.insert(*text, row.key);
            }
        }
    }
}

const SiteCatalogues &SiteCatalogues::shipped()
{
    // Built once, even when several threads arrive together. If loading throws, it stays unbuilt
    // and the next call tries again.
    static const SiteCatalogues catalogues = loadShipped();
    return catalogues;
}

SiteCatalogues::Catalogue SiteCatalogues::index(QList<SiteCatalogueRow> rows)
{
    Catalogue catalogue;
    for (const SiteCatalogueRow &row : rows) {
        // A repeated key is overwritten language by language: a later row with only "en" replaces
        // the English text and leaves the earlier Chinese one in place.
        for (auto text = row.texts.constBegin(); text != row.texts.constEnd(); ++text)
            catalogue.byLanguage[text.key()].insert(row.key, text.value());
    }
    // Moved only after the loop, which still reads the rows. Their order is kept for the reverse
    // index.
    catalogue.rows = std::move(rows);
    return catalogue;
}

// An empty text that is present counts as found, unlike a missing one, so it ends the search in
// message().
std::optional<QString> SiteCatalogues::lookup(const Catalogue &catalogue, const QString &language,
                                              const QString &key)
{
    const auto texts = catalogue.byLanguage.constFind(language);
    if (texts == catalogue.byLanguage.constEnd())
        return std::nullopt;
    const auto text = texts->constFind(key);
    if (text == texts->constEnd())
        return std::nullopt;
    return *text;
}

std::optional<QString> SiteCatalogues::navigationText(const QString &language, const QString &key) const
{
    return lookup(m_navigation, language, key);
}

std::optional<QString> SiteCatalogues::generalText(const QString &language, const QString &key) const
{
    return lookup(m_general, language, key);
}

std::optional<QString> SiteCatalogues::featureText(const QString &language, const QString &key) const
{
    return lookup(m_feature, language, key);
}

QString SiteCatalogues::sourceKey(const QString &text) const
{
    return m_sourceKeys.value(text);
}

QString SiteCatalogues::message(const QString &language, const QString &key,
                                const std::optional<QString> &fallback, const SiteParams &params) const
{
    const QString chinese = siteLanguages().constFirst();
    std::optional<QString> found;
    // Language is the outer loop: a Japanese feature text is preferred to a Chinese navigation
    // text for the same key. The first hit stays, as later rounds skip the lookup.
    for (const QString &tried : {language, chinese}) {
        for (const Catalogue *catalogue : {&m_navigation, &m_general, &m_feature}) {
            if (!found)
                found = lookup(*catalogue, tried, key);
        }
    }
    QString result = found ? *found : fallback.value_or(key);
    // Each replacement works on the result so far, so an inserted value can itself be filled in:
    // "{a}" with a = "{b}" and then b = "x" gives "x". Placeholders without a parameter stay as
    // they are.
    for (const auto &[name, value] : params)
        result.replace(QLatin1Char('{') + name + QLatin1Char('}'), value.toString());
    return result;
}

QString siteMessage(const QString &language, const QString &key, const std::optional<QString> &fallback,
                    const SiteParams &params)
{
    return SiteCatalogues::shipped().message(language, key, fallback, params);
}

} // namespace core
