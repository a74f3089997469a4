#pragma once

#include "settings/chat/settings_page_host.h"

#include <QWidget>

namespace settings {

class ChatSectionState;

// The section "llm" of the settings page: the ordinary chat model body, or the official body
// while the form's endpoint is the site's own, or in the guided setup the body of its step.
class ChatModelSection final : public QWidget
{
    Q_OBJECT

public:
    explicit ChatModelSection(SettingsPageHost host, QWidget *parent = nullptr);

    ChatSectionState &state() const { return *m_state; }
    // Opens the advanced connection settings, where the supplementary instructions live.
    void openAdvanced();

private:
    // Shows the body that fits the form and the page.
    void sync();

    ChatSectionState *m_state;
    QWidget *m_ordinary;
    QWidget *m_official;
    QWidget *m_connectionStep;
    QWidget *m_testStep;
};

// The section body the page shows for "llm".
QWidget *buildChatModelSection(SettingsPageHost host);

} // namespace settings
