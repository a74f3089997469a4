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

} // namespace test_support
