/*
 * Builds the four bodies of the chat section once, all on one shared ChatSectionState, and from
 * then on only switches their visibility. The choice depends on the host's guided flag and step
 * and on whether the form uses the official endpoint. It is made at construction and again after a
 * refresh of the page's controls, and it ends by having the state emit changed, so the bodies'
 * listeners look again.
 */
#include "settings/chat/chat_model_section.h"

#include "settings/chat/chat_model_body.h"
#include "settings/chat/chat_section_state.h"
#include "settings/chat/guided_chat_steps.h"
#include "settings/chat/official_model_body.h"
#include "settings/controls/settings_controls.h"
#include "settings/form/room_settings_form.h"

#include <QVBoxLayout>

namespace settings {

ChatModelSection::ChatModelSection(SettingsPageHost host, QWidget *parent)
    : QWidget(parent)
    , m_state(new ChatSectionState(std::move(host), this))
{
    setObjectName(QStringLiteral("chat-model-section"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_ordinary = buildChatModelBody(*m_state);
    m_official = buildOfficialModelBody(*m_state);
    m_connectionStep = buildGuidedConnectionStep(*m_state);
    m_testStep = buildGuidedTestStep(*m_state);
    for (QWidget *body : {m_connectionStep, m_ordinary, m_official, m_testStep}) {
        body->setParent(this);
        layout->addWidget(body);
    }
    // Once the page has refreshed, its guided setup and step are current.
    connect(m_state->host().controls, &SettingsControls::refreshed, this, &ChatModelSection::sync);
    // The callback reports whether it had to open anything: false when the advanced settings were
    // already open, true when it has just opened them.
    m_state->host().controls->setReveal(QStringLiteral("systemPrompt"), [this] {
        if (m_state->advancedOpen())
            return false;
        openAdvanced();
        return true;
    });
    sync();
}

void ChatModelSection::openAdvanced()
{
    m_state->setAdvancedOpen(true);
}

void ChatModelSection::sync()
{
    const SettingsPageHost &host = m_state->host();
    const bool guided = host.guided();
    const int step = host.step();
    const bool official = m_state->form().value().usesOfficialApi();
    m_connectionStep->setVisible(guided && step == 1);
    m_testStep->setVisible(guided && step == 3);
    // Outside the guided setup the step is ignored. In it, step 2 shows a model body, while step 3
    // makes this false and leaves the test step alone.
    const bool body = !guided || step == 2;
    m_ordinary->setVisible(body && !official);
    m_official->setVisible(body && official);
    m_state->pageChanged();
}

QWidget *buildChatModelSection(SettingsPageHost host)
{
    return new ChatModelSection(std::move(host));
}

} // namespace settings

#include "moc_chat_model_section.cpp"
