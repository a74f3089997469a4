#include "stage_harness.h"

#include "live2d_stage/stage/stage_scene.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace live2d_stage;
using namespace live2d_stage_test;

TEST(StageSceneShots, SavesPictures)
{
    StageHarness harness;
    CharacterStage &stage = harness.make(harness.fields(), {1100, 760});
    ASSERT_TRUE(harness.waitForModel());
    for (int frame = 0; frame < 6; ++frame)
        harness.tickers.fireMs(frame * 34);
    QTest::qWait(600);
    stage.pageScene()->grab().save(QStringLiteral("/tmp/i38_stage_wide.png"));
    harness.window.resize(420, 760);
    QTest::qWait(600);
    stage.pageScene()->grab().save(QStringLiteral("/tmp/i38_stage_narrow.png"));
}
