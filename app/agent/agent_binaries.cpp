/*
 * Finds the agent runtime shipped beside the application and accepts it only after its contents
 * match its manifest. The machine name picks the folder, the first candidate folder holding a
 * manifest is chosen, and a worker thread then checks versions, required entries and file digests.
 * A bundle that fails a check gives false, whereas one that cannot be read throws; locate turns
 * the first into an ApiFailure and rethrows the second.
 */
#include "agent/agent_binaries.h"

#include "agent/agent_common.h"
#include "core/failures.h"
#include "core/json.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <system_error>

namespace agent {

namespace {

namespace fs = std::filesystem;

// Begins with a slash because it is appended directly to a folder path.
constexpr auto kManifest = "/runtime-manifest.json";

// Compares against lower-case hex, as toHex writes it, so a digest in capitals does not match. An
// unreadable file throws instead of counting as a mismatch.
bool fileDigestIs(const QString &path, const std::string &expected)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw fs::filesystem_error("Cannot read a bundle file", localPath(path),
                                   std::error_code(errno ? errno : EIO, std::generic_category()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reading from the device hashes the file without first loading it whole into memory.
    if (!hash.addData(&file))
        throw fs::filesystem_error("Cannot read a bundle file", localPath(path), std::make_error_code(std::errc::io_error));
    return hash.result().toHex().toStdString() == expected;
}

struct Verified
{
    bool valid = false;
    std::exception_ptr failure;
};

// Carries a failure back as a value, because QtConcurrent delivers an exception not derived from
// QException as QUnhandledException, which would hide the type callers catch.
Verified verifyOffThread(const QString &root)
{
    try {
        return {verifyBundle(root), nullptr};
    } catch (...) {
        return {false, std::current_exception()};
    }
}

} // namespace

QString bundleFolderName(const QByteArray &machine)
{
    // The program's output ends in a newline, so "aarch64\n" must be trimmed to match. Other
    // names, and empty output, select linux-x64.
    const QByteArray trimmed = machine.trimmed();
    return trimmed == "aarch64" || trimmed == "arm64" ? QStringLiteral("linux-arm64") : QStringLiteral("linux-x64");
}

bool verifyBundle(const QString &root)
{
    QFile manifestFile(root + QLatin1String(kManifest));
    if (!manifestFile.open(QIODevice::ReadOnly))
        throw fs::filesystem_error("Cannot read the runtime manifest", localPath(manifestFile.fileName()),
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    const core::Json manifest = core::parseJson(manifestFile.readAll(), QStringLiteral("The runtime manifest is not JSON"));
    if (!manifest.is_object())
        throw core::TypeError(QStringLiteral("The runtime manifest must be a JSON object"));

    // Both versions must match exactly; a bundle with a newer runtime is refused until these
    // strings change too.
    if (!core::isText(core::jsonMember(manifest, "opencode"), "1.18.33") || !core::isText(core::jsonMember(manifest, "codex"), "0.159.0"))
        return false;
    const core::Json &files = core::jsonMember(manifest, "files");
    if (!files.is_object() || !files.contains("opencode") || !files.contains("bin/codex") || !files.contains("command_warden"))
        return false;
    // At least one key must begin with "licenses/"; rfind with position 0 tests just the start of
    // the key.
    bool hasLicence = false;
    for (const auto &[key, digest] : files.items())
        hasLicence = hasLicence || key.rfind("licenses/", 0) == 0;
    if (!hasLicence)
        return false;

    // The closing slash keeps a sibling out: with root "/opt/agent", the file "/opt/agent2/x"
    // would otherwise pass the prefix test.
    QString prefix = realPath(root);
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    for (const auto &[key, digest] : files.items()) {
        const QString path = root + QLatin1Char('/') + core::fromUtf8(key);
        // Status follows symbolic links and reports a missing file without throwing. This must
        // precede realPath, which throws for a path that does not exist.
        const fs::file_status status = fs::status(localPath(path));
        if (!fs::exists(status) || fs::is_directory(status))
            return false;
        // A key with ".." or a link leading outside the bundle resolves to a path without the
        // prefix.
        if (!realPath(path).startsWith(prefix))
            return false;
        if (!digest.is_string() || !fileDigestIs(path, digest.get<std::string>()))
            return false;
    }
    return true;
}

QCoro::Task<AgentBinaries> AgentBinaries::locate(LocateOptions options)
{
    // (Lists are built with << here: GCC cannot keep a braced list in a coroutine frame.)
    const ChildRun uname = co_await runChild(options.unameProgram, QStringList() << QStringLiteral("-m"));
    const QString folderName = bundleFolderName(uname.standardOutput);

    const QString executable = options.executablePath.isEmpty() ? QCoreApplication::applicationFilePath() : options.executablePath;
    const QString executableFolder = QFileInfo(executable).absolutePath();
    // For "/opt/app/bin/tool" the executable's folder is "/opt/app/bin" and this one "/opt/app",
    // so "/opt/app/agent/linux-x64" is tried before "/opt/app/bin/agent/linux-x64".
    const QString resourcesFolder = QFileInfo(executableFolder).absolutePath();
    const QStringList candidates = QStringList() << resourcesFolder + QStringLiteral("/agent/") + folderName
                                                 << executableFolder + QStringLiteral("/agent/") + folderName;
    QString chosen;
    for (const QString &candidate : candidates) {
        // The first manifest found decides: if that bundle then fails verification, the next
        // candidate is not tried.
        if (QFileInfo::exists(candidate + QLatin1String(kManifest))) {
            chosen = candidate;
            break;
        }
    }
    if (chosen.isEmpty())
        throw core::ApiFailure(QStringLiteral("当前安装包缺少桌面 Agent 运行时"));

    // Resolved once, so the folder that is verified is the same one that is returned.
    const QString root = realPath(chosen);
    // Hashing the files happens on a pool thread to keep the caller's event loop running.
    const Verified verified = co_await QtConcurrent::run(verifyOffThread, root);
    // Tested before valid, which is false in this case as well.
    if (verified.failure)
        std::rethrow_exception(verified.failure);
    if (!verified.valid)
        throw core::ApiFailure(QStringLiteral("Agent 运行时校验失败，请重新安装完整应用"));
    co_return AgentBinaries{root};
}

} // namespace agent
