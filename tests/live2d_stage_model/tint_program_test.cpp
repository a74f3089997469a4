#include "core/failures.h"
#include "live2d_stage/model/tint_program.h"
#include "wait_for.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace live2d_stage;

namespace {

QString stateErrorOf(QCoro::Task<TintProgramPtr> task)
{
    try {
        test_support::waitFor(std::move(task));
    } catch (const core::StateError &failure) {
        return failure.message();
    }
    return QStringLiteral("(no state error)");
}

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
    EXPECT_TRUE(stateErrorOf(std::move(first)).contains(path));
    EXPECT_TRUE(stateErrorOf(std::move(second)).contains(path));
    write(path, "uniform vec4 a, b; uniform sampler2D s;");
    EXPECT_TRUE(stateErrorOf(loader.load()).contains(path)) << "a failure is not retried";

    TintProgramLoader fresh(path);
    const TintProgramPtr program = test_support::waitFor(fresh.load());
    EXPECT_EQ(program->floatCount(), 8);
}

TEST(TintProgram, RefusesAProgramWithoutTheCanvasInputs)
{
    const struct
    {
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
        try {
            TintProgram program{QByteArray(c.source)};
            ADD_FAILURE() << "accepted";
        } catch (const core::StateError &failure) {
            EXPECT_TRUE(failure.message().contains(QStringLiteral("declares %1 floats and %2 samplers").arg(c.floats).arg(c.samplers)))
                << failure.message().toStdString();
        }
    }
}
