#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QImage>
#include <QString>

#include <memory>

namespace games {

class MiralenRuntime;

// The runner's colour-effect program. Widgets paint in software, so the painter evaluates its
// formula itself; loading still checks that the program declares what the painter hands it:
// seven floats (image size, image offset, colour, brightness, alpha) and the costume sampler.
class MiralenEffectProgram
{
public:
    static constexpr int kFloats = 7;
    static constexpr int kSamplers = 1;

    // Throws core::StateError when the source lacks those inputs.
    explicit MiralenEffectProgram(QByteArray source);

    const QByteArray &source() const { return m_source; }

private:
    QByteArray m_source;
};

// Everything the runner game needs before it can start, read from the asset bundle: the project
// document, the collision masks, the decoded costume images, the effect program and (once a
// process) the pixel font.
class MiralenAssets
{
public:
    static constexpr int kDecodeGroup = 6;

    // Fails with the first error met; images decoded by then are released.
    static QCoro::Task<std::shared_ptr<MiralenAssets>> load();

    MiralenAssets(core::Json project, QByteArray masks, QHash<QString, QImage> images,
                  std::shared_ptr<const MiralenEffectProgram> program);

    const core::Json &project() const { return *m_project; }
    const QByteArray &masks() const { return m_masks; }
    const QHash<QString, QImage> &images() const { return m_images; }
    const std::shared_ptr<const MiralenEffectProgram> &program() const { return m_program; }
    // A fresh runtime over the project with the shared masks; no script has run yet.
    std::unique_ptr<MiralenRuntime> runtime() const;
    void dispose();
    bool isDisposed() const { return m_disposed; }

private:
    std::shared_ptr<const core::Json> m_project;
    QByteArray m_masks;
    QHash<QString, QImage> m_images;
    std::shared_ptr<const MiralenEffectProgram> m_program;
    bool m_disposed = false;
};

// The file names of every costume of the project, each once, in the order first seen.
QStringList miralenCostumeFiles(const core::Json &project);

// Registers the game's pixel font under "MiralenPixel" once a process; a failure is forgotten so
// that the next call tries again. Throws core::AssetError or core::StateError.
void registerMiralenPixelFont();
// Forgets a successful registration, so a test can see the next one run.
void forgetMiralenPixelFontForTest();

inline const QString kMiralenPixelFamily = QStringLiteral("MiralenPixel");

} // namespace games
