/*
 * Draws the diary archive of the current scope as a column of widgets and runs the operations the
 * user starts on it. Buttons and the persona box go through run(), which admits one operation at a
 * time, holds m_busy, puts failures in m_message and renders before and after. The step methods do
 * the work, and those that alter the archive sync it afterwards. The archive's changed signal also
 * leads to render(), which rebuilds everything, so what must survive a rebuild lives in m_picked,
 * m_message and m_busy and not in the widgets.
 */
#include "room_screens/panels/room_diary_panel.h"

#include "core/appearance/flow_layout.h"
#include "core/appearance/site_card.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/failures.h"
#include "core/json.h"
#include "core/app_context.h"
#include "room_engine/room_archive.h"
#include "room_engine/room_controller.h"
#include "room_engine/room_files.h"
#include "room_engine/room_workspace.h"
#include "room_screens/base/room_confirm.h"
#include "room_screens/base/room_screens_common.h"
#include "site_shell/clear_layout.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace room_screens {

namespace {

room_engine::RoomArchive &archiveOf(room_engine::RoomController &controller)
{
    return controller.workspace().archive();
}

// Flattens a list into one editable line: an array of calm and kind becomes "calm, kind".
// personaStep() turns the tags line back into an array with splitTags().
QString textOf(const core::Json &value)
{
    if (value.is_array()) {
        QStringList parts;
        for (const core::Json &part : value)
            parts.append(core::jsonScalarText(part));
        return parts.join(QStringLiteral(", "));
    }
    return core::jsonScalarText(value);
}

// Null when the widget has no application context; the export and import steps turn that into a
// failure that run() shows. The shared pointer keeps the dialogs alive while a step waits on them.
std::shared_ptr<platform::FileDialogs> fileDialogs(const QWidget *context)
{
    if (const core::AppContext *app = core::AppContext::of(context))
        return app->services.fileDialogs;
    return nullptr;
}

} // namespace

RoomDiaryPanel::RoomDiaryPanel(room_engine::RoomController &controller, const core::Clock *clock, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_clock(clock ? *clock : core::Clock::system()),
      m_column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("room-diary-panel"));
    room_engine::RoomArchive *archive = &archiveOf(controller);
    connect(archive, &room_engine::RoomArchive::changed, this, &RoomDiaryPanel::render);
    // Shows the archive as it stands before the sync starts. The signal is connected first, so
    // changes announced by the sync are drawn as they come.
    render();
    runFromView(archive->sync());
}

QStringList RoomDiaryPanel::splitTags(const QString &text)
{
    QStringList tags;
    // Doubled commas and blanks around them leave empty parts, which are skipped: "a, b，，c" gives
    // a, b and c.
    for (const QString &part : text.split(QRegularExpression(QStringLiteral("[,，]")))) {
        const QString tag = part.trimmed();
        if (!tag.isEmpty())
            tags.append(tag);
    }
    return tags;
}

QString RoomDiaryPanel::shownId() const
{
    // The pick counts only while its entry exists; otherwise the last entry is shown. With entries
    // 1, 2 and 3 and 2 picked, deleting 2 makes this return 3. It also covers the time before any
    // pick and a change to another scope's archive.
    const core::Json entries = archiveOf(m_controller).entries();
    if (entries.empty())
        return {};
    for (const core::Json &entry : entries)
        if (core::jsonScalarText(core::jsonMember(entry, "diaryId")) == m_picked)
            return m_picked;
    return core::jsonScalarText(core::jsonMember(entries.back(), "diaryId"));
}

void RoomDiaryPanel::pick(const QString &diaryId)
{
    m_picked = diaryId;
    render();
}

QString RoomDiaryPanel::exportName() const
{
    // The clock gives UTC; converting it first puts the user's own calendar day in the name, which
    // differs from the UTC day for part of the day in most time zones.
    const QDate today = m_clock.currentDateTimeUtc().toLocalTime().date();
    return QStringLiteral("orvessa-diary-%1%2%3.json").arg(today.year()).arg(today.month()).arg(today.day());
}

// Wraps a step with the busy flag, both renders and error display. A call made while another
// operation runs ends at once and does nothing. The operation is taken by value so that it lives
// in this coroutine's frame: a lambda that is itself a coroutine reads its captures from that
// object after each wait. A step sets its own success message; one that sets none leaves the
// previous message on show.
QCoro::Task<void> RoomDiaryPanel::run(std::function<QCoro::Task<void>()> operation)
{
    if (m_busy)
        co_return;
    QPointer<RoomDiaryPanel> self = this;
    m_busy = true;
    render();
    QString failure;
    bool failed = false;
    // Catches everything, because an exception leaving this coroutine would skip the reset below
    // and keep the buttons disabled.
    try {
        co_await operation();
    } catch (...) {
        failed = true;
        failure = core::failureMessage(std::current_exception(), QStringLiteral("操作失败，本机存档已保留"),
                                       core::ShownFailures::ApiAndFormat);
    }
    // The panel may have been destroyed during the operation, so no member is touched before this
    // check. The failure text waits in a local until then.
    if (!self)
        co_return;
    if (failed)
        m_message = failure;
    m_busy = false;
    render();
}

QCoro::Task<void> RoomDiaryPanel::deleteShown()
{
    return run([this] { return deleteStep(); });
}

QCoro::Task<void> RoomDiaryPanel::clearDiary()
{
    return run([this] { return clearStep(); });
}

QCoro::Task<void> RoomDiaryPanel::exportArchive()
{
    return run([this] { return exportStep(); });
}

QCoro::Task<void> RoomDiaryPanel::importArchive()
{
    return run([this] { return importStep(); });
}

QCoro::Task<void> RoomDiaryPanel::editPersona()
{
    return run([this] { return personaStep(); });
}

QCoro::Task<void> RoomDiaryPanel::deleteStep()
{
    // Read before the question is asked: a sync can add entries and redraw the panel while the
    // dialog is open, and the answer must apply to the entry the user was looking at.
    const QString id = shownId();
    const bool confirmed = co_await roomConfirm(this, QStringLiteral("删除这篇日记？"),
                                                          QStringLiteral("删除会同步到网站，无法恢复。"));
    if (!confirmed)
        co_return;
    room_engine::RoomArchive &archive = archiveOf(m_controller);
    // The deletion goes into the archive first, so that the sync that follows has it to pass on.
    co_await archive.deleteEntry(id);
    co_await archive.sync();
}

QCoro::Task<void> RoomDiaryPanel::clearStep()
{
    // The question states the scope of the action: the diary entries go, the personas stay.
    const bool confirmed = co_await roomConfirm(
        this, QStringLiteral("清空全部日记？"), QStringLiteral("此操作会同步到网站，无法恢复。人设不受影响，建议先导出备份。"));
    if (!confirmed)
        co_return;
    room_engine::RoomArchive &archive = archiveOf(m_controller);
    co_await archive.clear();
    co_await archive.sync();
}

QCoro::Task<void> RoomDiaryPanel::exportStep()
{
    QPointer<RoomDiaryPanel> self = this;
    std::shared_ptr<platform::FileDialogs> dialogs = fileDialogs(this);
    // Thrown, not returned, so that run() shows the text in the panel like any other failure.
    if (!dialogs)
        throw core::ApiFailure(QStringLiteral("此设备无法保存文件"));
    // The text is taken before the save dialog opens, so the file holds the archive as it was when
    // export was pressed, even if a sync changes it meanwhile.
    const QByteArray bytes = archiveOf(m_controller).exportText().toUtf8();
    const bool saved = co_await room_engine::exportRoomFile(*dialogs, bytes, exportName(), QStringLiteral("application/json"));
    if (self)
        m_message = saved ? QStringLiteral("存档已导出") : QStringLiteral("已取消导出");
}

QCoro::Task<void> RoomDiaryPanel::importStep()
{
    QPointer<RoomDiaryPanel> self = this;
    // Noted before the first wait and compared after the last question. The account can change
    // while the file dialog or the confirmation is open, and the text must not be merged into
    // another account's archive.
    const QString scope = m_controller.scope();
    std::shared_ptr<platform::FileDialogs> dialogs = fileDialogs(this);
    if (!dialogs)
        throw core::ApiFailure(QStringLiteral("此设备无法打开文件"));
    const std::optional<QString> text = co_await room_engine::importRoomFile(*dialogs);
    // No text ends the step quietly, without a message.
    if (!text || !self)
        co_return;
    const bool confirmed = co_await roomConfirm(this, QStringLiteral("导入日记与人设存档？"),
                                                          QStringLiteral("将合并日记与人设，保留存档的其他字段；登录后继续与云端同步。"));
    if (!confirmed || !self)
        co_return;
    if (m_controller.scope() != scope)
        throw core::ApiFailure(QStringLiteral("账号已切换，请重新导入"));
    // Fetched after the scope check, so the archive written to belongs to the scope the user
    // confirmed for.
    room_engine::RoomArchive &archive = archiveOf(m_controller);
    co_await archive.importText(*text);
    co_await archive.sync();
    // Reached only when both the import and the sync succeed; if either throws, run() shows the
    // failure instead.
    if (self)
        m_message = QStringLiteral("已导入存档");
}

// Opens a form filled from the current persona, waits for it to close, then saves the values. The
// form is modal but doesn't block: open() returns at once and the coroutine sleeps on a gate that
// the finished signal opens.
QCoro::Task<void> RoomDiaryPanel::personaStep()
{
    QPointer<RoomDiaryPanel> self = this;
    const QString scope = m_controller.scope();
    const core::Json data = archiveOf(m_controller).personaData();
    // The order is a contract: the collected values follow it, the empty-name check reads position
    // 0, and the saving loop runs over six rows. A new field needs that loop's bound raised as
    // well.
    static const std::pair<const char *, const char16_t *> kFields[] = {
        {"name", u"角色名"},     {"description", u"描述"},      {"personality", u"性格"},
        {"scenario", u"场景"},   {"creator_notes", u"补充设定"}, {"tags", u"标签"},
    };
    // Belongs to the top-level window, so it can outlive the panel; that is why the panel is
    // checked again after the wait.
    auto *dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("room-persona-dialog"));
    dialog->setWindowTitle(QStringLiteral("编辑日记人设"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    auto *outer = new QVBoxLayout(dialog);
    auto *scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    auto *content = new QWidget;
    content->setFixedWidth(560);
    auto *form = new QVBoxLayout(content);
    form->addWidget(new QLabel(QStringLiteral("只影响日记作者，聊天中的绮沙罗保持不变。"), content));
    QList<QPointer<QWidget>> fields;
    for (const auto &[key, label] : kFields) {
        form->addWidget(new QLabel(QString::fromUtf16(label), content));
        const QString value = textOf(core::jsonMember(data, key));
        const bool single = std::string_view(key) == "name" || std::string_view(key) == "tags";
        QWidget *field = nullptr;
        if (single) {
            field = new QLineEdit(value, content);
        } else {
            auto *area = new QPlainTextEdit(value, content);
            const int line = area->fontMetrics().lineSpacing();
            // Between three and six lines tall plus 12 pixels: a line spacing of 16 gives 60 to
            // 108.
            area->setMinimumHeight(line * 3 + 12);
            area->setMaximumHeight(line * 6 + 12);
            field = area;
        }
        field->setObjectName(QStringLiteral("room-persona-") + QString::fromLatin1(key));
        form->addWidget(field);
        fields.append(field);
    }
    scroll->setWidget(content);
    outer->addWidget(scroll);
    auto *buttons = new QDialogButtonBox(dialog);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    buttons->addButton(QStringLiteral("保存人设"), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("room-persona-save"));
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    outer->addWidget(buttons);
    // Shared between this coroutine and the finished handler, so the results stay valid whichever
    // of the two is gone first.
    auto gate = std::make_shared<core::Gate>();
    auto accepted = std::make_shared<bool>(false);
    auto values = std::make_shared<QStringList>();
    // Copies the texts out while the fields still exist, because the dialog deletes itself on
    // closing and may be gone once the coroutine resumes. A field that no longer exists adds an
    // empty string, which keeps the positions in step with kFields.
    connect(dialog, &QDialog::finished, dialog, [gate, accepted, values, fields](int result) {
        *accepted = result == QDialog::Accepted;
        for (const QPointer<QWidget> &field : fields) {
            if (auto *line = qobject_cast<QLineEdit *>(field.data()))
                values->append(line->text());
            else if (auto *area = qobject_cast<QPlainTextEdit *>(field.data()))
                values->append(area->toPlainText());
            else
                values->append(QString());
        }
        // Must stay last: opening the gate lets the coroutine go on, and it reads accepted and
        // values.
        gate->open();
    });
    dialog->open();
    co_await *gate;
    if (!*accepted || !self)
        co_return;
    // The form was filled from the earlier scope's persona, so saving it after an account change
    // would put one account's text into another's archive.
    if (m_controller.scope() != scope)
        throw core::ApiFailure(QStringLiteral("账号已切换，请重新编辑"));
    // A name of nothing but blanks is refused. Trimming serves this test alone; the name is saved
    // as typed.
    if (values->value(0).trimmed().isEmpty())
        throw core::ApiFailure(QStringLiteral("角色名不能为空"));
    // Tags are stored as an array and the other fields as plain strings: "a, b" in the tags line
    // becomes an array of a and b.
    core::Json fieldsJson = core::Json::object();
    for (int i = 0; i < 6; ++i) {
        const char *key = kFields[i].first;
        if (std::string_view(key) == "tags") {
            core::Json tags = core::Json::array();
            for (const QString &tag : splitTags(values->value(i)))
                tags.push_back(tag.toStdString());
            fieldsJson[key] = tags;
        } else {
            fieldsJson[key] = values->value(i).toStdString();
        }
    }
    room_engine::RoomArchive &archive = archiveOf(m_controller);
    co_await archive.savePersona(fieldsJson);
    co_await archive.sync();
}

// Clears the column and builds it anew from the archive. It runs on each changed signal, on each
// pick and on both sides of an operation, so no pointer to a widget made here may be kept beyond
// the next call, and the explanation is folded up again every time.
void RoomDiaryPanel::render()
{
    site_shell::clearLayout(m_column);
    room_engine::RoomArchive &archive = archiveOf(m_controller);
    const core::Json personaData = archive.personaData();
    const core::Json entries = archive.entries();
    const core::Json &data = archive.data();
    const QString name = core::jsonText(personaData, "name");
    auto *heading = new QLabel((name.isEmpty() ? QStringLiteral("角色") : name) + QStringLiteral("的日记"), this);
    heading->setObjectName(QStringLiteral("room-diary-heading"));
    QFont headingFont = heading->font();
    headingFont.setPointSizeF(15);
    heading->setFont(headingFont);
    m_column->addWidget(heading);
    // Walks down gameData, characterStats and affection; a null at the end is shown as 0.
    const core::Json &affection = core::jsonMember(core::jsonMember(core::jsonMember(data, "gameData"), "characterStats"), "affection");
    const core::Json document = archive.document();
    const QString slot = core::jsonScalarText(core::jsonMember(document, "slotId"));
    auto *summary = new QLabel(QString::number(entries.size()) + QStringLiteral(" 篇日记 · 好感度 ") +
                                   (affection.is_null() ? QStringLiteral("0") : core::jsonScalarText(affection)) +
                                   QStringLiteral(" · 存档 ") + slot,
                               this);
    summary->setObjectName(QStringLiteral("room-diary-summary"));
    m_column->addWidget(summary);

    auto *explain = new QToolButton(this);
    explain->setText(QStringLiteral("好感度如何变化？"));
    explain->setCheckable(true);
    explain->setAutoRaise(true);
    explain->setArrowType(Qt::RightArrow);
    explain->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_column->addWidget(explain);
    QString latest = QStringLiteral("还没有生成日记。先聊几句，再使用“结束并写日记”。");
    // The last entry counts as the most recent one, the same rule shownId() uses for its fallback.
    if (!entries.empty()) {
        const core::Json &newest = entries.back();
        latest = QStringLiteral("最近记录：{date} {time}")
                     .replace(QStringLiteral("{date}"), core::jsonText(newest, "date"))
                     .replace(QStringLiteral("{time}"), core::jsonText(newest, "time"));
    }
    auto *explanation = new QLabel(QStringLiteral("好感度来自当前日记存档。结束聊天并成功生成、保存日记后，会记录本次好感度；不会按消息条数或点击角色次数自动增加，也可能保持不变。导入或同步存档后，数值可能改变。") +
                                       QLatin1Char('\n') + latest,
                                   this);
    explanation->setWordWrap(true);
    explanation->hide();
    connect(explain, &QToolButton::toggled, explanation, [explain, explanation](bool open) {
        explanation->setVisible(open);
        explain->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    m_column->addWidget(explanation);
    auto *status = new QLabel(archive.status(), this);
    status->setObjectName(QStringLiteral("room-diary-status"));
    m_column->addWidget(status);

    m_column->addWidget(new QLabel(QStringLiteral("日记作者人设"), this));
    auto *personas = new QComboBox(this);
    personas->setObjectName(QStringLiteral("room-diary-persona"));
    const core::Json prompts = archive.prompts();
    const QString active = archive.activeId();
    // Stays 0, the first persona, when the active id isn't among the prompts.
    int activeIndex = 0;
    if (prompts.is_object()) {
        for (auto it = prompts.begin(); it != prompts.end(); ++it) {
            const QString id = QString::fromStdString(it.key());
            const QString cardName = core::jsonText(core::jsonMember(it.value(), "data"), "name");
            // Taken before the item is added, when the count equals the index the item is about to
            // get.
            if (id == active)
                activeIndex = personas->count();
            // The id travels as item data because the label may be the card's name, which doesn't
            // identify the persona.
            personas->addItem(cardName.isEmpty() ? id : cardName, id);
        }
    }
    personas->setCurrentIndex(activeIndex);
    personas->setEnabled(!m_busy);
    // The activated signal comes from the user's choice and not from setCurrentIndex(), so filling
    // the box never starts an operation.
    connect(personas, &QComboBox::activated, this, [this, personas](int index) {
        const QString id = personas->itemData(index).toString();
        // The id is captured by value because the box it came from is replaced when run() renders,
        // before this operation starts.
        runFromView(run([this, id]() -> QCoro::Task<void> {
            room_engine::RoomArchive &archive = archiveOf(m_controller);
            co_await archive.selectPersona(id);
            co_await archive.sync();
        }));
    });
    m_column->addWidget(personas);

    // Wraps to a second row on a narrow panel rather than pushing the last buttons out of sight.
    auto *buttons = new core::FlowLayout(nullptr, 6);
    // Each label is both the button's text and the end of its object name, so changing a label
    // also changes the name the button is found by.
    const std::pair<QString, std::function<void()>> actions[] = {
        {QStringLiteral("编辑人设"), [this] { runFromView(editPersona()); }},
        {QStringLiteral("同步"), [this] { runFromView(run([this] { return archiveOf(m_controller).sync(); })); }},
        {QStringLiteral("导出存档"), [this] { runFromView(exportArchive()); }},
        {QStringLiteral("导入存档"), [this] { runFromView(importArchive()); }},
        {QStringLiteral("清空日记"), [this] { runFromView(clearDiary()); }},
    };
    auto *row = new QWidget(this);
    // The layout was made without a parent; the row takes ownership of it here.
    row->setLayout(buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    for (const auto &[label, action] : actions) {
        auto *button = new QPushButton(label, row);
        button->setObjectName(QStringLiteral("room-diary-") + label);
        button->setEnabled(!m_busy);
        // The connection stores its own copy of the function, so the local array may go when
        // render() returns.
        connect(button, &QPushButton::clicked, this, action);
        buttons->addWidget(button);
    }
    m_column->addWidget(row);
    // The archive is asked as well, because the sync started by the constructor doesn't pass
    // through run() and leaves m_busy false. The bar then shows while the buttons stay enabled.
    if (m_busy || archive.syncing()) {
        auto *bar = new QProgressBar(this);
        bar->setRange(0, 0);
        bar->setMaximumHeight(4);
        bar->setTextVisible(false);
        m_column->addWidget(bar);
    }
    if (!m_message.isEmpty()) {
        auto *message = new QLabel(m_message, this);
        message->setObjectName(QStringLiteral("room-diary-message"));
        message->setWordWrap(true);
        m_column->addWidget(message);
    }
    if (entries.empty()) {
        auto *empty = new QLabel(QStringLiteral("还没有日记。结束一次聊天，绮沙罗会把这段相处写进日记。"), this);
        empty->setObjectName(QStringLiteral("room-diary-empty"));
        empty->setWordWrap(true);
        m_column->addWidget(empty);
    } else {
        // Resolved through shownId() and not read from m_picked, which may be empty or name an
        // entry that no longer exists.
        const QString shown = shownId();
        m_column->addWidget(new QLabel(QStringLiteral("选择日记"), this));
        auto *picker = new QComboBox(this);
        picker->setObjectName(QStringLiteral("room-diary-picker"));
        core::Json shownEntry;
        // Runs backwards to list the newest entry first. With entries 1, 2 and 3 and 2 on show,
        // the items are 3, 2, 1 and the index becomes 1.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            const QString id = core::jsonScalarText(core::jsonMember(*it, "diaryId"));
            picker->addItem(core::jsonText(*it, "date") + QLatin1Char(' ') + core::jsonText(*it, "time") +
                                QStringLiteral(" · ") + core::jsonText(*it, "characterName"),
                            id);
            if (id == shown) {
                picker->setCurrentIndex(picker->count() - 1);
                // Kept for the card below, so the text always belongs to the entry selected in the
                // picker.
                shownEntry = *it;
            }
        }
        connect(picker, &QComboBox::activated, this,
                [this, picker](int index) { pick(picker->itemData(index).toString()); });
        m_column->addWidget(picker);
        auto *body = new QWidget;
        auto *bodyColumn = new QVBoxLayout(body);
        bodyColumn->setContentsMargins(0, 0, 0, 0);
        auto *content = new QLabel(core::jsonText(shownEntry, "content"), body);
        content->setObjectName(QStringLiteral("room-diary-content"));
        content->setWordWrap(true);
        content->setTextInteractionFlags(Qt::TextSelectableByMouse);
        bodyColumn->addWidget(content);
        auto *remove = new QPushButton(QStringLiteral("删除这篇日记"), body);
        remove->setObjectName(QStringLiteral("room-diary-delete"));
        remove->setEnabled(!m_busy);
        // No id is passed along: deleteStep() asks shownId() itself when the button is pressed.
        connect(remove, &QPushButton::clicked, this, [this] { runFromView(deleteShown()); });
        bodyColumn->addWidget(remove, 0, Qt::AlignLeft);
        m_column->addWidget(new core::SiteCard(body, 16, this));
    }
    // Takes up the spare height, so the widgets stay together at the top of a tall panel.
    m_column->addStretch(1);
}

} // namespace room_screens

#include "moc_room_diary_panel.cpp"
