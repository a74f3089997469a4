// Rewriting a parameter map in place against clearing it and setting the same entries.

#include "live2d_stage/animation/parameter_map.h"

#include <gtest/gtest.h>

using live2d_stage::ParameterMap;
using live2d_stage::ParameterValues;

namespace {

// Values count up from the base by position, so a repeated id gets a different value each time: A,
// A, B, A from 10 gives 10, 11, 12, 13. That makes it visible which of the duplicates won.
ParameterValues entries(std::initializer_list<const char *> ids, double base)
{
    ParameterValues made;
    for (const char *id : ids)
        made.emplace_back(QString::fromLatin1(id), base + double(made.size()));
    return made;
}

// Builds the reference result through set alone, so whatever set does with a repeated id is what
// rewrite has to match.
ParameterMap filled(const ParameterValues &values)
{
    ParameterMap map;
    for (const auto &[id, value] : values)
        map.set(id, value);
    return map;
}

} // namespace

// The cases vary length, order and repeats, because a rewrite in place has to cope with old
// entries that are left over, moved or missing.
TEST(ParameterMap, RewritingEqualsClearingAndSettingWhateverTheOrder)
{
    struct Case
    {
        const char *name;
        ParameterValues before;
        ParameterValues after;
    } cases[] = {
        {"same ids", entries({"A", "B", "C"}, 0), entries({"A", "B", "C"}, 10)},
        {"fewer ids", entries({"A", "B", "C", "D"}, 0), entries({"A", "B"}, 10)},
        {"more ids", entries({"A"}, 0), entries({"A", "B", "C"}, 10)},
        {"another order", entries({"A", "B", "C"}, 0), entries({"C", "A", "D"}, 10)},
        {"parting after a prefix", entries({"A", "B", "C"}, 0), entries({"A", "C", "B"}, 10)},
        {"an id twice", entries({"A", "B"}, 0), entries({"A", "A", "B", "A"}, 10)},
        {"an id twice at the end", entries({"A", "B"}, 0), entries({"A", "B", "A"}, 10)},
        {"none", entries({"A", "B"}, 0), {}},
        {"from empty", {}, entries({"B", "A"}, 10)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the old entries, so that leftovers from them would show up in the
        // comparison.
        ParameterMap rewritten = filled(c.before);
        rewritten.rewrite(c.after);
        const ParameterMap expected = filled(c.after);
        EXPECT_TRUE(rewritten == expected);
        // The lookup table follows the entries: every kept id is found, every dropped one is not.
        for (const auto &[id, value] : expected.entries())
            EXPECT_EQ(rewritten.value(id, -1), value) << id.toStdString();
        // Covers the ids that were dropped, such as C and D in "fewer ids". Ids that are in both
        // maps are skipped, as the loop above has checked them.
        for (const auto &[id, value] : c.before) {
            if (!expected.find(id)) {
                EXPECT_FALSE(rewritten.find(id)) << id.toStdString();
            }
        }
        // And it stays usable for the next frame's writes.
        rewritten.set(QStringLiteral("Z"), 99);
        // Z occurs in none of the cases, so it is a new id and must land at the end, after the
        // rewritten entries.
        EXPECT_EQ(rewritten.value(QStringLiteral("Z")), 99);
        EXPECT_EQ(rewritten.entries().back().first, QStringLiteral("Z"));
    }
}
