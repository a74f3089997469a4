/*
 * Reads a shader source on a worker thread, checks by its uniform declarations that it can take
 * the expected inputs, and shares the one result with every caller. The first load() starts the
 * read and the others wait at a gate. A failure travels as a stored exception and is rethrown in
 * each caller.
 */
#include "live2d_stage/model/tint_program.h"

#include "core/async.h"
#include "core/bundle_assets.h"
#include "core/failures.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

namespace live2d_stage {

namespace {

// Types not listed count as no floats, so they do not help a program reach the required number.
int floatsOf(QStringView type)
{
    if (type == u"float")
        return 1;
    if (type == u"vec2")
        return 2;
    if (type == u"vec3")
        return 3;
    if (type == u"vec4")
        return 4;
    return 0;
}

struct Loaded
{
    TintProgramPtr program;
    std::exception_ptr failure;
};

// Exceptions are returned as a value, because QtConcurrent would not carry an arbitrary exception
// type through unchanged.
Loaded readProgram(const QString &path)
{
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw core::StateError(QStringLiteral("Cannot read the tint program %1: %2").arg(path, file.errorString()));
        return {std::make_shared<const TintProgram>(file.readAll()), nullptr};
    } catch (...) {
        return {nullptr, std::current_exception()};
    }
}

} // namespace

TintProgram::TintProgram(QByteArray source) : m_source(std::move(source))
{
    // Uniforms in declaration order: "uniform vec3 a, b;" declares six floats.
    static const QRegularExpression declaration(
        QStringLiteral(R"(\buniform\s+(?:(?:lowp|mediump|highp)\s+)?(\w+)\s+([^;]+);)"));
    const QString text = QString::fromUtf8(m_source);
    for (auto match = declaration.globalMatch(text); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        const QString type = found.captured(1);
        // The names are counted by their commas: "a, b" has one comma and so two names.
        const auto names = found.capturedView(2).count(u',') + 1;
        if (type == u"sampler2D")
            m_samplerCount += int(names);
        else
            m_floatCount += floatsOf(type) * int(names);
    }
    // Only the totals are checked, as minimums: two size floats and two colours of three make the
    // eight. Neither the names nor the order of the uniforms is looked at.
    if (m_floatCount < kFloats || m_samplerCount < kSamplers)
        throw core::StateError(QStringLiteral("The tint program declares %1 floats and %2 samplers; it needs %3 and %4")
                                   .arg(m_floatCount)
                                   .arg(m_samplerCount)
                                   .arg(kFloats)
                                   .arg(kSamplers));
}

struct TintProgramLoader::State
{
    bool started = false;
    core::Gate done;
    Loaded result;
};

TintProgramLoader::TintProgramLoader(QString path) : m_path(std::move(path)), m_state(std::make_shared<State>())
{
}

QCoro::Task<TintProgramPtr> TintProgramLoader::load()
{
    // The state, not the loader, is what the wait holds on to.
    const std::shared_ptr<State> state = m_state;
    // The flag is set before the first suspension, so a call arriving during the read waits
    // instead of starting another. It is a plain bool without a lock, so calls must not race
    // across threads.
    if (!state->started) {
        state->started = true;
        QFuture<Loaded> reading = QtConcurrent::run(readProgram, m_path);
        Loaded loaded = co_await reading;
        // The result has to be in place before the gate opens, since the waiting callers read it
        // as soon as they resume.
        state->result = std::move(loaded);
        state->done.open();
    } else {
        co_await state->done;
    }
    if (state->result.failure)
        std::rethrow_exception(state->result.failure);
    // A copy, not the member (docs/coroutines.md).
    TintProgramPtr program = state->result.program;
    co_return program;
}

QCoro::Task<TintProgramPtr> loadLive2DTintProgram()
{
    // The loader is created at the first call and lives until the program ends, so a failed read
    // is not tried again.
    static TintProgramLoader loader(core::bundleAssetPath(QStringLiteral("assets/shaders/live2d_tint.frag")));
    TintProgramPtr program = co_await loader.load();
    co_return program;
}

} // namespace live2d_stage
