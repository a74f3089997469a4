/*
 * Shows the user's chat, memories and diary as three tabs that share one content column. The view
 * holds no data of its own: a tab or paging click changes the page state and starts its load(),
 * and refresh() rebuilds the column from the fields the page then has. Because those rebuilds
 * delete the widgets, handlers capture copies of rows and ids. Work that awaits holds QPointers to
 * the page and tests them before going on, and failures of detached work go to droppedFailure().
 */
#include "community/site/conversations/conversations_view.h"

#include "community/site/site_page_common.h"
#include "community/site/site_page_dialogs.h"
#include "community/site/site_page_route.h"
#include "community/site/site_page_state.h"
#include "community/site/site_page_views.h"
#include "community/site/site_pager.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_card.h"
#include "core/async.h"
#include "core/failures.h"
#include "core/site/site_repository.h"
#include "core/text_measure.h"
#include "room_engine/room_controller.h"
#include "site_shell/clear_layout.h"
#include "site_shell/frame/article_body.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_json.h"
#include "site_shell/site_labels.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace community {

namespace {

using site_shell::SiteLabel;

// The speaker shown above messages whose role is not "user".
const QString kCompanion = QStringLiteral("霁岚绮沙罗");

// Plain text format shows message content literally, so "<b>" appears as typed instead of turning
// into bold.
SiteLabel *selectable(const QString &text)
{
    auto *label = site_shell::givenLabel(text, SiteLabel::Tone::Ink, 15);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Stacks the widgets in one card. Adding them to the layout makes them children of the card's
// body, so callers pass them without a parent. The object name is set only when one is given.
QWidget *card(const QList<QWidget *> &widgets, const QString &name = {})
{
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (QWidget *widget : widgets)
        column->addWidget(widget);
    auto *shown = new core::SiteCard(body, 18);
    if (!name.isEmpty())
        shown->setObjectName(name);
    return shown;
}

} // namespace

// The summary is cut from the start of the content, limited to 120 units; memoryEditor() sends it
// along with the full text on each save.
QString memorySummary(const QString &text)
{
    return core::leftUtf16(text, 120);
}

// Rounds up to pages of 30: 30 memories give (30 + 29) / 30 = 1 page and 31 give 2. A missing or
// negative total counts as 0, which still makes one page, and the upper limit keeps the cast
// within int.
int memoryPageCount(const core::Json &total)
{
    const qint64 count = std::max<qint64>(integerOf(total).value_or(0), 0);
    return int(std::clamp<qint64>((count + 29) / 30, 1, 99999));
}

// Builds the parts that stay: heading, tabs, search box and an empty content column. The column is
// filled by refresh(), which has to be called once the page has data.
ConversationsView::ConversationsView(SitePageState &page, QWidget *parent) : QWidget(parent), m_page(page)
{
    setObjectName(QStringLiteral("conversations-view"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(new SitePageHeading(QStringLiteral("会话与记忆"), QStringLiteral("与你在网站上的私人居所保持同步。")));
    auto *tabs = new QHBoxLayout;
    tabs->setSpacing(8);
    // The tab's text is also its key. It goes to switchConversationTab() and ends the object name,
    // where refresh() finds it again, so the three places must stay alike.
    for (const QString &tab : {QStringLiteral("会话"), QStringLiteral("记忆"), QStringLiteral("日记")}) {
        auto *pill = new SitePill(tab, false, [this, tab] {
            // The tab is switched before load(), which works from the page's current fields.
            m_page.switchConversationTab(tab);
            core::runDetached(m_page.load(), droppedFailure("page load"));
        });
        pill->setObjectName(QStringLiteral("conversations-tab-") + tab);
        tabs->addWidget(pill);
    }
    tabs->addStretch(1);
    column->addLayout(tabs);
    // Sits outside the content column, so a rebuild does not delete the box while the user types
    // in it; refresh() merely hides it on the other tabs.
    m_search = siteSearchBox(page, QStringLiteral("检索记忆…"));
    column->addWidget(m_search);
    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(14);
    column->addLayout(m_content);
}

// Selects the matching tab, empties the content column and builds it anew. A tab value other than
// "记忆" and "日记" shows the chat.
void ConversationsView::refresh()
{
    const QString tab = m_page.fields().conversationTab;
    // The pills are found by name, so no list of them is kept. "conversations-tab-日记" ends with
    // "日记" and is the one selected for that tab.
    for (SitePill *pill : findChildren<SitePill *>(QRegularExpression(QStringLiteral("^conversations-tab-"))))
        pill->setSelected(pill->objectName().endsWith(tab));
    m_search->setVisible(tab == u"记忆");
    site_shell::clearLayout(m_content);
    if (tab == u"记忆")
        buildMemories();
    else if (tab == u"日记")
        buildDiary();
    else
        buildChat();
}

// Shows the sync status with its button, then one card for each message in the order the page data
// has them.
void ConversationsView::buildChat()
{
    room_engine::RoomController &controller = m_page.controller();
    auto *status = site_shell::givenLabel(QString::number(controller.pendingCount()) + QStringLiteral(" 轮等待同步 · ") + controller.syncStatus(), SiteLabel::Tone::Muted, 14);
    status->setObjectName(QStringLiteral("conversations-sync-status"));
    QPushButton *sync = site_shell::siteButton(QStringLiteral("立即同步"), site_shell::SiteButtonKind::Filled,
                                               QStringLiteral("conversations-sync"), this);
    connect(sync, &QPushButton::clicked, this, [this] {
        // This lambda captures nothing and takes the page as a parameter. The parameter is copied
        // into the coroutine's frame, which outlives the lambda object when the click handler
        // returns.
        auto run = [](QPointer<SitePageState> page) -> QCoro::Task<void> {
            co_await page->controller().sync();
            // The page may have been destroyed or left during the sync, so it is tested again
            // before the reload.
            if (page && page->mounted())
                co_await page->load();
        };
        core::runDetached(run(QPointer<SitePageState>(&m_page)), droppedFailure("sync"));
    });
    auto *syncRow = new QWidget;
    auto *syncLine = new QHBoxLayout(syncRow);
    syncLine->setContentsMargins(0, 0, 0, 0);
    syncLine->addWidget(status, 1);
    syncLine->addWidget(sync);
    m_content->addWidget(card({syncRow}));

    const std::optional<core::Account> &account = m_page.session().account();
    // Prefers the nickname, then the username, and "你" without an account. A nickname of spaces
    // counts as blank, so the username is shown instead.
    const QString me = !account ? QStringLiteral("你")
                       : account->nickname.trimmed().isEmpty() ? account->username
                                                               : account->nickname;
    const core::Json messages = site_shell::rowsOf(core::jsonMember(m_page.fields().pageData, "data"));
    for (const core::Json &message : messages) {
        const bool mine = site_shell::textOf(message, "role") == u"user";
        auto *speaker = site_shell::givenLabel(mine ? me : kCompanion, SiteLabel::Tone::Accent, 14, QFont::DemiBold);
        speaker->setObjectName(QStringLiteral("conversations-speaker"));
        m_content->addWidget(card({speaker, selectable(site_shell::textOf(message, "content")),
                                   site_shell::givenLabel(site_shell::dateText(core::jsonMember(message, "createdAt")), SiteLabel::Tone::Muted, 12)}));
    }
    if (messages.empty())
        m_content->addWidget(siteEmptyText(QStringLiteral("还没有会话，去房间和绮沙罗聊聊吧。")));
}

// Lists one page of memories, each with buttons to edit and delete, followed by the pager.
void ConversationsView::buildMemories()
{
    QPushButton *add = site_shell::siteIconButton(QStringLiteral("添加记忆"), QStringLiteral("sparkles"),
                                                  site_shell::SiteButtonKind::Outlined, QStringLiteral("memory-add"), this);
    connect(add, &QPushButton::clicked, this, [this] { core::runDetached(memoryEditor(), droppedFailure("memory editor")); });
    m_content->addWidget(add, 0, Qt::AlignLeft);
    const core::Json &data = core::jsonMember(m_page.fields().pageData, "data");
    for (const core::Json &memory : site_shell::rowsOf(core::jsonMember(data, "items"))) {
        const QString id = site_shell::textOf(memory, "id");
        QPushButton *edit = site_shell::siteButton(QStringLiteral("编辑"), site_shell::SiteButtonKind::Text,
                                                   QStringLiteral("memory-edit-") + id, this);
        QPushButton *remove = site_shell::siteButton(QStringLiteral("删除"), site_shell::SiteButtonKind::Text,
                                                     QStringLiteral("memory-delete-") + id, this);
        // The row is copied into the handler, because the page data it comes from may be replaced
        // before the click.
        connect(edit, &QPushButton::clicked, this,
                [this, memory] { core::runDetached(memoryEditor(memory), droppedFailure("memory editor")); });
        connect(remove, &QPushButton::clicked, this,
                [this, memory] { core::runDetached(deleteMemory(memory), droppedFailure("memory delete")); });
        auto *buttons = new QWidget;
        auto *row = new QHBoxLayout(buttons);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(edit);
        row->addWidget(remove);
        row->addStretch(1);
        // The card shows both the stored summary and the content. Only the content can be
        // selected, and it is shown as plain text.
        m_content->addWidget(card({site_shell::givenLabel(site_shell::textOf(memory, "summary"), SiteLabel::Tone::Ink, 18, QFont::DemiBold),
                                   selectable(site_shell::textOf(memory, "content")), buttons},
                                  QStringLiteral("memory-") + id));
    }
    // A new pager is built on each refresh, since clearing the column removed the last one. Its
    // page count comes from the total in the same answer as the rows.
    auto *pager = new SitePager(m_page);
    pager->setPages(memoryPageCount(core::jsonMember(data, "total")));
    m_content->addWidget(pager);
}

// Shows the diary entries as Markdown articles. Paging works with cursors instead of page numbers:
// the page state keeps those visited, and the answer names the next.
void ConversationsView::buildDiary()
{
    const SitePageFields &fields = m_page.fields();
    const core::Json &data = core::jsonMember(fields.pageData, "data");
    const core::Json entries = site_shell::rowsOf(core::jsonMember(data, "entries"));
    for (const core::Json &row : entries) {
        // Rows marked as deleted stay in the answer but get no card.
        if (core::jsonMember(row, "deleted") == true)
            continue;
        const core::Json &entry = core::jsonMember(row, "entry");
        QString title = site_shell::textOf(entry, "title");
        if (title.isEmpty())
            title = QStringLiteral("绮沙罗的日记");
        QString body = site_shell::textOf(entry, "content");
        // The entry's text may be under "content" or "text"; the second is read only when the
        // first is empty.
        if (body.isEmpty())
            body = site_shell::textOf(entry, "text");
        core::ArticleBodyConfig config;
        config.source = body;
        config.format = QStringLiteral("markdown");
        config.siteUrl = m_page.siteUrl();
        // A link may be clicked after the page has gone, so the handler holds a QPointer and then
        // does nothing.
        config.onLink = [page = QPointer<SitePageState>(&m_page)](const QString &link) {
            if (page)
                page->go(link);
        };
        auto *titleLabel = site_shell::givenLabel(title, SiteLabel::Tone::Ink, 22, QFont::DemiBold);
        titleLabel->setObjectName(QStringLiteral("diary-title"));
        m_content->addWidget(card({titleLabel, new site_shell::ArticleBody(std::move(config))}, QStringLiteral("diary-entry")));
    }
    auto *buttons = new QWidget;
    auto *row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    // A single cursor stands for the first page, so going back is offered from the second one on.
    if (fields.diaryCursors.size() >= 2) {
        QPushButton *previous = site_shell::siteButton(QStringLiteral("上一页"), site_shell::SiteButtonKind::Outlined,
                                                       QStringLiteral("diary-previous"), this);
        connect(previous, &QPushButton::clicked, this, [this] {
            // The cursor must be removed before load(), which would otherwise fetch the same page
            // again.
            m_page.popDiaryCursor();
            core::runDetached(m_page.load(), droppedFailure("page load"));
        });
        row->addWidget(previous);
    }
    const core::Json &next = core::jsonMember(data, "nextCursor");
    // A null cursor is turned into an empty string before any text conversion, so the last page
    // gets no forward button.
    const QString nextCursor = next.is_null() ? QString() : core::jsonScalarText(next);
    if (!nextCursor.isEmpty()) {
        QPushButton *forward = site_shell::siteButton(QStringLiteral("下一页"), site_shell::SiteButtonKind::Outlined,
                                                      QStringLiteral("diary-next"), this);
        // Holds the cursor by value, as the answer it was read from may be replaced before the
        // click.
        connect(forward, &QPushButton::clicked, this, [this, nextCursor] {
            m_page.pushDiaryCursor(nextCursor);
            core::runDetached(m_page.load(), droppedFailure("page load"));
        });
        row->addWidget(forward);
    }
    row->addStretch(1);
    m_content->addWidget(buttons);
    if (entries.empty())
        m_content->addWidget(siteEmptyText(QStringLiteral("云端还没有日记。")));
}

// Edits an existing memory, or adds a new one when none is given. An existing one is read from the
// site first, so the editor starts from its current content rather than from the listed row. If
// that read fails, a toast appears and no editor opens.
QCoro::Task<void> ConversationsView::memoryEditor(std::optional<core::Json> memory)
{
    const QPointer<SitePageState> page(&m_page);
    const QPointer<ConversationsView> self(this);
    QString text;
    QString id;
    if (memory) {
        // Ids travel as one encoded segment: a "/" or ".." in one must not move the request.
        id = site_shell::textOf(*memory, "id");
        try {
            const core::SiteDocument document =
                co_await m_page.repo().read(QStringLiteral("/api/room/memory/") + idSegment(id), true);
            text = site_shell::textOf(document.data(), "content");
        } catch (...) {
            // The toast needs a page that still exists and is still shown; otherwise the failure
            // passes silently.
            if (page && page->mounted())
                page->toast(core::failureMessage(std::current_exception(), QStringLiteral("读取失败，请重试")));
            co_return;
        }
    }
    // The read may have taken a while. The view itself is tested too, because the code below
    // reaches m_page through it.
    if (!page || !page->mounted() || !self)
        co_return;
    const QString type = memory ? site_shell::textOf(*memory, "type") : QString();
    // Captures values and the page pointer but not the view, so saving still works if the view is
    // destroyed while the editor is open.
    auto save = [page, id, isNew = !memory, type](QString saved) -> QCoro::Task<bool> {
        if (!page)
            co_return false;
        core::Json body = core::Json::object();
        body["content"] = core::toUtf8(saved);
        body["summary"] = core::toUtf8(memorySummary(saved));
        // An edited memory keeps its type, while a new one, or one without a type, is saved as
        // "fact".
        body["type"] = type.isEmpty() ? std::string("fact") : core::toUtf8(type);
        body["captureChat"] = false;
        // A new memory is posted to the collection; an existing one is put to its own path, for
        // example "/api/room/memory/12".
        const QString method = isNew ? QStringLiteral("POST") : QStringLiteral("PUT");
        const QString path = isNew ? QStringLiteral("/api/room/memory") : QStringLiteral("/api/room/memory/") + idSegment(id);
        const std::optional<core::Json> reply = co_await page->write(method, path, std::move(body));
        // An empty reply means the write did not succeed, and editText() is told so with false.
        co_return reply.has_value();
    };
    // Gives the editor a separate key for each memory: "memory:12" for id 12 and "memory:new" for
    // one being added.
    const QString key = QStringLiteral("memory:") + (memory ? id : QStringLiteral("new"));
    const QString title = memory ? QStringLiteral("编辑记忆") : QStringLiteral("添加记忆");
    co_await editText(m_page, m_page.host(), key, title, text, save);
}

// Deletes after a confirmation. The memory is taken by value, so the coroutine has its own copy
// while the dialog is open, and after that await it uses the page pointer rather than the view.
QCoro::Task<void> ConversationsView::deleteMemory(core::Json memory)
{
    const QPointer<SitePageState> page(&m_page);
    const bool confirmed = co_await confirm(m_page.host(), QStringLiteral("删除这条记忆会同步到网站，无法撤销。"));
    if (!confirmed || !page || !page->mounted())
        co_return;
    const QString path = QStringLiteral("/api/room/memory/") + idSegment(site_shell::textOf(memory, "id"));
    const std::optional<core::Json> reply = co_await page->write(QStringLiteral("DELETE"), path);
    // The list is loaded again only after a successful delete; otherwise it stays as it is.
    if (reply && page && page->mounted())
        co_await page->load();
}

} // namespace community

#include "moc_conversations_view.cpp"
