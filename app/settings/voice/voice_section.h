#pragma once

#include "core/json.h"
#include "settings/voice/voice_presets.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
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

// What the voice section uses of the page that holds it.
struct VoiceSectionHost
{
    RoomSettingsForm &form;
    room_engine::RoomController &controller;
    // Keeps control disabled while the page runs an action.
    std::function<void(QWidget *control)> followBusy;
    std::function<bool()> busy;
    // Runs an action with the page busy; a failure's message goes to the page's status line.
    std::function<QCoro::Task<void>(std::function<QCoro::Task<void>()>)> run;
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
    bool eventFilter(QObject *watched, QEvent *event) override;
    void setOfficialStatus(core::Json status);
    void sync();
    void rebuildPresetList();
    void rebuildProviderBlock();
    QWidget *officialBlock(bool eligible);
    QWidget *providerFields(const QString &provider);
    void followSession();
    void openSignIn();
    void openBilling();
    QString tr_(const QString &text) const;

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
    // Hidden; the page enables and disables it with its busy state, which tells this section.
    QWidget *m_busyMirror;
    QList<QPointer<QWidget>> m_busyBound;
};

} // namespace settings
