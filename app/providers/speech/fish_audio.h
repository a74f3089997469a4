#pragma once

#include "core/json.h"

#include <QList>
#include <QPair>
#include <QString>

namespace core {
class RoomSettings;
}

namespace providers {

// The rules of Fish Audio that the speech client, the site's speech relay body and the voice
// settings share: its emotion tags, its request body and what its settings must hold.
namespace FishAudio {

// The emotion words and their labels, in the order the settings list them.
const QList<QPair<QString, QString>> &emotions();
bool isEmotion(const QString &word);
// The models that read emotion tags.
const QStringList &emotionModels();

// The emotion to tag a text with, or "": the style chosen in the settings, or with the style
// "auto" the reply's expression ("replyEmotion") read as an emotion.
QString emotion(const core::RoomSettings &settings);

// Throws core::ApiFailure naming the first setting that Fish Audio would refuse.
void validate(const core::RoomSettings &settings);

// {"text", "reference_id", "format"} after validate().
core::Json body(const core::RoomSettings &settings, const QString &text);

} // namespace FishAudio

} // namespace providers
