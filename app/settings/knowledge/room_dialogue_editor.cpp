/*
 * Edits a normalised JSON draft of the chat settings through widgets that write straight into it.
 * User edits go through change(), which alters the draft, rebuilds the fields if asked, refreshes
 * what is derived from the draft and then emits it. The fixed frame is built once, while the text
 * fields, file buttons and card block are recreated when the draft is replaced from outside or its
 * card changes. Field callbacks keep a place and an index instead of a pointer and look their
 * target up at edit time. Import and export are coroutines that check whether the widget still
 * exists after their file dialog.
 */
#include "settings/knowledge/room_dialogue_editor.h"

#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "core/async.h"
#include "core/failures.h"
#include "core/text_measure.h"
#include "providers/deepseek_views/collapsible_section.h"
#include "room_context/policy/room_chat_settings.h"
#include "room_context/reference/room_reference.h"
#include "room_engine/room_files.h"
#include "settings/controls/settings_text.h"
#include "settings/form/settings_logging.h"
#include "site_shell/clear_layout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

namespace settings {

namespace {

using core::Json;
using room_context::RoomChatSettings;

bool isOn(const Json &draft, std::string_view key)
{
    // Only a JSON true counts as on: the number 1 or the string "true" reads as off.
    return core::jsonMember(draft, key) == Json(true);
}

const QString kImportFailed = QStringLiteral("无法导入角色卡，请检查 JSON 文件");

} // namespace

// Members initialise in declaration order, m_value before m_draft, so normalize() reads the value
// already moved in; the parameter is moved-from by then. m_value keeps the value as given because
// setValue() compares against it.
RoomDialogueEditor::RoomDialogueEditor(Json value, QWidget *parent)
    : QWidget(parent), m_value(std::move(value)), m_draft(RoomChatSettings::normalize(m_value))
{
    setObjectName(QStringLiteral("room-dialogue-editor"));
    build();
}

QString RoomDialogueEditor::t(const QString &text) const
{
    return core::siteTranslate(this, text);
}

// Finds the JSON object a field writes to, or null when the path to it does not exist. The index
// matters for Place::Entry alone. The pointer leads into m_draft and may dangle once the draft is
// restructured, so callbacks ask again for each edit instead of keeping it.
Json *RoomDialogueEditor::target(Place place, int entry)
{
    if (place == Place::Draft)
        return &m_draft;
    // Looked up without operator[], which would add members to the card.
    const auto card = m_draft.find("reference");
    // A draft without a card is a normal state: removing the card sets "reference" to null.
    if (card == m_draft.end() || !card->is_object())
        return nullptr;
    if (place == Place::Card)
        return &*card;
    const auto book = card->find("character_book");
    if (book == card->end() || !book->is_object())
        return nullptr;
    const auto entries = book->find("entries");
    // With three entries the indexes 0 to 2 resolve, while -1 and 3 give null.
    if (entries == book->end() || !entries->is_array() || entry < 0 || size_t(entry) >= entries->size())
        return nullptr;
    return &(*entries)[size_t(entry)];
}

// Runs once, from the constructor. It creates the permanent widgets that refresh() later updates
// without null checks, so a new one that refresh() uses must exist before the calls at the end.
void RoomDialogueEditor::build()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(settingsText(t(QStringLiteral("角色卡与世界书")), 17, this, true));
    layout->addWidget(settingsText(t(QStringLiteral("借鉴表达与场景，不替换绮沙罗身份。不会执行扩展脚本，也不会把示例当作经历过的对话。")), 12, this));

    layout->addWidget(settingsText(t(QStringLiteral("剧透偏好")), 12, this));
    m_spoiler = new QComboBox(this);
    m_spoiler->setObjectName(QStringLiteral("dialogue-spoiler"));
    // The item data carries the stored word, so the setting does not depend on the translated
    // label. refresh() relies on this order, with "avoid" at index 0.
    m_spoiler->addItem(t(QStringLiteral("不主动剧透，问到时再聊")), QStringLiteral("avoid"));
    m_spoiler->addItem(t(QStringLiteral("可以聊结局与身世")), QStringLiteral("allow"));
    // activated() fires for a choice by the user and not for setCurrentIndex(), so refresh() can
    // set the box without reporting an edit.
    connect(m_spoiler, &QComboBox::activated, this, [this](int index) {
        const std::string rule = core::toUtf8(m_spoiler->itemData(index).toString());
        change([rule](Json &draft) { draft["spoiler"] = rule; });
    });
    layout->addWidget(m_spoiler);

    // Rebuilt when the revision rises, so the fields show a draft replaced from outside.
    m_fields = new QWidget(this);
    m_fieldsLayout = new QVBoxLayout(m_fields);
    m_fieldsLayout->setContentsMargins(0, 0, 0, 0);
    m_fieldsLayout->setSpacing(10);
    layout->addWidget(m_fields);

    auto *preview = new providers::CollapsibleSection(t(QStringLiteral("预览本轮会参考什么")), this);
    preview->setObjectName(QStringLiteral("dialogue-preview"));
    preview->addWidget(settingsText(t(QStringLiteral("试写一句话")), 12, preview));
    auto *sample = new QLineEdit(m_sample, preview);
    sample->setObjectName(QStringLiteral("dialogue-sample"));
    // The sample is no setting: it changes the preview only.
    connect(sample, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_sample = text;
        refresh();
    });
    preview->addWidget(sample);
    m_cardStatus = settingsText({}, 12, preview);
    m_cardStatus->setObjectName(QStringLiteral("dialogue-preview-card"));
    preview->addWidget(m_cardStatus);
    m_bookStatus = settingsText({}, 12, preview);
    m_bookStatus->setObjectName(QStringLiteral("dialogue-preview-book"));
    preview->addWidget(m_bookStatus);
    // The entries sit in their own widget so that refresh() can clear and hide them without
    // touching the rest of the preview.
    m_previewEntries = new QWidget(preview);
    m_previewEntries->setObjectName(QStringLiteral("dialogue-preview-entries"));
    auto *entries = new QVBoxLayout(m_previewEntries);
    entries->setContentsMargins(0, 0, 0, 0);
    preview->addWidget(m_previewEntries);
    m_leftOut = settingsText(t(QStringLiteral("部分条目因篇幅限制省略")), 12, preview);
    m_leftOut->setObjectName(QStringLiteral("dialogue-preview-left-out"));
    preview->addWidget(m_leftOut);
    preview->addWidget(settingsText(t(QStringLiteral("仅在本机检查编排，不调用模型，不保存聊天。")), 11, preview));
    layout->addWidget(preview);

    m_noticeLine = settingsText({}, 12, this);
    m_noticeLine->setObjectName(QStringLiteral("dialogue-notice"));
    m_noticeLine->setAccessibleDescription(QStringLiteral("live"));
    layout->addWidget(m_noticeLine);
    layout->addWidget(settingsText(t(QStringLiteral("只保存在当前账号的这台设备中。保存后用于下一轮聊天。")), 12, this));
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);

    // The order matters: refresh() uses m_import and m_export unchecked, and rebuildFields()
    // creates them.
    rebuildFields();
    refresh();
}

// Builds a labelled text box with a counter, bound to one member of the object target() finds. The
// text callback keeps the bare key pointer, so callers must pass a string that outlives the
// widget, such as a literal.
QWidget *RoomDialogueEditor::field(Place place, int entry, const char *key, const QString &label, int limit,
                                  QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(settingsText(label, 12, box));
    auto *edit = new QPlainTextEdit(box);
    // The prefix keeps object names distinct: key "content" of entry 2 gives "entry-2-content",
    // and its counter "entry-2-content-counter".
    const QString prefix = place == Place::Draft ? QStringLiteral("dialogue-")
                           : place == Place::Card ? QStringLiteral("card-")
                                                  : QStringLiteral("entry-%1-").arg(entry);
    edit->setObjectName(prefix + QString::fromLatin1(key));
    const Json *map = target(place, entry);
    // Filled before textChanged is connected, so showing the stored text is not reported as an
    // edit. A missing target shows an empty field.
    edit->setPlainText(map ? core::jsonString(core::jsonMember(*map, key)) : QString());
    const int line = edit->fontMetrics().lineSpacing();
    // Between two and five lines high, plus 12 pixels: a line spacing of 20 gives 52 to 112.
    edit->setMinimumHeight(line * 2 + 12);
    edit->setMaximumHeight(line * 5 + 12);
    layout->addWidget(edit);
    auto *counter = settingsText({}, 10, box);
    counter->setObjectName(edit->objectName() + QStringLiteral("-counter"));
    counter->setAlignment(Qt::AlignRight);
    layout->addWidget(counter);
    // Captures by value because the text callback keeps its own copy of this lambda after field()
    // has returned. The counter shares its parent box with the edit, so the two go together.
    auto count = [counter, limit](const QString &text) {
        counter->setText(QStringLiteral("%1/%2").arg(core::codePointCount(text)).arg(limit));
    };
    count(edit->toPlainText());
    connect(edit, &QPlainTextEdit::textChanged, this, [this, edit, place, entry, key, limit, count] {
        QString text = edit->toPlainText();
        if (core::codePointCount(text) > limit) {
            // Refuses what goes past the limit, as a field with a length limit does.
            text = core::leftCodePoints(text, limit);
            // Without the blocker setPlainText() would enter this slot again. With a limit of 400,
            // pasting 450 code points into an empty field keeps the first 400.
            const QSignalBlocker block(edit);
            edit->setPlainText(text);
            // setPlainText() puts the cursor at the start, which would make further typing land
            // before the existing text.
            edit->moveCursor(QTextCursor::End);
        }
        count(text);
        const std::string value = core::toUtf8(text);
        // The draft passed in goes unused because target() looks inside the same m_draft. If the
        // target has gone nothing is written, though change() still emits the draft.
        change([this, place, entry, key, value](Json &) {
            if (Json *map = target(place, entry))
                (*map)[key] = value;
        });
    });
    return box;
}

// Builds the part of the fields that exists while the draft has a card; rebuildFields() checks
// that "reference" is an object before calling. The two switches are left unset here, and the
// refresh() that follows a rebuild gives them their state.
QWidget *RoomDialogueEditor::cardBlock(QWidget *parent)
{
    auto *block = new QWidget(parent);
    block->setObjectName(QStringLiteral("dialogue-card"));
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // Non-const operator[] would add a missing member, but the caller has already found an object
    // under this key.
    const Json &card = m_draft["reference"];
    QLabel *name = settingsText(core::jsonScalarText(core::jsonMember(card, "name")), 14, block, true);
    name->setObjectName(QStringLiteral("dialogue-card-name"));
    layout->addWidget(name);

    m_referenceEnabled = new QCheckBox(t(QStringLiteral("在聊天中参考这张卡")), block);
    m_referenceEnabled->setObjectName(QStringLiteral("dialogue-reference-enabled"));
    connect(m_referenceEnabled, &QCheckBox::toggled, this,
            [this](bool on) { change([on](Json &draft) { draft["referenceEnabled"] = on; }); });
    layout->addWidget(m_referenceEnabled);
    // A copy to read the rows from; the callbacks below write to the draft itself through
    // target().
    const Json entries = core::jsonRows(core::jsonMember(core::jsonMember(card, "character_book"), "entries"));
    m_worldBookEnabled = new QCheckBox(QStringLiteral("启用卡片世界书"), block);
    m_worldBookEnabled->setObjectName(QStringLiteral("dialogue-world-book-enabled"));
    connect(m_worldBookEnabled, &QCheckBox::toggled, this,
            [this](bool on) { change([on](Json &draft) { draft["worldBookEnabled"] = on; }); });
    layout->addWidget(m_worldBookEnabled);
    QLabel *count = settingsText(QString::number(entries.size()), 11, block);
    count->setObjectName(QStringLiteral("dialogue-world-book-count"));
    count->setContentsMargins(24, 0, 0, 0);
    layout->addWidget(count);
    layout->addWidget(settingsText(t(QStringLiteral("两个开关分别生效，保存后用于下一轮聊天。世界书按关键词匹配，“始终参考”的条目会直接带入。")), 12, block));

    auto *edit = new providers::CollapsibleSection(t(QStringLiteral("编辑参考角色卡")), block);
    edit->setObjectName(QStringLiteral("dialogue-card-edit"));
    edit->addWidget(field(Place::Card, 0, "description", t(QStringLiteral("参考说明")), 1500, edit));
    edit->addWidget(field(Place::Card, 0, "personality", t(QStringLiteral("可借鉴的性格表达")), 1500, edit));
    edit->addWidget(field(Place::Card, 0, "scenario", t(QStringLiteral("参考场景")), 1000, edit));
    const QString example = core::jsonString(core::jsonMember(card, "mes_example"));
    // The example is a selectable label and not a field(), so it can be read and copied but not
    // edited, and it takes no space when the card has none.
    if (!example.isEmpty()) {
        auto *examples = new providers::CollapsibleSection(t(QStringLiteral("查看示例（不会发送给模型）")), edit);
        QLabel *text = settingsText(example, 12, examples);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        examples->addWidget(text);
        edit->addWidget(examples);
    }
    layout->addWidget(edit);

    auto *book = new providers::CollapsibleSection(t(QStringLiteral("检查世界书条目")), block);
    book->setObjectName(QStringLiteral("dialogue-world-book"));
    for (int i = 0; i < int(entries.size()); ++i) {
        const Json &entry = entries[size_t(i)];
        QString title = core::jsonString(core::jsonMember(entry, "name"));
        // An entry without a name is titled by its id, so its row can still be told apart.
        if (title.isEmpty())
            title = core::jsonScalarText(core::jsonMember(entry, "id"));
        auto *row = new providers::CollapsibleSection(title, book);
        row->setObjectName(QStringLiteral("entry-%1").arg(i));
        auto *enabled = new QCheckBox(t(QStringLiteral("启用此条目")), row);
        enabled->setObjectName(QStringLiteral("entry-%1-enabled").arg(i));
        // Anything but an explicit false counts as enabled, so an entry without the member shows
        // as on. The state is set before the connection, which keeps it from being reported as an
        // edit.
        enabled->setChecked(core::jsonMember(entry, "enabled") != Json(false));
        connect(enabled, &QCheckBox::toggled, this, [this, i](bool on) {
            change([this, i, on](Json &) {
                if (Json *map = target(Place::Entry, i))
                    (*map)["enabled"] = on;
            });
        });
        row->addWidget(enabled);
        QStringList keys;
        // The is_array() test also guards the const operator[], which must not be used with a
        // missing key. Anything but an array yields no keywords.
        for (const Json &key : core::jsonMember(entry, "keys").is_array() ? entry["keys"] : Json::array())
            keys.append(core::jsonScalarText(key));
        // An entry marked constant shows the "always" label in place of its keywords; otherwise
        // the keys "a" and "b" show as "a、b".
        row->addWidget(settingsText(core::jsonMember(entry, "constant") == Json(true) ? t(QStringLiteral("始终参考"))
                                                                                 : keys.join(QStringLiteral("、")),
                                11, row));
        auto *spoiler = new QCheckBox(t(QStringLiteral("包含结局或身世剧透")), row);
        spoiler->setObjectName(QStringLiteral("entry-%1-spoiler").arg(i));
        // The opposite default to "enabled": a missing member means no spoiler, and only an
        // explicit true ticks the box.
        spoiler->setChecked(core::jsonMember(entry, "spoiler") == Json(true));
        connect(spoiler, &QCheckBox::toggled, this, [this, i](bool on) {
            change([this, i, on](Json &) {
                if (Json *map = target(Place::Entry, i))
                    (*map)["spoiler"] = on;
            });
        });
        row->addWidget(spoiler);
        row->addWidget(field(Place::Entry, i, "content", t(QStringLiteral("世界书内容")), 1000, row));
        book->addWidget(row);
    }
    layout->addWidget(book);

    auto *remove = new QPushButton(t(QStringLiteral("移除参考卡")), block);
    remove->setObjectName(QStringLiteral("dialogue-remove-card"));
    remove->setFlat(true);
    connect(remove, &QPushButton::clicked, this, [this] {
        // Raising the revision rebuilds the fields and so discards this very button while its
        // click is being handled; clearLayout() takes widgets out at once but deletes them later.
        change(
            [](Json &draft) {
                // The switches go off together with the card, so the draft does not keep them on
                // for a card that is gone.
                draft["reference"] = nullptr;
                draft["referenceEnabled"] = false;
                draft["worldBookEnabled"] = false;
            },
            true);
    });
    layout->addWidget(remove, 0, Qt::AlignLeft);
    return block;
}

// Recreates the text fields, the file buttons and, if there is a card, its block from the current
// draft. A refresh() must follow, since the new buttons and switches do not yet reflect the import
// flag or the draft.
void RoomDialogueEditor::rebuildFields()
{
    site_shell::clearLayout(m_fieldsLayout);
    // The old switches are on their way out. cardBlock() sets these pointers again if there is a
    // card; otherwise they stay null, which is how refresh() knows there are no switches to
    // update.
    m_referenceEnabled = nullptr;
    m_worldBookEnabled = nullptr;
    m_fieldsLayout->addWidget(field(Place::Draft, 0, "userPersona", t(QStringLiteral("希望绮沙罗怎样认识你")), 400, m_fields));
    m_fieldsLayout->addWidget(field(Place::Draft, 0, "scenario", t(QStringLiteral("今天的聊天场景")), 600, m_fields));
    auto *buttons = new QWidget(m_fields);
    auto *row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    m_import = new QPushButton(t(QStringLiteral("导入参考角色卡")), buttons);
    m_import->setObjectName(QStringLiteral("dialogue-import"));
    // The click handler cannot await the task, so it runs detached and a failure that escapes it
    // is logged.
    connect(m_import, &QPushButton::clicked, this, [this] { core::runDetached(importCard(), core::logDroppedFailure(lcSettings(), "importCard failed")); });
    m_export = new QPushButton(t(QStringLiteral("导出绮沙罗角色卡")), buttons);
    m_export->setObjectName(QStringLiteral("dialogue-export"));
    m_export->setFlat(true);
    connect(m_export, &QPushButton::clicked, this, [this] { core::runDetached(exportCard(), core::logDroppedFailure(lcSettings(), "exportCard failed")); });
    row->addWidget(m_import);
    row->addWidget(m_export);
    row->addStretch(1);
    m_fieldsLayout->addWidget(buttons);
    if (m_draft["reference"].is_object())
        m_fieldsLayout->addWidget(cardBlock(m_fields));
    // A child added while its parent is already on screen is not visible at once, so a rebuild
    // shows its widgets explicitly.
    for (int i = 0; i < m_fieldsLayout->count(); ++i) {
        if (QWidget *widget = m_fieldsLayout->itemAt(i)->widget())
            widget->show();
    }
}

// Brings the controls, preview and notice into line with the draft and flags, without emitting
// draftChanged. It leaves the text fields alone, so running it on each keystroke does not disturb
// the cursor.
void RoomDialogueEditor::refresh()
{
    // Anything but "avoid", a missing rule included, selects the second item.
    m_spoiler->setCurrentIndex(core::jsonString(core::jsonMember(m_draft, "spoiler")) == u"avoid" ? 0 : 1);
    m_import->setEnabled(!m_importing);
    m_export->setEnabled(!m_importing);
    // cardBlock() sets both switch pointers together, so testing one covers both.
    if (m_referenceEnabled) {
        // Without the blockers setChecked() would emit toggled(), which would call change() from
        // inside refresh() and report an edit nobody made.
        const QSignalBlocker blockReference(m_referenceEnabled);
        const QSignalBlocker blockBook(m_worldBookEnabled);
        m_referenceEnabled->setChecked(isOn(m_draft, "referenceEnabled"));
        m_worldBookEnabled->setChecked(isOn(m_draft, "worldBookEnabled"));
    }
    const bool bookOn = isOn(m_draft, "worldBookEnabled");
    m_cardStatus->setText(t(isOn(m_draft, "referenceEnabled") ? QStringLiteral("角色卡已启用") : QStringLiteral("角色卡未启用")));
    m_bookStatus->setText(t(bookOn ? QStringLiteral("世界书已启用") : QStringLiteral("世界书未启用")));

    QLayout *entries = m_previewEntries->layout();
    site_shell::clearLayout(entries);
    bool leftOut = false;
    if (bookOn) {
        const Json &card = core::jsonMember(m_draft, "reference");
        const Json book = card.is_object() ? core::jsonMember(card, "character_book") : Json::object();
        // The sample plays the part of the message, and the spoiler rule comes from the unsaved
        // draft, so the preview reacts to both before anything is stored.
        const RoomChatSettings::WorldBookSelection selection = RoomChatSettings::selectWorldBook(
            book, m_sample, Json::array(), core::jsonString(core::jsonMember(m_draft, "spoiler")));
        leftOut = !selection.leftOut.isEmpty();
        for (const Json &entry : selection.entries) {
            QLabel *name = settingsText(core::jsonScalarText(core::jsonMember(entry, "name")), 12, m_previewEntries, true);
            name->setObjectName(QStringLiteral("dialogue-preview-entry"));
            entries->addWidget(name);
            entries->addWidget(settingsText(core::jsonScalarText(core::jsonMember(entry, "content")), 11, m_previewEntries));
        }
        // No null check is needed because this layout receives nothing but widgets. Adding a
        // stretch or a nested layout above would make widget() return null here.
        for (int i = 0; i < entries->count(); ++i)
            entries->itemAt(i)->widget()->show();
    }
    m_previewEntries->setVisible(bookOn);
    m_leftOut->setVisible(bookOn && leftOut);
    // The notice is stored untranslated and translated at each refresh, so notice() returns the
    // source text.
    m_noticeLine->setText(t(m_notice));
    m_noticeLine->setVisible(!m_notice.isEmpty());
}

// Applies an edit, updates the widgets and then reports the draft. Pass raiseRevision when the
// edit replaces what the fields show, as importing a card does; typing must not, because a rebuild
// would discard the field being typed in.
void RoomDialogueEditor::change(const std::function<void(Json &)> &edit, bool raiseRevision)
{
    edit(m_draft);
    if (raiseRevision) {
        ++m_revision;
        rebuildFields();
    }
    refresh();
    // Emitted last, so a receiver that calls setValue() straight back meets a finished draft and
    // matching widgets.
    emit draftChanged(m_draft);
}

void RoomDialogueEditor::setValue(const Json &value)
{
    const std::string text = core::jsonDump(value);
    // Tells an echo from a real replacement. If the user turns A into B and the owner hands B
    // back, it equals the draft and the fields stay. If a discard then brings A, it matches
    // neither m_value nor the draft, both B, and replaces the draft.
    const bool outside = text != core::jsonDump(m_value) && text != core::jsonDump(m_draft);
    // Remembered for an echo too, since the next call compares against it.
    m_value = value;
    if (!outside)
        return;
    // No draftChanged follows, because the owner already holds this value.
    m_draft = RoomChatSettings::normalize(value);
    ++m_revision;
    rebuildFields();
    refresh();
}

QCoro::Task<void> RoomDialogueEditor::importCard()
{
    // The flag is set before the first suspension, so a second call during an open dialog returns
    // here.
    if (m_importing)
        co_return;
    // The widget may be deleted while the dialog is open. Nothing after the co_await may touch a
    // member until this pointer has been checked.
    QPointer<RoomDialogueEditor> self(this);
    m_importing = true;
    refresh();
    const core::AppContext *app = core::AppContext::of(this);
    // The shared pointer keeps the dialog service alive for the whole wait, even if the widget
    // goes.
    const std::shared_ptr<platform::FileDialogs> dialogs = app ? app->services.fileDialogs : nullptr;
    std::optional<QString> text;
    QString failure;
    try {
        // Thrown into the handler below, so a missing service ends in the same notice as a failed
        // read.
        if (!dialogs)
            throw core::StateError(QStringLiteral("no file dialogs"));
        std::optional<QString> picked = co_await room_engine::importRoomFile(*dialogs);
        // An empty result leaves both text and failure unset, so the draft and the notice stay as
        // they were.
        text = std::move(picked);
    } catch (...) {
        // Writes to a local and not to m_notice, because the widget has not been checked yet.
        failure = kImportFailed;
    }
    if (!self)
        co_return;
    if (text) {
        try {
            // Parsing comes before change(), so a card that is refused leaves the draft untouched.
            Json card = RoomChatSettings::importCard(*text);
            // Set ahead of change(), whose refresh() then shows it together with the new card.
            m_notice = QStringLiteral("已载入预览并开启角色卡与世界书，保存后用于聊天。");
            change(
                [&card](Json &draft) {
                    draft["reference"] = std::move(card);
                    draft["referenceEnabled"] = true;
                    draft["worldBookEnabled"] = true;
                },
                true);
        } catch (const core::FormatError &error) {
            // A format error brings its own message, while other exceptions get the general one.
            failure = error.message();
        } catch (...) {
            failure = kImportFailed;
        }
    }
    if (!failure.isEmpty())
        m_notice = failure;
    // Cleared on success, failure and an empty pick alike; the refresh() after it enables the file
    // buttons again.
    m_importing = false;
    refresh();
}

// Writes the built-in card, not the reference card in the draft. It does nothing without a dialog
// service or while an import is running.
QCoro::Task<void> RoomDialogueEditor::exportCard()
{
    QPointer<RoomDialogueEditor> self(this);
    const core::AppContext *app = core::AppContext::of(this);
    const std::shared_ptr<platform::FileDialogs> dialogs = app ? app->services.fileDialogs : nullptr;
    if (!dialogs || m_importing)
        co_return;
    const QByteArray bytes = QByteArray::fromStdString(core::jsonDump(room_context::RoomReference::part("dialogueBuiltinCard")));
    try {
        co_await room_engine::exportRoomFile(*dialogs, bytes, QStringLiteral("venloe-post-film-v3.character.json"),
                                             QStringLiteral("application/json"));
    } catch (const platform::Failure &error) {
        // A write that failed is told; a saved file is not.
        if (self) {
            m_notice = error.message();
            refresh();
        }
    }
}

} // namespace settings

#include "moc_room_dialogue_editor.cpp"
