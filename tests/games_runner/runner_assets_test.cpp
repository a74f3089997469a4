/*
 * Loads the game's assets from a folder named by an environment variable and checks both the
 * result and the ways in which loading must fail. Tests that damage files first create a temporary
 * copy and point the variable at it, so the shipped files stay intact. The pixel font is
 * registered for the whole process, not per load, so the font test has to clear that state before
 * it can see a failure.
 */
#include "games/runner_game/miralen_assets.h"
#include "games/runner_game/miralen_runtime.h"

#include <gtest/gtest.h>

#include "wait_for.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QTemporaryDir>

using games::MiralenAssets;

namespace {

// Read afresh on each call, so while an AssetRootCopy is alive this returns the copy's path.
QString shippedRoot()
{
    return qEnvironmentVariable("ORVESSA_ASSET_ROOT");
}

// A copy of the shipped game and shader under a root of its own, made the asset root for the
// test's life, so one test can break a file.
class AssetRootCopy
{
public:
    // The old value is saved before the body replaces the variable, so the destructor can put it
    // back.
    AssetRootCopy() : m_previous(qgetenv("ORVESSA_ASSET_ROOT"))
    {
        const QDir source(shippedRoot());
        QDir target(m_dir.path());
        for (const QString &folder : {QStringLiteral("game"), QStringLiteral("shaders")}) {
            target.mkpath(folder);
            // Only files directly inside the two folders are copied; subfolders are not followed.
            for (const QString &name : QDir(source.filePath(folder)).entryList(QDir::Files))
                QFile::copy(source.filePath(folder + u'/' + name), target.filePath(folder + u'/' + name));
        }
        qputenv("ORVESSA_ASSET_ROOT", m_dir.path().toUtf8());
    }
    // Runs before m_dir is destroyed, so the variable no longer names the temporary folder by the
    // time that is deleted.
    ~AssetRootCopy() { qputenv("ORVESSA_ASSET_ROOT", m_previous); }

    void write(const QString &path, const QByteArray &bytes) const
    {
        QFile file(QDir(m_dir.path()).filePath(path));
        // A failed ASSERT returns from this helper only. The test is marked as failed, but the
        // caller carries on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    void remove(const QString &path) const { QFile::remove(QDir(m_dir.path()).filePath(path)); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
};

// Blocks until the load coroutine finishes. A failed load comes out as an exception, which the
// failure tests rely on.
std::shared_ptr<MiralenAssets> loadNow()
{
    return test_support::waitFor(MiralenAssets::load());
}

} // namespace

TEST(RunnerAssets, TheShippedGameLoadsAndMakesIndependentRuntimes)
{
    const auto assets = loadNow();
    ASSERT_TRUE(assets);
    EXPECT_TRUE(assets->project().is_object());
    EXPECT_FALSE(assets->masks().isEmpty());
    const QStringList files = games::miralenCostumeFiles(assets->project());
    // Images are keyed by file name, so there is one for each distinct file, however many costumes
    // share it.
    EXPECT_EQ(assets->images().size(), files.size());
    for (const QString &file : files)
        EXPECT_FALSE(assets->images().value(file).isNull()) << file.toStdString();
    EXPECT_EQ(QFontInfo(QFont(games::kMiralenPixelFamily)).family(),
              QFontInfo(QFont(QFont::substitute(games::kMiralenPixelFamily))).family());

    auto first = assets->runtime();
    auto second = assets->runtime();
    first->restart();
    second->restart();
    games::MiralenSprite *a = first->findSprite(QStringLiteral("珀音")).get();
    games::MiralenSprite *b = second->findSprite(QStringLiteral("珀音")).get();
    ASSERT_TRUE(a && b);
    // Comparing constData() pointers shows that both runtimes read the same mask bytes;
    // constData() does not detach a shared buffer. The sprites' own state must still be separate,
    // as the change to x shows.
    EXPECT_EQ(a->masks->constData(), b->masks->constData()); // one buffer, shared
    a->x = 123;
    EXPECT_NE(b->x, 123);

    assets->dispose();
    EXPECT_TRUE(assets->images().isEmpty());
}

// The repeated "a.png" is dropped, the number 12 becomes the text "12", and a costume without a
// file adds an empty string. A target whose costumes are not a list adds nothing.
TEST(RunnerAssets, CostumeFilesAreKeptOnceInFirstSeenOrder)
{
    const core::Json project = core::Json::parse(R"({"targets": [
        {"costumes": [{"file": "a.png"}, {"file": "b.png"}]},
        {"costumes": [{"file": "a.png"}, {"file": 12}, {"name": "no file"}]},
        {"costumes": "not a list"}]})");
    EXPECT_EQ(games::miralenCostumeFiles(project),
              (QStringList{QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("12"), QString()}));
}

TEST(RunnerAssets, TwoCostumesNamingOneFileDecodeOneImage)
{
    // Four costumes name only two files, so two images are expected.
    AssetRootCopy root;
    root.write(QStringLiteral("game/project.json"), R"({"targets": [
        {"isStage": true, "name": "Stage", "costumes": [{"file": "ball.png"}]},
        {"name": "a", "costumes": [{"file": "ball.png"}, {"file": "cloud.png"}]},
        {"name": "b", "costumes": [{"file": "cloud.png"}]}]})");
    const auto assets = loadNow();
    EXPECT_EQ(assets->images().size(), 2);
    EXPECT_EQ(assets->images().value(QStringLiteral("ball.png")).size(), QSize(24, 24));
}

TEST(RunnerAssets, EachBrokenAssetFailsTheLoad)
{
    struct Case
    {
        const char *what;
        std::function<void(const AssetRootCopy &)> breakIt;
    };
    const Case cases[] = {
        {"project is a list", [](const AssetRootCopy &r) { r.write(QStringLiteral("game/project.json"), "[1, 2]"); }},
        {"project is not JSON", [](const AssetRootCopy &r) { r.write(QStringLiteral("game/project.json"), "{"); }},
        {"masks missing", [](const AssetRootCopy &r) { r.remove(QStringLiteral("game/masks.bin")); }},
        {"costume missing", [](const AssetRootCopy &r) { r.remove(QStringLiteral("game/cloud.png")); }},
        {"costume undecodable", [](const AssetRootCopy &r) { r.write(QStringLiteral("game/ball.png"), "not a picture"); }},
        {"costume outside the folder",
         [](const AssetRootCopy &r) {
             r.write(QStringLiteral("game/project.json"), R"({"targets": [{"costumes": [{"file": "../shaders/x.png"}]}]})");
         }},
        {"effect program without its inputs",
         [](const AssetRootCopy &r) {
             r.write(QStringLiteral("shaders/miralen_effect.frag"), "uniform float a, b; uniform sampler2D c;");
         }},
        {"effect program missing", [](const AssetRootCopy &r) { r.remove(QStringLiteral("shaders/miralen_effect.frag")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new copy for each case, so exactly one thing is broken at a time and the previous root
        // is back before the next case starts.
        AssetRootCopy root;
        c.breakIt(root);
        EXPECT_ANY_THROW(loadNow());
    }
}

TEST(RunnerAssets, ARefusedFontFailsOneLoadAndTheNextRetries)
{
    // An earlier load in this process may already have registered the font, and then the broken
    // file would make no difference.
    games::forgetMiralenPixelFontForTest();
    AssetRootCopy root;
    // The path already leads to the copy here, which still holds the good font. Its bytes are kept
    // so that the file can be restored after the first failure.
    const QByteArray font = [] {
        QFile file(QDir(shippedRoot()).filePath(QStringLiteral("game/3775f951f15adf0c99bad299fbebefbc.ttf")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // The lambda returns an empty array if the file cannot be opened, and restoring that would not
    // give a usable font.
    ASSERT_FALSE(font.isEmpty());
    root.write(QStringLiteral("game/3775f951f15adf0c99bad299fbebefbc.ttf"), "not a font");
    EXPECT_ANY_THROW(loadNow());
    root.write(QStringLiteral("game/3775f951f15adf0c99bad299fbebefbc.ttf"), font);
    EXPECT_TRUE(loadNow());
    // Registered once: a broken file afterwards no longer matters.
    root.write(QStringLiteral("game/3775f951f15adf0c99bad299fbebefbc.ttf"), "not a font");
    EXPECT_TRUE(loadNow());
}
