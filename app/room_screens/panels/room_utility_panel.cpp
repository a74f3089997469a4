/*
 * Builds one of three pages, chosen by the panel name, and ties the note and profile pages to the
 * controller's storage and workspace. Construction lays out the widgets first and then starts
 * loadNote, whichever page was built. The save tasks set m_saving, wait for their writes and leave
 * the outcome in m_status. refresh turns m_status, m_loadingNote and m_saving into the label text
 * and the enabled state of the widgets, so a change to any of them has to be followed by a
 * refresh. The tasks hold a QPointer to the panel because it can be destroyed while they wait.
 */
#include "room_screens/panels/room_utility_panel.h"

#include "core/appearance/character_avatar.h"
#include "core/async.h"
#include "core/device_room_storage.h"
#include "core/json.h"
#include "room_engine/room_controller.h"
#include "room_engine/room_workspace.h"
#include "room_screens/base/room_screens_common.h"
#include "room_screens/panels/room_diary_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace room_screens {

namespace {

// The requested size is scaled by 0.75 before it becomes the point size, so 22 gives 16.5. The
// generic family is the fallback where the first one is not installed.
QFont serif(const QWidget *widget, double points)
{
    QFont font = widget->font();
    font.setFamilies({QStringLiteral("Noto Serif CJK SC"), QStringLiteral("serif")});
    font.setPointSizeF(points * 0.75);
    return font;
}

// A multi-line field that refuses text past max characters.
void capLength(QPlainTextEdit *field, int max)
{
    // setPlainText below emits textChanged again; the nested call finds exactly max characters and
    // returns at the length test, so the recursion stops after one level.
    QObject::connect(field, &QPlainTextEdit::textChanged, field, [field, max] {
        const QString text = field->toPlainText();
        if (text.size() <= max)
            return;
        QTextCursor cursor = field->textCursor();
        // setPlainText moves the cursor to the start, so its place is noted first. With max 300,
        // typing at the very end puts it at 301 and it is clamped to 300; typing in the middle
        // keeps its position and drops the last character instead.
        const int position = std::min<int>(cursor.position(), max);
        field->setPlainText(text.left(max));
        cursor = field->textCursor();
        cursor.setPosition(position);
        field->setTextCursor(cursor);
    });
}

} // namespace

RoomUtilityPanel::RoomUtilityPanel(QString panel, room_engine::RoomController &controller,
                                   std::function<void()> onSettings, QWidget *parent)
    : QWidget(parent), m_panel(std::move(panel)), m_controller(controller), m_onSettings(std::move(onSettings))
{
    setObjectName(QStringLiteral("room-utility-panel"));
    if (m_panel == u"便签") {
        buildNote();
    } else if (m_panel == u"资料") {
        buildProfile();
    } else {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        auto *scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // The diary is created without a parent; setWidget hands it to the scroll area, which
        // deletes it. This page sets no label, field or button, so refresh finds nothing to
        // update.
        scroll->setWidget(new RoomDiaryPanel(controller));
        column->addWidget(scroll);
    }
    // Started after the page is built, because the task fills m_note and refreshes widgets that
    // must already exist.
    runFromView(loadNote());
}

void RoomUtilityPanel::buildNote()
{
    auto *column = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("随手记下这一刻"), this);
    title->setFont(serif(this, 22));
    column->addWidget(title);
    m_note = new QPlainTextEdit(this);
    m_note->setObjectName(QStringLiteral("room-note-field"));
    m_note->setPlaceholderText(QStringLiteral("想留住的话、突然冒出的念头…"));
    // The guard keeps loadNote's own setPlainText from marking a freshly read note as unsaved.
    connect(m_note, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_loadingNote)
            setStatus(QStringLiteral("尚未保存"));
    });
    column->addWidget(m_note, 1);
    auto *row = new QHBoxLayout;
    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("room-utility-status"));
    row->addWidget(m_statusLabel, 1);
    m_save = new QPushButton(QStringLiteral("保存便签"), this);
    m_save->setObjectName(QStringLiteral("room-note-save"));
    connect(m_save, &QPushButton::clicked, this, [this] { runFromView(saveNote()); });
    row->addWidget(m_save);
    column->addLayout(row);
    // refresh uses m_save without a test once m_note is set, so it runs after both exist. Here it
    // also locks the field until the note has been read.
    refresh();
}

void RoomUtilityPanel::buildProfile()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Has no parent until setWidget at the end gives it to the scroll area; its layout is filled
    // before that.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->addWidget(new core::CharacterAvatar(88, 24, content), 0, Qt::AlignHCenter);
    auto *name = new QLabel(QStringLiteral("霁岚绮沙罗"), content);
    name->setFont(serif(this, 25));
    name->setAlignment(Qt::AlignCenter);
    column->addWidget(name);
    auto *line = new QLabel(QStringLiteral("在这里，陪着你"), content);
    line->setAlignment(Qt::AlignCenter);
    column->addWidget(line);
    const core::Json &profile = m_controller.workspace().profile();
    column->addWidget(new QLabel(QStringLiteral("昵称"), content));
    m_nickname = new QLineEdit(core::jsonScalarText(core::jsonMember(profile, "nickname")), content);
    m_nickname->setObjectName(QStringLiteral("room-profile-nickname"));
    m_nickname->setPlaceholderText(QStringLiteral("你希望绮沙罗怎么称呼你"));
    m_nickname->setMaxLength(kNicknameMax);
    column->addWidget(m_nickname);
    column->addWidget(new QLabel(QStringLiteral("个性签名"), content));
    m_signature = new QPlainTextEdit(core::jsonScalarText(core::jsonMember(profile, "signature")), content);
    m_signature->setObjectName(QStringLiteral("room-profile-signature"));
    // Room for three lines of text plus 14 pixels; longer signatures scroll inside the field.
    m_signature->setFixedHeight(m_signature->fontMetrics().lineSpacing() * 3 + 14);
    capLength(m_signature, kSignatureMax);
    column->addWidget(m_signature);
    m_statusLabel = new QLabel(content);
    m_statusLabel->setObjectName(QStringLiteral("room-utility-status"));
    column->addWidget(m_statusLabel);
    m_save = new QPushButton(QStringLiteral("保存资料"), content);
    m_save->setObjectName(QStringLiteral("room-profile-save"));
    connect(m_save, &QPushButton::clicked, this, [this] { runFromView(saveProfile()); });
    column->addWidget(m_save);
    auto *settings = new QPushButton(QStringLiteral("房间与角色设置"), content);
    // onSettings may be empty, and calling an empty std::function throws.
    connect(settings, &QPushButton::clicked, this, [this] {
        if (m_onSettings)
            m_onSettings();
    });
    column->addWidget(settings);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    refresh();
}

void RoomUtilityPanel::setStatus(const QString &status)
{
    m_status = status;
    refresh();
}

void RoomUtilityPanel::refresh()
{
    if (m_statusLabel) {
        // The idle text shows while m_status is empty, that is, until an edit, a save or a failed
        // read sets a message.
        const QString idle = m_panel == u"便签" ? QStringLiteral("本机便签，不同步到网站") : QStringLiteral("资料保存在此设备");
        m_statusLabel->setText(m_status.isEmpty() ? idle : m_status);
    }
    if (m_note) {
        // Locking the field during a save means no edit can slip in after the text was copied and
        // then be covered by the "saved" message.
        m_note->setEnabled(!m_loadingNote && !m_saving);
        m_save->setEnabled(!m_loadingNote && !m_saving);
    } else if (m_save) {
        m_save->setEnabled(!m_saving);
    }
}

// Reads the stored draft for the current scope, but a non-empty note in the workspace takes
// precedence over it. A failed read leaves the field as it was, reports the failure and still ends
// the loading state, so noteLoaded completes in that case too.
QCoro::Task<void> RoomUtilityPanel::loadNote()
{
    QPointer<RoomUtilityPanel> self = this;
    m_noteKey = m_controller.scope() + QStringLiteral(".room-note");
    QString text;
    bool failed = false;
    try {
        text = co_await m_controller.storage().draft(m_noteKey);
        if (self && !m_controller.workspace().note().isEmpty())
            text = m_controller.workspace().note();
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    // Must come before m_loadingNote is cleared, or the textChanged handler would report unsaved
    // changes.
    if (m_note && !failed)
        m_note->setPlainText(text);
    m_loadingNote = false;
    if (failed)
        m_status = QStringLiteral("便签读取失败");
    refresh();
}

// Polls the flag every 5 ms. It also ends when the panel is destroyed: self is tested before
// m_loadingNote is read on each round.
QCoro::Task<void> RoomUtilityPanel::noteLoaded()
{
    QPointer<RoomUtilityPanel> self = this;
    while (self && m_loadingNote)
        co_await core::delay(std::chrono::milliseconds(5));
}

// Belongs to the note page, as m_note is null on the others. An exception from either write ends
// in the same failure message, and the text stays in the field for another try.
QCoro::Task<void> RoomUtilityPanel::saveNote()
{
    QPointer<RoomUtilityPanel> self = this;
    m_saving = true;
    refresh();
    const QString text = m_note->toPlainText();
    const QString key = m_noteKey;
    QString status = QStringLiteral("已保存在此设备");
    try {
        co_await m_controller.workspace().saveNote(text);
        co_await m_controller.storage().saveDraft(key, text);
    } catch (...) {
        status = QStringLiteral("保存失败，请重试");
    }
    if (!self)
        co_return;
    // Set directly and not through setStatus, so that one refresh shows the message and unlocks
    // the widgets together.
    m_status = status;
    m_saving = false;
    refresh();
}

// Belongs to the profile page, where both fields exist. The scope is remembered at the start so
// that success is reported only if the controller is still on the same one.
QCoro::Task<void> RoomUtilityPanel::saveProfile()
{
    QPointer<RoomUtilityPanel> self = this;
    const QString scope = m_controller.scope();
    m_saving = true;
    refresh();
    std::optional<QString> status;
    try {
        // Both field texts are read while the call is being made, before the task can be
        // suspended.
        co_await m_controller.workspace().saveProfile(m_nickname->text(), m_signature->toPlainText());
        if (self && scope == m_controller.scope())
            status = QStringLiteral("资料已保存");
    } catch (...) {
        status = QStringLiteral("保存失败，请重试");
    }
    if (!self)
        co_return;
    // Stays unset when the save succeeded but the scope changed meanwhile; the earlier message is
    // then kept.
    if (status)
        m_status = *status;
    m_saving = false;
    refresh();
}

} // namespace room_screens

#include "moc_room_utility_panel.cpp"
