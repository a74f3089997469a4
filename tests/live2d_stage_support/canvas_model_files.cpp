/*
 * Loads a model from the assets folder straight into a NativeModel, without the stage. The model
 * file's references lead to the rig, springs, textures and expressions, all resolved against its
 * own folder. These are read synchronously, then the library makes a handle from the rig and
 * spring bytes, and the handle and the other resources go to the NativeModel. Failures surface as
 * exceptions.
 */
#include "canvas_model_files.h"

#include "core/json.h"
#include "live2d_stage/bindings/cubism_core.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace live2d_stage_test {

using namespace live2d_stage;
using core::Json;

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

Json readJson(const QString &path)
{
    return Json::parse(readFile(path).toStdString());
}

// Id and Value are required, and at() throws without them. Blend is optional and stays empty when
// the file leaves it out.
std::vector<ExpressionEntry> expressionOf(const Json &file)
{
    std::vector<ExpressionEntry> entries;
    for (const Json &parameter : file.at("Parameters")) {
        ExpressionEntry entry{QString::fromStdString(parameter.at("Id").get<std::string>()),
                              parameter.at("Value").get<double>(),
                              {}};
        if (parameter.contains("Blend"))
            entry.blend = QString::fromStdString(parameter.at("Blend").get<std::string>());
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace

QString assetFile(const QString &relative)
{
    return QStringLiteral(ORVESSA_ASSET_DIR "/") + relative;
}

TintProgramPtr shippedTintProgram()
{
    return std::make_shared<const TintProgram>(readFile(assetFile(QStringLiteral("shaders/live2d_tint.frag"))));
}

std::unique_ptr<NativeModel> loadCanvasModel(const QString &model3, const QString &rigOverride)
{
    // Uses the shared binding; the other overload lets a test pass its own.
    return loadCanvasModel(CubismCore::shared(), model3, rigOverride);
}

std::unique_ptr<NativeModel> loadCanvasModel(CubismCore &core, const QString &model3, const QString &rigOverride)
{
    const QString path = assetFile(model3);
    const QDir folder = QFileInfo(path).dir();
    const Json references = readJson(path).at("FileReferences");
    const QByteArray rig = readFile(
        folder.filePath(rigOverride.isEmpty() ? QString::fromStdString(references.at("Moc").get<std::string>()) : rigOverride));
    // Stays empty for a model without Physics, and the library is then given a spring size of 0.
    QByteArray springs;
    if (references.contains("Physics"))
        springs = readFile(folder.filePath(QString::fromStdString(references.at("Physics").get<std::string>())));

    NativeModelResources resources;
    for (const Json &texture : references.at("Textures")) {
        QImage image(folder.filePath(QString::fromStdString(texture.get<std::string>())));
        if (image.isNull())
            throw std::runtime_error("cannot decode a texture of " + model3.toStdString());
        resources.textures.push_back(std::move(image));
    }
    // A model may have no expressions, so a missing list counts as empty, whereas missing Textures
    // throw.
    for (const Json &expression : references.value("Expressions", Json::array())) {
        resources.expressions.insert(
            QString::fromStdString(expression.at("Name").get<std::string>()),
            expressionOf(readJson(folder.filePath(QString::fromStdString(expression.at("File").get<std::string>())))));
    }
    resources.tintProgram = shippedTintProgram();

    // Comes after the file reads and image decoding, so an error in those throws before there is a
    // handle to release.
    OvModel *handle = core.nativeCreate(reinterpret_cast<const std::uint8_t *>(rig.constData()), std::uint32_t(rig.size()),
                                        reinterpret_cast<const std::uint8_t *>(springs.constData()),
                                        std::int32_t(springs.size()));
    if (!handle)
        throw std::runtime_error("the library refused " + model3.toStdString());
    return std::make_unique<NativeModel>(core, handle, std::move(resources));
}

} // namespace live2d_stage_test
