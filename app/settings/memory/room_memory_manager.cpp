/*
 * Shows a user's long-term memories as a paged, filterable list of cards and runs the actions on
 * them through the workspace. State lives in a few members: actions change them and render()
 * copies them to the widgets, while the cards are rebuilt separately, when the list is replaced.
 * Every list request goes through load(), which raises a generation number so that a late answer
 * from an older request is dropped. The actions are coroutines, so after a wait they check that
 * the widget still exists before touching it. Editing and deleting also compare the identity noted
 * at the start with the current one, so that an account switch during a dialog cannot redirect the
 * change.
 */
#include "settings/memory/room_memory_manager.h"

#include "core/appearance/locale_controller.h"
#include "core/appearance/room_style.h"
#include "core/appearance/site_card.h"
#include "core/appearance/site_text.h"
#include "core/async.h"
#include "core/failures.h"
#include "providers/deepseek_views/collapsible_section.h"
#include "room_engine/room_controller.h"
#include "room_engine/room_workspace.h"
#include "room_screens/base/room_confirm.h"
#include "settings/controls/settings_text.h"
#include "settings/form/settings_logging.h"
#include "settings/memory/room_record_editor.h"
#include "site_shell/clear_layout.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace settings {

namespace {

using core::Json;

QPushButton *button(const QString &text, const char *name, QWidget *parent, bool flat = false)
{
    auto *item = new QPushButton(text, parent);
    item->setObjectName(QString::fromLatin1(name));
    item->setFlat(flat);
    return item;
}

// Whose memories the workspace works on; "" while the site address is unusable.
QString identityOf(const room_engine::RoomWorkspace &workspace)
{
    try {
        // Two unusable addresses both give "", so they compare as the same identity; exceptions of
        // other kinds pass through to the caller.
        return workspace.memoryIdentity();
    } catch (const core::FormatError &) {
        return {};
    }
}

// Numbers as stored ("0.5", "1"), 0 when absent.
QString scoreText(const Json &value)
{
    return value.is_null() ? QStringLiteral("0") : core::jsonScalarText(value);
}

} // namespace

// The order matters: build() creates the widgets that render() needs, and identity and revision
// are noted before the signals are connected, so that followController() compares against real
// values. An edit left over in the workspace is taken up before load(), whose first render() then
// shows the retry row.
RoomMemoryManager::RoomMemoryManager(room_engine::RoomController &controller, QWidget *parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("room-memory-manager"));
    build();
    m_identity = identity();
    m_revision = m_controller.memoryRefresh();
    m_pending = m_controller.workspace().editingMemory();
    // Whose memories they are follows the settings, the account and the memory source; where
    // they are kept also the expiry.
    for (auto signal : {&core::Session::settingsChanged, &core::Session::accountChanged, &core::Session::expiryChanged})
        connect(&m_controller.session(), signal, this, &RoomMemoryManager::followController);
    // The memory revision has its own signal, so a change to the memories made elsewhere in the
    // room reloads the list although the identity stays the same.
    for (auto signal : {&room_engine::RoomController::memorySourceChanged, &room_engine::RoomController::memoryRefreshChanged})
        connect(&m_controller, signal, this, &RoomMemoryManager::followController);
    core::runDetached(load(), core::logDroppedFailure(lcSettings(), "load failed"));
}

RoomMemoryManager::~RoomMemoryManager()
{
    // Loads still running see a newer generation and apply nothing.
    ++m_generation;
}

QString RoomMemoryManager::identity() const
{
    return identityOf(m_controller.workspace());
}

// Creates each widget once and ends with render(), which touches nearly all of them and would meet
// null pointers if called earlier.
void RoomMemoryManager::build()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 0);
    layout->setSpacing(10);

    m_location = settingsText({}, 12, this);
    m_location->setObjectName(QStringLiteral("memory-location"));
    layout->addWidget(m_location);

    auto *searchRow = new QHBoxLayout;
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("memory-search"));
    m_search->setPlaceholderText(QStringLiteral("搜索记忆"));
    m_search->setAccessibleName(QStringLiteral("搜索记忆"));
    // Return and the type choice stay usable during a load, unlike the buttons. Loads can
    // therefore overlap, and the generation check in load() decides which one counts.
    connect(m_search, &QLineEdit::returnPressed, this, [this] { core::runDetached(load(), core::logDroppedFailure(lcSettings(), "load failed")); });
    m_searchButton = new QToolButton(this);
    m_searchButton->setObjectName(QStringLiteral("memory-search-button"));
    m_searchButton->setIcon(QIcon::fromTheme(QStringLiteral("edit-find")));
    if (m_searchButton->icon().isNull())
        m_searchButton->setText(QStringLiteral("⌕"));
    m_searchButton->setToolTip(QStringLiteral("搜索"));
    connect(m_searchButton, &QToolButton::clicked, this, [this] { core::runDetached(load(), core::logDroppedFailure(lcSettings(), "load failed")); });
    searchRow->addWidget(m_search, 1);
    searchRow->addWidget(m_searchButton);
    layout->addLayout(searchRow);

    auto *typeRow = new QHBoxLayout;
    typeRow->addWidget(settingsText(QStringLiteral("记忆类型"), 12, this));
    m_typeChoice = new QComboBox(this);
    m_typeChoice->setObjectName(QStringLiteral("memory-type"));
    // The empty item data becomes an empty m_type, which is also its starting value, so "all
    // types" and an untouched choice send the same filter.
    m_typeChoice->addItem(QStringLiteral("全部类型"), QString());
    for (const auto &[key, label] : roomMemoryTypes())
        m_typeChoice->addItem(label, key);
    // The activated signal comes from the user's choice and not from changes made by code, so
    // filling the list above starts no load.
    connect(m_typeChoice, &QComboBox::activated, this, [this](int index) {
        m_type = m_typeChoice->itemData(index).toString();
        core::runDetached(load(), core::logDroppedFailure(lcSettings(), "load failed"));
    });
    typeRow->addWidget(m_typeChoice, 1);
    layout->addLayout(typeRow);

    auto *actions = new QHBoxLayout;
    QPushButton *refresh = button(QStringLiteral("刷新"), "memory-refresh", this);
    connect(refresh, &QPushButton::clicked, this, [this] { core::runDetached(load(), core::logDroppedFailure(lcSettings(), "load failed")); });
    QPushButton *add = button(QStringLiteral("添加记忆"), "memory-add", this);
    add->setDefault(true);
    connect(add, &QPushButton::clicked, this, [this] { core::runDetached(edit(std::nullopt), core::logDroppedFailure(lcSettings(), "edit failed")); });
    QPushButton *clear = button(QStringLiteral("清空记忆"), "memory-clear", this, true);
    connect(clear, &QPushButton::clicked, this, [this] { core::runDetached(remove(std::nullopt), core::logDroppedFailure(lcSettings(), "remove failed")); });
    m_vectorButton = button(QStringLiteral("同步向量记忆"), "memory-vector-sync", this);
    connect(m_vectorButton, &QPushButton::clicked, this, [this] { core::runDetached(syncVectors(), core::logDroppedFailure(lcSettings(), "syncVectors failed")); });
    // The list gives the order in the row and is also what render() disables while a load runs; a
    // button added here gets both.
    m_busyButtons = {refresh, add, clear, m_vectorButton};
    for (QPushButton *item : std::as_const(m_busyButtons))
        actions->addWidget(item);
    actions->addStretch(1);
    layout->addLayout(actions);

    m_vectorLine = settingsText({}, 12, this);
    m_vectorLine->setObjectName(QStringLiteral("memory-vector-status"));
    layout->addWidget(m_vectorLine);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("memory-progress"));
    // An equal minimum and maximum makes Qt show a moving busy bar without a percentage, as the
    // length of a load is unknown.
    m_progress->setRange(0, 0);
    m_progress->setFixedHeight(3);
    m_progress->setTextVisible(false);
    layout->addWidget(m_progress);

    m_errorLine = settingsText({}, 12, this);
    m_errorLine->setObjectName(QStringLiteral("memory-error"));
    m_errorLine->setStyleSheet(QStringLiteral("color: %1;").arg(core::RoomStyle(this).danger().name()));
    layout->addWidget(m_errorLine);

    // Retry and cancel sit in one widget so that render() can show or hide them together,
    // depending on whether m_pending holds a record.
    m_pendingRow = new QWidget(this);
    auto *pendingLayout = new QHBoxLayout(m_pendingRow);
    pendingLayout->setContentsMargins(0, 0, 0, 0);
    QPushButton *retry = button(QStringLiteral("重试保存编辑内容"), "memory-retry", m_pendingRow);
    connect(retry, &QPushButton::clicked, this, [this] { core::runDetached(retryPending(), core::logDroppedFailure(lcSettings(), "retryPending failed")); });
    QPushButton *cancel = button(core::siteTranslate(this, QStringLiteral("取消编辑")), "memory-cancel-edit", m_pendingRow, true);
    connect(cancel, &QPushButton::clicked, this, &RoomMemoryManager::cancelPending);
    pendingLayout->addWidget(retry);
    pendingLayout->addWidget(cancel);
    pendingLayout->addStretch(1);
    layout->addWidget(m_pendingRow);

    m_empty = settingsText(QStringLiteral("还没有可显示的记忆。"), 12, this);
    m_empty->setObjectName(QStringLiteral("memory-empty"));
    layout->addWidget(m_empty);

    auto *cards = new QWidget(this);
    // The layout belongs to its own widget, so rebuildCards() can empty it without touching the
    // rest of the page, and finds the parent for new cards through it.
    m_cards = new QVBoxLayout(cards);
    m_cards->setContentsMargins(0, 0, 0, 0);
    m_cards->setSpacing(12);
    layout->addWidget(cards);

    m_count = settingsText({}, 12, this);
    m_count->setObjectName(QStringLiteral("memory-count"));
    layout->addWidget(m_count);
    m_more = button(QStringLiteral("加载更多"), "memory-more", this);
    connect(m_more, &QPushButton::clicked, this, [this] { core::runDetached(load(true), core::logDroppedFailure(lcSettings(), "load failed")); });
    layout->addWidget(m_more, 0, Qt::AlignLeft);
    render();
}

// Copies the current state to the fixed widgets and starts no request, so it may be called after
// any change. The cards are left alone: a new m_items also needs rebuildCards().
void RoomMemoryManager::render()
{
    const room_engine::RoomWorkspace &workspace = m_controller.workspace();
    m_location->setText(workspace.memoryLocationText());
    m_searchButton->setEnabled(!m_busy);
    for (QPushButton *item : std::as_const(m_busyButtons))
        item->setEnabled(!m_busy);
    m_vectorButton->setVisible(workspace.cloudMemoryAvailable());
    // m_vector stays an empty object until a vector sync has answered, and the status line stays
    // hidden until then.
    if (m_vector.empty()) {
        m_vectorLine->hide();
    } else {
        const Json &sync = core::jsonMember(m_vector, "sync");
        // A reply with a "sync" member shows that value alone; without one, the whole reply is
        // shown as JSON text.
        m_vectorLine->setText(QStringLiteral("向量状态：")
                              + (m_vector.contains("sync") ? core::jsonScalarText(sync) : core::jsonDumpText(m_vector)));
        m_vectorLine->show();
    }
    m_progress->setVisible(m_busy);
    m_errorLine->setText(m_error);
    m_errorLine->setVisible(!m_error.isEmpty());
    m_pendingRow->setVisible(m_pending.has_value());
    // While a load runs the list may be empty just because the answer is still on its way, so the
    // "nothing to show" text waits for its end.
    m_empty->setVisible(!m_busy && m_items.empty());
    // With 20 cards loaded of 45 in total, the line reads "已显示 20 / 45 条记忆".
    m_count->setText(QStringLiteral("已显示 %1 / %2 条记忆").arg(m_items.size()).arg(m_total));
    m_more->setVisible(m_hasMore);
    m_more->setEnabled(!m_busy);
}

// Leaves the cards and m_busy as they are, so a failed action does not end a load that is still
// running. The message stays until another failure replaces it or a list load succeeds and clears
// it.
void RoomMemoryManager::showFailure(const std::exception_ptr &failure, const std::optional<QString> &fallback)
{
    // A step with words of its own shows them for everything but the site's refusal.
    m_error = fallback ? core::failureMessage(failure, *fallback, core::ShownFailures::Api)
                       : core::failureMessage(failure, QStringLiteral("操作失败"));
    render();
}

// Builds one card per item in the order of m_items, so that index i means the same memory in
// m_items and m_cardWidgets. loadDetail() relies on this, so whoever replaces m_items must call
// this before control returns to the event loop.
void RoomMemoryManager::rebuildCards()
{
    site_shell::clearLayout(m_cards);
    // The stored cards hold plain pointers to the labels of the old list, so they are dropped
    // together with it.
    m_cardWidgets.clear();
    QWidget *holder = m_cards->parentWidget();
    for (const Json &item : m_items) {
        auto *body = new QWidget;
        auto *layout = new QVBoxLayout(body);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        Card card;
        card.meta = settingsText({}, 10, body);
        card.summary = settingsText({}, 13, body, true);
        card.original = new providers::CollapsibleSection(QStringLiteral("展开原文"), body);
        QFont small = card.original->title()->font();
        small.setPointSizeF(12);
        card.original->title()->setFont(small);
        card.content = settingsText({}, 12, card.original);
        card.content->setTextInteractionFlags(Qt::TextSelectableByMouse);
        card.original->addWidget(card.content);
        card.tags = settingsText({}, 11, body);
        // The id is kept as text, and loadDetail() compares it with the text form of the items'
        // ids. The handlers below carry this id and not a position, because a reload can move a
        // memory to another place.
        const QString id = core::jsonScalarText(core::jsonMember(item, "id"));
        // The full text is requested when the section is opened, so building a page of cards costs
        // no request per card. Opening it again asks again.
        connect(card.original, &providers::CollapsibleSection::expandedChanged, this, [this, id](bool open) {
            if (open)
                core::runDetached(loadDetail(id), core::logDroppedFailure(lcSettings(), "loadDetail failed"));
        });
        auto *buttons = new QHBoxLayout;
        QPushButton *editButton = button(QStringLiteral("编辑"), "memory-card-edit", body, true);
        // The handler holds a copy of the row as it was when the card was built. Details merged
        // later do not reach this copy, which does no harm because edit() fetches the full record
        // first.
        connect(editButton, &QPushButton::clicked, this, [this, item] { core::runDetached(edit(item), core::logDroppedFailure(lcSettings(), "edit failed")); });
        QPushButton *deleteButton = button(QStringLiteral("删除"), "memory-card-delete", body, true);
        connect(deleteButton, &QPushButton::clicked, this, [this, id] { core::runDetached(remove(id), core::logDroppedFailure(lcSettings(), "remove failed")); });
        buttons->addWidget(editButton);
        buttons->addWidget(deleteButton);
        buttons->addStretch(1);
        layout->addWidget(card.meta);
        layout->addWidget(card.summary);
        layout->addWidget(card.original);
        layout->addWidget(card.tags);
        layout->addLayout(buttons);
        fillCard(card, item);
        auto *frame = new core::SiteCard(body, 16, holder);
        frame->setObjectName(QStringLiteral("memory-card"));
        m_cards->addWidget(frame);
        // Added to a shown list, a card shows now rather than at the next layout pass.
        frame->show();
        m_cardWidgets.append(card);
    }
}

// Sets texts on existing labels and creates nothing, so it serves both a new card and a refresh
// after loadDetail().
void RoomMemoryManager::fillCard(const Card &card, const Json &item)
{
    // An item of type "profile" with importance 0.5 and no confidence gives "用户画像 · 重要度 0.5 · 置信度
    // 0".
    card.meta->setText(roomMemoryTypeLabel(core::jsonScalarText(core::jsonMember(item, "type")))
                       + QStringLiteral(" · 重要度 ") + scoreText(core::jsonMember(item, "importance"))
                       + QStringLiteral(" · 置信度 ") + scoreText(core::jsonMember(item, "confidence")));
    card.summary->setText(core::jsonScalarText(core::jsonMember(item, "summary")));
    const Json &content = core::jsonMember(item, "content");
    // A row without content shows a "reading" text, which loadDetail() replaces once its answer
    // has been merged into the item.
    card.content->setText(content.is_null() ? QStringLiteral("正在读取…") : core::jsonScalarText(content));
    card.tags->setText(recordValueText(core::jsonMember(item, "tags"), QStringLiteral(" · ")));
}

// Fetches one page with the current search text and type filter, then either replaces the list or
// extends it. Failures of the request end up in the error line and do not reach the caller, so
// edit(), retryPending() and remove() can simply wait for it after their own work.
QCoro::Task<void> RoomMemoryManager::load(bool append)
{
    // Claims the newest generation before waiting. If a load holding 5 is still waiting when
    // another takes 6, the first finds 5 != 6 on its return and gives up.
    const quint64 generation = ++m_generation;
    m_busy = true;
    render();
    QPointer<RoomMemoryManager> self(this);
    // The next page starts after the items held: with 40 shown the offset is 40, without append it
    // is 0.
    const qint64 offset = append ? qint64(m_items.size()) : 0;
    std::exception_ptr failure;
    Json page;
    try {
        Json answer = co_await m_controller.workspace().memories(offset, m_search->text(), m_type);
        page = std::move(answer);
    } catch (...) {
        // The failure is kept and handled after the check below, so that an outdated request
        // cannot show its error either.
        failure = std::current_exception();
    }
    // self is tested first, because m_generation may not be read once the widget is gone. An
    // outdated load leaves m_busy set, since the newer load is still running and will clear it.
    if (!self || generation != m_generation)
        co_return;
    if (failure) {
        // Only the message changes here; the items, cards and total of the last good answer remain
        // on screen.
        m_error = core::failureMessage(failure, QStringLiteral("记忆读取失败，请重试"), core::ShownFailures::Api);
    } else {
        // m_items is read after the wait, so details merged meanwhile are kept. It is still the
        // list that the offset was taken from, since whatever replaces the list also starts a
        // newer load.
        Json items = append ? m_items : Json::array();
        for (Json &row : core::jsonRows(core::jsonMember(page, "items")))
            items.push_back(std::move(row));
        m_items = std::move(items);
        const Json &total = core::jsonMember(page, "total");
        // Without a numeric total, the number of items now held stands in for it, so the count
        // line still makes sense.
        m_total = total.is_number() ? qint64(total.get<double>()) : qint64(m_items.size());
        // Only a JSON true counts; a missing member or a value of another type hides the "more"
        // button.
        m_hasMore = core::jsonMember(page, "hasMore") == Json(true);
        m_error.clear();
        rebuildCards();
    }
    m_busy = false;
    render();
}

// Fetches the full record for one card and merges it into the list item. It takes no part in the
// generation and busy state, so several cards can load their details at once, also beside a list
// load.
QCoro::Task<void> RoomMemoryManager::loadDetail(QString id)
{
    QPointer<RoomMemoryManager> self(this);
    // A copy is taken because m_items can be replaced while the request waits. It stays null if no
    // item has this id, and then nothing is requested.
    Json record;
    for (const Json &item : m_items) {
        if (core::jsonScalarText(core::jsonMember(item, "id")) == id)
            record = item;
    }
    if (record.is_null())
        co_return;
    try {
        const Json detail = co_await m_controller.workspace().memoryDetail(record);
        if (!self)
            co_return;
        // The list may have been reloaded meanwhile: the answer goes to the item of that id.
        for (qsizetype i = 0; i < qsizetype(m_items.size()); ++i) {
            Json &item = m_items[size_t(i)];
            if (core::jsonScalarText(core::jsonMember(item, "id")) != id || !detail.is_object())
                continue;
            // Members of the answer overwrite those of the same name, and the item's other members
            // stay. An answer that is no object was skipped above.
            for (const auto &[key, value] : detail.items())
                item[key] = value;
            if (i < m_cardWidgets.size())
                fillCard(m_cardWidgets.at(i), item);
        }
    } catch (...) {
        if (self)
            showFailure(std::current_exception());
    }
}

// Runs in steps: fetch the full record, let the user edit it, check the identity, leave the edit
// with the workspace, save, then reload. A failed save skips the two steps that clear the edit, so
// it stays in the workspace and in m_pending for retryPending().
QCoro::Task<void> RoomMemoryManager::edit(std::optional<Json> record)
{
    QPointer<RoomMemoryManager> self(this);
    room_engine::RoomWorkspace &workspace = m_controller.workspace();
    // Noted before the first wait, so that a switch during the detail request is noticed as well
    // as one during the dialog.
    const QString noted = identity();
    try {
        Json start = Json::object();
        if (record) {
            // The row in the list may lack its content, so the editor starts from the full record
            // and not from what the card shows.
            Json full = co_await workspace.memoryDetail(*record);
            start = std::move(full);
        }
        if (!self)
            co_return;
        const std::optional<Json> edited =
            co_await showRoomRecordEditor(this, record ? QStringLiteral("编辑记忆") : QStringLiteral("添加记忆"), start,
                                          {.knowledge = false, .maxContentLength = workspace.maxContentLength()});
        if (!edited)
            co_return;
        // Asks the workspace directly, because the manager itself may be gone once the dialog
        // closes. Throwing here, before the edit is handed over, keeps one account's text out of
        // another account's memories.
        if (identityOf(workspace) != noted)
            throw core::ApiFailure(QStringLiteral("账号已切换，请重新编辑"));
        // The workspace keeps its copy even when the manager goes meanwhile.
        workspace.setEditingMemory(edited);
        if (self) {
            m_pending = edited;
            render();
        }
        co_await workspace.saveMemory(*edited);
        // Reached only when the save did not throw. It comes before the self check, so that a
        // saved edit is not offered again even if the page was closed meanwhile.
        workspace.setEditingMemory(std::nullopt);
        if (!self)
            co_return;
        m_pending.reset();
        render();
        co_await load();
    } catch (...) {
        if (self)
            showFailure(std::current_exception(), QStringLiteral("保存失败，编辑内容已保留，请重试"));
    }
}

QCoro::Task<void> RoomMemoryManager::retryPending()
{
    if (!m_pending)
        co_return;
    QPointer<RoomMemoryManager> self(this);
    room_engine::RoomWorkspace &workspace = m_controller.workspace();
    // A copy, because cancelPending() or an account change can empty m_pending while the save is
    // running.
    const Json record = *m_pending;
    try {
        co_await workspace.saveMemory(record);
        workspace.setEditingMemory(std::nullopt);
        if (!self)
            co_return;
        m_pending.reset();
        render();
        co_await load();
    } catch (...) {
        if (self)
            showFailure(std::current_exception());
    }
}

// Both copies have to go: the constructor reads the workspace's copy, so an edit left there would
// be offered again when the page is next opened.
void RoomMemoryManager::cancelPending()
{
    m_pending.reset();
    m_controller.workspace().setEditingMemory(std::nullopt);
    render();
}

QCoro::Task<void> RoomMemoryManager::remove(std::optional<QString> id)
{
    QPointer<RoomMemoryManager> self(this);
    room_engine::RoomWorkspace &workspace = m_controller.workspace();
    const QString noted = identity();
    try {
        // The presence of an id selects the question as well as the later deletion: with none,
        // both concern all memories.
        const bool yes = co_await room_screens::roomConfirm(this, id ? QStringLiteral("删除这条记忆？") : QStringLiteral("清空全部长期记忆？"),
                                              QStringLiteral("删除后无法恢复。此操作不会清除聊天记录。"));
        if (!yes)
            co_return;
        // The question may stay open for long. Checking after the answer and before the deletion
        // ensures that a yes given for one account does not delete from another.
        if (identityOf(workspace) != noted)
            throw core::ApiFailure(QStringLiteral("账号已切换，请重新选择"));
        co_await workspace.deleteMemory(id);
        if (!self)
            co_return;
        // Starts again at the first page, so that the offset for the next page and the total match
        // what is left.
        co_await load();
    } catch (...) {
        if (self)
            showFailure(std::current_exception());
    }
}

QCoro::Task<void> RoomMemoryManager::syncVectors()
{
    QPointer<RoomMemoryManager> self(this);
    try {
        Json body = Json::object();
        body["limit"] = 200;
        body["force"] = true;
        const Json reply = co_await m_controller.workspace().request(
            QStringLiteral("POST"), QStringLiteral("/api/room/memory/vector-sync"), std::move(body));
        if (!self)
            co_return;
        // Keeps the "data" part of the reply, from which render() builds the status line. A failed
        // sync leaves the previous status in place.
        m_vector = core::jsonMap(core::jsonMember(reply, "data"));
        render();
    } catch (...) {
        if (self)
            showFailure(std::current_exception());
    }
}

// Sorts the notifications into three cases: nothing relevant changed (redraw only), a new memory
// revision (reload, old cards stay meanwhile), or a new identity (empty the list at once, then
// load).
void RoomMemoryManager::followController()
{
    const QString now = identity();
    if (now == m_identity) {
        if (m_controller.memoryRefresh() == m_revision) {
            // Labels only: the location sentence and the rebuild button follow the session.
            render();
            return;
        }
        // Recorded before the load starts, so that further signals carrying the same revision do
        // not start another one.
        m_revision = m_controller.memoryRefresh();
    } else {
        m_identity = now;
        // Emptied before the request, so that the previous identity's memories and its unsaved
        // edit are not on screen while the new list is loading.
        m_items = Json::array();
        m_pending.reset();
        rebuildCards();
    }
    core::runDetached(load(), core::logDroppedFailure(lcSettings(), "load failed"));
}

} // namespace settings

#include "moc_room_memory_manager.cpp"
