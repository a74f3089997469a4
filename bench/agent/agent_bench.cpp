/*
 * Times two agent tasks, each beside a simpler baseline: previewing a streamed JSON action against
 * parsing it whole, and verifying a bundle against hashing its largest file. The inputs are
 * function-local statics, built on first use before the timed loops and then shared, so both sides
 * of a pair work on the same data.
 */
#include "agent/bundle/agent_binaries.h"
#include "agent/structured/agent_json_preview.h"
#include "core/json.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// A tool action of about 2 MiB as a model streams it: a file of source text with quotes, line
// breaks and some CJK, written as one JSON string.
const QString &largeAction()
{
    // Whole lines are added until the content reaches 2 MiB, so it ends slightly above that; JSON
    // escaping then lengthens the text further.
    static const QString action = [] {
        std::string content;
        const std::string line = "<path d=\"M10 10 L90 90\" stroke=\"#3366cc\"/> <!-- 描边 --> \\ tab\tend\n";
        while (content.size() < 2u * 1024 * 1024)
            content += line;
        return core::jsonDumpText(core::Json{{"type", "tool"},
                                             {"commentary", "Saving the drawing."},
                                             {"name", "fs_write"},
                                             {"arguments", {{"path", "art.svg"}, {"content", content}}}});
    }();
    return action;
}

void BM_PreviewAddInPieces(benchmark::State &state)
{
    const QString &action = largeAction();
    // Counted in UTF-16 units, not bytes. The last piece may be shorter, since mid stops at the
    // end of the text.
    constexpr qsizetype kPiece = 1024;
    for (auto _ : state) {
        agent::AgentJsonPreview preview;
        for (qsizetype at = 0; at < action.size(); at += kPiece)
            preview.add(QStringView(action).mid(at, kPiece));
        benchmark::DoNotOptimize(preview.isCompleted(u"commentary"));
    }
    // Items are UTF-16 units here and in the parse benchmark, so the two rates compare directly.
    state.SetItemsProcessed(state.iterations() * action.size());
}
BENCHMARK(BM_PreviewAddInPieces)->Unit(benchmark::kMillisecond);

// The same text parsed once as UTF-8, for comparison.
void BM_ParseWholeAction(benchmark::State &state)
{
    // Converted before the loop, so the timing covers parsing alone.
    const std::string utf8 = core::toUtf8(largeAction());
    for (auto _ : state) {
        core::Json parsed = core::Json::parse(utf8);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetItemsProcessed(state.iterations() * largeAction().size());
}
BENCHMARK(BM_ParseWholeAction)->Unit(benchmark::kMillisecond);

// A bundle whose sandbox tool is 64 MiB of random bytes.
struct LargeBundle
{
    // Removes the files again when the static bundle is destroyed at exit.
    QTemporaryDir dir;
    QString root() const { return dir.path(); }

    // The order matters: all files are written and closed before they are hashed, and the manifest
    // comes last because it holds the hashes.
    LargeBundle()
    {
        QDir().mkpath(root() + QStringLiteral("/bin"));
        QDir().mkpath(root() + QStringLiteral("/licenses"));
        QByteArray chunk(1024 * 1024, Qt::Uninitialized);
        QFile tool(root() + QStringLiteral("/bin/codex"));
        tool.open(QIODevice::WriteOnly);
        for (int i = 0; i < 64; ++i) {
            // fillRange counts 32-bit values, so a chunk of 1 MiB takes 262,144 of them.
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
            tool.write(chunk);
        }
        tool.close();
        core::Json files = core::Json::object();
        for (const char *name : {"opencode", "command_warden", "licenses/codex.txt"}) {
            QFile small(root() + QLatin1Char('/') + QLatin1String(name));
            small.open(QIODevice::WriteOnly);
            // Each small file holds just its own name, which is enough to give it a distinct hash.
            small.write(name);
        }
        // The keys are paths relative to the root, and the values are lower-case hex SHA-256
        // digests.
        for (const char *name : {"opencode", "bin/codex", "command_warden", "licenses/codex.txt"})
            files[name] = sha256(root() + QLatin1Char('/') + QLatin1String(name)).toStdString();
        QFile manifest(root() + QStringLiteral("/runtime-manifest.json"));
        manifest.open(QIODevice::WriteOnly);
        manifest.write(QByteArray::fromStdString(core::jsonDump({{"opencode", "1.18.33"}, {"codex", "0.159.0"}, {"files", files}})));
    }

    static QByteArray sha256(const QString &path)
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // Reads the file through the device piece by piece, so 64 MiB need not fit in memory at
        // once.
        hash.addData(&file);
        return hash.result().toHex();
    }
};

LargeBundle &largeBundle()
{
    static LargeBundle bundle;
    return bundle;
}

void BM_VerifyBundle64MiB(benchmark::State &state)
{
    // Fetching the root first builds the bundle outside the timing.
    const QString root = largeBundle().root();
    for (auto _ : state) {
        if (!agent::verifyBundle(root))
            state.SkipWithError("the bundle did not verify");
    }
    // Counts the tool's 64 MiB only; the small files and the manifest are too little to matter.
    state.SetBytesProcessed(state.iterations() * 64 * 1024 * 1024);
}
BENCHMARK(BM_VerifyBundle64MiB)->Unit(benchmark::kMillisecond);

// Bare hashing of the same file, for comparison.
void BM_Sha256Of64MiB(benchmark::State &state)
{
    // The same helper that filled the manifest, so the gap to BM_VerifyBundle64MiB shows what
    // verification costs beyond this hashing.
    const QString tool = largeBundle().root() + QStringLiteral("/bin/codex");
    for (auto _ : state)
        benchmark::DoNotOptimize(LargeBundle::sha256(tool));
    state.SetBytesProcessed(state.iterations() * 64 * 1024 * 1024);
}
BENCHMARK(BM_Sha256Of64MiB)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
