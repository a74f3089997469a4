/*
 * Builds the bulk-mail panel and keeps it in step with a MailCampaignState, which holds the
 * recipients, selection, draft and campaigns. The constructor creates the fields once and passes
 * edits to the state. Buttons start the state's tasks through act(), and its changed signal brings
 * the outcome back into redraw(). Redrawing updates the fixed lines and controls in place and
 * rebuilds the mode chips, recipient rows, selection and campaign blocks. The draft fields' text
 * is not written back on a redraw, so they stay outside the rebuilt columns.
 */
#include "admin/mail/mail_campaign_manager.h"

#include "admin/admin_logging.h"
#include "admin/admin_widgets.h"
#include "admin/mail/mail_preview.h"
#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_card.h"
#include "core/async.h"
#include "core/failures.h"
#include "site_shell/clear_layout.h"
#include "site_shell/label_toggles_box.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_json.h"
#include "site_shell/site_label.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace admin {

namespace {

using core::Json;
using Tone = site_shell::SiteLabel::Tone;

constexpr int kSearchLimit = 120;
constexpr int kSubjectLimit = 120;
// QPlainTextEdit has no maximum length of its own, so the textChanged handler in the constructor
// enforces this one. It is compared with QString::size(), which counts UTF-16 units: an emoji
// outside the basic plane uses up two of the 10000.
constexpr int kBodyLimit = 10000;
constexpr int kLinkLimit = 1000;
constexpr int kLabelLimit = 30;

// A line of the panel; catalogued texts are shown in the interface language.
site_shell::SiteLabel *mailLine(const QString &text, Tone tone = Tone::Ink, bool translate = false, qreal size = 14,
                                int weight = QFont::Normal)
{
    site_shell::SiteLabel *label = adminLine(text, tone, size, weight);
    // Translation is off unless asked for, because many lines carry data such as a subject or an
    // e-mail address that must appear exactly as stored.
    label->setTranslate(translate);
    return label;
}

// An empty line named name under layout, filled in by each redraw.
site_shell::SiteLabel *addLine(QVBoxLayout *layout, const QString &name, Tone tone, bool translate = false)
{
    site_shell::SiteLabel *label = mailLine(QString(), tone, translate);
    label->setObjectName(name);
    layout->addWidget(label);
    return label;
}

// Sets a status line and hides it when the text is empty, so an absent error or notice takes up no
// space in the column. A label that implements core::SiteText gets its text through setSourceText,
// any other through plain setText.
void showLine(QLabel *label, const QString &text)
{
    if (auto *site = qobject_cast<core::SiteText *>(label))
        site->setSourceText(text);
    else
        label->setText(text);
    label->setVisible(!text.isEmpty());
}

QVBoxLayout *mailColumn(QWidget *holder, int spacing)
{
    // Passing holder to the constructor installs the layout on it, so holder owns the layout and
    // becomes the parent of widgets added later.
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// A column of its own under layout, for the parts each redraw rebuilds.
QVBoxLayout *addColumn(QVBoxLayout *layout, int spacing)
{
    // The holder stays in the panel for good and keeps its place between the fixed widgets. A
    // redraw empties only the returned inner layout, so rebuilt parts reappear at the same
    // position.
    auto *holder = new QWidget;
    layout->addWidget(holder);
    return mailColumn(holder, spacing);
}

// Gives the nickname, or the username when the nickname is empty: an empty nickname with username
// "li01" shows "li01". If both are empty the result is empty too.
QString mailUserName(const Json &user)
{
    const QString nickname = site_shell::textOf(user, "nickname");
    return nickname.isEmpty() ? site_shell::textOf(user, "username") : nickname;
}

} // namespace

MailCampaignManager::MailCampaignManager(ManagementService service, QWidget *parent,
                                         core::WindowLifecycle *lifecycle, std::chrono::milliseconds pollInterval)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("mail-campaigns"));
    // The state is a child of this widget, so it is deleted by the base class destructor, after
    // the body of ~MailCampaignManager has run. That is why lambdas here may hold the raw m_state
    // pointer.
    m_state = new MailCampaignState(std::move(service), this);
    // Both questions are asked through callbacks, which leaves the state free of dialog code.
    // configured() is read when the preview opens, not now, so the dialog gets the channel's
    // status at that moment. The dialogs take this widget as parent, and the destructor looks for
    // them among its direct children.
    m_state->setPreviewConfirm([this](Json preview) { return mailPreviewDialog(this, std::move(preview), m_state->configured()); });
    m_state->setCancelConfirm([this](Json campaign) { return stopCampaignDialog(this, std::move(campaign)); });
    // An explicitly passed lifecycle wins. Otherwise it comes from the parent's application
    // context, and with no context either, null is handed on to the state.
    if (!lifecycle) {
        if (const core::AppContext *context = core::AppContext::of(parent))
            lifecycle = context->lifecycle;
    }
    m_state->setLifecycle(lifecycle);

    auto *content = new QWidget;
    QVBoxLayout *layout = mailColumn(content, 12);
    layout->addWidget(mailLine(QStringLiteral("邮件群发"), Tone::Ink, true, 22, QFont::DemiBold));
    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("mail-progress"));
    // A range of 0 to 0 puts QProgressBar into its indeterminate mode: it shows that something is
    // running without a percentage. redraw() shows it only while the state is busy.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(4);
    layout->addWidget(m_progress);
    m_error = addLine(layout, QStringLiteral("mail-error"), Tone::Error);
    m_notice = addLine(layout, QStringLiteral("mail-notice"), Tone::Accent);
    m_channel = addLine(layout, QStringLiteral("mail-channel"), Tone::Muted, true);
    m_modeHolder = addColumn(layout, 0);

    m_search = adminField(QStringLiteral("昵称、用户名、邮箱或 ID"), QStringLiteral("mail-search"), kSearchLimit);
    // textEdited fires for the user's typing but not for setText, so text set from code is not
    // reported back to the state as an edit. The other line edits below use the same signal for
    // the same reason.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString &text) { m_state->setSearch(text); });
    connect(m_search, &QLineEdit::returnPressed, this, [this] { act(m_state->searchRecipients()); });
    m_role = new QComboBox;
    m_role->setObjectName(QStringLiteral("mail-role"));
    m_role->setAccessibleName(QStringLiteral("用户角色"));
    m_role->setToolTip(QStringLiteral("用户角色"));
    // Each item pairs a translated text with an untranslated value as its data. chooseRole() and
    // the lookup in redraw() use the value, so the role logic does not depend on the interface
    // language.
    for (const auto &[value, text] : {std::pair{"all", "所有角色"}, std::pair{"user", "普通用户"}, std::pair{"admin", "管理员"}})
        m_role->addItem(core::siteTranslate(parent, QString::fromUtf8(text)), QString::fromLatin1(value));
    // activated is emitted only when the user picks an item. With currentIndexChanged, the
    // setCurrentIndex call in redraw() could start another role change by itself.
    connect(m_role, &QComboBox::activated, this, [this](int index) {
        act(m_state->chooseRole(m_role->itemData(index).toString()));
    });
    m_searchButton = site_shell::siteButton(QStringLiteral("搜索用户"), site_shell::SiteButtonKind::Outlined,
                                            QStringLiteral("mail-search-button"));
    connect(m_searchButton, &QPushButton::clicked, this, [this] { act(m_state->searchRecipients()); });
    layout->addWidget(m_search);
    layout->addWidget(flowRow({mailLine(QStringLiteral("用户角色"), Tone::Muted, false, 13), m_role, m_searchButton}));
    m_matches = addLine(layout, QStringLiteral("mail-matches"), Tone::Muted);
    m_filteredNote = addLine(layout, QStringLiteral("mail-filtered-note"), Tone::Accent);
    // The text is fixed here, and redraw() only switches its visibility, showing it while the
    // state is in filtered mode.
    m_filteredNote->setText(QStringLiteral("将发送给全部匹配用户，包含其他分页；相同邮箱只发送一封。"));
    m_recipients = addColumn(layout, 8);

    m_subject = adminField(QStringLiteral("邮件主题"), QStringLiteral("mail-subject"), kSubjectLimit);
    connect(m_subject, &QLineEdit::textEdited, this, [this](const QString &text) { m_state->setSubject(text); });
    m_body = new QPlainTextEdit;
    m_body->setObjectName(QStringLiteral("mail-body"));
    m_body->setPlaceholderText(QStringLiteral("邮件正文"));
    m_body->setAccessibleName(QStringLiteral("邮件正文"));
    const int lineHeight = m_body->fontMetrics().lineSpacing();
    // The editor grows between 6 and 16 text lines plus 16 pixels. With a line spacing of 20 that
    // is 136 to 336 pixels.
    m_body->setMinimumHeight(lineHeight * 6 + 16);
    m_body->setMaximumHeight(lineHeight * 16 + 16);
    // Keeps the body within kBodyLimit by cutting the end of the whole text, not the inserted
    // part. With 9990 units present, pasting 30 at the front gives 10020, and the last 20 of the
    // old text go. The state then receives the shortened text.
    connect(m_body, &QPlainTextEdit::textChanged, this, [this] {
        QString text = m_body->toPlainText();
        if (text.size() > kBodyLimit) {
            text.truncate(kBodyLimit);
            // setPlainText would emit textChanged again and re-enter this handler, so the editor's
            // signals are blocked until the end of this block.
            const QSignalBlocker quiet(m_body);
            m_body->setPlainText(text);
            // setPlainText puts the cursor back at the start; without this move, further typing
            // would land in front of the text.
            m_body->moveCursor(QTextCursor::End);
        }
        m_state->setBody(text);
    });
    m_actionUrl = adminField(QStringLiteral("按钮链接（选填）"), QStringLiteral("mail-action-url"), kLinkLimit);
    connect(m_actionUrl, &QLineEdit::textEdited, this, [this](const QString &text) { m_state->setActionUrl(text); });
    m_actionLabel = adminField(QStringLiteral("按钮文字"), QStringLiteral("mail-action-label"), kLabelLimit);
    // The state supplies the initial button text, and this is the one place where it is copied
    // into the field. From here on the field leads and the state follows.
    m_actionLabel->setText(m_state->actionLabel());
    connect(m_actionLabel, &QLineEdit::textEdited, this, [this](const QString &text) { m_state->setActionLabel(text); });
    // Each field keeps its name above it: the placeholder goes once something is typed.
    for (QWidget *widget : {static_cast<QWidget *>(m_subject), static_cast<QWidget *>(m_body),
                            static_cast<QWidget *>(m_actionUrl), static_cast<QWidget *>(m_actionLabel)}) {
        // The caption is taken from the accessible name, so a widget added to this list needs one
        // set beforehand, as m_body does above.
        layout->addWidget(mailLine(widget->accessibleName(), Tone::Muted, false, 13));
        layout->addWidget(widget);
    }
    m_prepare = site_shell::siteButton(QStringLiteral("预览并确认收件人"), site_shell::SiteButtonKind::Filled,
                                       QStringLiteral("mail-prepare"));
    connect(m_prepare, &QPushButton::clicked, this, [this] { act(m_state->prepare()); });
    m_reload = site_shell::siteButton(QStringLiteral("刷新发送记录"), site_shell::SiteButtonKind::Outlined,
                                      QStringLiteral("mail-reload"), nullptr, false);
    connect(m_reload, &QPushButton::clicked, this, [this] { act(m_state->refresh()); });
    layout->addWidget(flowRow({m_prepare, m_reload}));
    m_campaigns = addColumn(layout, 12);

    // Until now content had no parent. The card takes it in, and adding the card to the outer
    // layout brings the whole tree under this widget.
    auto *card = new core::SiteCard(content, 22);
    QVBoxLayout *outer = mailColumn(this, 0);
    outer->addWidget(card);

    // The order matters. redraw() dereferences nearly every widget built above, so it can run only
    // once they exist. Connecting before start() means that changes made from the first load
    // onwards reach the panel, while the direct call paints the initial state.
    connect(m_state, &MailCampaignState::changed, this, &MailCampaignManager::redraw);
    redraw();
    m_state->start(pollInterval);
}

MailCampaignManager::~MailCampaignManager()
{
    // Rejecting a dialog below can resume an action that changes the state. Cutting the connection
    // first keeps such a change from calling redraw() on a panel that is being destroyed.
    disconnect(m_state, nullptr, this, nullptr);
    // An open preview or stop question answers "no" now, so that the action waiting on it ends
    // instead of waiting for a dialog that is about to go.
    for (QDialog *dialog : findChildren<QDialog *>(Qt::FindDirectChildrenOnly))
        dialog->reject();
}

// Starts a task without waiting for it, so the signal handler that called it returns to the event
// loop. Callers get no result here; what the task achieved shows up through the state's changed
// signal.
void MailCampaignManager::act(QCoro::Task<void> task)
{
    // Every action turns its own failure into the error line.
    core::runDetached(std::move(task), core::logDroppedFailure(lcAdmin(), "a mail campaign action failed"));
}

// Brings the panel in line with the state. It is called for every changed signal and directly when
// only the view changes, as with the selected group's toggle, so it must not start actions itself.
// References taken from the state are used within the call, while click handlers keep copies.
void MailCampaignManager::redraw()
{
    const MailCampaignState &state = *m_state;
    const bool idle = !state.busy();
    m_progress->setVisible(state.busy());
    showLine(m_error, state.error());
    showLine(m_notice, state.notice());
    showLine(m_channel, state.configured() ? QStringLiteral("邮件通道已就绪 · 使用网站统一邮件样式")
                                          : QStringLiteral("邮件通道未配置，仍可编辑和预览"));
    site_shell::clearLayout(m_modeHolder);
    m_modeHolder->addWidget(modeChips());
    // While an action runs, the inputs are locked so that the draft and the search cannot change
    // underneath it. Disabling leaves their text in place.
    for (QWidget *control : {static_cast<QWidget *>(m_search), static_cast<QWidget *>(m_role),
                             static_cast<QWidget *>(m_searchButton), static_cast<QWidget *>(m_subject),
                             static_cast<QWidget *>(m_body), static_cast<QWidget *>(m_actionUrl),
                             static_cast<QWidget *>(m_actionLabel), static_cast<QWidget *>(m_prepare),
                             static_cast<QWidget *>(m_reload)})
        control->setEnabled(idle);
    // findData returns -1 for a role that is not in the list, and the max turns that into index 0,
    // "all". The role "admin" gives index 2.
    m_role->setCurrentIndex(std::max(0, m_role->findData(state.role())));
    m_matches->setText(QStringLiteral("匹配 ") + state.recipientsTotal() + QStringLiteral(" 名用户 · 已勾选 ")
                       + QString::number(state.selected().size()) + QStringLiteral(" 人"));
    m_filteredNote->setVisible(state.filtered());

    site_shell::clearLayout(m_recipients);
    for (const Json &user : state.recipientItems())
        m_recipients->addWidget(recipientRow(user));
    // The pager gets a function that makes the task for a page number, which lets the recipient
    // list and the campaign detail share pages().
    m_recipients->addWidget(pages(state.recipientsPage(), state.recipientsPages(),
                                  [state = m_state](int page) { return state->showRecipientsPage(page); },
                                  QStringLiteral("mail-recipients")));
    if (!state.selected().empty())
        m_recipients->addWidget(selectedGroup());

    site_shell::clearLayout(m_campaigns);
    for (const Json &campaign : state.campaigns())
        m_campaigns->addWidget(campaignBlock(campaign));
    if (!state.detail().empty())
        m_campaigns->addWidget(detailBlock());
}

QWidget *MailCampaignManager::modeChips()
{
    QList<QWidget *> chips;
    for (const auto &[value, text] : {std::pair{"selected", "勾选用户"}, std::pair{"filtered", "群发给全部匹配用户"}}) {
        // Each handler needs its own copy of the mode, because it runs long after the loop
        // variables are gone.
        const QString mode = QString::fromLatin1(value);
        const bool chosen = m_state->mode() == mode;
        QPushButton *chip = site_shell::siteButton(QString::fromUtf8(text),
                                                   chosen ? site_shell::SiteButtonKind::Filled : site_shell::SiteButtonKind::Outlined,
                                                   QStringLiteral("mail-mode-") + mode);
        chip->setCheckable(true);
        chip->setChecked(chosen);
        chip->setEnabled(!m_state->busy());
        connect(chip, &QPushButton::clicked, this, [this, mode] { m_state->setMode(mode); });
        chips << chip;
    }
    return flowRow(chips, 8);
}

// Builds one row with a tick box, name and address. The box mirrors the state's selection, and it
// is locked in filtered mode, where the mail goes to all matching users whatever is ticked.
QWidget *MailCampaignManager::recipientRow(const Json &user)
{
    const QString id = site_shell::textOf(user, "id");
    auto *box = new QCheckBox;
    box->setObjectName(QStringLiteral("mail-recipient-") + id);
    box->setAccessibleName(mailUserName(user));
    // The tick is restored before toggled is connected; the other way round, drawing a selected
    // user would report a new selection to the state.
    box->setChecked(m_state->isSelected(id));
    box->setEnabled(!m_state->filtered() && !m_state->busy());
    // toggled also fires when the box is changed from code, so a tick made through the name label
    // counts as well. The whole user is passed, not just the id, because selectedGroup() later
    // needs the address of people who are not on the current page.
    connect(box, &QCheckBox::toggled, this, [this, user](bool on) { m_state->setSelected(user, on); });
    auto *texts = new QWidget;
    QVBoxLayout *layout = mailColumn(texts, 2);
    auto *name = mailLine(mailUserName(user));
    layout->addWidget(name);
    layout->addWidget(mailLine(site_shell::textOf(user, "email"), Tone::Muted, false, 13));
    site_shell::letLabelToggleBox(name, box);
    auto *holder = new QWidget;
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(box, 0, Qt::AlignTop);
    row->addWidget(texts, 1);
    return holder;
}

// Builds a pager whose buttons call go with the neighbouring page. The range is kept by disabling
// buttons, not by clamping: on page 1 of 3 only "next" works and asks for 2, on page 3 only
// "previous" does, and with a total of 0 or 1 page 1 has neither. The name prefix keeps the object
// names of the two pagers apart.
QWidget *MailCampaignManager::pages(int current, int total, std::function<QCoro::Task<void>(int)> go, const QString &name)
{
    const bool idle = !m_state->busy();
    QPushButton *back = site_shell::siteButton(QStringLiteral("‹"), site_shell::SiteButtonKind::Text, name + QStringLiteral("-previous"),
                                               nullptr, false);
    back->setAccessibleName(QStringLiteral("上一页"));
    back->setEnabled(idle && current > 1);
    connect(back, &QPushButton::clicked, this, [this, go, current] { act(go(current - 1)); });
    auto *position = mailLine(MailCampaignState::pageText(current, total), Tone::Muted);
    position->setObjectName(name + QStringLiteral("-page"));
    QPushButton *next = site_shell::siteButton(QStringLiteral("›"), site_shell::SiteButtonKind::Text, name + QStringLiteral("-next"),
                                               nullptr, false);
    next->setAccessibleName(QStringLiteral("下一页"));
    next->setEnabled(idle && current < total);
    connect(next, &QPushButton::clicked, this, [this, go, current] { act(go(current + 1)); });
    auto *holder = new QWidget;
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(back);
    row->addWidget(position);
    row->addWidget(next);
    row->addStretch(1);
    return holder;
}

// Lists the ticked users from all pages, folded or open. The selection is a map from user id to
// the stored user, so the key serves for removal and the value for display.
QWidget *MailCampaignManager::selectedGroup()
{
    const Json &selected = m_state->selected();
    const QString title = QStringLiteral("已勾选 ") + QString::number(selected.size()) + QStringLiteral(" 人（跨页保留）");
    QPushButton *toggle = site_shell::siteButton((m_selectedOpen ? QStringLiteral("▾ ") : QStringLiteral("▸ ")) + title,
                                                 site_shell::SiteButtonKind::Text, QStringLiteral("mail-selected-toggle"),
                                                 nullptr, false);
    // Being open or folded belongs to this view and not to the state, so no changed signal follows
    // and the redraw is called by hand. The member survives the rebuild of the group.
    connect(toggle, &QPushButton::clicked, this, [this] {
        m_selectedOpen = !m_selectedOpen;
        redraw();
    });
    QList<QWidget *> parts{flowRow({toggle})};
    if (m_selectedOpen) {
        for (auto it = selected.begin(); it != selected.end(); ++it) {
            const QString id = core::fromUtf8(it.key());
            QPushButton *remove = site_shell::siteButton(QStringLiteral("×"), site_shell::SiteButtonKind::Text,
                                                         QStringLiteral("mail-unselect-") + id, nullptr, false);
            remove->setAccessibleName(QStringLiteral("移除"));
            remove->setEnabled(!m_state->busy());
            // The id is captured by value because unselect() alters the map that the loop's
            // iterator and references point into.
            connect(remove, &QPushButton::clicked, this, [this, id] { m_state->unselect(id); });
            parts << flowRow({mailLine(site_shell::textOf(it.value(), "email")), remove}, 4);
        }
    }
    auto *group = new QWidget;
    group->setObjectName(QStringLiteral("mail-selected"));
    QVBoxLayout *layout = mailColumn(group, 4);
    for (QWidget *part : parts)
        layout->addWidget(part);
    return group;
}

// Builds the summary of one campaign. The blocks share one object name, and the campaignId
// property tells them apart.
QWidget *MailCampaignManager::campaignBlock(const Json &campaign)
{
    const QString id = site_shell::textOf(campaign, "id");
    const QString status = site_shell::textOf(campaign, "status");
    const Json counts = site_shell::mapOf(core::jsonMember(campaign, "counts"));
    // Zero is the fallback for a count that is not given: with sent 12 and failed 1 alone, the
    // line reads 12, 1 and 0.
    const auto count = [&counts](std::string_view key) { return site_shell::textOf(counts, key, QStringLiteral("0")); };
    auto *block = new QWidget;
    block->setObjectName(QStringLiteral("mail-campaign"));
    block->setProperty("campaignId", id);
    QVBoxLayout *layout = mailColumn(block, 4);
    layout->addWidget(mailLine(site_shell::textOf(campaign, "subject"), Tone::Ink, false, 15, QFont::DemiBold));
    auto *progress = mailLine(MailCampaignState::statusText(status) + QStringLiteral(" · ") + site_shell::textOf(campaign, "total")
                              + QStringLiteral(" 个邮箱"),
                          Tone::Muted);
    progress->setObjectName(QStringLiteral("mail-campaign-status"));
    layout->addWidget(progress);
    layout->addWidget(mailLine(QStringLiteral("已提交 ") + count("sent") + QStringLiteral(" · 失败 ") + count("failed")
                               + QStringLiteral(" · 待核实 ") + count("unknown"),
                           Tone::Muted));
    QPushButton *details = site_shell::siteButton(QStringLiteral("查看明细"), site_shell::SiteButtonKind::Outlined,
                                                  QStringLiteral("mail-campaign-detail"));
    details->setEnabled(!m_state->busy());
    connect(details, &QPushButton::clicked, this, [this, id] { act(m_state->loadDetail(id, 1)); });
    QList<QWidget *> buttons{details};
    // Only a campaign that is queued or running has sends left to stop, so other statuses get no
    // stop button. The handler keeps a copy of the campaign, which the stop question needs as a
    // whole.
    if (status == u"queued" || status == u"running") {
        QPushButton *stop = site_shell::siteButton(QStringLiteral("停止剩余发送"), site_shell::SiteButtonKind::Text,
                                                   QStringLiteral("mail-campaign-stop"));
        stop->setEnabled(!m_state->busy());
        connect(stop, &QPushButton::clicked, this, [this, campaign] { act(m_state->cancel(campaign)); });
        buttons << stop;
    }
    layout->addWidget(flowRow(buttons));
    return block;
}

// Builds the recipient list of the campaign whose details were loaded last; redraw() calls it only
// when there are details.
QWidget *MailCampaignManager::detailBlock()
{
    const Json &detail = m_state->detail();
    const Json campaign = site_shell::mapOf(core::jsonMember(detail, "campaign"));
    const QString id = site_shell::textOf(campaign, "id");
    auto *block = new QWidget;
    block->setObjectName(QStringLiteral("mail-detail"));
    QVBoxLayout *layout = mailColumn(block, 6);
    layout->addWidget(mailLine(site_shell::textOf(campaign, "subject") + QStringLiteral(" · 发送明细"), Tone::Ink, false, 15,
                           QFont::DemiBold));
    for (const Json &recipient : site_shell::rowsOf(core::jsonMember(detail, "recipients"))) {
        auto *row = new QWidget;
        QVBoxLayout *rowLayout = mailColumn(row, 2);
        rowLayout->addWidget(mailLine(site_shell::textOf(recipient, "email")));
        auto *outcome = mailLine(MailCampaignState::statusText(site_shell::textOf(recipient, "status")) + u' '
                                 + site_shell::textOf(recipient, "result"),
                             Tone::Muted, false, 13);
        outcome->setObjectName(QStringLiteral("mail-detail-status"));
        rowLayout->addWidget(outcome);
        layout->addWidget(row);
    }
    // The id is copied into the pager's function, so turning pages stays with the campaign shown
    // here.
    layout->addWidget(pages(m_state->detailPage(), m_state->detailPages(),
                            [state = m_state, id](int page) { return state->loadDetail(id, page); },
                            QStringLiteral("mail-detail")));
    return block;
}

} // namespace admin

#include "moc_mail_campaign_manager.cpp"
