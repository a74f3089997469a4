/*
 * Runs the room engine's patterns for memory times, diary moments and two cookies against a table
 * of subjects and compares each result with what JavaScript gives. One loop walks the table: it
 * compiles the row's pattern through core::JsRegExp, matches the subject, and checks the whole
 * match and, where asked, the seconds group. A changed pattern, or a difference between Qt's
 * engine and JavaScript's, shows up as a failing row named by its trace.
 */
#include "core/js_regex.h"
#include "printers.h"
#include "room_engine/archive_document.h"
#include "room_engine/room_drafts.h"
#include "room_engine/room_memory_import.h"

#include <gtest/gtest.h>

namespace {

// Each row: one of the room engine's ECMAScript patterns, a subject, and what JavaScript's
// RegExp.prototype.exec returns as whole match (nullptr for none) and, for the diary moment, as
// its sixth group (the optional seconds; "" when it did not take part).
struct PatternCase
{
    const char *pattern;
    const char *subject;
    const char *match;
    // Null skips the check of group six, while "" demands that the group be empty; "05" and "5"
    // show that the digits are kept as written.
    const char *seconds;
};

// The rows ending in a newline matter because $ in Perl-style engines also matches before a final
// newline, which JavaScript's $ without the m flag does not. In "2024/1/2 3:04:" the seconds need
// a digit after the colon, so the match stops at "3:04".
const PatternCase kCases[] = {
    {room_engine::kRoomMemoryTimePattern, "2024-02-29T10:00:00Z", "2024-02-29T10:00:00Z", nullptr},
    {room_engine::kRoomMemoryTimePattern, "2024-02-29 10:00:00.123456+08:00", "2024-02-29 10:00:00.123456+08:00", nullptr},
    {room_engine::kRoomMemoryTimePattern, "2024-02-29T10:00:00", "2024-02-29T10:00:00", nullptr},
    {room_engine::kRoomMemoryTimePattern, "2024-02-29T10:00:00Z\n", nullptr, nullptr},
    {room_engine::kRoomMemoryTimePattern, "2024-02-29T10:00:00z", nullptr, nullptr},
    {room_engine::kRoomMemoryTimePattern, "2024-02-29t10:00:00Z", nullptr, nullptr},
    {room_engine::kRoomMemoryTimePattern, "２０２４-02-29T10:00:00Z", nullptr, nullptr},
    {room_engine::kRoomMemoryTimePattern, "2024-02-29T10:00:00.Z", nullptr, nullptr},
    {room_engine::kRoomMemoryTimePattern, "2024-02-29T10:00:00-0800", nullptr, nullptr},
    {room_engine::kDiaryMomentPattern, "2024/1/2 3:04", "2024/1/2 3:04", ""},
    {room_engine::kDiaryMomentPattern, "2024-01-02 03:04:05 extra", "2024-01-02 03:04:05", "05"},
    {room_engine::kDiaryMomentPattern, "2024-01-02T03:04 null", "2024-01-02T03:04", ""},
    {room_engine::kDiaryMomentPattern, "2024/1-2 3:04:5", "2024/1-2 3:04:5", "5"},
    {room_engine::kDiaryMomentPattern, "2024/01/02 null", nullptr, nullptr},
    {room_engine::kDiaryMomentPattern, " 2024/1/2 3:04", nullptr, nullptr},
    {room_engine::kDiaryMomentPattern, "2024/123/2 3:04", nullptr, nullptr},
    {room_engine::kDiaryMomentPattern, "2024/1/2 3:04:", "2024/1/2 3:04", ""},
    {room_engine::kVisitorCookiePattern, "orvessa_visitor=abcdefghij_KLMNOPQ-89", "orvessa_visitor=abcdefghij_KLMNOPQ-89", nullptr},
    {room_engine::kVisitorCookiePattern, "orvessa_visitor=aaaaaaaaaaaaaaaaaaaa\n", nullptr, nullptr},
    {room_engine::kVisitorCookiePattern, " orvessa_visitor=aaaaaaaaaaaaaaaaaaaa", nullptr, nullptr},
    {room_engine::kVisitorCookiePattern, "orvessa_visitor=aaaaaaaaaaaaaaaaaaa=", nullptr, nullptr},
    {room_engine::kVisitorCookiePattern, "Orvessa_visitor=aaaaaaaaaaaaaaaaaaaa", nullptr, nullptr},
    {room_engine::kSiteSessionCookiePattern, "orvessa_session=a.b_c~d-E9", "orvessa_session=a.b_c~d-E9", nullptr},
    {room_engine::kSiteSessionCookiePattern, "orvessa_session=abc\n", nullptr, nullptr},
    {room_engine::kSiteSessionCookiePattern, "orvessa_session=a\\b", nullptr, nullptr},
    {room_engine::kSiteSessionCookiePattern, "orvessa_session=ab=", nullptr, nullptr},
    {room_engine::kSiteSessionCookiePattern, "orvessa_session=", nullptr, nullptr},
};

} // namespace

TEST(RoomEnginePatterns, BehaveAsInJavaScript)
{
    for (const PatternCase &row : kCases) {
        SCOPED_TRACE(std::string(row.pattern) + " on " + row.subject);
        const core::JsRegExp regex(QString::fromUtf8(row.pattern));
        // An invalid expression matches nothing, so without this stop the rows that expect no
        // match would pass for the wrong reason.
        ASSERT_TRUE(regex.isValid()) << regex.errorString().toStdString();
        const QRegularExpressionMatch match = regex.match(QString::fromUtf8(row.subject));
        if (!row.match) {
            EXPECT_FALSE(match.hasMatch());
            continue;
        }
        ASSERT_TRUE(match.hasMatch());
        EXPECT_EQ(match.captured(0), QString::fromUtf8(row.match));
        // A group that took no part comes back as a null QString, which compares equal to the
        // empty string in the table.
        if (row.seconds) {
            EXPECT_EQ(match.captured(6), QString::fromUtf8(row.seconds));
        }
    }
}
