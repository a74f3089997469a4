#include "agent_bundle.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <filesystem>

namespace test_support {

namespace {

namespace fs = std::filesystem;

fs::path local(const QString &path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

// A hard link spares copying a large file but fails across file systems or when the target exists.
// The copy then replaces the target, and throws if it fails too.
void linkOrCopy(const QString &from, const QString &to)
{
    std::error_code error;
    fs::create_hard_link(local(from), local(to), error);
    if (error)
        fs::copy_file(local(from), local(to), fs::copy_options::overwrite_existing);
}

// A failed ASSERT leaves only this function; the caller carries on with the test marked as failed.
void writeText(const QString &path, const QByteArray &text, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(text);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
}

} // namespace

// Looks through package/vendor/target folders and returns the first target that contains
// bin/codex, so an incomplete package is passed over.
QString installedSandboxTool()
{
    const QDir scope(QStringLiteral(ORVESSA_CODEX_INTEROP_DIR "/node_modules/@openai"));
    for (const QString &package : scope.entryList({QStringLiteral("codex-linux-*")}, QDir::Dirs)) {
        const QDir vendor(scope.filePath(package + QStringLiteral("/vendor")));
        for (const QString &target : vendor.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (QFileInfo::exists(vendor.filePath(target + QStringLiteral("/bin/codex"))))
                return vendor.filePath(target);
        }
    }
    return {};
}

QString builtCommandWarden()
{
    return QStringLiteral(ORVESSA_COMMAND_WARDEN);
}

// Hashes the file from the open device instead of loading it whole. A file that cannot be opened
// gives an empty string, which agentBundleManifest would record as its digest.
QString fileSha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

core::Json agentBundleManifest(const QString &root, const QStringList &files)
{
    core::Json digests = core::Json::object();
    // Keys stay relative to root: bin/codex is the key for the digest of root/bin/codex.
    for (const QString &file : files)
        digests[file.toStdString()] = fileSha256(root + QLatin1Char('/') + file).toStdString();
    return core::Json{{"opencode", "1.18.33"}, {"codex", "0.159.0"}, {"files", std::move(digests)}};
}

void writeAgentBundleManifest(const QString &root, const core::Json &manifest)
{
    writeText(root + QStringLiteral("/runtime-manifest.json"), QByteArray::fromStdString(manifest.dump(2)));
}

bool layOutAgentBundle(const QString &root)
{
    // Checked before anything is written, so a missing tool leaves root untouched.
    const QString tool = installedSandboxTool();
    if (tool.isEmpty()) {
        ADD_FAILURE() << "The sandbox tool is not installed: run scripts/setup-interop";
        return false;
    }
    QDir().mkpath(root + QStringLiteral("/bin"));
    linkOrCopy(builtCommandWarden(), root + QStringLiteral("/command_warden"));
    linkOrCopy(tool + QStringLiteral("/bin/codex"), root + QStringLiteral("/bin/codex"));
    linkOrCopy(tool + QStringLiteral("/codex-package.json"), root + QStringLiteral("/codex-package.json"));
    fs::copy(local(tool + QStringLiteral("/codex-resources")), local(root + QStringLiteral("/codex-resources")),
             fs::copy_options::recursive | fs::copy_options::create_hard_links | fs::copy_options::skip_existing);
    QDir().mkpath(root + QStringLiteral("/codex-path"));
    // A relative target is resolved from the link's own folder: ../bin/codex seen from codex-path
    // is root/bin/codex.
    QFile::link(QStringLiteral("../bin/codex"), root + QStringLiteral("/codex-path/codex-linux-sandbox"));
    writeText(root + QStringLiteral("/opencode"), "#!/bin/sh\necho 'not the coding-agent server' >&2\nexit 1\n", true);
    writeText(root + QStringLiteral("/licenses/codex.txt"), "@openai/codex 0.159.0: Apache License 2.0\n");
    // Comes last because the digests are read from the files on disk, so all four listed files
    // must already be in place.
    writeAgentBundleManifest(root, agentBundleManifest(root, {QStringLiteral("opencode"), QStringLiteral("bin/codex"),
                                                              QStringLiteral("command_warden"), QStringLiteral("licenses/codex.txt")}));
    return true;
}

} // namespace test_support
