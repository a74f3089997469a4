/*
 * Loads the runner game's files from the asset bundle into one shared object that runtimes are
 * then made from. The load goes in a fixed order: font, project document, masks, costumes, effect
 * program, and the first step that throws ends it. The project has to be parsed before the
 * costumes, because the list of image files comes out of it. Costume images are decoded on worker
 * threads in small groups, and the loading coroutine collects them.
 */
#include "games/runner_game/miralen_assets.h"

#include "core/bundle_assets.h"
#include "core/failures.h"
#include "games/runner_game/miralen_runtime.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QFont>
#include <QFontDatabase>
#include <QImageReader>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>
#include <vector>

namespace games {

namespace {

const QString kGameFolder = QStringLiteral("assets/game/");
const QString kFontKey = QStringLiteral("assets/game/3775f951f15adf0c99bad299fbebefbc.ttf");
const QString kEffectKey = QStringLiteral("assets/shaders/miralen_effect.frag");

// The font id of the registration that succeeded in this process.
std::optional<int> &registeredFont()
{
    // Empty means that no registration has succeeded yet, which is what makes
    // registerMiralenPixelFont() do its work again.
    static std::optional<int> font;
    return font;
}

// The outcome of one decode, carried back from a worker thread: either image is filled or failure
// is set.
struct Decoded
{
    QString name;
    QImage image;
    std::exception_ptr failure;
};

// Runs on a pool thread. Every exception is caught and carried in the result, so a future yields a
// value even for a broken file and the collecting loop decides when to throw.
Decoded decodeCostume(const QString &name)
{
    Decoded decoded{name, {}, nullptr};
    try {
        // The buffer reads from bytes and the reader from the buffer, so they are declared in this
        // order and destroyed in reverse. The reader opens the buffer itself.
        QByteArray bytes = core::readBundleAsset(kGameFolder + name);
        QBuffer buffer(&bytes);
        // The reader lives only in this scope: released whether or not the frame decodes.
        QImageReader reader(&buffer);
        decoded.image = reader.read();
        if (decoded.image.isNull())
            throw core::FormatError(QStringLiteral("Cannot decode the costume %1: %2").arg(name, reader.errorString()));
    } catch (...) {
        decoded.failure = std::current_exception();
    }
    return decoded;
}

// Works through the names in groups of kDecodeGroup, so no more than six decodes are pending at
// once: 14 names run as 6, 6 and 2. A group starts only after the one before it has been
// collected.
QCoro::Task<QHash<QString, QImage>> decodeCostumes(QStringList names)
{
    QHash<QString, QImage> images;
    for (qsizetype start = 0; start < names.size(); start += MiralenAssets::kDecodeGroup) {
        std::vector<QFuture<Decoded>> group;
        for (qsizetype i = start; i < std::min(names.size(), start + MiralenAssets::kDecodeGroup); ++i)
            group.push_back(QtConcurrent::run(decodeCostume, names[i]));
        std::exception_ptr failure;
        // Goes on awaiting after a failure, so no decode of this group is still running when the
        // exception leaves. The failure kept is the first in name order, not the first in time.
        for (QFuture<Decoded> &future : group) {
            Decoded decoded = co_await future;
            if (decoded.failure && !failure)
                failure = decoded.failure;
            else if (!decoded.failure)
                images.insert(decoded.name, std::move(decoded.image));
        }
        if (failure) {
            images.clear();
            std::rethrow_exception(failure);
        }
    }
    co_return images;
}

} // namespace

// Counts declared names rather than declarations: "uniform float a, b;" adds two floats. Types
// other than float and sampler2D are not counted, so a vec2 does not stand for two floats. The
// totals must match exactly; an extra float is refused just like a missing one.
MiralenEffectProgram::MiralenEffectProgram(QByteArray source) : m_source(std::move(source))
{
    static const QRegularExpression declaration(
        QStringLiteral(R"(\buniform\s+(?:(?:lowp|mediump|highp)\s+)?(float|sampler2D)\s+([^;]+);)"));
    int floats = 0;
    int samplers = 0;
    const QString text = QString::fromUtf8(m_source);
    for (auto match = declaration.globalMatch(text); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        const int names = int(found.capturedView(2).count(u',')) + 1;
        (found.capturedView(1) == u"float" ? floats : samplers) += names;
    }
    if (floats != kFloats || samplers != kSamplers)
        throw core::StateError(QStringLiteral("The effect program declares %1 floats and %2 samplers; it needs %3 and %4")
                                   .arg(floats)
                                   .arg(samplers)
                                   .arg(kFloats)
                                   .arg(kSamplers));
}

void registerMiralenPixelFont()
{
    if (registeredFont())
        return;
    const QByteArray bytes = core::readBundleAsset(kFontKey);
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    // Covers both failures: data the font database rejects (a negative id) and a font that reports
    // no family.
    if (families.isEmpty())
        throw core::StateError(QStringLiteral("The game's pixel font could not be registered"));
    // Lets a QFont asking for kMiralenPixelFamily find the font under whatever family name the
    // file itself carries.
    QFont::insertSubstitution(kMiralenPixelFamily, families.front());
    // Set last, so a throw above leaves the registration open for another try.
    registeredFont() = id;
}

void forgetMiralenPixelFontForTest()
{
    if (registeredFont())
        QFontDatabase::removeApplicationFont(*registeredFont());
    registeredFont().reset();
}

// A costume file used by two sprites is listed once and so decoded once. Targets or costumes that
// are not lists are passed over without an error.
QStringList miralenCostumeFiles(const core::Json &project)
{
    QStringList names;
    const core::Json &targets = core::jsonMember(project, "targets");
    if (!targets.is_array())
        return names;
    for (const core::Json &target : targets) {
        const core::Json &costumes = core::jsonMember(target, "costumes");
        if (!costumes.is_array())
            continue;
        for (const core::Json &costume : costumes) {
            const QString name = core::jsonScalarText(core::jsonMember(costume, "file"));
            if (!names.contains(name))
                names.append(name);
        }
    }
    return names;
}

QCoro::Task<std::shared_ptr<MiralenAssets>> MiralenAssets::load()
{
    registerMiralenPixelFont();
    core::Json project = core::parseJson(core::readBundleAsset(kGameFolder + QStringLiteral("project.json")),
                                         QStringLiteral("The game project is not JSON"));
    if (!project.is_object())
        throw core::FormatError(QStringLiteral("The game project is not a JSON object"));
    QByteArray masks = core::readBundleAsset(kGameFolder + QStringLiteral("masks.bin"));
    QHash<QString, QImage> images = co_await decodeCostumes(miralenCostumeFiles(project));
    auto program = std::make_shared<const MiralenEffectProgram>(core::readBundleAsset(kEffectKey));
    co_return std::make_shared<MiralenAssets>(std::move(project), std::move(masks), std::move(images), std::move(program));
}

MiralenAssets::MiralenAssets(core::Json project, QByteArray masks, QHash<QString, QImage> images,
                             std::shared_ptr<const MiralenEffectProgram> program)
    : m_project(std::make_shared<const core::Json>(std::move(project))), m_masks(std::move(masks)),
      m_images(std::move(images)), m_program(std::move(program))
{
}

// Each call builds a separate runtime, so a restart can take a new one without loading again.
std::unique_ptr<MiralenRuntime> MiralenAssets::runtime() const
{
    auto runtime = std::make_unique<MiralenRuntime>(*m_project);
    runtime->setMasks(m_masks);
    return runtime;
}

// Lets go of the images only. The project, masks and program stay, so runtime() still works
// afterwards, and a QImage copied out earlier keeps its pixels.
void MiralenAssets::dispose()
{
    m_disposed = true;
    m_images.clear();
}

} // namespace games
