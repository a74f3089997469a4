#pragma once

#include "core/json.h"

#include <QHash>
#include <QList>
#include <QString>

namespace core {
class Session;
}

namespace settings {

class RoomSettingsForm;

// One voice preset of the reference data: the provider it speaks through and what choosing it
// afresh writes into the form.
struct VoicePreset
{
    QString id;
    QString label;
    QString provider;
    // "official", "personal" or "local".
    QString group;
    core::Json values;
};

// The presets in the reference data's order.
const QList<VoicePreset> &voicePresets();
const VoicePreset *findVoicePreset(const QString &id);
// The group a provider's presets belong to.
QString voiceGroup(const QString &provider);
// The speech provider the options name; "openai-compatible" when none.
QString voiceProvider(const core::Json &options);
// The preset that matches the options: the official one by its engine, else the first of the
// provider, else "custom".
QString voicePresetId(const core::Json &options);

// Whether the signed-in account may use the site's voice: a verified, unexpired session of an
// account that is not an administrator.
bool officialVoiceEligible(const core::Session &controller);
// The yuan price of one official utterance from the service's status; "0.05" when it has none
// or cannot be read.
QString officialVoicePrice(const core::Json &status);

// What the user last had under each preset while trying presets back and forth, the key
// included; lives until the form is reloaded.
class VoiceDrafts
{
public:
    // Remembers the current preset's values, then brings back what the chosen preset had, or
    // applies it afresh. Answers whether the official engine changed.
    bool choose(RoomSettingsForm &form, const QString &id);
    void clear() { m_drafts.clear(); }
    bool isEmpty() const { return m_drafts.isEmpty(); }

private:
    QHash<QString, core::Json> m_drafts;
};

} // namespace settings
