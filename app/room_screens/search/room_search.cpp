/*
 * Implements a modal search dialog that filters a fixed table of site paths at once and asks the
 * site for articles after a pause in typing. Each edit goes to search, which resets the state,
 * arms the debounce timer and redraws; the timer starts load, which stores rows or an error and
 * redraws again. m_generation links the steps: search and done both raise it, and load drops a
 * reply whose number is no longer current. Picking a row or submitting the query ends in go, which
 * closes the dialog before passing the path to onNavigate. render rebuilds the whole list from the
 * members, so state must be set before it is called.
 */
#include "room_screens/search/room_search.h"

#include "core/async.h"
#include "core/failures.h"
#include "core/uri_components.h"
#include "room_engine/room_controller.h"
#include "room_engine/room_workspace.h"
#include "room_screens/base/room_screens_logging.h"
#include "site_shell/clear_layout.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

namespace room_screens {

namespace {

struct Shortcut
{
    const char16_t *path;
    const char16_t *label;
};

// The paths double as keys when render decides which entries to show, so they have to be unique.
// The order here is the order on screen.
constexpr Shortcut kShortcuts[] = {
    {u"/room", u"私人居所"},  {u"/stage", u"主舞台 文章"},        {u"/plaza", u"汐珀广场"},
    {u"/wiki", u"百科"},      {u"/growth", u"zu成长"},             {u"/conversations", u"会话与记忆"},
    {u"/user", u"个人中心"},
};

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

} // namespace

RoomSearchDialog::RoomSearchDialog(room_engine::RoomController &controller, RoomSearchOptions options, QWidget *parent)
    : QDialog(parent), m_controller(controller), m_options(std::move(options)), m_debounce(new QTimer(this))
{
    setObjectName(QStringLiteral("room-search"));
    setWindowTitle(QStringLiteral("搜索汐珀空间"));
    // One timeout per start, so a pause in typing leads to a single request.
    m_debounce->setSingleShot(true);
    // 72% of the parent window's height, cut to a whole number: 1000 gives 720. Without a parent
    // it is 560.
    const int height = parent ? int(parent->window()->height() * 0.72) : 560;
    resize(580, height);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    auto *head = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("搜索汐珀空间"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(22 * 0.75);
    title->setFont(titleFont);
    head->addWidget(title, 1);
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("room-search-close"));
    close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    close->setToolTip(QStringLiteral("关闭搜索"));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    head->addWidget(close);
    column->addLayout(head);
    column->addSpacing(12);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("room-search-field"));
    m_field->setPlaceholderText(QStringLiteral("搜索页面、文章与内容"));
    m_field->setMaxLength(120);
    m_field->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::LeadingPosition);
    connect(m_field, &QLineEdit::textChanged, this, &RoomSearchDialog::search);
    connect(m_field, &QLineEdit::returnPressed, this, &RoomSearchDialog::submit);
    column->addWidget(m_field);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_list = new QWidget;
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 8, 0, 0);
    scroll->setWidget(m_list);
    column->addWidget(scroll, 1);
    m_field->setFocus();
    // Shows the full shortcut list before anything is typed; m_list and m_rows must exist by now.
    render();
}

RoomSearchDialog::~RoomSearchDialog() = default;

// An empty query matches every entry. Labels are compared as typed and paths with the query in
// lower case, so "WIKI" finds "/wiki", and "/" matches all the paths.
QStringList RoomSearchDialog::shortcutPaths() const
{
    QStringList paths;
    for (const Shortcut &shortcut : kShortcuts) {
        const QString path = QString::fromUtf16(shortcut.path);
        if (m_query.isEmpty() || QString::fromUtf16(shortcut.label).contains(m_query) || path.contains(m_query.toLower()))
            paths.append(path);
    }
    return paths;
}

void RoomSearchDialog::search(const QString &text)
{
    m_debounce->stop();
    // Each search connects a new lambda carrying its own generation. Without this the earlier ones
    // would stay connected and fire as well on the next timeout.
    m_debounce->disconnect();
    const qint64 generation = ++m_generation;
    // Trimmed, so a query of spaces counts as empty: no request is armed and only the shortcuts
    // are drawn.
    m_query = text.trimmed();
    m_error.clear();
    m_results = core::Json::array();
    m_loading = !m_query.isEmpty();
    if (m_loading) {
        connect(m_debounce, &QTimer::timeout, this, [this, generation] { core::runDetached(load(generation), core::logDroppedFailure(lcRoomScreens(), "load failed")); });
        m_debounce->start(m_options.debounceMs);
    }
    render();
}

// Runs from the timer, when m_query still belongs to the given generation because any later search
// would have disconnected that timeout. The query and controller are used before the wait;
// afterwards everything goes through self.
QCoro::Task<void> RoomSearchDialog::load(qint64 generation)
{
    QPointer<RoomSearchDialog> self = this;
    const QString path = QStringLiteral("/api/articles?q=") + core::queryComponent(m_query) +
                         QStringLiteral("&limit=4&page=1&sort=featured");
    core::Json rows;
    QString error;
    try {
        core::Json reply = co_await m_controller.workspace().request(QStringLiteral("GET"), path);
        const core::Json &articles = core::jsonMember(reply, "articles");
        // The rows come from "articles", or from "data" when "articles" is null.
        rows = core::jsonRows(articles.is_null() ? core::jsonMember(reply, "data") : articles);
    } catch (...) {
        error = core::failureMessage(std::current_exception(), QStringLiteral("搜索暂不可用，请重试"), core::ShownFailures::Api);
    }
    // self is tested first because the dialog may be gone. If "a" was sent as generation 1 and
    // "ab" raised it to 2, the late reply for "a" stops here and cannot replace the newer state.
    if (!self || !self->isVisible() || generation != self->m_generation)
        co_return;
    self->m_error = error;
    // On failure m_results keeps the empty array that search put there, so render shows the error
    // without old rows.
    if (error.isEmpty())
        self->m_results = std::move(rows);
    self->m_loading = false;
    self->render();
}

// Takes the current query to the article page without waiting for the debounce or a reply; a blank
// query is ignored.
void RoomSearchDialog::submit()
{
    if (m_query.isEmpty())
        return;
    go(QStringLiteral("/stage?q=") + core::queryComponent(m_query));
}

void RoomSearchDialog::go(const QString &path)
{
    // Closing first means the callback runs with the dialog already dismissed. Deletion through
    // WA_DeleteOnClose is deferred to the event loop, so m_options can still be read on the next
    // lines.
    accept();
    if (m_options.onNavigate)
        m_options.onNavigate(path);
}

// accept and reject both pass through here, which makes it the one place to cancel pending work:
// the timer is stopped, and the raised generation invalidates a request already under way.
void RoomSearchDialog::done(int result)
{
    m_debounce->stop();
    ++m_generation;
    QDialog::done(result);
}

void RoomSearchDialog::render()
{
    // The rows are built anew on each call, so the previous ones have to go first or they would
    // pile up.
    site_shell::clearLayout(m_rows);
    m_rows->addWidget(heading(QStringLiteral("快捷入口"), m_list));
    for (const Shortcut &shortcut : kShortcuts) {
        const QString path = QString::fromUtf16(shortcut.path);
        if (!shortcutPaths().contains(path))
            continue;
        auto *row = new QToolButton(m_list);
        row->setObjectName(QStringLiteral("room-search-shortcut"));
        row->setProperty("path", path);
        row->setText(QString::fromUtf16(shortcut.label) + QLatin1Char('\n') + path + QStringLiteral("  →"));
        row->setAutoRaise(true);
        row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        connect(row, &QToolButton::clicked, this, [this, path] { go(path); });
        m_rows->addWidget(row);
    }
    if (!m_query.isEmpty()) {
        m_rows->addSpacing(12);
        m_rows->addWidget(heading(QStringLiteral("文章"), m_list));
        if (m_loading) {
            auto *bar = new QProgressBar(m_list);
            bar->setObjectName(QStringLiteral("room-search-progress"));
            // An empty range makes the bar a busy indicator, as the progress of the request is
            // unknown.
            bar->setRange(0, 0);
            bar->setMaximumHeight(4);
            bar->setTextVisible(false);
            m_rows->addWidget(bar);
        } else if (!m_error.isEmpty()) {
            auto *row = new QWidget(m_list);
            auto *line = new QHBoxLayout(row);
            auto *text = new QLabel(m_error, row);
            text->setObjectName(QStringLiteral("room-search-error"));
            line->addWidget(text, 1);
            auto *retry = new QPushButton(QStringLiteral("重试"), row);
            retry->setObjectName(QStringLiteral("room-search-retry"));
            connect(retry, &QPushButton::clicked, this, [this] { search(m_query); });
            line->addWidget(retry);
            m_rows->addWidget(row);
        } else if (m_results.empty()) {
            m_rows->addWidget(new QLabel(QStringLiteral("没有找到相关文章"), m_list));
        }
        // After an error m_results is empty, so neither article rows nor the "all results" button
        // follow the retry row.
        if (!m_loading) {
            for (const core::Json &row : m_results) {
                const QString id = core::jsonScalarText(core::jsonMember(row, "id"));
                auto *button = new QToolButton(m_list);
                button->setObjectName(QStringLiteral("room-search-article"));
                button->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
                button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
                button->setText(core::jsonScalarText(core::jsonMember(row, "title")));
                button->setAutoRaise(true);
                const QString path = QStringLiteral("/articles/") + core::uriComponent(id);
                button->setProperty("path", path);
                connect(button, &QToolButton::clicked, this, [this, path] { go(path); });
                m_rows->addWidget(button);
            }
            if (!m_results.empty()) {
                auto *all = new QPushButton(QStringLiteral("查看全部文章结果"), m_list);
                all->setObjectName(QStringLiteral("room-search-all"));
                connect(all, &QPushButton::clicked, this, [this] { submit(); });
                m_rows->addWidget(all);
            }
        }
    }
    // Takes up the spare height so that a short list stays at the top.
    m_rows->addStretch(1);
}

// Shows the dialog and suspends until its finished signal opens the gate. context is used only to
// find the parent window, before the wait.
QCoro::Task<void> showRoomSearch(QWidget *context, room_engine::RoomController &controller, RoomSearchOptions options)
{
    auto *dialog = new RoomSearchDialog(controller, std::move(options), context ? context->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    // Shared by the signal handler and this task, so the gate outlives the dialog, which deletes
    // itself on closing.
    auto gate = std::make_shared<core::Gate>();
    QObject::connect(dialog, &QDialog::finished, dialog, [gate] { gate->open(); });
    // open returns at once, unlike exec, so no nested event loop runs; the waiting is done by the
    // gate.
    dialog->open();
    co_await *gate;
}

} // namespace room_screens

#include "moc_room_search.cpp"
