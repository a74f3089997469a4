/*
 * Checks what one frame writes to a model's parameters, and in what order, by recording the
 * writer's calls instead of driving a model. Order matters because a later plain write to an id
 * replaces an earlier one: idle motion comes first, then the expression, the animation's values
 * and finally the mouth. The blend code of each write tells how the value joins what is there: 0
 * sets, 1 adds, 2 multiplies, and codes from 0x10000 up carry a weight. The blink curve behind the
 * eye values is tested separately at fixed times.
 */
#include "live2d_stage/model/parameter_application.h"

#include "printers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace live2d_stage;

namespace {

struct Write
{
    QString id;
    double value;
    int blend;

    // Compares the doubles exactly, so the idle values expected below are computed from the
    // formulas and not typed in as rounded numbers.
    bool operator==(const Write &) const = default;
};

// GoogleTest finds this through the argument's namespace, so it has to stay in the same namespace
// as Write.
void PrintTo(const Write &write, std::ostream *out)
{
    *out << write.id.toStdString() << " = " << write.value << " (" << write.blend << ")";
}

std::vector<Write> writesOf(const std::vector<ExpressionEntry> &expression, const ParameterValues &parameters,
                            bool studioDrives, const ParameterWeights &weights, double mouth, double t)
{
    std::vector<Write> writes;
    // Each call is appended as it comes, so the vector's order is the order of writing.
    applyLive2DParameters([&writes](const QString &id, double value, int blend) { writes.push_back({id, value, blend}); },
                          expression, parameters, studioDrives, weights, mouth, t);
    return writes;
}

} // namespace

TEST(ParameterApplication, WritesIdleMotionExpressionAnimationAndMouthInThatOrder)
{
    // Not 0, where every sine would vanish and hide a wrong factor. It also falls between blinks:
    // the first one ends at about 1.98 s.
    const double t = 2.5;
    const std::vector<ExpressionEntry> expression{{QStringLiteral("ParamMouthForm"), 1, QStringLiteral("Add")},
                                                  {QStringLiteral("ParamCheek"), 0.5, QStringLiteral("Multiply")}};
    const ParameterValues parameters{{QStringLiteral("ParamAngleX"), 12}, {QStringLiteral("ParamArmL"), -3}};
    const std::vector<Write> writes = writesOf(expression, parameters, false, {}, 0.4, t);
    const double eyes = naturalBlinkOpen(t);
    // ParamAngleX appears twice, once from the idle motion and once as the animation's 12. Both
    // writes are made, and being later lets the 12 win.
    const std::vector<Write> expected{
        {QStringLiteral("ParamAngleX"), 3 * std::sin(0.43 * t), 0},
        {QStringLiteral("ParamAngleY"), 2 * std::sin(0.37 * t), 0},
        {QStringLiteral("ParamAngleZ"), 2 * std::sin(0.61 * t), 0},
        {QStringLiteral("ParamBodyAngleX"), 2 * std::sin(0.4 * t), 0},
        {QStringLiteral("ParamBreath"), 0.5 + 0.45 * std::sin(1.6 * t), 0},
        {QStringLiteral("ParamEyeLOpen"), eyes, 0},
        {QStringLiteral("ParamEyeROpen"), eyes, 0},
        {QStringLiteral("ParamEyeBallX"), 0, 0},
        {QStringLiteral("ParamEyeBallY"), 0, 0},
        {QStringLiteral("ParamMouthForm"), 1, 1},
        {QStringLiteral("ParamCheek"), 0.5, 2},
        {QStringLiteral("ParamAngleX"), 12, 0},
        {QStringLiteral("ParamArmL"), -3, 0},
        {QStringLiteral("ParamMouthOpenY"), 0.4, 0},
    };
    EXPECT_EQ(writes, expected);

    // A studio-motion runtime owns the pose: only the animation's values and the mouth remain.
    const std::vector<Write> studio = writesOf(expression, parameters, true, {}, 0.4, t);
    EXPECT_EQ(studio, (std::vector<Write>{{QStringLiteral("ParamAngleX"), 12, 0},
                                          {QStringLiteral("ParamArmL"), -3, 0},
                                          {QStringLiteral("ParamMouthOpenY"), 0.4, 0}}));
}

TEST(ParameterApplication, BlendCodes)
{
    struct Case
    {
        const char *name;
        std::optional<double> weight;
        // A weighted code is 0x10000 plus the weight scaled to 0xFFFF. For 0.5 that is 32767.5,
        // rounded up to 0x8000, giving 0x18000. Weight 0 still gives 0x10000, which keeps it apart
        // from an id with no weight, whose code is 0.
        int code;
    } weighted[] = {
        {"weight 0", 0.0, 0x10000},  {"weight 0.5 rounds half up", 0.5, 0x18000}, {"weight 1", 1.0, 0x1FFFF},
        {"weight 2 is held at 1", 2.0, 0x1FFFF}, {"no weight", std::nullopt, 0},
    };
    for (const Case &c : weighted) {
        SCOPED_TRACE(c.name);
        ParameterWeights weights;
        if (c.weight)
            weights.insert(QStringLiteral("ParamArmL"), *c.weight);
        const auto writes = writesOf({}, {{QStringLiteral("ParamArmL"), 0.7}}, true, weights, 0, 0);
        // Studio drive with no expression leaves two writes: the animation's value at index 0 and
        // the mouth after it.
        ASSERT_EQ(writes.size(), 2u);
        EXPECT_EQ(writes[0], (Write{QStringLiteral("ParamArmL"), 0.7, c.code}));
    }

    struct BlendCase
    {
        // An expression entry that names no blend is treated like "Overwrite".
        std::optional<QString> blend;
        int code;
    } expressionBlends[] = {{QStringLiteral("Add"), 1},
                            {QStringLiteral("Multiply"), 2},
                            {QStringLiteral("Overwrite"), 0},
                            {std::nullopt, 0}};
    for (const BlendCase &c : expressionBlends) {
        SCOPED_TRACE(c.blend.value_or(QStringLiteral("(none)")).toStdString());
        const auto writes = writesOf({{QStringLiteral("ParamCheek"), 0.25, c.blend}}, {}, false, {}, 0, 0);
        // Nine idle writes, one expression write and the mouth make 11, which puts the expression
        // at index 9.
        ASSERT_EQ(writes.size(), 11u);
        EXPECT_EQ(writes[9], (Write{QStringLiteral("ParamCheek"), 0.25, c.code}));
    }
}

TEST(ParameterApplication, MouthIsClampedAndWrittenLast)
{
    for (const auto &[mouth, written] : {std::pair{1.7, 1.0}, std::pair{-0.2, 0.0}, std::pair{0.3, 0.3}}) {
        SCOPED_TRACE(mouth);
        // The animation writes 0.9 to the mouth's own id as well; the mouth value has to come
        // after it to win.
        const auto writes = writesOf({}, {{QStringLiteral("ParamMouthOpenY"), 0.9}}, false, {}, mouth, 1);
        EXPECT_EQ(writes.back(), (Write{QStringLiteral("ParamMouthOpenY"), written, 0}));
    }
}

TEST(NaturalBlink, OpenOutsideBlinksAndEasedAroundTheFirst)
{
    // The first blink starts at 1.35 s plus its jitter of about 0.216 s.
    const double noise = std::sin(12.9898 + 78.233) * 43758.5453;
    // The fraction of the noise lies in [0, 1), so the jitter stays within 0.45 s either side of
    // the regular time.
    const double jitter = (noise - std::floor(noise) - 0.5) * 0.9;
    EXPECT_NEAR(jitter, 0.216, 0.001);
    const double start = 1.35 + jitter;
    struct Case
    {
        const char *name;
        double t;
        // Halfway in time is not halfway open: 0.69375 = 0.015 + 0.905 * 0.75, so the lids are at
        // three quarters of their travel in both directions. A straight line would give 0.4675.
        double open;
    } cases[] = {
        {"at 0", 0, 0.92},
        {"negative counts as 0", -5, 0.92},
        {"not a number", std::nan(""), 0.92},
        {"infinite", INFINITY, 0.92},
        {"just before the first blink", start - 0.001, 0.92},
        {"halfway closing", start + 0.065, 0.69375},
        {"shut", start + 0.13, 0.015},
        {"still shut", start + 0.2, 0.015},
        {"halfway opening", start + 0.31, 0.69375},
        {"open again", start + 0.415, 0.92},
        {"between blinks", start + 2.0, 0.92},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(naturalBlinkOpen(c.t), c.open, 1e-9);
    }
    // Every later blink shuts the eyes too, about every 4.2 s.
    int blinks = 0;
    // The eyes stay shut over several 0.01 s steps, so only the change from not shut to shut is
    // counted.
    bool wasShut = false;
    // Covers 60 s. Blinks about 4.2 s apart from 1.35 s on give 14 starts, the last near 55.95 s;
    // the next would be due near 60.15 s, past the end.
    for (int step = 0; step < 6000; ++step) {
        const bool isShut = naturalBlinkOpen(step * 0.01) == 0.015;
        blinks += isShut && !wasShut ? 1 : 0;
        wasShut = isShut;
    }
    EXPECT_EQ(blinks, 14);
}
