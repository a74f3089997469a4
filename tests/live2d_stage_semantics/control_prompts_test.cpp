// The two model prompts against their golden texts and against the ids the normalisers accept.

#include "live2d_stage/semantics/live2d_semantics.h"
#include "room_context/reference/room_reference.h"
#include "printers.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using core::Json;
using live2d_stage::Live2DSemantics;

namespace {

// A file that cannot be opened is reported but does not stop the test: the read then yields no
// bytes and the comparison fails as well.
QByteArray golden(const char *name)
{
    QFile file(QStringLiteral(LIVE2D_SEMANTICS_GOLDEN_DIR "/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// The lines after the heading, up to the first line that does not start with "- ".
QStringList listAfter(const QStringList &lines, const QString &heading)
{
    QStringList items;
    // A missing heading gives -1, which the increment turns into 0; the loop's at > 0 condition
    // then ends it at once, so the result is an empty list and not whatever stands at the top of
    // the prompt.
    qsizetype at = lines.indexOf(heading);
    EXPECT_GE(at, 0) << heading.toStdString();
    for (++at; at > 0 && at < lines.size() && lines[at].startsWith(u"- "); ++at)
        items.push_back(lines[at]);
    return items;
}

QString numberText(const Json &value)
{
    // The 'g' format drops trailing zeros, so 1.0 becomes "1" and compares equal to the way the
    // prompt writes its ranges.
    return QString::number(value.get<double>(), 'g', 12);
}

} // namespace

TEST(ControlPrompts, MatchTheirGoldenTextsByteForByte)
{
    EXPECT_EQ(Live2DSemantics::controlPrompt().toUtf8(), golden("control_prompt.txt"));
    EXPECT_EQ(Live2DSemantics::streamingPrompt().toUtf8(), golden("streaming_prompt.txt"));

    const QStringList control = Live2DSemantics::controlPrompt().split(u'\n');
    const QStringList streaming = Live2DSemantics::streamingPrompt().split(u'\n');
    EXPECT_EQ(control.size(), 147);
    EXPECT_EQ(streaming.size(), 152);
    // Only the openings differ, 10 lines against 15; both leave 137 lines that must be identical.
    // A line added to one opening shifts its offset here and its total above.
    EXPECT_EQ(control.mid(10), streaming.mid(15)) << "the common body";
    for (const QStringList &prompt : {control, streaming}) {
        EXPECT_TRUE(prompt.last().endsWith(u"Use bodyPose none when no body movement is needed."));
        for (const QString &line : prompt)
            EXPECT_EQ(line, line.trimmed()) << line.toStdString();
    }
}

TEST(ControlPrompts, OfferTheCatalogActionsButReset)
{
    const QStringList lines = Live2DSemantics::controlPrompt().split(u'\n');
    QStringList expected;
    for (const Json &row : Live2DSemantics::actions()) {
        // The catalog still accepts "reset" as an action, but the prompt must not offer it. The
        // lists are compared in order, so the prompt has to follow the catalog's row order too.
        if (row.at("id") != "reset")
            expected.push_back(QStringLiteral("- %1: %2").arg(core::jsonText(row, "id"), core::jsonText(row, "prompt")));
    }
    EXPECT_EQ(expected.size(), 23);
    EXPECT_EQ(listAfter(lines, QStringLiteral("Semantic action ids for the actions array:")), expected);
}

TEST(ControlPrompts, OfferExactlyTheReferenceFineParameters)
{
    const QStringList lines = Live2DSemantics::controlPrompt().split(u'\n');
    const QStringList offered = listAfter(lines, QStringLiteral("Available fine parameter ids:"));
    const Json controls = core::jsonRows(room_context::RoomReference::map("live2d").at("parameterControls"));
    // Must be an ASSERT, since the loop below uses the position in one list as the index into the
    // other.
    ASSERT_EQ(offered.size(), qsizetype(controls.size()));
    // The number groups also accept dots, so for "0..1" the first one backs off until the two
    // literal dots are left over, giving "0" and "1".
    static const QRegularExpression lineForm(QStringLiteral(R"(^- ([A-Za-z0-9_]+): .*; range (-?[\d.]+)\.\.(-?[\d.]+)(; experimental)?$)"));
    for (qsizetype i = 0; i < offered.size(); ++i) {
        const Json &control = controls[size_t(i)];
        SCOPED_TRACE(offered[i].toStdString());
        const QRegularExpressionMatch match = lineForm.match(offered[i]);
        ASSERT_TRUE(match.hasMatch());
        EXPECT_EQ(match.captured(1), core::jsonText(control, "id"));
        EXPECT_EQ(match.captured(2), numberText(control.at("min")));
        EXPECT_EQ(match.captured(3), numberText(control.at("max")));
        // The optional fourth group takes part only if the line ends in "; experimental", so its
        // presence has to agree with the control's flag, which counts as false when absent.
        EXPECT_EQ(match.hasCaptured(4), control.value("experimental", false));
    }

    // "fire" is both an expression and an effect parameter, each under its own heading.
    const QStringList expressions = listAfter(lines, QStringLiteral("Available expression ids:"));
    EXPECT_EQ(expressions.size(), 18);
    EXPECT_TRUE(expressions.contains(
        QStringLiteral("- fire: Fire; use for fired up, intense anger, competitive mode, or dramatic resolve")));
    EXPECT_TRUE(offered.contains(QStringLiteral(
        "- fire: Fire effect; use for model-specific fire effect for intense angry or fired-up presets; range 0..1")));
    EXPECT_EQ(listAfter(lines, QStringLiteral("Available bodyPose ids:")).size(), 8);
}
