/*
 * Shows the knowledge entries and hosts the chat settings editor, both backed by the settings
 * page's shared form. Actions on entries build a new list, put it into the form and store it at
 * once through saveKnowledge(), whereas editor drafts only go into the form. The form's changed
 * signal leads to formChanged(), which passes the value to the editor and rebuilds the rows if the
 * list differs. Session changes lead to followScope(), which swaps the editor when the account or
 * site is another one. Actions that open a dialog read the list after it closes, so they work on
 * the current entries.
 */
#include "settings/knowledge/room_knowledge_section.h"

#include "core/appearance/locale_controller.h"
#include "core/appearance/site_card.h"
#include "core/appearance/site_text.h"
#include "core/async.h"
#include "core/device_room_storage.h"
#include "core/failures.h"
#include "core/random_ids.h"
#include "providers/deepseek_views/collapsible_section.h"
#include "room_context/policy/room_chat_settings.h"
#include "room_context/reference/room_reference.h"
#include "room_engine/room_controller.h"
#include "room_engine/room_workspace.h"
#include "room_screens/base/room_confirm.h"
#include "settings/controls/settings_controls.h"
#include "settings/controls/settings_text.h"
#include "settings/form/room_settings_form.h"
#include "settings/knowledge/room_dialogue_editor.h"
#include "settings/memory/room_record_editor.h"
#include "site_shell/clear_layout.h"

#include <QCheckBox>
#include <QPointer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace settings {

namespace {

using core::Json;

QString idOf(const Json &row)
{
    // Reads the id as text, the form in which the methods below compare and capture it.
    return core::jsonScalarText(core::jsonMember(row, "id"));
}

} // namespace

RoomKnowledgeSection::RoomKnowledgeSection(SettingsControls &controls, room_engine::RoomController &controller,
                                           QWidget *parent)
    : QWidget(parent), m_controls(controls), m_controller(controller)
{
    setObjectName(QStringLiteral("settings-knowledge"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // Reserves the place at the top, so an editor created later for another scope lands where the
    // old one was.
    m_editorHolder = new QVBoxLayout;
    layout->addLayout(m_editorHolder);

    layout->addWidget(m_controls.toggle(QStringLiteral("knowledgeEnabled"), QStringLiteral("启用角色知识库"), {.fallback = true}));
    layout->addWidget(m_controls.hint(QStringLiteral("按对话相关性注入角色资料。知识库保存在此设备，条目单独保存立即生效。")));
    auto *buttons = new QHBoxLayout;
    QPushButton *add = m_controls.button(QStringLiteral("添加条目"), [this] { return editKnowledge(std::nullopt); }, {.primary = true});
    add->setObjectName(QStringLiteral("knowledge-add"));
    QPushButton *restore = m_controls.button(QStringLiteral("恢复默认知识"), [this] { return restoreDefaults(); });
    restore->setObjectName(QStringLiteral("knowledge-restore"));
    buttons->addWidget(add);
    buttons->addWidget(restore);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    m_controls.registerAnchor(QStringLiteral("knowledge"), add);

    m_rows = new QVBoxLayout;
    m_rows->setSpacing(10);
    layout->addLayout(m_rows);

    // followScope() comes first because it creates the editor and sets m_scope, which
    // dialogueValue() needs.
    followScope();
    formChanged();
    connect(&m_controls.form(), &RoomSettingsForm::changed, this, &RoomKnowledgeSection::formChanged);
    // Both signals may fire without a change of scope; followScope() then returns early and keeps
    // the editor.
    for (auto signal : {&core::Session::settingsChanged, &core::Session::accountChanged})
        connect(&m_controller.session(), signal, this, &RoomKnowledgeSection::followScope);
}

// Returns a copy, so callers may change its rows or move them out without affecting the form until
// they call setOption().
Json RoomKnowledgeSection::rows() const
{
    return core::jsonRows(m_controls.form().option("knowledge"));
}

// The form keeps one map from scope to chat settings. This picks the member for m_scope, which
// must therefore be current.
Json RoomKnowledgeSection::dialogueValue() const
{
    const Json byAccount = core::jsonMap(m_controls.form().option("roomDialogueByAccount"));
    return core::jsonMember(byAccount, core::toUtf8(m_scope));
}

// The editor belongs to one account of one site: another scope gets a fresh editor.
void RoomKnowledgeSection::followScope()
{
    const room_engine::RoomController &room = m_controller;
    QString scope;
    // A site address that scope() rejects leaves the scope empty; the section still gets an
    // editor.
    try {
        const std::optional<QString> account = room.account() ? std::optional<QString>(room.account()->id) : std::nullopt;
        scope = room_context::RoomChatSettings::scope(room.settings().siteUrl, account);
    } catch (const core::FormatError &) {
        scope.clear();
    }
    // The test for an editor lets the first call through even when the new scope equals the
    // initial m_scope.
    if (m_editor && scope == m_scope)
        return;
    m_scope = scope;
    // Hidden and detached at once so that two editors are not shown, but deleted later, since code
    // of the old editor may still be running. An import waiting in it notices the deletion through
    // its own guarded pointer.
    if (m_editor) {
        m_editor->hide();
        m_editor->setParent(nullptr);
        m_editor->deleteLater();
    }
    m_editor = new RoomDialogueEditor(dialogueValue(), this);
    // The scope is captured by value, so a draft is filed under the account its editor was made
    // for, whatever m_scope says by then.
    connect(m_editor, &RoomDialogueEditor::draftChanged, this, [this, scope](const Json &draft) {
        // Starts from the whole map: with settings for scopes A and B, a draft for B replaces B
        // and keeps A.
        Json all = core::jsonMap(m_controls.form().option("roomDialogueByAccount"));
        all[core::toUtf8(scope)] = draft;
        m_controls.form().setOption("roomDialogueByAccount", std::move(all));
    });
    m_editorHolder->addWidget(m_editor);
    m_editor->show();
    // Registered again for each new editor, as the earlier anchor pointed to the one just removed.
    m_controls.registerAnchor(QStringLiteral("dialogue"), m_editor);
}

void RoomKnowledgeSection::formChanged()
{
    // This also runs for changes the editor caused itself; setValue() recognises its own draft and
    // leaves the fields alone.
    if (m_editor)
        m_editor->setValue(dialogueValue());
    rebuildRows();
}

void RoomKnowledgeSection::rebuildRows()
{
    Json list = rows();
    // Changes to other options end here, which keeps the rows and their opened sections as they
    // are.
    if (list == m_shownRows)
        return;
    m_shownRows = list;
    // Old rows leave the tree at once and are deleted later: the switch that asked may be one.
    site_shell::clearLayout(m_rows);
    for (const Json &row : list) {
        auto *body = new QWidget;
        auto *layout = new QVBoxLayout(body);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        const QString id = idOf(row);
        auto *enabled = new QCheckBox(core::jsonScalarText(core::jsonMember(row, "title")), body);
        enabled->setObjectName(QStringLiteral("knowledge-enabled"));
        // An entry without the member counts as enabled. The state is set before the connection,
        // so building a row does not start a save.
        enabled->setChecked(core::jsonMember(row, "enabled") != Json(false));
        m_controls.followBusy(enabled);
        // The callback keeps the id and not the position, because editing an entry moves it within
        // the list.
        connect(enabled, &QCheckBox::toggled, this,
                [this, id](bool on) { m_controls.run([this, id, on] { return setEntryEnabled(id, on); }); });
        layout->addWidget(enabled);
        auto *content = new providers::CollapsibleSection(core::jsonScalarText(core::jsonMember(row, "tags")), body);
        QFont small = content->title()->font();
        small.setPointSizeF(11);
        content->title()->setFont(small);
        QLabel *text = settingsText(core::jsonScalarText(core::jsonMember(row, "content")), 12, content);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        content->addWidget(text);
        layout->addWidget(content);
        auto *buttons = new QHBoxLayout;
        auto *edit = new QPushButton(m_controls.translate(QStringLiteral("编辑")), body);
        edit->setObjectName(QStringLiteral("knowledge-edit"));
        edit->setFlat(true);
        m_controls.followBusy(edit);
        // The row is copied into the callback, since the list it comes from is a local that ends
        // with this method.
        connect(edit, &QPushButton::clicked, this, [this, row] { m_controls.run([this, row] { return editKnowledge(row); }); });
        auto *remove = new QPushButton(m_controls.translate(QStringLiteral("删除")), body);
        remove->setObjectName(QStringLiteral("knowledge-delete"));
        remove->setFlat(true);
        m_controls.followBusy(remove);
        connect(remove, &QPushButton::clicked, this, [this, id] { m_controls.run([this, id] { return removeKnowledge(id); }); });
        buttons->addWidget(edit);
        buttons->addWidget(remove);
        buttons->addStretch(1);
        layout->addLayout(buttons);
        auto *card = new core::SiteCard(body, 14, this);
        card->setObjectName(QStringLiteral("knowledge-row"));
        m_rows->addWidget(card);
        card->show();
    }
}

// Adds an entry when row is empty and edits the given one otherwise.
QCoro::Task<void> RoomKnowledgeSection::editKnowledge(std::optional<Json> row)
{
    QPointer<RoomKnowledgeSection> self(this);
    // Defaults first, then the row's own members over them: a row with just an id and a title
    // opens with empty content and tags, enabled, and keeps its id.
    Json start{{"title", ""}, {"content", ""}, {"tags", ""}, {"enabled", true}};
    if (row) {
        // items() refers to its container, so the map needs a name that lasts through the loop.
        const Json given = core::jsonMap(*row);
        for (const auto &[key, value] : given.items())
            start[key] = value;
    }
    const std::optional<Json> edited = co_await showRoomRecordEditor(
        this, row ? QStringLiteral("编辑知识") : QStringLiteral("添加知识"), start, {.knowledge = true});
    // Ends here when the editor gave no result or the section was deleted while it was open.
    if (!edited || !self)
        co_return;
    QString id = row ? idOf(*row) : QString();
    if (id.isEmpty())
        id = core::newTurnId();
    // The old version is left out and the new one appended, so editing b in a, b, c gives a, c, b.
    // A new entry has a fresh id and simply lands at the end.
    Json list = Json::array();
    for (Json &other : rows()) {
        if (idOf(other) != id)
            list.push_back(std::move(other));
    }
    Json entry = *edited;
    // Set last, so the id chosen above wins over whatever the edited record carries.
    entry["id"] = core::toUtf8(id);
    list.push_back(std::move(entry));
    m_controls.form().setOption("knowledge", std::move(list));
    co_await saveKnowledge();
}

// Replaces the whole list, entries added by the user included, which is why it asks first.
QCoro::Task<void> RoomKnowledgeSection::restoreDefaults()
{
    QPointer<RoomKnowledgeSection> self(this);
    const bool yes = co_await room_screens::roomConfirm(this, QStringLiteral("恢复网站默认知识库？"), QStringLiteral("当前知识条目将被默认条目替换。"));
    if (!yes || !self)
        co_return;
    m_controls.form().setOption("knowledge", room_context::RoomReference::rows("knowledge"));
    co_await saveKnowledge();
}

QCoro::Task<void> RoomKnowledgeSection::setEntryEnabled(QString id, bool enabled)
{
    // No dialog comes first, so the form can be used without a guard. An unknown id changes no
    // row, but the list is saved all the same.
    Json list = rows();
    for (Json &row : list) {
        if (idOf(row) == id)
            row["enabled"] = enabled;
    }
    m_controls.form().setOption("knowledge", std::move(list));
    co_await saveKnowledge();
}

QCoro::Task<void> RoomKnowledgeSection::removeKnowledge(QString id)
{
    QPointer<RoomKnowledgeSection> self(this);
    const bool yes = co_await room_screens::roomConfirm(this, QStringLiteral("删除知识条目？"), QStringLiteral("删除后立即生效。"));
    if (!yes || !self)
        co_return;
    // Read after the confirmation, so the removal applies to the list as it is now.
    Json list = Json::array();
    for (Json &row : rows()) {
        if (idOf(row) != id)
            list.push_back(std::move(row));
    }
    m_controls.form().setOption("knowledge", std::move(list));
    co_await saveKnowledge();
}

// Stores the form's list into the saved settings at once; the rest of the form still waits for
// the page's Save, and the list no longer counts as an unsaved change.
QCoro::Task<void> RoomKnowledgeSection::saveKnowledge()
{
    QPointer<RoomKnowledgeSection> self(this);
    // Taken before the wait because the section may be gone afterwards; the controller is still
    // needed then, and the form is used only if the section remains.
    room_engine::RoomController &room = m_controller;
    RoomSettingsForm &form = m_controls.form();
    const Json list = rows();
    // Starts from the stored options and not from the form's, so an unsaved change elsewhere on
    // the page is not written along with the list.
    Json options = core::jsonMap(room.settings().options());
    options["knowledge"] = list;
    options["knowledgeBuiltinVersion"] = core::toUtf8(room_context::RoomReference::text("knowledgeVersion"));
    core::RoomSettings::Changes changes;
    changes.options = std::make_shared<const Json>(std::move(options));
    const core::RoomSettings stored = room.settings().copyWith(changes);
    // Storage comes first: if it throws, the controller keeps its old settings and the form still
    // counts the list as unsaved.
    co_await room.storage().saveSettings(stored);
    room.adoptStoredSettings(stored);
    if (self)
        form.rebaseOption("knowledge");
    // Emitted even when the section has gone, because the settings have changed either way.
    Q_EMIT room.workspace().changed();
}

} // namespace settings

#include "moc_room_knowledge_section.cpp"
