/*
 * Finds the runtime folder for this processor and checks its files against its manifest. locate()
 * turns uname's answer into a folder name, takes the first candidate folder that holds a manifest
 * and has verifyBundle() run on a pool thread. verifyBundle() does the cheap manifest checks
 * first, then collects one DigestJob for each listed file and hands them to checkDigests(), whose
 * workers share two atomic counters. The outcomes are read back in the manifest's order, so the
 * answer does not depend on which worker finished first.
 */
#include "agent/bundle/agent_binaries.h"

#include "agent/base/local_paths.h"
#include "agent/bundle/child_run.h"
#include "core/failures.h"
#include "core/json.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <numeric>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace agent {

namespace {

namespace fs = std::filesystem;

constexpr auto kManifest = "/runtime-manifest.json";

// A listed file as the check reads it: where it is and the digest the manifest gives.
struct DigestJob
{
    QString path;
    std::string expected;
    qint64 size = 0;
};

// Unread remains for a job that was skipped because an earlier one had failed; verifyBundle()
// stops at that earlier job and so never judges the skipped one.
enum class Digest { Unread, Matches, Differs, Failed };

struct DigestOutcome
{
    Digest digest = Digest::Unread;
    std::exception_ptr failure;
};

void throwReadFailure(const QString &path, int error)
{
    throw fs::filesystem_error("Cannot read a bundle file", localPath(path), std::error_code(error, std::generic_category()));
}

// The few libcrypto calls the digest makes. The library is opened at the first digest: linked, it
// was loaded and bound with the application library before the first frame, for a check made
// only when the agent starts.
struct Sha256Calls
{
    decltype(&EVP_MD_CTX_new) newContext = nullptr;
    decltype(&EVP_MD_CTX_free) freeContext = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&EVP_DigestInit_ex) init = nullptr;
    decltype(&EVP_DigestUpdate) update = nullptr;
    decltype(&EVP_DigestFinal_ex) finish = nullptr;
};

const Sha256Calls &sha256Calls()
{
    // A function-local static is initialised once even when several workers arrive together; the
    // others wait for it.
    static const Sha256Calls calls = [] {
        // Stays loaded after the handle goes.
        QLibrary library(QStringLiteral("crypto"), OPENSSL_VERSION_MAJOR);
        Sha256Calls found;
        found.newContext = reinterpret_cast<decltype(found.newContext)>(library.resolve("EVP_MD_CTX_new"));
        found.freeContext = reinterpret_cast<decltype(found.freeContext)>(library.resolve("EVP_MD_CTX_free"));
        found.sha256 = reinterpret_cast<decltype(found.sha256)>(library.resolve("EVP_sha256"));
        found.init = reinterpret_cast<decltype(found.init)>(library.resolve("EVP_DigestInit_ex"));
        found.update = reinterpret_cast<decltype(found.update)>(library.resolve("EVP_DigestUpdate"));
        found.finish = reinterpret_cast<decltype(found.finish)>(library.resolve("EVP_DigestFinal_ex"));
        return found;
    }();
    // This test stands outside the initialiser, so the lookup is not repeated after a failure but
    // every later call still throws.
    if (!calls.newContext || !calls.freeContext || !calls.sha256 || !calls.init || !calls.update || !calls.finish)
        throw std::runtime_error("libcrypto has no SHA-256");
    return calls;
}

// SHA-256 in lower-case hexadecimal through the system's libcrypto, which uses the processor's
// SHA instructions; the file is read as a stream.
std::string sha256Hex(const QString &path)
{
    const Sha256Calls &crypto = sha256Calls();
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        throwReadFailure(path, errno);
    // Owns the descriptor from here on, so that each throw below closes it as well.
    const std::unique_ptr<int, void (*)(int *)> closer(new int(descriptor), [](int *open) {
        ::close(*open);
        delete open;
    });
    ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
    const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> context(crypto.newContext(), crypto.freeContext);
    if (!context || crypto.init(context.get(), crypto.sha256(), nullptr) != 1)
        throw std::runtime_error("libcrypto has no SHA-256");
    constexpr size_t kChunk = 1 << 20;
    const std::unique_ptr<unsigned char[]> chunk(new unsigned char[kChunk]);
    for (;;) {
        const ssize_t got = ::read(descriptor, chunk.get(), kChunk);
        // A signal interrupted the read before any byte arrived; that is no failure of the file,
        // so the read is repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throwReadFailure(path, errno);
        if (got == 0)
            break;
        crypto.update(context.get(), chunk.get(), static_cast<size_t>(got));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    crypto.finish(context.get(), digest, &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    // Each byte gives two digits, high half first: 0xa7 becomes "a7", and the 32 bytes of SHA-256
    // become 64 characters. The comparison with the manifest is exact, so a digest listed in upper
    // case would not match.
    for (unsigned int i = 0; i < length; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0xf];
    }
    return text;
}

// Hashes the files on several workers, largest first so that the biggest file does not start
// last. Once a file fails, files listed after it are left unread: the first failure in the
// manifest's order decides, as if the files were read one after the other.
std::vector<DigestOutcome> checkDigests(const std::vector<DigestJob> &jobs)
{
    // Sized before the workers start and never resized; each worker writes only to the slot of the
    // job it took, so no lock is needed.
    std::vector<DigestOutcome> outcomes(jobs.size());
    std::vector<size_t> order(jobs.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Sorts indices and leaves the jobs in place: sizes 5, 90, 40 give the order 1, 2, 0.
    std::stable_sort(order.begin(), order.end(), [&jobs](size_t a, size_t b) { return jobs[a].size > jobs[b].size; });
    std::atomic<size_t> next{0};
    std::atomic<size_t> firstFailed{jobs.size()};
    const auto work = [&] {
        // The atomic increment hands out each position once; a worker ends when the positions run
        // out.
        for (size_t taken = next++; taken < order.size(); taken = next++) {
            const size_t at = order[taken];
            // Only jobs behind the first known failure are skipped. With a failure at 3, job 5 is
            // left out, but job 1 is still read because it could fail earlier in the list.
            if (at > firstFailed.load())
                continue;
            DigestOutcome &outcome = outcomes[at];
            try {
                outcome.digest = sha256Hex(jobs[at].path) == jobs[at].expected ? Digest::Matches : Digest::Differs;
            } catch (...) {
                outcome.digest = Digest::Failed;
                outcome.failure = std::current_exception();
            }
            if (outcome.digest != Digest::Matches) {
                size_t seen = firstFailed.load();
                // Lowers firstFailed to the smallest failing index. When the exchange fails, seen
                // is loaded again: with at = 2 and seen = 6, another worker storing 1 makes seen
                // 1, and the loop ends without overwriting it.
                while (at < seen && !firstFailed.compare_exchange_weak(seen, at)) {
                }
            }
        }
    };
    // Reading is bound by memory bandwidth long before every core is busy.
    constexpr size_t kMostWorkers = 4;
    // Ten files on eight cores give 4 workers, two files give 2. An empty list gives 0, and the
    // call of work() below then finds nothing to take.
    const size_t workers = std::min({jobs.size(), kMostWorkers, size_t(std::max(1, QThread::idealThreadCount()))});
    std::vector<std::jthread> helpers;
    // Counts from 1 because the calling thread is a worker itself.
    for (size_t i = 1; i < workers; ++i)
        helpers.emplace_back(work);
    work();
    // Destroying the jthreads joins them. They use this function's locals by reference, so this
    // must happen before outcomes is returned.
    helpers.clear();
    return outcomes;
}

struct Verified
{
    bool valid = false;
    std::exception_ptr failure;
};

// Carries an exception back as a value, because QtConcurrent hands over only exceptions derived
// from QException with their type intact; locate() throws it again on its own side.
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
    // uname ends its output with a line feed, which would otherwise spoil both comparisons.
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

    // A bundle with other interface versions is refused here, before any file is hashed.
    if (!core::isText(core::jsonMember(manifest, "opencode"), "1.18.33") || !core::isText(core::jsonMember(manifest, "codex"), "0.159.0"))
        return false;
    const core::Json &files = core::jsonMember(manifest, "files");
    if (!files.is_object() || !files.contains("opencode") || !files.contains("bin/codex") || !files.contains("command_warden"))
        return false;
    bool hasLicence = false;
    for (const auto &[key, digest] : files.items())
        hasLicence = hasLicence || key.rfind("licenses/", 0) == 0;
    if (!hasLicence)
        return false;

    // The closing slash keeps a sibling out: without it, a file in /opt/agent-old would pass as
    // lying inside /opt/agent.
    QString prefix = realPath(root);
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    // The entries are tested in order up to the first that fails; only the digests of the
    // entries before it matter, and those are read in parallel.
    std::vector<DigestJob> jobs;
    std::exception_ptr stopped;
    bool refused = false;
    for (const auto &[key, digest] : files.items()) {
        try {
            const QString path = root + QLatin1Char('/') + core::fromUtf8(key);
            const fs::path local = localPath(path);
            const fs::file_status status = fs::status(local);
            // status() and realPath() both follow symbolic links, so a link, or a key with "..",
            // that leads out of the bundle is refused by where it ends up.
            if (!fs::exists(status) || fs::is_directory(status) || !realPath(path).startsWith(prefix) || !digest.is_string()) {
                refused = true;
                break;
            }
            // The size serves only to order the work. file_size() would fail for anything but a
            // regular file, so such an entry counts as 0.
            jobs.push_back({path, digest.get<std::string>(), fs::is_regular_file(status) ? qint64(fs::file_size(local)) : 0});
        } catch (...) {
            // Held back, since an entry before this one may have a wrong digest, and that result
            // comes first.
            stopped = std::current_exception();
            break;
        }
    }
    // If entry 2 differs and entry 5 threw in the loop above, the answer is false and the
    // exception is dropped, as in a check of one entry after the other.
    for (const DigestOutcome &outcome : checkDigests(jobs)) {
        if (outcome.failure)
            std::rethrow_exception(outcome.failure);
        if (outcome.digest != Digest::Matches)
            return false;
    }
    if (stopped)
        std::rethrow_exception(stopped);
    return !refused;
}

QCoro::Task<AgentBinaries> AgentBinaries::locate(LocateOptions options)
{
    // (Lists are built with << here: GCC cannot keep a braced list in a coroutine frame.)
    const ChildRun uname = co_await runChild(options.unameProgram, QStringList() << QStringLiteral("-m"));
    const QString folderName = bundleFolderName(uname.standardOutput);

    const QString executable = options.executablePath.isEmpty() ? QCoreApplication::applicationFilePath() : options.executablePath;
    const QString executableFolder = QFileInfo(executable).absolutePath();
    const QString resourcesFolder = QFileInfo(executableFolder).absolutePath();
    // For /opt/app/bin/tool on x64 the candidates are /opt/app/agent/linux-x64 and then
    // /opt/app/bin/agent/linux-x64.
    const QStringList candidates = QStringList() << resourcesFolder + QStringLiteral("/agent/") + folderName
                                                 << executableFolder + QStringLiteral("/agent/") + folderName;
    QString chosen;
    for (const QString &candidate : candidates) {
        // The manifest's presence alone decides. If the chosen folder fails its check later, the
        // other candidate is not tried.
        if (QFileInfo::exists(candidate + QLatin1String(kManifest))) {
            chosen = candidate;
            break;
        }
    }
    if (chosen.isEmpty())
        throw core::ApiFailure(QStringLiteral("当前安装包缺少桌面 Agent 运行时"));

    // Links are resolved once, before the check, so that the root handed out is the very path that
    // was verified.
    const QString root = realPath(chosen);
    const Verified verified = co_await QtConcurrent::run(verifyOffThread, root);
    if (verified.failure)
        std::rethrow_exception(verified.failure);
    if (!verified.valid)
        throw core::ApiFailure(QStringLiteral("Agent 运行时校验失败，请重新安装完整应用"));
    co_return AgentBinaries{root};
}

} // namespace agent
