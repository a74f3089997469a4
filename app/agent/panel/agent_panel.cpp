/*
 * Draws the desktop agent's controller and turns presses into calls on it. The constructor builds
 * the widgets once; from then on a changed() signal runs redraw(), which copies the controller's
 * state into them, and then follow(), which keeps the list at its end or offers a button that
 * leads there. redraw() renews m_entries before redrawTimeline() turns them into keyed stamps, and
 * the timeline view calls back into buildRow() and updateRow() with indexes into that list.
 * Asynchronous actions run as detached coroutines that may outlast the panel, so they hold it by
 * QPointer, and their failures end in reportFailure().
 */
#include "agent/panel/agent_panel.h"

#include "agent/controller/desktop_agent_controller.h"
#include "agent/panel/agent_activity_line.h"
#include "agent/panel/agent_approval_card.h"
#include "agent/panel/agent_event_rows.h"
#include "agent/panel/agent_panel_logging.h"
#include "agent/panel/agent_timeline.h"
#include "agent/panel/agent_timeline_view.h"
#include "core/app_context.h"
#include "core/appearance/flow_layout.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_palette.h"
#include "core/appearance/site_theme.h"
#include "core/appearance/style_icon.h"
#include "core/async.h"
#include "core/failures.h"
#include "core/json.h"
#include "core/window/snack_bar_host.h"
#include "services/file_dialogs.h"
#include "services/url_launcher.h"
#include "site_shell/elided_label.h"
#include "site_shell/site_composer_field.h"
#include "site_shell/site_icon.h"
#include "site_shell/site_language_follower.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>


namespace agent {
namespace {

constexpr int kLatestMargin = 8;
constexpr int kComposerMaxLines = 4;
// The approval row's key goes to the view in the same list as the entries' keys, so it must differ
// from any agentRowKey().
const QString kApprovalKey = QStringLiteral("agent-approval");

QLabel *smallLabel(const QString &name, int maxLines, QWidget *parent)
{
    auto *label = new site_shell::ElidedLabel(QString(), maxLines, parent);
    label->setObjectName(name);
    QFont small = label->font();
    // Relative to the label's own font: 10 pt becomes 8.5 pt.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    label->setFont(small);
    return label;
}

// What a row looks like depends on these; a row whose stamp is unchanged keeps its widget.
QString rowStamp(const AgentEvent &entry, bool busy, int language)
{
    const bool tool = entry.type() == u"toolStart" || entry.type() == u"toolResult";
    const bool diff = entry.type() == u"diff";
    // The separator keeps the parts distinct: type "ab" with text "c" must not give the same stamp
    // as type "a" with text "bc".
    QString stamp = QString::number(language) + QChar(0x1f) + entry.type() + QChar(0x1f) + entry.text();
    if (tool || diff || !entry.data().empty())
        stamp += QChar(0x1f) + core::jsonDumpText(entry.data());
    // A tool still starting is drawn differently once the task ends; undo follows busy too.
    if (entry.type() == u"toolStart" || diff)
        stamp += busy ? QStringLiteral("\x1f" "busy") : QString();
    return stamp;
}

} // namespace

// The order matters: m_timeline has to exist before the button laid over it, and the whole set of
// widgets before retranslate(), which writes to them without null checks.
AgentPanel::AgentPanel(DesktopAgentController &controller, std::function<void(const QString &)> onNavigate,
                       QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_onNavigate(std::move(onNavigate))
{
    setObjectName(QStringLiteral("agent-panel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(6);
    buildToolbar(layout);
    m_workspaceLabel = smallLabel(QStringLiteral("agent-workspace"), 2, this);
    layout->addWidget(m_workspaceLabel);
    m_runtimeLabel = smallLabel(QStringLiteral("agent-runtime"), 1, this);
    layout->addWidget(m_runtimeLabel);
    // An empty layout holds the activity line's place between the runtime label and the main area,
    // so redraw() can add and delete the line without searching for its position.
    m_activitySlot = new QVBoxLayout;
    m_activitySlot->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_activitySlot);

    m_main = new QStackedWidget(this);
    m_emptyState = buildEmptyState();
    m_main->addWidget(m_emptyState);
    m_timeline = new AgentTimelineView(m_main);
    m_timeline->setObjectName(QStringLiteral("agent-timeline"));
    // Both callbacks take a row index: the entries of m_entries in order, then the approval card
    // at m_entries.size().
    m_timeline->setBuilder([this](int index, QWidget *rowParent) { return buildRow(index, rowParent); });
    m_timeline->setUpdater([this](int index, QWidget *row) { return updateRow(index, row); });
    connect(m_timeline, &AgentTimelineView::userScrolled, this, &AgentPanel::userScrolled);
    m_main->addWidget(m_timeline);
    layout->addWidget(m_main, 1);

    // A child of the timeline but in no layout: it floats over the rows, and placeLatestButton()
    // has to position it.
    m_latestButton = new QPushButton(m_timeline);
    m_latestButton->setObjectName(QStringLiteral("agent-latest"));
    m_latestButton->hide();
    connect(m_latestButton, &QPushButton::clicked, this, &AgentPanel::showLatest);

    m_errorLabel = new site_shell::ElidedLabel(QString(), 3, this);
    m_errorLabel->setObjectName(QStringLiteral("agent-error"));
    layout->addWidget(m_errorLabel);
    buildComposer(layout);

    // redraw() comes first, so that follow() works with the new rows.
    connect(&m_controller, &DesktopAgentController::changed, this, [this] {
        redraw();
        follow();
    });
    new site_shell::SiteLanguageFollower(this, [this] {
        // Every row reads the language too: a new stamp builds them again.
        ++m_language;
        retranslate();
    });
    // This ends in redraw(), so the controller's present state is drawn without waiting for its
    // first changed().
    retranslate();
    follow();
}

AgentPanel::~AgentPanel() = default;

void AgentPanel::buildToolbar(QVBoxLayout *layout)
{
    auto *bar = new QWidget(this);
    auto *flow = new core::FlowLayout(bar);
    flow->setContentsMargins(0, 0, 0, 0);
    m_folderButton = new QPushButton(core::styleIcon(this, QStyle::SP_DirOpenIcon), QString(), bar);
    m_folderButton->setObjectName(QStringLiteral("agent-folder"));
    connect(m_folderButton, &QPushButton::clicked, this, &AgentPanel::chooseFolder);
    flow->addWidget(m_folderButton);

    m_engineBox = new QComboBox(bar);
    m_engineBox->setObjectName(QStringLiteral("agent-engine"));
    m_engineBox->setFixedWidth(kEngineWidth);
    // The texts stay empty until retranslate() sets them by position, 0 and 1, so the order here
    // must match it. The item data is the engine name that redraw() looks up and chooseEngine()
    // passes on.
    m_engineBox->addItem(QString(), QStringLiteral("auto"));
    m_engineBox->addItem(QString(), QStringLiteral("structured"));
    // activated() reports the user's choice only; redraw() setting the current index does not emit
    // it and so starts no new session.
    connect(m_engineBox, &QComboBox::activated, this, &AgentPanel::chooseEngine);
    flow->addWidget(m_engineBox);

    m_newSessionButton = new QToolButton(bar);
    m_newSessionButton->setObjectName(QStringLiteral("agent-new-session"));
    m_newSessionButton->setIcon(core::styleIcon(this, QStyle::SP_FileDialogNewFolder));
    connect(m_newSessionButton, &QToolButton::clicked, this, [this] {
        runAction(m_controller.newSession());
    });
    flow->addWidget(m_newSessionButton);
    layout->addWidget(bar);
}

QWidget *AgentPanel::buildEmptyState()
{
    // Has no parent yet; m_main takes ownership when the constructor adds it.
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("agent-empty"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content grow to the viewport, which gives the stretches above and below it the room
    // to centre it.
    scroll->setWidgetResizable(true);
    auto *inside = new QWidget;
    auto *layout = new QVBoxLayout(inside);
    layout->addStretch(1);
    layout->addWidget(new site_shell::SiteIcon(QStringLiteral("sparkles"), 40, inside), 0, Qt::AlignHCenter);
    auto *title = m_emptyTitle = new QLabel(inside);
    QFont titleFont = title->font();
    titleFont.setPointSize(18);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setWordWrap(true);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto *hint = m_emptyHint = new QLabel(inside);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    layout->addWidget(hint);
    auto *editor = m_editorButton = new QPushButton(inside);
    editor->setObjectName(QStringLiteral("agent-open-editor"));
    editor->setProperty("siteVariant", QStringLiteral("text"));
    connect(editor, &QPushButton::clicked, this, [this] { navigate(QStringLiteral("/editor")); });
    layout->addWidget(editor, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    scroll->setWidget(inside);
    return scroll;
}

void AgentPanel::buildComposer(QVBoxLayout *layout)
{
    auto *row = new QHBoxLayout;
    site_shell::SiteComposerFieldOptions options;
    options.enterSends = true;
    options.minLines = 1;
    options.maxLines = kComposerMaxLines;
    auto *field = new site_shell::SiteComposerField(options, this);
    connect(field, &site_shell::SiteComposerField::sendRequested, this, &AgentPanel::send);
    m_input = field;
    m_input->setObjectName(QStringLiteral("agent-input"));
    // Tab moves on to the next widget instead of typing a tab character into the task.
    m_input->setTabChangesFocus(true);
    row->addWidget(m_input, 1);
    m_sendButton = new QToolButton(this);
    m_sendButton->setObjectName(QStringLiteral("agent-send"));
    // One button both sends and stops; the controller is asked at the click, not the icon drawn
    // last.
    connect(m_sendButton, &QToolButton::clicked, this, [this] {
        if (m_controller.isBusy())
            runAction(m_controller.stop());
        else
            send();
    });
    row->addWidget(m_sendButton, 0, Qt::AlignBottom);
    layout->addLayout(row);
}

// m_sendButton is the last widget the constructor makes. Testing it keeps a palette change that
// arrives during construction away from redraw(), which uses the widgets unchecked.
void AgentPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The icons are tinted with the theme's colours.
    if (event->type() == QEvent::PaletteChange && m_sendButton)
        redraw();
}

void AgentPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeLatestButton();
}

// Covers the fixed texts; the runtime label, the send button's tooltip and the rows depend on the
// controller's state as well, so the closing redraw() translates those.
void AgentPanel::retranslate()
{
    m_folderButton->setText(core::siteTranslate(this, "选择工作目录"));
    m_engineBox->setItemText(0, core::siteTranslate(this, "自动模式"));
    m_engineBox->setItemText(1, core::siteTranslate(this, "结构化兼容模式"));
    m_newSessionButton->setToolTip(core::siteTranslate(this, "新建会话"));
    m_latestButton->setText(core::siteTranslate(this, "查看最新进展"));
    m_emptyTitle->setText(core::siteTranslate(this, "让 Agent 帮你完成任务"));
    m_emptyHint->setText(core::siteTranslate(this, "选择工作目录后，可以编辑文件、运行命令，或协助创作文章。"));
    m_editorButton->setText(core::siteTranslate(this, "打开文章编辑器"));
    m_input->setPlaceholderText(core::siteTranslate(this, "描述要完成的任务"));
    redraw();
}

// Reads the whole state anew, so callers need not say what changed, and repeating it is harmless
// apart from the work.
void AgentPanel::redraw()
{
    const bool busy = m_controller.isBusy();
    m_folderButton->setEnabled(!busy);
    m_engineBox->setEnabled(!busy);
    // An engine the box does not list gives -1 and leaves the selection as it was.
    const int engineIndex = m_engineBox->findData(m_controller.engine());
    if (engineIndex >= 0 && engineIndex != m_engineBox->currentIndex())
        m_engineBox->setCurrentIndex(engineIndex);
    m_newSessionButton->setEnabled(!busy && !m_controller.workspace().isEmpty());

    m_workspaceLabel->setText(m_controller.workspace());
    m_workspaceLabel->setVisible(!m_controller.workspace().isEmpty());
    const QString runtime = m_controller.runtimeLabel() == u"OpenCode" ? QStringLiteral("原生工具模式")
                                                                       : m_controller.runtimeLabel();
    m_runtimeLabel->setText(core::siteTranslate(this, runtime));
    m_runtimeLabel->setVisible(!runtime.isEmpty());

    const bool showsActivity = busy && !m_controller.activity().isEmpty();
    if (showsActivity) {
        // Made on demand. m_activity is a QPointer, so deleting the line below resets it to null
        // and the next busy spell creates a new one.
        if (!m_activity) {
            m_activity = new AgentActivityLine(m_controller.clock(), this);
            m_activitySlot->addWidget(m_activity);
        }
        // Unset, the time counts from this redraw.
        const qint64 startedAt = m_controller.activityStartedAt().value_or(m_controller.clock().microsecondsSinceEpoch());
        m_activity->setActivity(m_controller.activity(), startedAt);
    } else if (m_activity) {
        delete m_activity.data();
    }

    const AgentSession *session = m_controller.session();
    // Replaced before redrawTimeline() hands over the new rows, because buildRow() and updateRow()
    // read it by index.
    m_entries = session ? agentTimeline(session->events, m_controller.clock(), m_merges) : QList<AgentEvent>{};
    // The approval card is a row of the list, so a pending approval needs the list even when there
    // are no entries.
    const bool showsList = m_controller.approval().has_value() || !m_entries.isEmpty();
    m_main->setCurrentWidget(showsList ? static_cast<QWidget *>(m_timeline) : m_emptyState);
    redrawTimeline();

    m_errorLabel->setText(m_controller.error());
    // Taken from the theme at each redraw, so a theme change reaches this colour through
    // changeEvent().
    QPalette errorColours = m_errorLabel->palette();
    errorColours.setColor(QPalette::WindowText, core::siteTheme(core::SitePalette::of(this)).colorScheme.error);
    m_errorLabel->setPalette(errorColours);
    // The entries take part in this choice, which is why it follows their renewal above.
    m_errorLabel->setVisible(agentShowsErrorLine(m_controller.error(), m_entries));

    m_input->setEnabled(!busy);
    // The site's icons have no stop sign: the style's stands in.
    m_sendButton->setIcon(busy ? core::styleIcon(this, QStyle::SP_MediaStop)
                               : site_shell::siteIconFor(m_sendButton, QStringLiteral("arrowUp"), 20,
                                                         m_sendButton->palette().color(QPalette::ButtonText)));
    m_latestButton->setIcon(site_shell::siteIconFor(m_latestButton, QStringLiteral("arrowDown"), 18,
                                                    m_latestButton->palette().color(QPalette::ButtonText)));
    m_sendButton->setToolTip(core::siteTranslate(this, busy ? "停止" : "发送"));
    m_latestButton->setVisible(m_showLatest);
    // Comes after the new icon, since the button's size depends on it.
    placeLatestButton();
}

// Gives the view one key and stamp per row. Stamps are kept in m_stamps from one redraw to the
// next, and only those of changed entries are written again.
void AgentPanel::redrawTimeline()
{
    const bool busy = m_controller.isBusy();
    QList<AgentTimelineView::WantedRow> rows;
    rows.reserve(m_entries.size() + 1);
    // Updated in place; the rows not met in this pass go after it.
    ++m_stampPass;
    for (const AgentEvent &entry : m_entries) {
        QString key = agentRowKey(entry);
        // A new key gets an empty record here; its unset entry makes sameLook false, so the stamp
        // is written and the row counts as new, not as a text change.
        Stamp &known = m_stamps[key];
        // An unchanged event shares its data with the copy kept here.
        const bool sameLook = known.entry && known.busy == busy && known.language == m_language
                              && known.entry->type() == entry.type()
                              && (&known.entry->data() == &entry.data() || known.entry->data() == entry.data());
        // Example: a streamed reply grows from "Hel" to "Hello" with the same data. sameLook holds
        // and the text differs, so a new stamp is made with textOnly set. If the language changes
        // too, textOnly stays false.
        if (!sameLook || known.entry->text() != entry.text()) {
            known = Stamp{entry, busy, m_language, rowStamp(entry, busy, m_language)};
            // Set after the assignment, which replaces the whole record and clears the flag.
            known.textOnly = sameLook;
        }
        // Unchanged entries are marked as well, or the removal below would drop their stamps.
        known.pass = m_stampPass;
        rows.append({std::move(key), known.stamp});
    }
    // Forgets entries that have left the timeline: in pass 7, a record still marked 6 goes.
    m_stamps.removeIf([this](QHash<QString, Stamp>::iterator stamp) { return stamp->pass != m_stampPass; });
    // The approval goes last, where buildRow() expects it. Its stamp holds the name, summary and
    // arguments, so a different request gets a different stamp.
    if (const std::optional<AgentApproval> approval = m_controller.approval()) {
        rows.append({kApprovalKey, QString::number(m_language) + QChar(0x1f) + approval->name + QChar(0x1f) + approval->summary + QChar(0x1f)
                                       + core::jsonDumpText(approval->arguments)});
    }
    m_timeline->setRows(rows);
}

QWidget *AgentPanel::buildRow(int index, QWidget *parent)
{
    if (index < m_entries.size()) {
        AgentEventRowContext context;
        context.busy = m_controller.isBusy();
        context.siteUrl = m_controller.siteUrl();
        // A pointer to the panel's own set, not a copy: toggle() changes it before asking for the
        // row again.
        context.expanded = &m_expanded;
        context.toggle = [this](const QString &key) { toggle(key); };
        context.undoArticle = [this](const AgentEvent &diff) {
            runAction(m_controller.undoArticle(diff));
        };
        context.openLink = [this](const QString &link) { openLink(link); };
        return buildAgentEventRow(m_entries.at(index), context, parent);
    }
    // Past the entries there is only the approval row. The controller is asked again here, and
    // without a pending approval there is no card to make.
    const std::optional<AgentApproval> approval = m_controller.approval();
    if (!approval)
        return nullptr;
    auto *card = new AgentApprovalCard(*approval, parent);
    connect(card, &AgentApprovalCard::answered, this, [this](bool allowed) { m_controller.respond(allowed); });
    connect(card, &AgentApprovalCard::navigate, this, &AgentPanel::navigate);
    return card;
}

// True only when the row took the new text in place: the entry's last change was its text alone
// and the widget shows a rich reply. The approval card is always refused.
bool AgentPanel::updateRow(int index, QWidget *row)
{
    if (index >= m_entries.size())
        return false;
    const AgentEvent &entry = m_entries.at(index);
    const auto known = m_stamps.constFind(agentRowKey(entry));
    return known != m_stamps.cend() && known->textOnly && setAgentReplyText(row, entry);
}

void AgentPanel::navigate(const QString &path) const
{
    if (m_onNavigate)
        m_onNavigate(path);
}

void AgentPanel::toggle(const QString &key)
{
    // remove() returns false when the key was absent, which means the row was collapsed and is now
    // to be expanded.
    if (!m_expanded.remove(key))
        m_expanded.insert(key);
    // The expanded state is not part of a row's stamp, so setRows() would see no change; the row
    // is rebuilt explicitly. key names the expanded state, while the view wants the row's key.
    for (const AgentEvent &entry : std::as_const(m_entries)) {
        if (agentToolKey(entry) == key || agentDiffKey(entry) == key)
            m_timeline->rebuild(agentRowKey(entry));
    }
}

// Called after the rows change. While following, it schedules a jump to the end; otherwise it
// leaves the scroll position alone and shows the button for the latest progress.
void AgentPanel::follow()
{
    if (m_following) {
        // Several changes before the event loop turns share one jump.
        if (m_followScheduled)
            return;
        m_followScheduled = true;
        // After the rows of this redraw are laid out.
        QTimer::singleShot(0, this, [this] {
            m_followScheduled = false;
            // Checked again, because the user may have scrolled away or the panel been hidden
            // since the jump was scheduled.
            if (isVisible() && m_following)
                m_timeline->jumpToEnd();
        });
        return;
    }
    // A hidden panel does not raise the button; a later change does so once the panel is visible.
    if (!m_showLatest && isVisible()) {
        m_showLatest = true;
        redraw();
    }
}

void AgentPanel::userScrolled()
{
    // With kFollowDistance at 100, a distance of 99 still follows and 100 does not. Scrolling away
    // only stops the following; the button waits for follow() at the next change.
    m_following = m_timeline->distanceToEnd() < kFollowDistance;
    if (m_following && m_showLatest) {
        m_showLatest = false;
        redraw();
    }
}

void AgentPanel::showLatest()
{
    // Set before follow(), which would otherwise bring the button back instead of jumping.
    m_following = true;
    m_showLatest = false;
    redraw();
    follow();
}

void AgentPanel::send()
{
    // The input field's own send request arrives here without passing the button's busy check.
    if (m_controller.isBusy())
        return;
    // Trimming only decides whether there is a task: "   " is ignored, but "  fix it " is sent
    // with its blanks. The text is read before the field is cleared.
    const QString task = m_input->toPlainText();
    if (task.trimmed().isEmpty())
        return;
    m_input->clear();
    runAction(m_controller.send(task));
}

void AgentPanel::chooseFolder()
{
    const core::AppContext *app = core::AppContext::of(this);
    const std::shared_ptr<platform::FileDialogs> dialogs = app ? app->services.fileDialogs : nullptr;
    if (!dialogs)
        return;
    platform::FileDialogOptions options;
    options.title = core::siteTranslate(this, "选择工作目录");
    options.acceptLabel = options.title;
    // Captures nothing on purpose: the lambda object is gone when chooseFolder() returns, while
    // the parameters are kept in the coroutine's own frame until it ends.
    auto pick = [](std::shared_ptr<platform::FileDialogs> dialogs, platform::FileDialogOptions options,
                   QPointer<AgentPanel> panel) -> QCoro::Task<void> {
        // The panel may be destroyed while the dialog is open, so it is tested before its
        // controller is reached. Cancelling gives no folder and changes nothing.
        const std::optional<QString> folder = co_await dialogs->pickFolder(std::move(options));
        if (!folder || !panel)
            co_return;
        QCoro::Task<void> selecting = panel->m_controller.selectWorkspace(*folder);
        co_await std::move(selecting);
    };
    runAction(pick(dialogs, std::move(options), QPointer(this)));
}

// The engine is set only after the new session has started. If that fails, setEngine() is not
// reached and the redraw in the failure handler puts the box back: after picking "structured" over
// "auto" it shows "auto" again. That redraw is why this does not go through runAction().
void AgentPanel::chooseEngine(int index)
{
    const QString engine = m_engineBox->itemData(index).toString();
    auto change = [](DesktopAgentController *controller, QString engine, QPointer<AgentPanel> panel) -> QCoro::Task<void> {
        QCoro::Task<void> starting = controller->newSession();
        co_await std::move(starting);
        // Guards the raw controller pointer too: the controller outlives the panel, so a living
        // panel means it is still there.
        if (!panel)
            co_return;
        controller->setEngine(engine);
        panel->redraw();
    };
    core::runDetached(change(&m_controller, engine, QPointer(this)),
                      [this, alive = QPointer(this)](std::exception_ptr failure) {
                          if (alive) {
                              reportFailure(failure);
                              redraw();
                          }
                      });
}

void AgentPanel::openLink(const QString &link)
{
    // Only absolute http and https addresses go to the launcher; a relative link such as "/room"
    // or a file address is dropped silently.
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https"))
        return;
    const core::AppContext *app = core::AppContext::of(this);
    const std::shared_ptr<platform::UrlLauncher> launcher = app ? app->services.urlLauncher : nullptr;
    if (!launcher)
        return;
    // The launcher is passed as a parameter, so the coroutine's frame shares its ownership until
    // the call ends.
    auto open = [](std::shared_ptr<platform::UrlLauncher> launcher, QUrl url) -> QCoro::Task<void> {
        co_await launcher->openUrl(std::move(url));
    };
    runAction(open(launcher, url));
}

void AgentPanel::placeLatestButton()
{
    // A resize can arrive before the constructor has made the button.
    if (!m_latestButton)
        return;
    // Sized first, since the position depends on it: in a 400 by 300 timeline a 120 by 30 button
    // goes to x = 400 - 120 - 8 = 272, y = 300 - 30 - 8 = 262.
    m_latestButton->adjustSize();
    const QSize size = m_latestButton->size();
    m_latestButton->move(m_timeline->width() - size.width() - kLatestMargin,
                         m_timeline->height() - size.height() - kLatestMargin);
    // Keeps it above siblings created after it.
    m_latestButton->raise();
}

void AgentPanel::runAction(QCoro::Task<void> action)
{
    // The action may finish after the panel is gone; alive is tested before this is used.
    core::runDetached(std::move(action), [this, alive = QPointer(this)](std::exception_ptr failure) {
        if (alive)
            reportFailure(failure);
    });
}

// Needs a living panel, so callers check first. The failure is logged even when no snack bar host
// is found.
void AgentPanel::reportFailure(std::exception_ptr failure)
{
    const QString message = core::failureMessage(failure, core::siteTranslate(this, "操作失败"));
    core::logFailure(lcAgentPanel(), QtDebugMsg, "agent panel action", failure);
    if (core::SnackBarHost *host = core::SnackBarHost::find(this))
        host->showSnackBar(message);
}

} // namespace agent

#include "moc_agent_panel.cpp"
