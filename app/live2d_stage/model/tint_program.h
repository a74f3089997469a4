#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace live2d_stage {

// The fragment program that colours a drawable with its multiply and screen colours. The canvas
// renderer hands it floats 0 and 1 (the texture's size in pixels), 2 to 4 (the multiply colour)
// and 5 to 7 (the screen colour), and sampler 0 (the texture); loading checks that the program
// declares those inputs. The software canvas evaluates the program's formula itself.
class TintProgram
{
public:
    static constexpr int kFloats = 8;
    static constexpr int kSamplers = 1;

    // Throws core::StateError when the source does not declare the inputs above.
    explicit TintProgram(QByteArray source);

    const QByteArray &source() const { return m_source; }
    int floatCount() const { return m_floatCount; }
    int samplerCount() const { return m_samplerCount; }

private:
    QByteArray m_source;
    int m_floatCount = 0;
    int m_samplerCount = 0;
};

using TintProgramPtr = std::shared_ptr<const TintProgram>;

// Loads one program file, once: the first request is kept for the loader's life and every
// caller gets its result, a failure included. The file is read on a worker.
class TintProgramLoader
{
public:
    explicit TintProgramLoader(QString path);

    QCoro::Task<TintProgramPtr> load();

private:
    struct State;
    QString m_path;
    std::shared_ptr<State> m_state;
};

// "assets/shaders/live2d_tint.frag", loaded once for the whole run.
QCoro::Task<TintProgramPtr> loadLive2DTintProgram();

} // namespace live2d_stage
