#pragma once

#include "core/json.h"

#include <QHash>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace providers {
class CollapsibleSection;
}

namespace site_shell {
class SiteSwitch;
}

namespace live2d_stage {

class Live2DDirectorController;

// What the controls ask of the page around them.
struct Live2DControlsActions
{
    // Plays a command on the director's animation; the page keeps its hint and error.
    std::function<void(const core::Json &command)> act;
    std::function<void()> applyJson;
    std::function<void()> sendAudience;
    std::function<void(const QString &path)> navigate;
};

// The director page's right column: the live director, the expression and action tests, one LLM
// turn, and raw JSON commands, each a titled section. It draws the director's state and the
// page's command state given to refresh(); user intent goes to the director or the actions.
class Live2DControlsColumn : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kAudienceLimit = 500;
    static constexpr int kPromptLimit = 4000;

    Live2DControlsColumn(Live2DDirectorController &director, Live2DControlsActions actions, QWidget *parent = nullptr);

    void refresh(bool canAct, const QString &commandError);
    bool streaming() const { return m_streaming; }

    QLineEdit *audienceField() const { return m_audience; }
    QPlainTextEdit *jsonField() const { return m_json; }

private:
    QWidget *buildDirectorSection();
    QWidget *buildTestSection();
    QWidget *buildTurnSection();
    QWidget *buildJsonSection();
    QPushButton *button(const QString &text, const QString &objectName, QWidget *parent, bool filled = false);

    Live2DDirectorController &m_director;
    Live2DControlsActions m_actions;
    bool m_streaming = true;

    QLineEdit *m_topic = nullptr;
    site_shell::SiteSwitch *m_autoSpeech = nullptr;
    QPushButton *m_liveButton = nullptr;
    QLineEdit *m_audience = nullptr;
    QLabel *m_queue = nullptr;
    QLabel *m_error = nullptr;
    QLabel *m_speechError = nullptr;

    // The buttons enabled only while the stage can act.
    QList<QPushButton *> m_actButtons;
    QPushButton *m_readCaption = nullptr;

    QPlainTextEdit *m_prompt = nullptr;
    site_shell::SiteSwitch *m_streamingSwitch = nullptr;
    QPushButton *m_perform = nullptr;
    QPushButton *m_stopRequest = nullptr;
    QProgressBar *m_busy = nullptr;
    providers::CollapsibleSection *m_controlItem = nullptr;
    QLabel *m_control = nullptr;
    providers::CollapsibleSection *m_rawItem = nullptr;
    QLabel *m_raw = nullptr;

    QPlainTextEdit *m_json = nullptr;
    QPushButton *m_applyJson = nullptr;
    QLabel *m_commandError = nullptr;
};

} // namespace live2d_stage
