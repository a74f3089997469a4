#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace room_engine {
class RoomController;
}

namespace settings {

class RoomDialogueEditor;
class SettingsControls;

// The settings page's section "knowledge": the dialogue card editor of the signed-in account
// (its edits wait for the page's Save) and the room's knowledge list, whose every change is stored
// at once and taken by the room from its next turn, without the page counting it as unsaved.
class RoomKnowledgeSection final : public QWidget
{
    Q_OBJECT

public:
    // controls: the page's shared controls over its form; the section runs its actions through them.
    RoomKnowledgeSection(SettingsControls &controls, room_engine::RoomController &controller, QWidget *parent = nullptr);

    // The chat-settings scope the dialogue editor edits: site origin + "|" + account id, or "guest".
    const QString &dialogueScope() const { return m_scope; }
    RoomDialogueEditor *dialogueEditor() const { return m_editor; }

    // Adds an entry (none) or edits one through the record editor, then stores the list.
    QCoro::Task<void> editKnowledge(std::optional<core::Json> row);
    QCoro::Task<void> restoreDefaults();
    QCoro::Task<void> setEntryEnabled(QString id, bool enabled);
    QCoro::Task<void> removeKnowledge(QString id);

private:
    QCoro::Task<void> saveKnowledge();
    void followScope();
    void formChanged();
    void rebuildRows();
    core::Json rows() const;
    core::Json dialogueValue() const;

    SettingsControls &m_controls;
    room_engine::RoomController &m_controller;
    QString m_scope;
    RoomDialogueEditor *m_editor = nullptr;
    QVBoxLayout *m_editorHolder = nullptr;
    QVBoxLayout *m_rows = nullptr;
    std::string m_shownRows;
};

} // namespace settings
