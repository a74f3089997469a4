/*
 * Runs the model loader against a temporary assets folder holding copies of the shipped rig, and
 * checks what comes out: a model, or the text of a failure. A test that needs a particular model
 * file writes it before calling loadLive2D. failureOf turns a failed load into a string to
 * compare, while waitFor runs a load through to its model. A fake plug-in plays the GPU side, so
 * the choice between GPU and canvas shows in the calls it receives and in the fallback reason kept
 * on the model.
 */
#include "fake_gpu_plugin.h"
#include "temporary_assets.h"

#include "failure_text.h"
#include "printers.h"
#include "live2d_stage/canvas/image_shader.h"
#include "live2d_stage/loading/load_live2d.h"
#include "live2d_stage/loading/model_files.h"
#include "live2d_stage/model/native_model.h"

#include <gtest/gtest.h>

using namespace live2d_stage;
using namespace live2d_stage_test;
using test_support::failureText;

namespace {

// The shipped rig and texture under a model file of the test's own.
class LoaderAssets : public TemporaryAssets
{
public:
    // The model file itself is not among the copies, so a test calls writeModel before it loads.
    LoaderAssets()
    {
        copyShipped(QStringLiteral("live2d/character.ovmoc"));
        copyShipped(QStringLiteral("live2d/character.physics.json"));
        copyShipped(QStringLiteral("live2d/textures/character_0.png"));
        copyShipped(QStringLiteral("live2d/expressions/smile.json"));
    }

    void writeModel(const QString &fileReferences)
    {
        // %1 takes a whole JSON object, so callers pass the braces themselves. Some tests call
        // this several times to swap the model under the same name.
        write(QStringLiteral("live2d/character.model3.json"),
              QStringLiteral("{\"Version\": 1, \"FileReferences\": %1}").arg(fileReferences).toUtf8());
    }
};

// Leaves out physics and expressions although their files are in the folder, so a load from it
// shows how a bare model behaves.
const QString kPlainModel = QStringLiteral(R"({"Moc": "character.ovmoc", "Textures": ["textures/character_0.png"]})");

QString failureOf(int maxTextureSize, const QString &renderer, Live2DGpuPort port = {})
{
    return failureText(loadLive2D(maxTextureSize, renderer, port));
}

} // namespace

TEST(ModelAssetPaths, NamesAreResolvedInsideTheModelFolderOrRefused)
{
    const struct
    {
        QString name;
        // The normalised asset key, or null for a refusal. Dots are resolved first:
        // "textures/../b.png" stays inside the folder and loses both parts, while "a/../../x"
        // enters one folder, leaves two, and so ends outside.
        std::optional<QString> key;
    } rows[] = {
        {QStringLiteral("character.ovmoc"), QStringLiteral("assets/live2d/character.ovmoc")},
        {QStringLiteral("textures/a.png"), QStringLiteral("assets/live2d/textures/a.png")},
        {QStringLiteral("textures/../b.png"), QStringLiteral("assets/live2d/b.png")},
        {QStringLiteral("./c.json"), QStringLiteral("assets/live2d/c.json")},
        {QStringLiteral("../other.moc3"), std::nullopt},
        {QStringLiteral("a/../../x"), std::nullopt},
        {QStringLiteral("/character.ovmoc"), std::nullopt},
        {QStringLiteral("file:character.ovmoc"), std::nullopt},
        {QStringLiteral("https://example.com/c.ovmoc"), std::nullopt},
        {QStringLiteral("..\\x.ovmoc"), std::nullopt},
        {QStringLiteral("%2e%2e/x.ovmoc"), std::nullopt},
        {QStringLiteral("%2E./x.ovmoc"), std::nullopt},
        {QStringLiteral(".."), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto &row : rows)
        EXPECT_EQ(resolveModelAsset(row.name), row.key) << row.name.toStdString();
}

TEST(LoadLive2D, ANameOutsideTheModelFolderFailsBeforeTheMocIsRead)
{
    LoaderAssets assets;
    // Each target exists, so only the name check can refuse it.
    assets.copyShipped(QStringLiteral("live2d/character.ovmoc"));
    // Sits one level above live2d, where both "../other.moc3" and "a/../../other.moc3" lead.
    assets.write(QStringLiteral("other.moc3"), QByteArray("x"));
    for (const QString &moc : {QStringLiteral("../other.moc3"), QStringLiteral("/live2d/character.ovmoc"),
                               QStringLiteral("file:character.ovmoc"), QStringLiteral("a/../../other.moc3")}) {
        assets.writeModel(QStringLiteral(R"({"Moc": "%1", "Textures": ["textures/character_0.png"]})").arg(moc));
        EXPECT_EQ(failureOf(0, QStringLiteral("canvas")), QStringLiteral("FormatError: 模型资源路径无效")) << moc.toStdString();
    }
    // A texture or an expression file is checked the same way.
    assets.writeModel(QStringLiteral(R"({"Moc": "character.ovmoc", "Textures": ["../x.png"]})"));
    EXPECT_EQ(failureOf(0, QStringLiteral("canvas")), QStringLiteral("FormatError: 模型资源路径无效"));
    // The texture list is empty and the moc name is valid, which leaves the expression's file as
    // the one name that can be refused.
    assets.writeModel(QStringLiteral(
        R"({"Moc": "character.ovmoc", "Textures": [], "Expressions": [{"Name": "x", "File": "/etc/passwd"}]})"));
    EXPECT_EQ(failureOf(0, QStringLiteral("canvas")), QStringLiteral("FormatError: 模型资源路径无效"));
}

TEST(LoadLive2D, AtlasesAreDecodedWithinTheTextureLimit)
{
    const struct
    {
        QSize atlas;
        // 0 stands for no limit: the 4096 x 2048 atlas then keeps its size.
        int limit;
        // The longer side comes down to the limit and the other follows by the same factor: 3 x
        // 4000 at 2048 is scaled by 0.512, and 3 * 0.512 = 1.536 rounds to 2.
        QSize decoded;
    } rows[] = {
        {{4096, 2048}, 2048, {2048, 1024}},
        {{4096, 2048}, 0, {4096, 2048}},
        {{4096, 2048}, 4096, {4096, 2048}},
        {{3, 4000}, 2048, {2, 2048}},
    };
    LoaderAssets assets;
    assets.writeModel(QStringLiteral(R"({"Moc": "character.ovmoc", "Textures": ["textures/generated.png"]})"));
    for (const auto &row : rows) {
        // The same file name is rewritten for each row, so pixels kept by name from an earlier row
        // would show up as a wrong size.
        assets.write(QStringLiteral("live2d/textures/generated.png"), pngBytes(row.atlas.width(), row.atlas.height()));
        const std::unique_ptr<Live2DModel> model = test_support::waitFor(loadLive2D(row.limit, QStringLiteral("canvas"), {}));
        ASSERT_EQ(model->textures().size(), 1);
        EXPECT_EQ(model->textures().front().size(), row.decoded) << row.atlas.width() << "x" << row.atlas.height() << " at " << row.limit;
        // The painter's shader shares the decoded pixels rather than holding a second copy.
        const QImage &texture = model->textures().front();
        // constBits() does not detach a shared QImage, so equal pointers prove sharing; bits()
        // could make a copy and spoil the comparison.
        EXPECT_EQ(ImageShader(texture).image().constBits(), texture.constBits());
    }
}

TEST(LoadLive2D, TheRendererChoiceDecidesWhetherTheGpuPathIsTried)
{
    LoaderAssets assets;
    assets.writeModel(kPlainModel);
    // Expected twice: as the failure itself under "gpu", and as the fallback reason of a working
    // canvas model under "auto".
    const QString noPlugin = QStringLiteral("StateError: No Live2D texture plug-in on this platform");

    EXPECT_EQ(failureOf(0, QStringLiteral("gpu")), noPlugin);

    const std::unique_ptr<Live2DModel> fallen = test_support::waitFor(loadLive2D(0, QStringLiteral("auto"), {}));
    ASSERT_TRUE(qobject_cast<NativeModel *>(fallen.get()));
    EXPECT_EQ(fallen->fallbackReason(), noPlugin);

    // The plug-in refuses the scene: "auto" carries its words.
    FakeGpuPlugin plugin;
    plugin.answerCreate = [](platform::MethodResult &result) { result.error(QStringLiteral("gpu"), QStringLiteral("Invalid model")); };
    const Live2DGpuPort port{&plugin.appEnd(), &plugin.textures()};
    // A renderer name the loader does not know is expected to act like "auto": the GPU is tried
    // first, and its refusal leads to the canvas.
    const std::unique_ptr<Live2DModel> refused = test_support::waitFor(loadLive2D(0, QStringLiteral("something"), port));
    ASSERT_TRUE(refused->fallbackReason());
    EXPECT_TRUE(refused->fallbackReason()->contains(QStringLiteral("Invalid model"))) << refused->fallbackReason()->toStdString();

    // Counted after the refused load, so that the calls it made are not blamed on the canvas load.
    const int callsBefore = int(plugin.calls().size());
    const std::unique_ptr<Live2DModel> canvas = test_support::waitFor(loadLive2D(0, QStringLiteral("canvas"), port));
    EXPECT_TRUE(qobject_cast<NativeModel *>(canvas.get()));
    EXPECT_EQ(canvas->fallbackReason(), std::nullopt);
    EXPECT_EQ(plugin.calls().size(), callsBefore) << "the canvas choice sent something to the plug-in";
}

TEST(LoadLive2D, ARefusedMocFailsWithTheModelText)
{
    LoaderAssets assets;
    assets.writeModel(kPlainModel);
    // Replaces the copied rig under its valid name, so the failure comes from the content and not
    // from the name check.
    assets.write(QStringLiteral("live2d/character.ovmoc"), QByteArray("not a rig at all"));
    EXPECT_EQ(failureOf(2048, QStringLiteral("canvas")),
              QStringLiteral("StateError: 模型无效，或使用了尚未支持的 Cubism 5.3 离屏混合。"));
}

TEST(LoadLive2D, AModelWithoutPhysicsAndExpressionsLoadsAndIgnoresUnknownExpressions)
{
    LoaderAssets assets;
    assets.writeModel(kPlainModel);
    std::unique_ptr<Live2DModel> model = test_support::waitFor(loadLive2D(0, QStringLiteral("canvas"), {}));
    auto *canvas = qobject_cast<NativeModel *>(model.get());
    ASSERT_TRUE(canvas);
    EXPECT_GT(canvas->drawableCount(), 0);
    // The model file lists no expressions, so the name matches nothing; the tick has to carry on
    // without one.
    EXPECT_NO_THROW(canvas->tick(0.5, 1.0 / 60, 0, QStringLiteral("no-such-expression")));
}

TEST(LoadLive2D, ANegativeTextureLimitIsRefused)
{
    EXPECT_EQ(failureOf(-1, QStringLiteral("canvas")), QStringLiteral("maxTextureSize must not be negative"));
}

TEST(LoadLive2D, TheShippedCharacterLoadsOnCanvas)
{
    // With no LoaderAssets in place, the load reads the assets as shipped, their model file
    // included.
    std::unique_ptr<Live2DModel> model = test_support::waitFor(loadLive2D(3072, QStringLiteral("canvas"), {}));
    auto *canvas = qobject_cast<NativeModel *>(model.get());
    ASSERT_TRUE(canvas);
    EXPECT_GT(canvas->drawableCount(), 0);
    EXPECT_EQ(canvas->textures().size(), 1);
    // This square is what a model reports until its bounds are measured, so any other rectangle
    // means that loading did the measuring.
    EXPECT_NE(canvas->bounds(), QRectF(QPointF(-1, -1), QPointF(1, 1))) << "bounds were measured";
    EXPECT_TRUE(canvas->tintProgram());
}
