/*
 * Runs the help dialog as a coroutine: the dialog records one choice as a string, closes, and only
 * then is the choice acted on. The string is shared between the dialog's buttons and the waiting
 * coroutine, so it survives the dialog's deletion. An empty string means the user closed the
 * dialog without choosing; "setup" and "diary" have their own callbacks, and other values are site
 * paths for onWebsite.
 */
#include "room_screens/help/room_help.h"

#include "core/async.h"
#include "room_engine/room_controller.h"
#include "site_shell/site_labels.h"

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace room_screens {

namespace {

// One discovery row. The path serves both as the choice passed to onWebsite and as the suffix of
// the row's object name, so changing it changes both.
struct Entry
{
    const char16_t *path;
    const char16_t *title;
    const char16_t *subtitle;
};

constexpr Entry kEntries[] = {
    {u"/game", u"珀音快跑", u"跟着音乐跑一局，查看键盘或触屏操作。"},
    {u"/live2d", u"Live2D 舞台", u"先试表情和动作，无需聊天模型；AI 演出与语音另行配置。"},
    {u"/plaza", u"汐珀广场", u"看看同好在聊什么，登录后留言、回复或参与话题。"},
    {u"/wiki", u"作品百科", u"查找角色、故事与音乐，继续回味作品。"},
    {u"/gallery", u"公开图库", u"浏览大家分享的图片。"},
    {u"/growth", u"zu成长", u"查看签到、任务与等级；等级与日记好感度分开记录。"},
};

// A question that opens to its answer.
QWidget *collapsed(const QString &question, const QString &answer, QPushButton *action, QWidget *parent)
{
    // The action button may come without a parent: adding it to the body's layout gives it one.
    // With a null action only the answer is shown.
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    auto *head = new QToolButton(box);
    head->setText(question);
    head->setCheckable(true);
    head->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    head->setArrowType(Qt::RightArrow);
    head->setAutoRaise(true);
    column->addWidget(head);
    auto *body = new QWidget(box);
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(16, 0, 0, 0);
    bodyColumn->addWidget(site_shell::wrappingLabel(answer, body));
    if (action)
        bodyColumn->addWidget(action, 0, Qt::AlignLeft);
    // Starts hidden to match the unchecked head and its right-pointing arrow; from then on the
    // toggled handler keeps the two in step.
    body->hide();
    column->addWidget(body);
    QObject::connect(head, &QToolButton::toggled, body, [head, body](bool open) {
        body->setVisible(open);
        head->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    return box;
}

// Builds the dialog without showing it. The caller must connect to finished before opening it, and
// reads the choice from result afterwards.
QDialog *helpDialog(QWidget *context, bool demo, std::shared_ptr<QString> result)
{
    auto *dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("room-help"));
    dialog->setWindowTitle(QStringLiteral("开始使用与发现功能"));
    dialog->setModal(true);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The choice is stored before accept(), because accept() emits finished, which wakes the
    // coroutine that reads it. The lambda is copied into each button's handler, so the shared
    // string stays alive with them.
    auto choose = [dialog, result](const QString &choice) {
        *result = choice;
        dialog->accept();
    };

    auto *outer = new QVBoxLayout(dialog);
    auto *title = new QLabel(QStringLiteral("开始使用与发现功能"), dialog);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(15);
    title->setFont(titleFont);
    outer->addWidget(title);
    auto *scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    content->setFixedWidth(560);
    auto *column = new QVBoxLayout(content);
    auto *first = new QLabel(QStringLiteral("先和绮沙罗说句话"), content);
    QFont strong = first->font();
    strong.setWeight(QFont::DemiBold);
    first->setFont(strong);
    column->addWidget(first);
    column->addWidget(site_shell::wrappingLabel(QStringLiteral("① 选择聊天服务 → ② 测试并保存 → ③ 发送第一句话。收到完整回复，才算完成首次对话。语音可以稍后开启。"), content));
    if (demo) {
        auto *note = site_shell::wrappingLabel(QStringLiteral("当前是离线演示，连接模型后才能进行真实对话。"), content);
        note->setObjectName(QStringLiteral("room-help-demo-note"));
        column->addWidget(note);
    }
    auto *setup = new QPushButton(QStringLiteral("查看分步配置"), content);
    setup->setFlat(true);
    QObject::connect(setup, &QPushButton::clicked, dialog, [choose] { choose(QStringLiteral("setup")); });
    column->addWidget(setup, 0, Qt::AlignLeft);
    auto *divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    for (const Entry &entry : kEntries) {
        // A copy for the handler below, which runs long after this loop variable is gone.
        const QString path = QString::fromUtf16(entry.path);
        auto *row = new QToolButton(content);
        row->setObjectName(QStringLiteral("room-help-") + path);
        row->setText(QString::fromUtf16(entry.title) + QLatin1Char('\n') + QString::fromUtf16(entry.subtitle) +
                     QStringLiteral("  ›"));
        row->setToolButtonStyle(Qt::ToolButtonTextOnly);
        row->setAutoRaise(true);
        row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        QObject::connect(row, &QToolButton::clicked, dialog, [choose, path] { choose(path); });
        column->addWidget(row);
    }
    // Created without a parent; collapsed() places it under the first answer, which takes
    // ownership.
    auto *diary = new QPushButton(QStringLiteral("查看日记与当前存档"));
    diary->setFlat(true);
    QObject::connect(diary, &QPushButton::clicked, dialog, [choose] { choose(QStringLiteral("diary")); });
    column->addWidget(collapsed(QStringLiteral("好感度为什么没有变化？"),
                                QStringLiteral("好感度来自当前日记存档，不按消息条数或点击角色次数自动增加。结束聊天并成功生成、保存日记后，会记录本次好感度，也可能保持不变。导入或同步存档后，数值可能改变。"),
                                diary, content));
    column->addWidget(collapsed(QStringLiteral("有文字，但角色没有反应？"),
                                QStringLiteral("文字、角色动作与语音分别运行。先等角色加载完成，在舞台试一次点头；仍无反应时查看加载提示。声音需要单独配置，不是每条文字都会带动作。"),
                                nullptr, content));
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    auto *back = new QPushButton(QStringLiteral("返回房间"), dialog);
    back->setObjectName(QStringLiteral("room-help-back"));
    // Rejecting leaves the result empty, so returning to the room triggers no navigation.
    QObject::connect(back, &QPushButton::clicked, dialog, &QDialog::reject);
    outer->addWidget(back, 0, Qt::AlignRight);
    dialog->resize(600, 640);
    return dialog;
}

} // namespace

// The options are taken by value so that their callbacks stay in the coroutine's frame while the
// dialog is open.
QCoro::Task<void> showRoomHelp(QWidget *context, room_engine::RoomController &controller, RoomHelpOptions options)
{
    // The user can keep the dialog open for any length of time, and the caller or the controller
    // may be destroyed meanwhile; both are tracked and checked again after the wait.
    QPointer<QWidget> caller = context;
    QPointer<room_engine::RoomController> room = &controller;
    auto result = std::make_shared<QString>();
    QDialog *dialog = helpDialog(context, controller.settings().demo, result);
    auto gate = std::make_shared<core::Gate>();
    // finished is emitted for accept and reject alike, so the wait ends whether or not something
    // was chosen.
    QObject::connect(dialog, &QDialog::finished, dialog, [gate] { gate->open(); });
    dialog->open();
    co_await *gate;
    if (result->isEmpty() || !caller || !room)
        co_return;
    // Awaiting the settings keeps this task unfinished until the guided setup is done too. A
    // callback that was not supplied turns its choice into a no-op.
    if (*result == u"setup") {
        if (options.openers.showRoomSettings)
            co_await options.openers.showRoomSettings(caller, *room, true);
    } else if (*result == u"diary") {
        if (options.onDiary)
            options.onDiary();
    } else if (options.onWebsite) {
        options.onWebsite(*result);
    }
}

} // namespace room_screens
