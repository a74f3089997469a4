/*
 * Checks how the agent's runtime bundle is found and verified inside an installed application. The
 * fixture lays out an installation in a temporary folder, with bundles whose manifest lists a
 * digest per file, and a small script plays the uname command. Each test arranges or damages that
 * tree, runs the real locate and compares the bundle's root or the text of the failure. Processor
 * names are also mapped directly, without any files.
 */
#include "agent/bundle/agent_binaries.h"

#include "agent_bundle.h"
#include "failure_text.h"
#include "printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace agent {
namespace {

using test_support::failureText;

// The first text is for an installation where no bundle folder is found, the second for a folder
// that was found but does not pass the check against its manifest.
const QString kMissing = QStringLiteral("ApiFailure: 当前安装包缺少桌面 Agent 运行时");
const QString kInvalid = QStringLiteral("ApiFailure: Agent 运行时校验失败，请重新安装完整应用");

// Creates the parent folders and replaces what the file held. The ASSERT leaves only this helper
// when the file cannot be opened: the failure is recorded, but the calling test runs on.
void write(const QString &path, const QByteArray &content, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner);
}

// Paths relative to the bundle folder, in the form the manifest uses as keys.
const QStringList kListed = {QStringLiteral("opencode"), QStringLiteral("bin/codex"), QStringLiteral("command_warden"),
                             QStringLiteral("licenses/codex.txt")};

// An installed application: <top>/bin/orvessa_vizid_app, the resources' bundles under
// <top>/agent/ and the ones beside the executable under <top>/bin/agent/.
class AgentBinariesTest : public ::testing::Test
{
protected:
    QString top() const { return m_dir.path(); }
    QString resources(const QString &name) const { return top() + QStringLiteral("/agent/") + name; }
    QString besideExecutable(const QString &name) const { return top() + QStringLiteral("/bin/agent/") + name; }

    // A small bundle whose manifest matches; returns its folder.
    QString makeBundle(const QString &folder)
    {
        // The content names both the file and the folder, so files and bundles differ from one
        // another and a digest taken from the wrong one would not match.
        for (const QString &file : kListed)
            write(folder + QLatin1Char('/') + file, file.toUtf8() + " of " + folder.toUtf8());
        // Comes after the files are written, because the manifest describes what is in the folder.
        test_support::writeAgentBundleManifest(folder, test_support::agentBundleManifest(folder, kListed));
        return folder;
    }

    // Reads the manifest back so that a test can change one thing in an otherwise valid one.
    // EXPECT is used because ASSERT cannot leave a function that returns a value.
    core::Json manifestOf(const QString &folder) const
    {
        QFile file(folder + QStringLiteral("/runtime-manifest.json"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return core::Json::parse(file.readAll().toStdString());
    }

    // Rewrites the script on every call, so each call can claim another processor. The machine
    // text stands between single quotes in the shell script, so spaces and line ends come through
    // unchanged, but it must not contain a single quote itself. The application's executable is
    // not created: its path just tells locate where the installation lies.
    QCoro::Task<AgentBinaries> locate(const QByteArray &machine = "x86_64\n")
    {
        write(top() + QStringLiteral("/uname"), "#!/bin/sh\nprintf '%s' '" + machine + "'\n", true);
        return AgentBinaries::locate({top() + QStringLiteral("/bin/orvessa_vizid_app"), top() + QStringLiteral("/uname")});
    }

    QString located(const QByteArray &machine = "x86_64\n")
    {
        return test_support::waitFor(locate(machine)).root;
    }

    // Each test has its own fixture and so starts with an empty installation. The folder is
    // removed along with it.
    QTemporaryDir m_dir;
};

TEST_F(AgentBinariesTest, PrefersTheResourcesAndPicksTheFolderOfTheProcessor)
{
    // With only the bundle beside the executable present, that one is the answer. Once the
    // resources hold one too, the same call switches to it. The expected paths are made canonical
    // because locate answers a path with its links resolved.
    makeBundle(besideExecutable(QStringLiteral("linux-x64")));
    EXPECT_EQ(located(), QDir(besideExecutable(QStringLiteral("linux-x64"))).canonicalPath());
    makeBundle(resources(QStringLiteral("linux-x64")));
    const AgentBinaries binaries = test_support::waitFor(locate());
    EXPECT_EQ(binaries.root, QDir(resources(QStringLiteral("linux-x64"))).canonicalPath());
    EXPECT_EQ(binaries.codex(), binaries.root + QStringLiteral("/bin/codex"));
    EXPECT_EQ(binaries.opencode(), binaries.root + QStringLiteral("/opencode"));

    // The other processor's bundle is never tried.
    EXPECT_EQ(failureText(locate("aarch64\n")), kMissing);
    // This processor's bundle exists only beside the executable, so the search goes on when the
    // resources lack it. The blanks around " arm64 " must be trimmed for the name to match.
    makeBundle(besideExecutable(QStringLiteral("linux-arm64")));
    EXPECT_EQ(located(" arm64 \n"), QDir(besideExecutable(QStringLiteral("linux-arm64"))).canonicalPath());
    // A machine type that says nothing selects the x64 bundle.
    EXPECT_EQ(located(""), QDir(resources(QStringLiteral("linux-x64"))).canonicalPath());
}

TEST_F(AgentBinariesTest, TheBundleIsFoundThroughALinkAndAnswersItsRealPath)
{
    // The bundle lies outside both search places and is reachable only through the link. The root
    // must be the target's path, not the link's.
    const QString real = makeBundle(top() + QStringLiteral("/elsewhere"));
    QDir().mkpath(top() + QStringLiteral("/agent"));
    ASSERT_TRUE(QFile::link(real, resources(QStringLiteral("linux-x64"))));
    EXPECT_EQ(located(), QDir(real).canonicalPath());
}

TEST_F(AgentBinariesTest, RefusesABundleThatDiffersFromItsManifest)
{
    const QString folder = resources(QStringLiteral("linux-x64"));
    // The digest recorded for this file is its true one, so an entry pointing here can be refused
    // only for where the file lies.
    write(top() + QStringLiteral("/outside.txt"), "outside");
    const QString outsideDigest = test_support::fileSha256(top() + QStringLiteral("/outside.txt"));

    struct Case
    {
        // An empty expected text stands for a bundle that is accepted.
        const char *name;
        std::function<void(core::Json &manifest)> change;
        QString expected;
    };
    // Each case changes a single thing in a manifest that otherwise matches, and the first changes
    // nothing, to show that the starting point is accepted. The climbing key starts at
    // <top>/agent/linux-x64, so its two steps up end at <top>/outside.txt, a file that exists and
    // whose digest is right.
    const Case cases[] = {
        {"matching", [](core::Json &) {}, QString()},
        {"another server version", [](core::Json &m) { m["opencode"] = "1.18.34"; }, kInvalid},
        {"a version as a number", [](core::Json &m) { m["codex"] = 0.159; }, kInvalid},
        {"no launcher entry", [](core::Json &m) { m["files"].erase("command_warden"); }, kInvalid},
        {"no licence entry", [](core::Json &m) { m["files"].erase("licenses/codex.txt"); }, kInvalid},
        {"an upper-case digest",
         [](core::Json &m) { m["files"]["opencode"] = QString::fromStdString(m["files"]["opencode"].get<std::string>()).toUpper().toStdString(); },
         kInvalid},
        {"another digest", [](core::Json &m) { m["files"]["bin/codex"] = std::string(64, '0'); }, kInvalid},
        {"a key that climbs out", [&](core::Json &m) { m["files"]["../../outside.txt"] = outsideDigest.toStdString(); }, kInvalid},
        {"a listed folder", [](core::Json &m) { m["files"]["bin"] = std::string(64, '0'); }, kInvalid},
        {"a listed file that is missing", [](core::Json &m) { m["files"]["licenses/gone.txt"] = std::string(64, '0'); }, kInvalid},
        {"files as a list", [](core::Json &m) { m["files"] = core::Json::array(); }, kInvalid},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Builds the bundle and its manifest anew, since the previous case left its change in the
        // file.
        makeBundle(folder);
        core::Json manifest = manifestOf(folder);
        c.change(manifest);
        test_support::writeAgentBundleManifest(folder, manifest);
        EXPECT_EQ(failureText(locate()), c.expected.isEmpty() ? test_support::kNoFailure : c.expected);
    }

    // A listed link that leaves the bundle fails even though the digest matches.
    makeBundle(folder);
    ASSERT_TRUE(QFile::link(top() + QStringLiteral("/outside.txt"), folder + QStringLiteral("/licenses/linked.txt")));
    core::Json manifest = manifestOf(folder);
    manifest["files"]["licenses/linked.txt"] = outsideDigest.toStdString();
    test_support::writeAgentBundleManifest(folder, manifest);
    EXPECT_EQ(failureText(locate()), kInvalid);
    // A link that stays inside is followed and checked like a file; an unlisted file is not looked at.
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/licenses/linked.txt")));
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/opencode"), folder + QStringLiteral("/licenses/linked.txt")));
    // The manifest object still holds the entry for the outside file, so it is overwritten here
    // with the digest of the file the link now leads to.
    manifest["files"]["licenses/linked.txt"] = test_support::fileSha256(folder + QStringLiteral("/opencode")).toStdString();
    test_support::writeAgentBundleManifest(folder, manifest);
    write(folder + QStringLiteral("/unlisted.bin"), "anything");
    EXPECT_EQ(failureText(locate()), test_support::kNoFailure);
}

TEST_F(AgentBinariesTest, AManifestThatIsNoJsonObjectRaisesItsOwnError)
{
    const QString folder = makeBundle(resources(QStringLiteral("linux-x64")));
    // Empty text cannot be parsed and gives a FormatError, while "[]" parses but is no object and
    // gives a TypeError. Neither is turned into the message about a failed check.
    write(folder + QStringLiteral("/runtime-manifest.json"), "");
    EXPECT_TRUE(failureText(locate()).startsWith(QLatin1String("FormatError")));
    write(folder + QStringLiteral("/runtime-manifest.json"), "[]");
    EXPECT_TRUE(failureText(locate()).startsWith(QLatin1String("TypeError")));
}

TEST_F(AgentBinariesTest, AMachineQueryThatCannotStartPropagates)
{
    makeBundle(resources(QStringLiteral("linux-x64")));
    // No file exists at the second path, so the process cannot start. That is told apart from a
    // command that runs and prints nothing, which selects the x64 bundle.
    const QString failure = failureText(AgentBinaries::locate({top() + QStringLiteral("/bin/app"), top() + QStringLiteral("/no-uname")}));
    EXPECT_TRUE(failure.startsWith(QLatin1String("StateError"))) << failure.toStdString();
}

TEST(BundleFolderName, MapsTheMachineType)
{
    // The line end that uname prints must not spoil the match. A name that is neither aarch64 nor
    // arm64, such as armv7l, ends at the x64 folder.
    EXPECT_EQ(bundleFolderName("aarch64\n"), QStringLiteral("linux-arm64"));
    EXPECT_EQ(bundleFolderName("arm64"), QStringLiteral("linux-arm64"));
    EXPECT_EQ(bundleFolderName("x86_64"), QStringLiteral("linux-x64"));
    EXPECT_EQ(bundleFolderName("armv7l"), QStringLiteral("linux-x64"));
}

} // namespace
} // namespace agent
