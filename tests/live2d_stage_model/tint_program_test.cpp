/*
 * Checks that the shipped tint program has the inputs the canvas feeds, that a loader keeps its
 * first result whatever it was, and that sources lacking those inputs are refused. The canvas
 * expects 8 floats and 1 sampler, and a refusal is a StateError that states the counts found.
 * loadLive2DTintProgram hands out one shared program, while a TintProgramLoader of its own gives a
 * test a fresh start on a chosen path.
 */
#include "failure_text.h"
#include "live2d_stage/model/tint_program.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace live2d_stage;

namespace {

bool isStateErrorNaming(const QString &failure, const QString &text)
{
    return failure.startsWith(QStringLiteral("StateError: ")) && failure.contains(text);
}

// A failed ASSERT leaves this helper only, not the calling test. The file is flushed and closed as
// it goes out of scope.
void write(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

TEST(TintProgram, TheShippedProgramTakesTheCanvasInputsAndLoadsOnce)
{
    const TintProgramPtr first = test_support::waitFor(loadLive2DTintProgram());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->floatCount(), 8);
    EXPECT_EQ(first->samplerCount(), 1);
    EXPECT_EQ(test_support::waitFor(loadLive2DTintProgram()), first);
}

TEST(TintProgram, TheFirstRequestsResultIsKeptAFailureToo)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("tint.frag"));
    TintProgramLoader loader(path);
    // Two callers before the file is read share the one reading.
    QCoro::Task<TintProgramPtr> first = loader.load();
    QCoro::Task<TintProgramPtr> second = loader.load();
    EXPECT_TRUE(isStateErrorNaming(test_support::failureText(std::move(first)), path));
    EXPECT_TRUE(isStateErrorNaming(test_support::failureText(std::move(second)), path));
    // Now a valid program stands at the path: two vec4 make 8 floats, plus one sampler. The old
    // loader must still fail, while a fresh one reads it.
    write(path, "uniform vec4 a, b; uniform sampler2D s;");
    EXPECT_TRUE(isStateErrorNaming(test_support::failureText(loader.load()), path)) << "a failure is not retried";

    TintProgramLoader fresh(path);
    const TintProgramPtr program = test_support::waitFor(fresh.load());
    EXPECT_EQ(program->floatCount(), 8);
}

TEST(TintProgram, RefusesAProgramWithoutTheCanvasInputs)
{
    const struct
    {
        // The first source has 2 + 3 = 5 floats; the second reaches 2 + 3 + 3 = 8 but has no
        // sampler.
        const char *source;
        int floats;
        int samplers;
    } cases[] = {
        {"uniform vec2 size; uniform vec3 multiply; uniform sampler2D texture;", 5, 1},
        {"uniform vec2 size; uniform vec3 multiply, screen;", 8, 0},
        {"", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        const QString failure = test_support::failureText([&] { TintProgram program{QByteArray(c.source)}; });
        EXPECT_TRUE(isStateErrorNaming(failure, QStringLiteral("declares %1 floats and %2 samplers").arg(c.floats).arg(c.samplers)))
            << failure.toStdString();
    }
}
