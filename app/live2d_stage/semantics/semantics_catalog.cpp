/*
 * Builds the lookup tables behind the semantics functions from two sources: the embedded catalog
 * for actions and emotion matchers, and the room reference for expressions and parameter controls.
 * Each table is a function-local static, filled on first use and constant from then on, so
 * references into it stay valid. The index keys are made with Live2DSemantics::token(), and a
 * lookup must use the same form to find them. The small readers at the end treat missing, null or
 * mistyped fields as absent instead of failing.
 */
#include "live2d_stage/semantics/semantics_catalog.h"

#include "live2d_stage/semantics/live2d_semantics.h"
#include "room_context/reference/room_reference.h"

#include <QFile>

#include <cmath>
#include <limits>

namespace live2d_stage {

using core::Json;

namespace {

Json loadCatalog()
{
    QFile file(QStringLiteral(":/live2d_stage/semantics_catalog.json"));
    // The catalog is part of the application itself, so its absence is a broken build and ends the
    // program instead of leaving empty tables.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("Live2D semantics catalog missing from the application");
    Json document = core::parseJsonOrDiscarded(file.readAll());
    if (!document.is_object())
        qFatal("Live2D semantics catalog is not a JSON object");
    return document;
}

SemanticsCatalog buildCatalog()
{
    SemanticsCatalog catalog;
    catalog.data = core::jsonMap(loadCatalog());
    catalog.actions = core::jsonRows(core::jsonMember(catalog.data, "actions"));

    // One pattern for each action row, even where the row has none, because infer() uses the same
    // index for both lists.
    catalog.actionPatterns.reserve(catalog.actions.size());
    for (const Json &row : catalog.actions) {
        const QString pattern = core::jsonText(row, "fallbackPattern");
        const bool ignoreCase = core::jsonMember(row, "caseInsensitive") == Json(true);
        catalog.actionPatterns.emplace_back(pattern, ignoreCase ? QStringLiteral("i") : QString());
    }
    // Visited from the last row to the first, so the earliest row that claims a token keeps it.
    for (qsizetype i = qsizetype(catalog.actions.size()) - 1; i >= 0; --i) {
        const Json &row = catalog.actions[size_t(i)];
        catalog.actionIndex.insert(Live2DSemantics::token(core::jsonMember(row, "id")), i);
        const Json &aliases = core::jsonMember(row, "aliases");
        if (aliases.is_array()) {
            for (const Json &alias : aliases)
                catalog.actionIndex.insert(Live2DSemantics::token(alias), i);
        }
    }
    for (const Json &row : core::jsonRows(core::jsonMember(catalog.data, "emotionMatchers"))) {
        // Emotion patterns ignore case in every row, whereas action patterns do so only where the
        // row asks for it. The list keeps the catalog order, which infer() relies on.
        catalog.emotionMatchers.push_back({core::JsRegExp(core::jsonText(row, "pattern"), QStringLiteral("i")),
                                           core::jsonMember(row, "expression"), core::jsonMember(row, "emotion")});
    }
    return catalog;
}

} // namespace

const SemanticsCatalog &SemanticsCatalog::instance()
{
    static const SemanticsCatalog catalog = buildCatalog();
    return catalog;
}

const QHash<QString, QString> &expressionIndex()
{
    static const QHash<QString, QString> index = [] {
        QHash<QString, QString> built;
        const Json rows = room_context::RoomReference::rows("expressions");
        // Goes from the last row to the first: a later insert overwrites an earlier one, so the
        // earliest row that claims a name keeps it.
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
            const QString id = core::jsonScalarText(core::jsonMember(*row, "id"));
            const auto enter = [&](const Json &name) {
                const QString key = Live2DSemantics::token(name);
                // A blank name is not entered, so a control without an expression does not resolve
                // to one by accident.
                if (!key.isEmpty())
                    built.insert(key, id);
            };
            enter(core::jsonMember(*row, "id"));
            enter(core::jsonMember(*row, "emotion"));
            const Json &aliases = core::jsonMember(*row, "aliases");
            if (aliases.is_array()) {
                for (const Json &alias : aliases)
                    enter(alias);
            }
        }
        return built;
    }();
    return index;
}

const QHash<QString, ParameterControl> &parameterIndex()
{
    static const QHash<QString, ParameterControl> index = [] {
        QHash<QString, ParameterControl> built;
        const Json live2d = room_context::RoomReference::map("live2d");
        const Json rows = core::jsonRows(core::jsonMember(live2d, "parameterControls"));
        // A limit that is missing or not a number becomes an infinity, so clamping has no effect
        // on that side.
        constexpr double unbounded = std::numeric_limits<double>::infinity();
        for (const Json &row : rows) {
            const Json &min = core::jsonMember(row, "min");
            const Json &max = core::jsonMember(row, "max");
            // Rows are read forwards here, so if two ids give the same key, the later row wins.
            built.insert(Live2DSemantics::token(core::jsonMember(row, "id")),
                         {core::jsonScalarText(core::jsonMember(row, "id")),
                          min.is_number() ? min.get<double>() : -unbounded,
                          max.is_number() ? max.get<double>() : unbounded});
        }
        return built;
    }();
    return index;
}

// Compares the id exactly, without token() or aliases, so callers pass an id that
// Live2DSemantics::expression() has already resolved. The rows are static, which keeps the
// returned pointer valid.
const Json *referenceExpression(const QString &id)
{
    static const Json rows = room_context::RoomReference::rows("expressions");
    const std::string key = core::toUtf8(id);
    for (const Json &row : rows) {
        if (core::isText(core::jsonMember(row, "id"), key))
            return &row;
    }
    return nullptr;
}

// The order of keys sets the precedence, and a null value counts as absent. The result points into
// the object, so it must not be used after the object changes or goes away.
const Json *firstPresent(const Json &object, std::initializer_list<std::string_view> keys)
{
    if (!object.is_object())
        return nullptr;
    for (const std::string_view key : keys) {
        const auto it = object.find(key);
        if (it != object.end() && !it->is_null())
            return &*it;
    }
    return nullptr;
}

// Reads numbers and numeric text, so " 1.5 " gives 1.5. Anything else gives NaN, which callers
// must catch with a finite check before using the result.
double parsedNumber(const Json &value)
{
    if (value.is_number())
        return value.get<double>();
    bool ok = false;
    const double parsed = core::jsonScalarText(value).trimmed().toDouble(&ok);
    return ok ? parsed : std::nan("");
}

// Stricter than parsedNumber(): the text "5" is not a number here and gives the fallback.
double numberOr(const Json &value, double fallback)
{
    return value.is_number() ? value.get<double>() : fallback;
}

double numberAt(const Json &object, std::string_view key, double fallback)
{
    return numberOr(core::jsonMember(object, key), fallback);
}

} // namespace live2d_stage
