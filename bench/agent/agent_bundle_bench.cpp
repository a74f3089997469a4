// The check every agent task makes of the runtime bundle the build assembled, beside
// "openssl dgst -sha256" over the same files in the same run.

#include "agent/bundle/agent_binaries.h"
#include "core/json.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

// Times agent::verifyBundle on the built bundle, then a spawned openssl process hashing the files
// its manifest lists. Both benchmarks get their byte total from listedFiles(), and both return
// early through skipWithoutBundle() when that list is empty.
extern char **environ;

namespace {

const QString kBundle = QStringLiteral(ORVESSA_AGENT_BUNDLE);

// The files the manifest lists, and their size in bytes.
struct ListedFiles
{
    std::vector<std::string> paths;
    qint64 bytes = 0;
};

const ListedFiles &listedFiles()
{
    // Built on the first call and kept for the process, so an empty result from an unreadable
    // manifest is kept too.
    static const ListedFiles files = [] {
        ListedFiles listed;
        QFile manifest(kBundle + QStringLiteral("/runtime-manifest.json"));
        if (!manifest.open(QIODevice::ReadOnly))
            return listed;
        // With exceptions turned off, malformed text yields a discarded value, which the
        // is_object() test below rejects.
        const core::Json parsed = core::Json::parse(manifest.readAll().toStdString(), nullptr, false);
        if (!parsed.is_object() || !parsed.contains("files"))
            return listed;
        for (const auto &[key, digest] : parsed["files"].items()) {
            const QString path = kBundle + QLatin1Char('/') + QString::fromStdString(key);
            listed.paths.push_back(QFile::encodeName(path).toStdString());
            // A listed file that does not exist adds 0 bytes, yet its path stays in the list.
            listed.bytes += QFile(path).size();
        }
        return listed;
    }();
    return files;
}

bool skipWithoutBundle(benchmark::State &state)
{
    if (!listedFiles().paths.empty())
        return false;
    state.SkipWithError("no bundle: run scripts/setup-interop and build agent_bundle");
    return true;
}

void BM_VerifyBuiltBundle(benchmark::State &state)
{
    if (skipWithoutBundle(state))
        return;
    for (auto _ : state) {
        if (!agent::verifyBundle(kBundle))
            state.SkipWithError("the bundle did not verify");
    }
    state.SetBytesProcessed(state.iterations() * listedFiles().bytes);
}
BENCHMARK(BM_VerifyBuiltBundle)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

// The system's own tool, one process over every listed file, its output discarded.
void BM_OpensslDgstBuiltBundle(benchmark::State &state)
{
    if (skipWithoutBundle(state))
        return;
    std::vector<std::string> arguments{"openssl", "dgst", "-sha256"};
    arguments.insert(arguments.end(), listedFiles().paths.begin(), listedFiles().paths.end());
    std::vector<char *> argv;
    // argv points into the strings' own buffers, so arguments must be complete before this loop
    // and unchanged until the last spawn.
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opened in the child only, so the benchmark's own report still reaches stdout.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = 0;
        int status = 0;
        // The order matters: pid is set only once the spawn succeeds, and the exit code means
        // something only after a normal exit. Waiting here puts the child's whole run inside the
        // timed iteration.
        if (posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ) != 0
            || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("openssl dgst failed");
    }
    posix_spawn_file_actions_destroy(&actions);
    state.SetBytesProcessed(state.iterations() * listedFiles().bytes);
}
// Real time is needed because the hashing runs in the child, outside this process's CPU time.
BENCHMARK(BM_OpensslDgstBuiltBundle)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

} // namespace

BENCHMARK_MAIN();
