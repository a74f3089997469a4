/*
 * Draws the administration page from a CommunityAdminState that it owns, as a single column
 * rebuilt from scratch on the state's changed() signal. A press on an action button goes through
 * act() to the state's run(), and the outcome comes back through changed(), not through the
 * button. The search field and the three link fields are the exception to the rebuilding: they are
 * made once, taken out before the column is cleared and put back where needed. Typing stores the
 * text in the state without a rebuild, and syncControls() adjusts the buttons and ticks that
 * depend on it.
 */
#include "admin/community_admin_workbench.h"

#include "admin/admin_logging.h"
#include "admin/admin_widgets.h"
#include "admin/community_admin_state.h"
#include "core/async.h"
#include "core/failures.h"
#include "site_shell/clear_layout.h"
#include "site_shell/label_toggles_box.h"
#include "site_shell/frame/native_site_section.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_json.h"
#include "site_shell/site_label.h"
#include "site_shell/plain_text.h"
#include "site_shell/vertical_stack.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace admin {

namespace {

using core::Json;
using Tone = site_shell::SiteLabel::Tone;

constexpr int kResolutionMaxLength = 2000;
constexpr int kSearchMaxLength = 100;

QString cardText(const Json &row, std::string_view key, const QString &fallback = {})
{
    return site_shell::textOf(row, key, fallback);
}

site_shell::SiteLabel *line(const QString &text, Tone tone = Tone::Ink, bool selectable = false, qreal size = 14)
{
    site_shell::SiteLabel *label = adminLine(text, tone, size);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

QWidget *row(const QList<QWidget *> &widgets)
{
    return flowRow(widgets);
}

} // namespace

// The signals are connected and the first refresh() done before load(1) starts, since run() emits
// changed() at once to show that it is busy. The state is a child of this widget and is deleted
// with it, after the destructor body below.
CommunityAdminWorkbench::CommunityAdminWorkbench(core::Session &controller, QString path,
                                                 std::shared_ptr<platform::FileDialogs> dialogs, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("admin-workbench"));
    m_state = new CommunityAdminState(controller, std::move(path), std::move(dialogs), this);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(12);
    m_search = adminField(QStringLiteral("筛选邮箱 / 设备"), QStringLiteral("admin-search"), kSearchMaxLength);
    // textEdited fires for typing but not for setText(), so fillFields() can replace the text
    // without being mistaken for an edit. The search text affects no button, so unlike the other
    // three fields it needs no syncControls().
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString &text) { m_state->setSearch(text); });
    m_joinLink = adminField(QStringLiteral("封闭测试加入链接（未就绪时留空）"), QStringLiteral("admin-join-link"));
    connect(m_joinLink, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_state->setJoinLink(text);
        syncControls();
    });
    m_invitationLink = adminField(QStringLiteral("Google Play 邀请链接"), QStringLiteral("admin-invitation-link"));
    connect(m_invitationLink, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_state->setInvitationLink(text);
        syncControls();
    });
    m_previewLink = adminField(QStringLiteral("当前邀请链接"), QStringLiteral("admin-preview-link"));
    connect(m_previewLink, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_state->setPreviewLink(text);
        syncControls();
    });
    connect(m_state, &CommunityAdminState::changed, this, &CommunityAdminWorkbench::refresh);
    connect(m_state, &CommunityAdminState::fieldsReplaced, this, &CommunityAdminWorkbench::fillFields);
    refresh();
    act([state = m_state] { return state->load(1); });
}

CommunityAdminWorkbench::~CommunityAdminWorkbench()
{
    // The state is deleted later, as a child, when this part of the object no longer exists, so
    // the connections are cut before any signal could reach it.
    disconnect(m_state, nullptr, this, nullptr);
    for (QLineEdit *persistent : {m_search.data(), m_joinLink.data(), m_invitationLink.data(), m_previewLink.data()}) {
        // A field that is not placed at the moment, such as the join link while its group is
        // folded, has no parent and must be deleted here. A placed one is a descendant and goes
        // with the widget tree.
        if (persistent && !isAncestorOf(persistent))
            delete persistent;
    }
}

// Starts the action without waiting for it. A press that arrives while another action is running
// is dropped by run(), not queued.
void CommunityAdminWorkbench::act(std::function<QCoro::Task<void>()> action)
{
    // run() turns every failure of an action into the error line.
    core::runDetached(m_state->run(std::move(action)), core::logDroppedFailure(lcAdmin(), "a workbench action failed"));
}

QPushButton *CommunityAdminWorkbench::button(const QString &label, std::function<QCoro::Task<void>()> action,
                                             const QString &name, bool enabled)
{
    QPushButton *shown = site_shell::siteButton(label, site_shell::SiteButtonKind::Outlined, name, nullptr, false);
    shown->setEnabled(enabled && !m_state->busy());
    // The click raises the busy flag and so causes the rebuild that takes this very button out of
    // the column. act() is therefore given a copy of the action, which does not depend on the
    // connection's lifetime.
    connect(shown, &QPushButton::clicked, this, [this, action = std::move(action)] { act(action); });
    return shown;
}

// For presses that only change local state, such as opening the delete question. They do not pass
// through run() and send nothing.
QPushButton *CommunityAdminWorkbench::textButton(const QString &label, std::function<void()> onClick, const QString &name,
                                                 bool enabled)
{
    QPushButton *shown = site_shell::siteButton(label, site_shell::SiteButtonKind::Text, name, nullptr, false);
    shown->setEnabled(enabled && !m_state->busy());
    connect(shown, &QPushButton::clicked, this, std::move(onClick));
    return shown;
}

// Returns a holder with one check box and its text. Callers fetch the box with findChild, so there
// must be just one in it. The value is set before the signal is connected, so building a ticked
// box does not call onChange.
QWidget *CommunityAdminWorkbench::check(const QString &label, bool value, const QString &name,
                                        std::function<void(bool)> onChange)
{
    auto *box = new QCheckBox;
    box->setObjectName(name);
    box->setAccessibleName(label);
    box->setChecked(value);
    box->setEnabled(!m_state->busy());
    connect(box, &QCheckBox::toggled, this, std::move(onChange));
    auto *text = line(label);
    site_shell::letLabelToggleBox(text, box);
    auto *holder = new QWidget;
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(box, 0, Qt::AlignTop);
    layout->addWidget(text, 1);
    return holder;
}

// Runs on fieldsReplaced(), which the state emits ahead of changed(), so the texts are in place
// before the column is rebuilt. The search text comes back as it was typed.
void CommunityAdminWorkbench::fillFields()
{
    m_search->setText(m_state->search());
    m_joinLink->setText(m_state->joinLink());
    m_invitationLink->setText(m_state->invitationLink());
    m_previewLink->setText(m_state->previewLink());
}

// Adjusts the existing controls in place instead of rebuilding, because refresh() takes the text
// fields out of the window and would cost the one being typed in its focus. A null pointer stands
// for a control that is not shown.
void CommunityAdminWorkbench::syncControls()
{
    const CommunityAdminState &state = *m_state;
    if (m_saveInvitation)
        m_saveInvitation->setEnabled(state.canSaveInvitationLink());
    if (m_saveSettings)
        m_saveSettings->setEnabled(state.canSaveSettings());
    if (m_publication) {
        // Without the blocker, unticking here would emit toggled(), run the state's setter and
        // rebuild the column in the middle of a keystroke.
        const QSignalBlocker quiet(m_publication);
        m_publication->setChecked(state.publicationConfirmed());
    }
    if (m_savePreviewLink)
        m_savePreviewLink->setEnabled(state.canSavePreviewLink());
    if (m_sendTick) {
        const QSignalBlocker quiet(m_sendTick);
        m_sendTick->setChecked(state.sendConfirmed());
    }
    if (m_send)
        m_send->setEnabled(state.canSend());
    // Several processing requests can be shown at once, so each completion button is kept by
    // request id and judged against the item stored under the same id.
    for (auto it = m_completeButtons.cbegin(); it != m_completeButtons.cend(); ++it) {
        if (it.value())
            it.value()->setEnabled(state.canComplete(m_shownItems.value(it.key())));
    }
}

void CommunityAdminWorkbench::refresh()
{
    const CommunityAdminState &state = *m_state;
    // The persistent fields must leave the tree before clearLayout() empties the column, or they
    // would go with the rest. Losing the parent also hides a widget, which is why each place that
    // puts a field back calls show().
    for (QLineEdit *persistent : {m_search.data(), m_joinLink.data(), m_invitationLink.data(), m_previewLink.data()}) {
        persistent->setParent(nullptr);
        persistent->setEnabled(!state.busy());
    }
    site_shell::clearLayout(m_column);
    m_completeButtons.clear();
    m_shownItems.clear();
    if (!state.error().isEmpty()) {
        auto *error = line(state.error(), Tone::Error);
        error->setObjectName(QStringLiteral("admin-error"));
        m_column->addWidget(error);
    }
    if (!state.notice().isEmpty()) {
        auto *notice = line(state.notice(), Tone::Accent);
        notice->setObjectName(QStringLiteral("admin-notice"));
        m_column->addWidget(notice);
    }
    if (state.busy()) {
        auto *bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("admin-progress"));
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(4);
        m_column->addWidget(bar);
    }
    // True before the first successful load and again after a 401 or 403. Only messages, the
    // progress bar and the reload button then appear, and the button is disabled while an action
    // runs.
    if (!state.loaded()) {
        m_column->addWidget(row({button(QStringLiteral("重新读取"), [state = m_state] { return state->load(1); },
                                        QStringLiteral("admin-reload"))}));
        syncControls();
        return;
    }
    if (state.playTesting()) {
        m_column->addWidget(linkSection());
        m_column->addWidget(settingsGroup());
        m_column->addWidget(m_search);
        m_search->show();
    }
    m_column->addWidget(filterRow());
    const Json items = state.items();
    // While an action runs the list may be about to change, so the line about no results waits
    // until it has finished.
    if (items.empty() && !state.busy()) {
        auto *empty = line(QStringLiteral("暂无此条件的申请。"), Tone::Muted);
        empty->setObjectName(QStringLiteral("admin-empty"));
        m_column->addWidget(empty);
    }
    for (const Json &item : items)
        m_column->addWidget(state.playTesting() ? application(item) : deletion(item));
    m_column->addWidget(pager());
    // button() enables a control whenever no action is running. The finer conditions, such as an
    // unchanged link or missing ticks, are applied by this last call.
    syncControls();
}

QWidget *CommunityAdminWorkbench::linkSection()
{
    m_saveInvitation = button(QStringLiteral("保存邀请链接"), [state = m_state] { return state->saveLink(false); },
                              QStringLiteral("admin-save-invitation"));
    m_invitationLink->show();
    auto *section = new site_shell::NativeSiteSection(QStringLiteral("邀请邮件链接"), QString(),
                                                      site_shell::vstack({m_invitationLink, row({m_saveInvitation})}));
    section->setObjectName(QStringLiteral("admin-link-section"));
    return section;
}

QWidget *CommunityAdminWorkbench::settingsGroup()
{
    const CommunityAdminState &state = *m_state;
    // Whether the group is open is kept in the widget, not in the state, so it survives a rebuild
    // but not a replaced workbench. The toggle is made without the busy check, because folding
    // sends nothing.
    QPushButton *toggle = site_shell::siteButton((m_settingsOpen ? QStringLiteral("▾ ") : QStringLiteral("▸ "))
                                                     + QStringLiteral("报名开关与封闭测试公开链接"),
                                                 site_shell::SiteButtonKind::Text, QStringLiteral("admin-settings-toggle"),
                                                 nullptr, false);
    connect(toggle, &QPushButton::clicked, this, [this] {
        m_settingsOpen = !m_settingsOpen;
        refresh();
    });
    QList<QWidget *> parts{row({toggle})};
    if (m_settingsOpen) {
        parts << check(QStringLiteral("开放报名"), state.registrationOpen(), QStringLiteral("admin-registration-open"),
                       [this](bool on) { m_state->setRegistrationOpen(on); });
        m_joinLink->show();
        parts << m_joinLink;
        QWidget *publication = check(QStringLiteral("我已确认封闭测试版本发布、名单已配置，并验证此链接可用。"),
                                     state.publicationConfirmed(), QStringLiteral("admin-publication"),
                                     [this](bool on) { m_state->setPublicationConfirmed(on); });
        m_publication = publication->findChild<QCheckBox *>();
        m_saveSettings = button(QStringLiteral("保存设置"), [state = m_state] { return state->saveSettings(); },
                                QStringLiteral("admin-save-settings"));
        parts << publication << row({m_saveSettings});
    } else {
        // The folded group has no such controls, and syncControls() must not follow pointers to
        // the ones just removed.
        m_publication = nullptr;
        m_saveSettings = nullptr;
    }
    return site_shell::vstack(parts);
}

QWidget *CommunityAdminWorkbench::filterRow()
{
    const CommunityAdminState &state = *m_state;
    auto *choice = new QComboBox;
    choice->setObjectName(QStringLiteral("admin-filter"));
    for (const QString &value : CommunityAdminState::filters(state.playTesting()))
        choice->addItem(CommunityAdminState::statusText(state.playTesting(), value), value);
    // findData() gives -1 for a value that is not listed, and max() turns that into the first
    // entry.
    choice->setCurrentIndex(std::max(0, choice->findData(state.filter())));
    choice->setEnabled(!state.busy());
    // activated() reports only a choice by the user, so setting the index above does not start a
    // load. Choosing the entry already selected does count, and reads the list again from page 1.
    connect(choice, &QComboBox::activated, this, [this, choice](int index) {
        const QString value = choice->itemData(index).toString();
        act([state = m_state, value] { return state->chooseFilter(value); });
    });
    // The query starts at page 1, since a changed search may have fewer pages than the one being
    // shown.
    QList<QWidget *> parts{choice, button(state.playTesting() ? QStringLiteral("查询") : QStringLiteral("刷新"),
                                          [state = m_state] { return state->load(1); }, QStringLiteral("admin-query"))};
    if (state.playTesting())
        parts << button(QStringLiteral("导出筛选邮箱"), [state = m_state] { return state->exportAddresses(); },
                        QStringLiteral("admin-export"));
    auto *total = line(QStringLiteral("共 ") + state.total() + QStringLiteral(" 条"), Tone::Muted);
    total->setObjectName(QStringLiteral("admin-total"));
    parts << total;
    return row(parts);
}

// The page number is captured when the buttons are built. On page 1 of 3 the previous button is
// disabled and the next one loads page 2; on page 3 the next button is disabled and the previous
// one loads page 2.
QWidget *CommunityAdminWorkbench::pager()
{
    const CommunityAdminState &state = *m_state;
    const int page = state.page();
    const int pages = state.totalPages();
    auto *position = line(QString::number(page) + QStringLiteral(" / ") + QString::number(pages), Tone::Muted);
    position->setObjectName(QStringLiteral("admin-page"));
    return row({button(QStringLiteral("上一页"), [state = m_state, page] { return state->load(page - 1); },
                       QStringLiteral("admin-previous"), page > 1),
                position,
                button(QStringLiteral("下一页"), [state = m_state, page] { return state->load(page + 1); },
                       QStringLiteral("admin-next"), page < pages)});
}

// The status decides the lower part of the card: pending offers the start of processing,
// processing shows the checklist, receipt and completion, and any other status shows the stored
// resolution if there is one.
QWidget *CommunityAdminWorkbench::deletion(const Json &item)
{
    const CommunityAdminState &state = *m_state;
    const QString id = cardText(item, "id");
    const QString status = cardText(item, "status");
    const QString statusShown = CommunityAdminState::statusText(false, status);
    const QString title = cardText(item, "username", QStringLiteral("账号已移除")) + QStringLiteral(" · ")
        + (statusShown.isEmpty() ? status : statusShown);
    QList<QWidget *> parts;
    parts << line(QStringLiteral("编号 ") + id + u'\n' + QStringLiteral("核验邮箱 ")
                      + cardText(item, "email", QStringLiteral("请查阅受控处理回执")),
                  Tone::Ink, true);
    parts << line(QStringLiteral("收到 ") + site_shell::dateText(core::jsonMember(item, "requested_at"))
                      + QStringLiteral(" · 预计处理 ") + site_shell::dateText(core::jsonMember(item, "due_at")),
                  Tone::Muted);
    if (state.overdue(item)) {
        auto *late = line(QStringLiteral("已逾期，请优先联系"), Tone::Error);
        late->setObjectName(QStringLiteral("admin-overdue"));
        parts << late;
    }
    if (status == u"pending") {
        parts << row({button(QStringLiteral("开始核验处理"),
                             [state = m_state, item] { return state->update(item, QStringLiteral("processing")); },
                             QStringLiteral("admin-start"))});
    } else if (status == u"processing") {
        parts << line(QStringLiteral("先保存受控的数据清理清单，再处理账号。请勿填写密码、密钥、身份证或聊天内容。"), Tone::Muted);
        for (const ChecklistItem &entry : CommunityAdminState::checklist()) {
            const QString key = QString::fromLatin1(entry.key);
            parts << check(QString::fromUtf8(entry.label), state.ticked(id, key), QStringLiteral("admin-check-") + key,
                           [this, id, key](bool on) { m_state->setTicked(id, key, on); });
        }
        auto *resolution = adminField(QStringLiteral("处理回执摘要（至少 10 字，说明保留依据与期限）"), QStringLiteral("admin-resolution"),
                                 kResolutionMaxLength);
        // The field is made anew at every rebuild, so the receipt typed so far comes from the
        // state, which the handler below keeps current.
        resolution->setText(state.resolution(id));
        resolution->setEnabled(!state.busy());
        auto *counter = line(QString::number(resolution->text().size()) + QStringLiteral(" / ") + QString::number(kResolutionMaxLength),
                             Tone::Muted, false, 12);
        counter->setAlignment(Qt::AlignRight);
        // The counter shows the untrimmed length, whereas canComplete() trims: nine letters and a
        // space read 10 / 2000 but are still one short.
        connect(resolution, &QLineEdit::textEdited, this, [this, id, counter](const QString &text) {
            m_state->setResolution(id, text);
            counter->setText(QString::number(text.size()) + QStringLiteral(" / ") + QString::number(kResolutionMaxLength));
            syncControls();
        });
        parts << resolution << counter;
        // Tells the administrator why completion stays disabled, since canComplete() requires
        // user_id to be null.
        if (!core::jsonMember(item, "user_id").is_null()) {
            auto *present = line(QStringLiteral("账号仍存在，清理前无法登记完成。"), Tone::Error);
            present->setObjectName(QStringLiteral("admin-account-present"));
            parts << present;
        }
        // The lambda holds its own copy of the item, so replacing the list does not affect a press
        // already under way. Registering the button and the item lets syncControls() switch it on
        // as the receipt grows.
        QPushButton *complete = button(QStringLiteral("登记已核验完成"),
                                       [state = m_state, item] { return state->update(item, QStringLiteral("completed")); },
                                       QStringLiteral("admin-complete"));
        m_completeButtons.insert(id, complete);
        m_shownItems.insert(id, item);
        parts << row({complete});
    } else if (!cardText(item, "resolution").isEmpty()) {
        parts << line(cardText(item, "resolution"), Tone::Ink, true);
    }
    auto *card = new site_shell::NativeSiteSection(title, QString(), site_shell::vstack(parts));
    card->setObjectName(QStringLiteral("admin-card"));
    card->setProperty("itemId", id);
    return card;
}

QWidget *CommunityAdminWorkbench::application(const Json &item)
{
    const CommunityAdminState &state = *m_state;
    const QString id = cardText(item, "id");
    const QString email = cardText(item, "email");
    const QString delivery = CommunityAdminState::deliveryStatus(item);
    QList<QWidget *> parts;
    parts << line(cardText(item, "device", QStringLiteral("未填写设备")) + QStringLiteral(" · ")
                  + cardText(item, "android_version", QStringLiteral("未填写 Android 版本")));
    parts << line(QStringLiteral("申请时间 ") + site_shell::dateText(core::jsonMember(item, "created_at"))
                      + QStringLiteral(" · 同意说明版本 ") + cardText(item, "consent_version"),
                  Tone::Muted);
    const Json lastDelivery = core::jsonMap(core::jsonMember(item, "delivery"));
    if (!lastDelivery.empty()) {
        auto *shown = line(cardText(lastDelivery, "status") + QStringLiteral(" · ") + cardText(lastDelivery, "result"), Tone::Muted);
        shown->setObjectName(QStringLiteral("admin-delivery"));
        parts << shown;
    }
    const Json previous = core::jsonMap(core::jsonMember(item, "previousDelivery"));
    if (!previous.empty())
        parts << line(QStringLiteral("此前邀请使用其他链接 ") + cardText(previous, "action_url") + QStringLiteral(" · ")
                          + cardText(previous, "status"),
                      Tone::Muted);
    // Apart from the busy flag, looking at the mail is blocked while its delivery is sending or
    // unknown, and deleting the application only while it is sending.
    QPushButton *inspect = button(QStringLiteral("查看邀请邮件"), [state = m_state, id] { return state->inspect(id); },
                                  QStringLiteral("admin-inspect"), delivery != u"sending" && delivery != u"unknown");
    QPushButton *remove = textButton(QStringLiteral("删除申请资料"), [this, id] { m_state->setPendingDelete(id); },
                                     QStringLiteral("admin-delete"), delivery != u"sending");
    parts << row({inspect, remove});
    // Deletion takes two presses: the first only records the id, which opens this question in one
    // card at a time, and the second sends the request. load() clears the id, so a reload closes
    // the question.
    if (state.pendingDelete() == id) {
        parts << line(QStringLiteral("永久删除 ") + email + QStringLiteral(" 的申请及设备信息？请先核验删除请求或确认是无效记录。"),
                      Tone::Error);
        parts << row({textButton(QStringLiteral("取消"), [this] { m_state->setPendingDelete(QString()); },
                                 QStringLiteral("admin-delete-cancel"), true),
                      button(QStringLiteral("确认删除申请资料"), [state = m_state, id] { return state->deleteApplication(id); },
                             QStringLiteral("admin-delete-confirm"))});
    }
    // The preview belongs to a single application and appears inside its card. Without the
    // emptiness test, an item lacking an id would match the empty id of a preview that is not
    // open.
    if (state.previewId() == id && !id.isEmpty())
        parts << previewBlock();
    const QString statusShown = CommunityAdminState::statusText(true, cardText(item, "status"));
    auto *card = new site_shell::NativeSiteSection(email + QStringLiteral(" · ") + statusShown, QString(), site_shell::vstack(parts));
    card->setObjectName(QStringLiteral("admin-card"));
    card->setProperty("itemId", id);
    return card;
}

QWidget *CommunityAdminWorkbench::previewBlock()
{
    const CommunityAdminState &state = *m_state;
    const Json &preview = state.preview();
    QList<QWidget *> parts;
    parts << line(QStringLiteral("确认测试邀请邮件"), Tone::Ink, false, 16);
    parts << line(cardText(preview, "email") + QStringLiteral(" · ") + cardText(preview, "subject"));
    parts << line(cardText(preview, "track") == u"internal" ? QStringLiteral("内部测试邀请 · 不计入封闭测试的连续 14 天")
                                                          : QStringLiteral("封闭测试邀请 · 曾加入内部测试的用户需先退出内部测试"),
                  Tone::Accent);
    // The plain text is preferred, and the HTML is reduced to plain text only when there is none.
    const QString body = core::jsonMember(preview, "text").is_null() ? site_shell::plainText(cardText(preview, "html"))
                                                                     : cardText(preview, "text");
    auto *shownBody = line(body, Tone::Ink, true);
    shownBody->setObjectName(QStringLiteral("admin-preview-body"));
    parts << shownBody;
    m_previewLink->show();
    parts << m_previewLink;
    // saveLink(true) reads the preview again after saving, so the body shown above is refreshed
    // together with the link.
    m_savePreviewLink = button(QStringLiteral("保存链接并更新预览"), [state = m_state] { return state->saveLink(true); },
                               QStringLiteral("admin-save-preview-link"));
    parts << row({m_savePreviewLink});
    if (!CommunityAdminState::previewSendable(preview)) {
        const Json &configured = core::jsonMember(preview, "configured");
        // A preview can be unsendable although mail is configured, for instance when it has been
        // sent already; the result of that delivery is then shown. Only a missing configuration
        // gets the fixed sentence.
        const bool ready = core::isTrue(configured);
        auto *blocked = line(ready ? cardText(core::jsonMap(core::jsonMember(preview, "delivery")), "result")
                                   : QStringLiteral("邮件通道未配置，暂时无法发送。"),
                             Tone::Muted);
        blocked->setObjectName(QStringLiteral("admin-preview-blocked"));
        parts << blocked;
        m_sendTick = nullptr;
        m_send = nullptr;
    } else {
        QWidget *tick = check(QStringLiteral("我已将此邮箱加入该链接对应的 Google Play 测试名单，确认向该邮箱发送以上邀请。"),
                              state.sendConfirmed(), QStringLiteral("admin-send-tick"),
                              [this](bool on) { m_state->setSendConfirmed(on); });
        m_sendTick = tick->findChild<QCheckBox *>();
        // inspect() clears the confirmation, so after a fresh preview the button stays disabled
        // until the box is ticked, and syncControls() disables it again when the link is edited.
        m_send = button(QStringLiteral("确认发送邀请邮件"), [state = m_state] { return state->send(); }, QStringLiteral("admin-send"));
        parts << tick << row({m_send});
    }
    parts << row({textButton(QStringLiteral("关闭预览"), [this] { m_state->closePreview(); }, QStringLiteral("admin-close-preview"),
                             true)});
    auto *block = new core::SiteCard(site_shell::vstack(parts), 16);
    block->setObjectName(QStringLiteral("admin-preview"));
    return block;
}

} // namespace admin

#include "moc_community_admin_workbench.cpp"
