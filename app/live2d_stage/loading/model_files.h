#pragma once

#include "live2d_stage/model/parameter_application.h"

#include "core/json.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace live2d_stage {

// The character's model file and the folder its references are resolved against.
inline const QString kModelFileKey = QStringLiteral("assets/live2d/character.model3.json");
inline const QString kModelFolderKey = QStringLiteral("assets/live2d/");

// The asset key of a file the model file names, or none when the name must be refused: a
// scheme, a leading "/", a backslash or a percent-encoded dot, or a path that, with its dot
// segments removed, leaves folderKey ("a/../../x" does).
std::optional<QString> resolveModelAsset(const QString &name, const QString &folderKey = kModelFolderKey);

// What both loaders read of the model file before anything else.
struct ModelFile
{
    core::Json references; // the "FileReferences" object
};

// Reads and decodes the model file. Asset errors pass through; core::FormatError for text that
// is no JSON, core::TypeError when it is no object or its "FileReferences" is no object.
ModelFile readModelFile();

// The asset key of the reference's text member, resolved; `invalidPath` is raised as
// core::FormatError for a refused name. core::TypeError when the member is no text.
QString referencedAsset(const core::Json &references, std::string_view member, const QString &invalidPath);
// The keys of the "Textures" list, resolved in order.
std::vector<QString> textureAssets(const core::Json &references, const QString &invalidPath);

// Every expression of "Expressions" (absent means none), each read from its "File" under its
// "Name"; a later entry of the same name replaces an earlier one.
QHash<QString, std::vector<ExpressionEntry>> readExpressions(const core::Json &references, const QString &invalidPath);

} // namespace live2d_stage
