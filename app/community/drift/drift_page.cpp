/*
 * Shows the lantern letters, or the review queue for administrators, as a view over one state
 * object. The constructor builds the lasting sections once and wires fields and buttons to the
 * state. The state's changed signal runs refresh, which copies the state's fields into the
 * widgets, decides which sections show and rebuilds one of queue, thread or list. User actions
 * mostly flow the other way as detached coroutines on the state. The two text fields outlive the
 * rebuilds, while the rebuilt sections make their buttons anew.
 */
#include "community/drift/drift_page.h"

#include "community/drift/community_drift_logging.h"
#include "community/drift/drift_lantern_scene.h"
#include "community/drift/drift_page_state.h"
#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/window_lifecycle.h"
#include "core/async.h"
#include "core/bundle_assets.h"
#include "core/failures.h"
#include "core/session.h"
#include "core/site/site_client.h"
#include "site_shell/clear_layout.h"
#include "site_shell/native_site_shell.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_composer_field.h"
#include "site_shell/site_dialogs.h"
#include "site_shell/site_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>

namespace community {

using core::Json;

namespace {

QLabel *textLine(QWidget *parent, const QString &text = {})
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A line of the open thread in the site's type: headings and names in ink, states muted.
site_shell::SiteLabel *threadLine(QWidget *parent, const QString &text, site_shell::SiteLabel::Tone tone, qreal size, int weight)
{
    auto *label = new site_shell::SiteLabel(text, tone, size, weight, parent);
    // The heading arrives through tr2 and a letter's words must stay as written, so the label's
    // own translation is switched off.
    label->setTranslate(false);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// The paper lantern beside a picked letter, 60 points wide; none when the picture is not bundled.
QLabel *lanternPicture(QWidget *parent)
{
    const QImage picture(core::bundleAssetPath(QStringLiteral("assets/images/drift/lantern/paper-lantern.webp")));
    if (picture.isNull())
        return nullptr;
    const qreal ratio = parent->devicePixelRatioF();
    // Scaled in device pixels and then marked with the ratio, so the picture stays sharp: at a
    // ratio of 1.5 it is 90 pixels across and still takes up 60 points.
    QPixmap shown = QPixmap::fromImage(picture.scaledToWidth(qRound(60 * ratio), Qt::SmoothTransformation));
    shown.setDevicePixelRatio(ratio);
    auto *label = new QLabel(parent);
    label->setPixmap(shown);
    return label;
}

// "确定继续吗？" under the action's label; dismissing counts as no.
QCoro::Task<bool> confirmAction(QPointer<QWidget> parent, QString label)
{
    // A null QPointer means the page is gone, which counts as no. Both parameters are taken by
    // value, so they live in the coroutine's frame while the dialog is open.
    if (!parent)
        co_return false;
    site_shell::SiteConfirmTexts texts{std::move(label), QStringLiteral("确定继续吗？"), QStringLiteral("取消"),
                                       QStringLiteral("确定")};
    const bool yes = co_await site_shell::siteConfirm(parent, std::move(texts), true);
    co_return yes;
}

} // namespace

DriftPage::DriftPage(core::AppContext &context, core::Session &controller, QString path,
                     const core::Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_state(new DriftPageState(controller, path, clock, this))
{
    // The language is looked up on each call, so the state need not be told when it switches.
    // Without a locale controller it comes from the widget.
    m_state->setLanguageSource([this] { return m_context.locale ? m_context.locale->language() : core::siteLanguageOf(this); });
    m_state->setConfirm([this](QString label) { return confirmAction(this, label); });

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    // The queue has no lantern panel: m_scene stays null for administrators, and refresh checks
    // for that.
    if (!m_state->admin()) {
        m_scene = new DriftLanternScene(body);
        column->addWidget(m_scene);
    }
    m_progress = new QProgressBar(body);
    // A minimum and maximum of 0 make the bar show endless activity instead of a percentage.
    m_progress->setRange(0, 0);
    m_progress->setMaximumHeight(3);
    m_progress->setTextVisible(false);
    column->addWidget(m_progress);
    m_notice = textLine(body);
    m_error = textLine(body);
    m_error->setStyleSheet(QStringLiteral("color: #d9534f;"));
    column->addWidget(m_notice);
    column->addWidget(m_error);

    m_signIn = new QWidget(body);
    auto *signIn = new QVBoxLayout(m_signIn);
    signIn->addWidget(textLine(m_signIn, m_state->admin() ? QStringLiteral("仅管理员可查看来信审核")
                                                         : tr2("登录后写信、拾起一封来信，或查看自己的信件。")));
    QPushButton *login = site_shell::siteButton(tr2("登录"), site_shell::SiteButtonKind::Filled, QStringLiteral("drift-login"), m_signIn, false);
    // %2F is an encoded slash, so the redirect value handed to the login page is /drift.
    connect(login, &QPushButton::clicked, this, [this] { m_context.navigate(QStringLiteral("/login?redirect=%2Fdrift")); });
    signIn->addWidget(login, 0, Qt::AlignLeft);
    column->addWidget(m_signIn);

    m_queue = new QWidget(body);
    m_queueLayout = new QVBoxLayout(m_queue);
    column->addWidget(m_queue);

    m_toolbar = new QWidget(body);
    auto *toolbar = new QHBoxLayout(m_toolbar);
    toolbar->setContentsMargins(0, 0, 0, 0);
    // A click handler cannot await, so the task runs detached, with a handler that sends an
    // escaping failure to the drift log.
    auto run = [this](QCoro::Task<void> task) {
        core::runDetached(std::move(task), core::logDroppedFailure(lcCommunityDrift(), "lantern action"));
    };
    toolbar->addWidget(actionButton(m_toolbar, tr2("写一封信"), [this, run] { run(m_state->write(false)); }));
    toolbar->addWidget(actionButton(m_toolbar, tr2("今日命题"), [this, run] { run(m_state->write(true)); }));
    toolbar->addWidget(actionButton(m_toolbar, tr2("拾起一封来信"), [this, run] { run(m_state->pick()); }));
    toolbar->addStretch(1);
    column->addWidget(m_toolbar);

    m_composer = new QWidget(body);
    auto *composer = new QVBoxLayout(m_composer);
    m_composerHeading = textLine(m_composer);
    m_promptText = textLine(m_composer);
    QFont larger = m_promptText->font();
    larger.setPointSizeF(larger.pointSizeF() * 1.3);
    m_promptText->setFont(larger);
    // Sets m_letterField and m_letterCounter through its reference parameters, so it has to run
    // before the lines below use them.
    QWidget *letterBox = countedField(m_composer, 8, m_letterField, m_letterCounter);
    m_letterField->setPlaceholderText(QStringLiteral("写下想说的话…"));
    // Each edit goes to the state at once, which keeps the state's draft equal to the field.
    // refresh relies on that when it compares the two.
    connect(m_letterField, &QPlainTextEdit::textChanged, this, [this] {
        showCount(m_letterField, m_letterCounter);
        m_state->setLetterText(m_letterField->toPlainText());
    });
    m_pinnedNote = textLine(m_composer, QStringLiteral("上次提交结果尚未确认，重试将查询同一封来信。"));
    // The text is left empty here because refresh chooses it, depending on whether an earlier
    // submission is still unconfirmed.
    m_sendButton = actionButton(m_composer, QString(), [this, run] { run(m_state->send()); });
    composer->addWidget(m_composerHeading);
    composer->addWidget(m_promptText);
    composer->addWidget(letterBox);
    composer->addWidget(m_pinnedNote);
    composer->addWidget(m_sendButton, 0, Qt::AlignRight);
    column->addWidget(m_composer);

    m_thread = new QWidget(body);
    m_threadLayout = new QVBoxLayout(m_thread);
    column->addWidget(m_thread);
    // Made without a parent, because it only joins the thread section while an answer is possible.
    // Until then the page itself has to free it.
    m_replyBox = countedField(nullptr, 4, m_replyField, m_replyCounter);
    connect(m_replyField, &QPlainTextEdit::textChanged, this, [this] {
        showCount(m_replyField, m_replyCounter);
        m_state->setReplyText(m_replyField->toPlainText());
    });

    m_list = new QWidget(body);
    m_listLayout = new QVBoxLayout(m_list);
    column->addWidget(m_list);
    column->addStretch(1);

    site_shell::NativeSiteShellConfig frame;
    frame.title = m_state->admin() ? QStringLiteral("来信审核") : QStringLiteral("星海来信");
    frame.maxWidth = 1280;
    frame.onNavigate = [this](const QString &link) { m_context.navigate(link); };
    frame.onRefresh = [this]() { return m_state->load(); };
    // Only the path is kept as the route's name: "/drift?x=1" gives "/drift".
    frame.routeName = QUrl(path).path();
    auto *shell = new site_shell::NativeSiteShell(context, frame, body, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(shell);

    // Connected before the load below starts, so that no change it signals is missed.
    connect(m_state, &DriftPageState::changed, this, &DriftPage::refresh);
    if (m_context.lifecycle)
        connect(m_context.lifecycle, &core::WindowLifecycle::foregroundChanged, m_state, &DriftPageState::setResumed);
    // Shows the starting state before the load has delivered anything; until this runs, sections
    // that should be hidden are not.
    refresh();
    core::runDetached(m_state->load(), core::logDroppedFailure(lcCommunityDrift(), "lantern letters not loaded"));
}

// The field takes three lines at least, or maxLines if that is smaller, so 8 gives 3 to 8. field
// and counter are outputs, and both belong to the returned box. Connecting textChanged is left to
// the caller, as a static method has no page or state to report to.
QWidget *DriftPage::countedField(QWidget *parent, int maxLines, site_shell::SiteComposerField *&field, QLabel *&counter)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    site_shell::SiteComposerFieldOptions options;
    options.minLines = std::min(3, maxLines);
    options.maxLines = maxLines;
    options.maxCharacters = kMaxCharacters;
    field = new site_shell::SiteComposerField(options, box);
    field->setFrameShape(QFrame::StyledPanel);
    counter = new QLabel(box);
    counter->setObjectName(QStringLiteral("drift-character-counter"));
    column->addWidget(field);
    column->addWidget(counter, 0, Qt::AlignRight);
    showCount(field, counter);
    return box;
}

void DriftPage::showCount(const site_shell::SiteComposerField *field, QLabel *counter)
{
    // Uses the field's own counting rather than QString::size(), which counts UTF-16 units and
    // gives 2 for many a single emoji.
    counter->setText(QString::number(site_shell::SiteComposerField::characterCount(field->toPlainText()))
                     + QStringLiteral(" / ") + QString::number(kMaxCharacters));
}

DriftPage::~DriftPage()
{
    // Cut first, so that a change signalled during teardown cannot start a refresh on widgets that
    // are going away.
    disconnect(m_state, nullptr, this, nullptr);
    // Inside the thread section the box is deleted by Qt with its parent; when it is loose,
    // nothing else would free it.
    if (!m_replyBox->parent())
        delete m_replyBox;
}

QString DriftPage::tr2(const char *text) const
{
    return core::siteTranslate(this, text);
}

// Makes a button that refresh disables while an action runs. Buttons that should work regardless,
// such as login, open and close, are made with siteButton directly and so stay out of the list.
QPushButton *DriftPage::actionButton(QWidget *parent, const QString &text, std::function<void()> onClick)
{
    QPushButton *button = site_shell::siteButton(text, site_shell::SiteButtonKind::Outlined, {}, parent, false);
    connect(button, &QPushButton::clicked, this, std::move(onClick));
    m_busyButtons.append(button);
    return button;
}

// Brings the widgets in line with the state's fields. It runs on every changed signal, so it must
// not alter the state itself, or it could set itself off again.
void DriftPage::refresh()
{
    const DriftFields &fields = m_state->fields();
    const bool permitted = m_state->permitted();
    if (m_scene) {
        m_scene->setSent(fields.sent);
        m_scene->setTexts(tr2("星海来信"), tr2("把一句心事交给月光，遇见另一端的某个人。"));
    }
    m_progress->setVisible(fields.loading);
    m_notice->setVisible(!fields.notice.isEmpty());
    m_notice->setText(fields.notice);
    m_error->setVisible(!fields.error.isEmpty());
    m_error->setText(fields.error);
    m_signIn->setVisible(!permitted);
    // Letters and queue exclude each other. Without permission neither shows, only the sign-in
    // section; with it, an administrator's page shows the queue, and a letter page shows the
    // toolbar with the composer, thread or list.
    const bool letters = permitted && !m_state->admin();
    m_toolbar->setVisible(letters);
    m_queue->setVisible(permitted && m_state->admin());
    m_composer->setVisible(letters && fields.composing);
    m_thread->setVisible(letters && fields.thread.has_value());
    m_list->setVisible(letters && !fields.composing && !fields.thread);

    m_composerHeading->setText(fields.daily ? tr2("今日命题") : tr2("写给有缘人"));
    QString prompt;
    if (fields.daily && fields.answeredPrompt) {
        const Json texts = core::jsonMember(*fields.answeredPrompt, "text");
        // Takes the prompt in the current language and passes the "zh" text as the fallback, so a
        // prompt without an "en" entry still shows in Chinese.
        prompt = core::jsonText(texts, core::toUtf8(m_state->language()), core::jsonText(texts, "zh"));
    }
    m_promptText->setVisible(fields.daily);
    m_promptText->setText(prompt);
    // The text is replaced only when it differs, since replacing it on each refresh would disturb
    // the cursor during typing. Signals are blocked so the text is not written straight back to
    // the state, which is why the counter has to be updated by hand.
    if (m_letterField->toPlainText() != fields.letterText) {
        const QSignalBlocker quiet(m_letterField);
        m_letterField->replaceText(fields.letterText);
        showCount(m_letterField, m_letterCounter);
    }
    const bool pinned = fields.pinnedDailyBody.has_value();
    // While a daily answer is pinned its outcome is unknown. The field is locked so that the
    // visible text cannot move away from the letter that the retry asks about.
    m_letterField->setReadOnly(fields.busy || pinned);
    m_pinnedNote->setVisible(pinned);
    m_sendButton->setText(pinned ? tr2("重试确认") : tr2("放灯入湖"));
    if (m_replyField->toPlainText() != fields.replyText) {
        const QSignalBlocker quiet(m_replyField);
        m_replyField->replaceText(fields.replyText);
        showCount(m_replyField, m_replyCounter);
    }
    // Only the section in use is rebuilt; the others keep their old widgets until their next turn.
    // This comes before the loop below, so that buttons made here also get the busy state.
    if (m_state->admin())
        rebuildQueue();
    else if (fields.thread)
        rebuildThread();
    else
        rebuildList();
    // Entries whose button a rebuild has deleted are null by now. They have to go first, because
    // the loop calls each remaining entry without a check.
    m_busyButtons.removeAll(nullptr);
    for (const QPointer<QPushButton> &button : std::as_const(m_busyButtons))
        button->setEnabled(!fields.busy);
}

void DriftPage::rebuildQueue()
{
    site_shell::clearLayout(m_queueLayout);
    const DriftFields &fields = m_state->fields();
    auto addItems = [this](const Json &rows, const QString &kind) {
        for (const Json &row : rows) {
            auto *card = new QWidget(m_queue);
            auto *layout = new QHBoxLayout(card);
            layout->addWidget(textLine(card, core::jsonText(row, "content")), 1);
            const QString id = core::jsonScalarText(core::jsonMember(row, "id"));
            for (const auto &[label, status] : {std::pair{QStringLiteral("通过"), QStringLiteral("approved")},
                                                std::pair{QStringLiteral("拒绝"), QStringLiteral("rejected")}}) {
                // kind, id and status are copied into the handler: the row and the pair they come
                // from may be gone by the time of the click.
                layout->addWidget(actionButton(card, label, [this, kind, id, status = status] {
                    core::runDetached(m_state->moderate(kind, id, status), core::logDroppedFailure(lcCommunityDrift(), "moderation"));
                }));
            }
            m_queueLayout->addWidget(card);
        }
    };
    // Letters come first, then replies. The kind goes to moderate along with the id, to tell the
    // two apart.
    addItems(fields.rows, QStringLiteral("bottles"));
    addItems(fields.replyRows, QStringLiteral("replies"));
    if (fields.rows.empty() && fields.replyRows.empty())
        m_queueLayout->addWidget(textLine(m_queue, QStringLiteral("暂无待审核来信")));
}

void DriftPage::rebuildThread()
{
    // Taken out before the section is cleared; otherwise the box would be deleted with it, and
    // m_replyField and m_replyCounter would point at freed widgets.
    m_replyBox->setParent(nullptr);
    site_shell::clearLayout(m_threadLayout);
    const DriftFields &fields = m_state->fields();
    auto run = [](QCoro::Task<void> task) {
        core::runDetached(std::move(task), core::logDroppedFailure(lcCommunityDrift(), "lantern action"));
    };
    // A letter just picked up is announced first, without its words: the user may open it, or put
    // it back if the state allows. The thread proper is built only once picked is no longer set.
    if (fields.picked) {
        auto *found = new QHBoxLayout;
        if (QLabel *lantern = lanternPicture(m_thread))
            found->addWidget(lantern);
        found->addWidget(textLine(m_thread, QStringLiteral("拾到了一封来信")), 1);
        m_threadLayout->addLayout(found);
        auto *row = new QHBoxLayout;
        if (m_state->mayPutBack())
            row->addWidget(actionButton(m_thread, QStringLiteral("放回湖中"), [this, run] { run(m_state->action(QStringLiteral("return"), QStringLiteral("放回湖中"))); }));
        QPushButton *open = site_shell::siteButton(QStringLiteral("打开来信"), site_shell::SiteButtonKind::Filled, {}, m_thread, false);
        connect(open, &QPushButton::clicked, m_state, &DriftPageState::openPicked);
        row->addWidget(open);
        row->addStretch(1);
        m_threadLayout->addLayout(row);
        return;
    }
    // refresh calls this method only while a thread is set, and this dereference relies on it. The
    // reference serves this call alone, so the handlers below copy the id and not the thread.
    const Json &thread = *fields.thread;
    const Json letter = core::jsonMember(thread, "bottle");
    auto *heading = new QHBoxLayout;
    heading->addWidget(threadLine(m_thread, tr2("月光下的来信"), site_shell::SiteLabel::Tone::Ink, 18, QFont::Bold), 1);
    QPushButton *close = site_shell::siteButton(QStringLiteral("×"), site_shell::SiteButtonKind::Text, {}, m_thread, false);
    close->setToolTip(QStringLiteral("收好来信"));
    connect(close, &QPushButton::clicked, m_state, &DriftPageState::closeThread);
    heading->addWidget(close);
    m_threadLayout->addLayout(heading);
    m_threadLayout->addWidget(threadLine(m_thread, core::jsonText(letter, "content"), site_shell::SiteLabel::Tone::Ink, 15, QFont::Normal));
    m_threadLayout->addWidget(threadLine(m_thread, DriftPageState::statusText(letter), site_shell::SiteLabel::Tone::Muted, 13, QFont::Normal));
    for (const Json &reply : core::jsonRows(core::jsonMember(thread, "replies"))) {
        m_threadLayout->addSpacing(8);
        m_threadLayout->addWidget(threadLine(m_thread, m_state->replyAuthor(reply), site_shell::SiteLabel::Tone::Ink, 14, QFont::DemiBold));
        m_threadLayout->addWidget(threadLine(m_thread, core::jsonText(reply, "content"), site_shell::SiteLabel::Tone::Ink, 15, QFont::Normal));
        // An approved reply gets no state line, whereas the letter's own state above is shown in
        // each case.
        if (!core::isText(core::jsonMember(reply, "status"), "approved"))
            m_threadLayout->addWidget(threadLine(m_thread, DriftPageState::statusText(reply), site_shell::SiteLabel::Tone::Muted, 13, QFont::Normal));
    }
    if (m_state->translatesContent()) {
        m_threadLayout->addWidget(textLine(m_thread, QStringLiteral("Translate to English")));
        m_threadLayout->addWidget(textLine(m_thread, QStringLiteral("Translate this private conversation on request. Original messages remain unchanged.")));
        m_threadLayout->addWidget(actionButton(m_thread, QStringLiteral("Translate"), [this, run] { run(m_state->translate()); }), 0, Qt::AlignLeft);
        if (!fields.translation.isEmpty())
            m_threadLayout->addWidget(textLine(m_thread, fields.translation));
    }
    if (m_state->mayAnswer()) {
        m_threadLayout->addWidget(textLine(m_thread, QStringLiteral("回信")));
        m_replyBox->setParent(m_thread);
        m_threadLayout->addWidget(m_replyBox);
        // setParent hides a widget, so the box has to be shown again each time it is moved into
        // the section.
        m_replyBox->show();
        m_threadLayout->addWidget(actionButton(m_thread, tr2("寄出回信"), [this, run] { run(m_state->reply()); }), 0, Qt::AlignRight);
    }
    auto *row = new QHBoxLayout;
    const QString id = core::jsonScalarText(core::jsonMember(letter, "id"));
    // Refreshing opens the same letter again by its id, through the same call that a card in the
    // list makes.
    row->addWidget(actionButton(m_thread, tr2("刷新"), [this, run, id] { run(m_state->openRow(id)); }));
    // Following and blocking need someone to act on, so both are left out when the peer has no id.
    const bool peer = !core::jsonMember(core::jsonMember(thread, "peer"), "id").is_null();
    if (peer)
        row->addWidget(actionButton(m_thread, QStringLiteral("关注对方"), [this, run] { run(m_state->follow()); }));
    const QList<std::pair<QString, QString>> actions{
        {QStringLiteral("return"), QStringLiteral("放回湖中")}, {QStringLiteral("close"), QStringLiteral("结束通信")},
        {QStringLiteral("report"), QStringLiteral("举报")}, {QStringLiteral("block"), QStringLiteral("屏蔽对方")}};
    // Ending and reporting are offered for any open thread, the other two on a condition: with no
    // peer but putting back allowed, the row holds return, close and report.
    for (const auto &[action, label] : actions) {
        if ((action == u"return" && !m_state->mayPutBack()) || (action == u"block" && !peer))
            continue;
        row->addWidget(actionButton(m_thread, label, [this, run, action = action, label = label] { run(m_state->action(action, label)); }));
    }
    row->addStretch(1);
    m_threadLayout->addLayout(row);
}

// Also runs while the composer hides the list, so the list is up to date when the composer closes.
void DriftPage::rebuildList()
{
    site_shell::clearLayout(m_listLayout);
    const DriftFields &fields = m_state->fields();
    auto run = [](QCoro::Task<void> task) {
        core::runDetached(std::move(task), core::logDroppedFailure(lcCommunityDrift(), "lantern action"));
    };
    auto *chips = new QHBoxLayout;
    const QList<std::pair<QString, const char *>> filters{
        {QStringLiteral("all"), "全部来信"}, {QStringLiteral("sent"), "寄出的信"}, {QStringLiteral("received"), "拾起的信"}};
    for (const auto &[filter, label] : filters) {
        QPushButton *chip = actionButton(m_list, tr2(label), [this, run, filter = filter] { run(m_state->setFilter(filter)); });
        chip->setCheckable(true);
        // Set from the state and not from the click: a checkable button toggles itself when
        // pressed, and the rebuild puts back the filter really in force.
        chip->setChecked(fields.filter == filter);
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    m_listLayout->addLayout(chips);
    // Held back during a load, when no rows would only mean that they have not arrived yet.
    if (fields.rows.empty() && !fields.loading)
        m_listLayout->addWidget(textLine(m_list, tr2("还没有来信，先写下一句心事吧。")));
    for (const Json &row : fields.rows) {
        const QString content = core::jsonText(row, "content");
        const QString id = core::jsonScalarText(core::jsonMember(row, "id"));
        QPushButton *card = actionButton(m_list, content.section(u'\n', 0, 2) + u'\n' + DriftPageState::statusText(row)
                                                     + QStringLiteral(" · ") + core::jsonText(row, "created_at"),
                                         [this, run, id] { run(m_state->openRow(id)); });
        card->setStyleSheet(QStringLiteral("text-align: left; padding: 12px;"));
        m_listLayout->addWidget(card);
    }
    auto *pager = new QHBoxLayout;
    QPushButton *previous = actionButton(m_list, tr2("上一页"), [this, run] { run(m_state->movePage(-1)); });
    QPushButton *next = actionButton(m_list, tr2("下一页"), [this, run] { run(m_state->movePage(1)); });
    pager->addWidget(previous);
    pager->addWidget(textLine(m_list, QString::number(fields.page) + QStringLiteral(" / ") + QString::number(fields.totalPages)));
    pager->addWidget(next);
    pager->addStretch(1);
    m_listLayout->addLayout(pager);
    // The edges stay disabled whatever busy says.
    if (fields.page <= 1) {
        // refresh sets every button left in m_busyButtons after this method returns, so disabling
        // this one alone would not last. On page 1 of 3 only the previous button is taken out; on
        // page 1 of 1 both are.
        m_busyButtons.removeAll(previous);
        previous->setEnabled(false);
    }
    if (fields.page >= fields.totalPages) {
        m_busyButtons.removeAll(next);
        next->setEnabled(false);
    }
}

} // namespace community

#include "moc_drift_page.cpp"
