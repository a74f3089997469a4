#pragma once

#include "core/js_regex.h"

#include <gtest/gtest.h>

#include <string>

namespace test_support {

// One row of a pattern table: a pattern with its flags, a subject, and whether JavaScript's
// RegExp.prototype.test finds a match in it.
struct JsPatternCase
{
    const char *pattern;
    const char *flags;
    const char *subject;
    bool matches;
};

// Checks every row against core::JsRegExp.
template<size_t N>
void expectJsPatternTable(const JsPatternCase (&cases)[N])
{
    for (const JsPatternCase &c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.subject);
        const core::JsRegExp regex(QString::fromUtf8(c.pattern), QString::fromUtf8(c.flags));
        ASSERT_TRUE(regex.isValid()) << regex.errorString().toStdString();
        EXPECT_EQ(regex.test(QString::fromUtf8(c.subject)), c.matches);
    }
}

// One row of a match table: a pattern with its flags, a subject, and the whole match JavaScript's
// RegExp.prototype.exec returns (nullptr when it finds none).
struct JsMatchCase
{
    const char *pattern;
    const char *flags;
    const char *subject;
    const char *match;
};

// Checks that regex finds the given whole match in subject, or none for nullptr.
inline void expectJsMatch(const core::JsRegExp &regex, const char *subject, const char *match)
{
    ASSERT_TRUE(regex.isValid()) << regex.errorString().toStdString() << " from "
                                 << core::JsRegExp::translatePattern(regex.source(), regex.flags()).toStdString();
    const QRegularExpressionMatch found = regex.match(QString::fromUtf8(subject));
    if (match) {
        ASSERT_TRUE(found.hasMatch());
        EXPECT_EQ(found.captured(0), QString::fromUtf8(match));
    } else {
        EXPECT_FALSE(found.hasMatch()) << found.captured(0).toStdString();
    }
}

template<size_t N>
void expectJsMatchTable(const JsMatchCase (&cases)[N])
{
    for (const JsMatchCase &c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " /" + c.flags + " on " + c.subject);
        expectJsMatch(core::JsRegExp(QString::fromUtf8(c.pattern), QString::fromUtf8(c.flags)), c.subject, c.match);
    }
}

} // namespace test_support
