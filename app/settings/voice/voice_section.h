#pragma once

#include "core/json.h"
#include "settings/voice/voice_presets.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QPushButton;
class QVBoxLayout;

namespace providers {
class AudioVoice;
}

namespace room_engine {
class RoomController;
}

namespace settings {

class OfficialTtsPanel;
class RoomSettingsForm;
class SettingsControls;

// What the voice section uses of the page that holds it.
struct VoiceSectionHost
{
    // The page's shared controls, over its form; they also run actions with the page busy.
    SettingsControls &controls;
    room_engine::RoomController &controller;
    // The key of the section the page shows now.
    std::function<QString()> currentSection;
};

// The body of the settings page's section "tts": the speak switch, the site's voice service card,
// the choice of a voice service through its presets, the chosen provider's fields and a voice test
// that speaks a fixed sentence with the unsaved settings through a voice of its own.
class VoiceSection final : public QWidget
{
    Q_OBJECT

public:
    explicit VoiceSection(VoiceSectionHost host, QWidget *parent = nullptr);
    ~VoiceSection() override;

    // "official", "personal" or "local": the presets listed now.
    const QString &voiceSource() const { return m_voiceSource; }
    void setVoiceSource(const QString &group);
    // Applies a preset, bringing back what it had when it was tried before.
    void chooseTts(const QString &id);
    // The last status of the site's voice service; empty until the card delivers one.
    const core::Json &officialStatus() const { return m_officialStatus; }
    OfficialTtsPanel &panel() const { return *m_panel; }
    // The voice of the test, once a test ran.
    providers::AudioVoice *testVoice() const { return m_testVoice.get(); }

private:
    static QCoro::Task<void> speakTest(QPointer<VoiceSection> self);
    void setOfficialStatus(core::Json status);
    void sync();
    void rebuildPresetList();
    void rebuildProviderBlock();
    QWidget *officialBlock(bool eligible);
    QWidget *providerFields(const QString &provider);
    void followSession();
    bool isOfficial() const;
    // Whether the test may run, busy aside: always, except on the site's voice.
    bool testAllowed() const;
    void openSignIn();
    void openBilling();
    QString tr_(const QString &text) const;
    RoomSettingsForm &form() const;

    VoiceSectionHost m_host;
    QString m_voiceSource = QStringLiteral("personal");
    VoiceDrafts m_drafts;
    core::Json m_officialStatus = core::Json::object();
    std::unique_ptr<providers::AudioVoice> m_testVoice;
    QString m_sessionKey;
    // Rebuilt only when what they list changes, so typing keeps its focus.
    QString m_presetListKey;
    QString m_providerBlockKey;

    QCheckBox *m_speak;
    OfficialTtsPanel *m_panel;
    QButtonGroup *m_groups;
    QComboBox *m_presets;
    QVBoxLayout *m_providerLayout;
    QWidget *m_providerBlock = nullptr;
    QPushButton *m_saveOnly;
    QPushButton *m_test;
    QPushButton *m_stop;
};

} // namespace settings
