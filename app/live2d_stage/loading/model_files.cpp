/*
 * Turns the file names inside the model's JSON into bundle keys and refuses those that lead out of
 * the model folder. readModelFile() supplies the references object that the other readers take.
 * Each name they find goes through resolveModelAsset(), which yields nothing for a refused one;
 * its callers turn that into a FormatError with the text they were given. A required entry of the
 * wrong JSON type ends in a TypeError instead.
 */
#include "live2d_stage/loading/model_files.h"

#include "core/bundle_assets.h"
#include "core/failures.h"

#include <QRegularExpression>

namespace live2d_stage {

namespace {

// Joins name to folder and removes dot segments the way an address resolver does.
QString removeDotSegments(const QString &path)
{
    QStringList kept;
    const QStringList segments = path.split(u'/');
    for (qsizetype at = 0; at < segments.size(); ++at) {
        const QString &segment = segments[at];
        const bool last = at + 1 == segments.size();
        if (segment == u".") {
            // A closing dot segment leaves an empty last segment, so "m/x/." becomes "m/x/" and
            // keeps the trailing slash by which resolveModelAsset() refuses folders.
            if (last)
                kept.append(QString());
        } else if (segment == u"..") {
            // Steps back one segment, so "m/a/../b" becomes "m/b"; with nothing left to remove,
            // the ".." is simply dropped.
            if (!kept.isEmpty())
                kept.removeLast();
            if (last)
                kept.append(QString());
        } else {
            kept.append(segment);
        }
    }
    return kept.join(u'/');
}

// member only names the entry in the error message; the value itself has already been looked up.
QString textOf(const core::Json &value, std::string_view member)
{
    if (!value.is_string())
        throw core::TypeError(QStringLiteral("The model file's \"%1\" is not text").arg(QLatin1String(member)));
    return core::fromUtf8(value.get<std::string>());
}

} // namespace

std::optional<QString> resolveModelAsset(const QString &name, const QString &folderKey)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    static const QRegularExpression encodedDot(QStringLiteral("%2e"), QRegularExpression::CaseInsensitiveOption);
    // removeDotSegments() splits at forward slashes and knows only literal dots, so names with
    // backslashes or encoded dots are refused before they get there.
    if (name.isEmpty() || name.startsWith(u'/') || name.contains(u'\\') || name.contains(encodedDot)
        || scheme.match(name).hasMatch() || name.contains(u'?') || name.contains(u'#'))
        return std::nullopt;
    const QString resolved = removeDotSegments(folderKey + name);
    // The prefix test runs on the resolved path and relies on folderKey ending in a slash. With
    // folder "m/", the name "a/../b.png" resolves to "m/b.png" and passes, while "../b.png"
    // resolves to "b.png" and fails. An equal length means the name led back to the folder itself.
    if (!resolved.startsWith(folderKey) || resolved.size() == folderKey.size() || resolved.endsWith(u'/'))
        return std::nullopt;
    return resolved;
}

ModelFile readModelFile()
{
    const QByteArray text = core::readBundleAsset(kModelFileKey);
    core::Json decoded = core::parseJson(text, QStringLiteral("The model file is not JSON"));
    if (!decoded.is_object())
        throw core::TypeError(QStringLiteral("The model file is not a JSON object"));
    const core::Json &references = core::jsonMember(decoded, "FileReferences");
    if (!references.is_object())
        throw core::TypeError(QStringLiteral("The model file's \"FileReferences\" is not an object"));
    return ModelFile{references};
}

QString referencedAsset(const core::Json &references, std::string_view member, const QString &invalidPath)
{
    const std::optional<QString> key = resolveModelAsset(textOf(core::jsonMember(references, member), member));
    if (!key)
        throw core::FormatError(invalidPath);
    return *key;
}

std::vector<QString> textureAssets(const core::Json &references, const QString &invalidPath)
{
    const core::Json &textures = core::jsonMember(references, "Textures");
    if (!textures.is_array())
        throw core::TypeError(QStringLiteral("The model file's \"Textures\" is not a list"));
    std::vector<QString> keys;
    for (const core::Json &texture : textures) {
        // The order of the list is kept and duplicates stay; one refused name fails the whole
        // list.
        const std::optional<QString> key = resolveModelAsset(textOf(texture, "Textures"));
        if (!key)
            throw core::FormatError(invalidPath);
        keys.push_back(*key);
    }
    return keys;
}

QHash<QString, std::vector<ExpressionEntry>> readExpressions(const core::Json &references, const QString &invalidPath)
{
    QHash<QString, std::vector<ExpressionEntry>> expressions;
    const core::Json &listed = core::jsonMember(references, "Expressions");
    // A null list means a model without expressions, which is no error; any other type that is not
    // a list is.
    if (listed.is_null())
        return expressions;
    if (!listed.is_array())
        throw core::TypeError(QStringLiteral("The model file's \"Expressions\" is not a list"));
    for (const core::Json &expression : listed) {
        const QString name = textOf(core::jsonMember(expression, "Name"), "Name");
        // The expression object stands in for the references here, so its "File" passes the same
        // folder check as the other assets.
        const QString key = referencedAsset(expression, "File", invalidPath);
        const core::Json file = core::parseJson(core::readBundleAsset(key), QStringLiteral("An expression file is not JSON"));
        const core::Json &parameters = core::jsonMember(file, "Parameters");
        if (!parameters.is_array())
            throw core::TypeError(QStringLiteral("An expression file's \"Parameters\" is not a list"));
        std::vector<ExpressionEntry> entries;
        for (const core::Json &parameter : parameters) {
            const core::Json &value = core::jsonMember(parameter, "Value");
            // A value that is not a number counts as 0.0, and the blend keeps its initial state
            // unless the file gives text for it.
            ExpressionEntry entry{core::jsonText(parameter, "Id"), value.is_number() ? value.get<double>() : 0.0, {}};
            if (core::jsonMember(parameter, "Blend").is_string())
                entry.blend = core::jsonText(parameter, "Blend");
            entries.push_back(std::move(entry));
        }
        // insert() replaces an existing key, so of two expressions with the same name the later
        // one wins.
        expressions.insert(name, std::move(entries));
    }
    return expressions;
}

} // namespace live2d_stage
