#pragma once

#include "core/js_regex.h"
#include "core/json.h"

#include <QHash>
#include <QString>

#include <initializer_list>
#include <string_view>
#include <vector>

namespace live2d_stage {

// The embedded catalog with its compiled patterns and the indexes over it and over the room's
// reference data. Built once, at first use of each part; read-only afterwards.
struct SemanticsCatalog
{
    struct Matcher
    {
        core::JsRegExp pattern;
        core::Json expression;
        core::Json emotion;
    };

    core::Json data;
    core::Json actions;
    // One per action row; an empty pattern never matches.
    std::vector<core::JsRegExp> actionPatterns;
    std::vector<Matcher> emotionMatchers;
    // Token to the index of its action row.
    QHash<QString, qsizetype> actionIndex;

    static const SemanticsCatalog &instance();
};

// A control row of the reference data's fine parameters.
struct ParameterControl
{
    QString id;
    double min = 0;
    double max = 0;
};

// Token to expression id, from the reference data's expression rows (the earliest row wins).
const QHash<QString, QString> &expressionIndex();
// Token to parameter control (a later duplicate replaces an earlier one).
const QHash<QString, ParameterControl> &parameterIndex();
// The first expression row of the reference data whose "id" is id; null for none.
const core::Json *referenceExpression(const QString &id);

// The value of the first key the object has with a value other than null; null for none.
const core::Json *firstPresent(const core::Json &object, std::initializer_list<std::string_view> keys);
// A number, or the text form of anything else parsed as a floating-point number; NaN when
// nothing parses.
double parsedNumber(const core::Json &value);
// A JSON number as it is, the fallback for anything else: for plans, which hold numbers only.
double numberOr(const core::Json &value, double fallback);
double numberAt(const core::Json &object, std::string_view key, double fallback = 0);

} // namespace live2d_stage
