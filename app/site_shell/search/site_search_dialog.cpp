/*
 * Runs a search dialog on a modal layer over a window: page matches come at once from the local
 * table, article matches from the site after a pause. Typing and replies update the loading,
 * failure and article members and then call rebuild(), which draws the list afresh from them.
 * m_generation ties a request to the text it was sent for, so an outdated reply is dropped.
 * Picking a result closes the dialog and then calls the navigation callback. An open dialog is
 * registered under its window, and further callers wait for it to close.
 */
#include "site_shell/search/site_search_dialog.h"

#include "core/appearance/locale_controller.h"
#include "core/appearance/site_palette.h"
#include "core/site/site_client.h"
#include "core/uri_components.h"
#include "site_shell/clear_layout.h"
#include "site_shell/site_destinations.h"
#include "site_shell/site_icon.h"
#include "site_shell/site_json.h"
#include "site_shell/site_list_row.h"
#include "site_shell/site_modal_layer.h"
#include "site_shell/site_seasonal_surface.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>

namespace site_shell {

namespace {

constexpr int kMaxWidth = 650;
constexpr int kMaxHeight = 700;
constexpr int kPadding = 20;

QIcon iconOf(const QWidget *widget, const QString &name, const QColor &color)
{
    return siteIconFor(widget, name, 20, color);
}

QLabel *heading(const QString &text)
{
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setWeight(QFont::Bold);
    label->setFont(font);
    label->setContentsMargins(4, 8, 4, 4);
    return label;
}

// Narrow windows keep 12 from the edges and put the dialog at the top; wider ones 16, centred.
QRect searchPlacement(const QSize &area, const QSize &wanted)
{
    const bool narrow = area.width() <= SiteSeasonalSurface::kNarrowWindowWidth;
    const int margin = narrow ? 12 : 16;
    // If 360 by 640 counts as narrow, the card is at most 336 by 616 and sits at (12, 12); in a
    // wide 1280 by 900 area it is at most 650 by 700, at (315, 100). The last step keeps the size
    // from going negative in an area smaller than its margins.
    const QSize size = wanted.boundedTo(QSize(kMaxWidth, kMaxHeight))
                           .boundedTo(area - QSize(2 * margin, 2 * margin))
                           .expandedTo(QSize(0, 0));
    const int x = (area.width() - size.width()) / 2;
    return QRect(QPoint(x, narrow ? margin : (area.height() - size.height()) / 2), size);
}

// The dialog open over each window; an entry goes when its dialog closes or its window dies.
QHash<const QWidget *, QPointer<SiteModalLayer>> &openSearches()
{
    // The window pointer serves only as a key; the value turns null by itself when its layer is
    // destroyed.
    static QHash<const QWidget *, QPointer<SiteModalLayer>> searches;
    return searches;
}

} // namespace

// m_clock is a reference, so a clock passed in timing must outlive the dialog.
SiteSearchDialog::SiteSearchDialog(core::SiteRoomAccess room, Go go, SiteSearchTiming timing, QWidget *parent)
    : QDialog(parent), m_room(std::move(room)), m_go(std::move(go)), m_timing(timing),
      m_clock(timing.clock ? *timing.clock : core::Clock::system()), m_field(new QLineEdit(this)),
      m_scroll(nullptr), m_list(new QWidget), m_listLayout(new QVBoxLayout(m_list))
{
    // QDialog is a top-level window by default; this makes it an ordinary child that the layer can
    // place.
    setWindowFlags(Qt::Widget);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QDialog { background: transparent; border: none; }"));
    setAccessibleName(core::siteTranslate(this, "想找些什么？"));
    const core::SitePalette palette = core::SitePalette::of(parent);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(12);

    auto *titleRow = new QHBoxLayout;
    auto *title = new QLabel(core::siteTranslate(this, "想找些什么？"), this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(22);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    titleRow->addWidget(title, 1);
    auto *close = new QToolButton(this);
    close->setProperty("siteVariant", QStringLiteral("icon"));
    close->setIcon(iconOf(this, QStringLiteral("x"), palette.ink()));
    close->setToolTip(core::siteTranslate(this, "关闭搜索"));
    close->setAccessibleName(close->toolTip());
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    titleRow->addWidget(close);
    layout->addLayout(titleRow);

    m_field->setMaxLength(kMaxQuery);
    m_field->setPlaceholderText(core::siteTranslate(this, "搜索页面和公开文章"));
    m_field->setAccessibleName(m_field->placeholderText());
    m_field->setClearButtonEnabled(false);
    m_field->addAction(iconOf(this, QStringLiteral("search"), palette.muted()), QLineEdit::LeadingPosition);
    QAction *submitAction = m_field->addAction(iconOf(this, QStringLiteral("arrowRight"), palette.accent()),
                                     QLineEdit::TrailingPosition);
    submitAction->setToolTip(core::siteTranslate(this, "搜索页面和公开文章"));
    connect(submitAction, &QAction::triggered, this, &SiteSearchDialog::submit);
    connect(m_field, &QLineEdit::returnPressed, this, &SiteSearchDialog::submit);
    connect(m_field, &QLineEdit::textChanged, this, &SiteSearchDialog::typed);
    layout->addWidget(m_field);

    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(2);
    m_scroll = siteDialogScrollArea(m_list, this);
    layout->addWidget(m_scroll, 1);

    // Signing in or out changes which pages are listed, so the list is drawn again. The
    // connections are kept so that done() and the destructor can end them.
    if (m_room.observe)
        m_roomConnections = m_room.observe(this, [this] { rebuild(); });
    rebuild();
    m_field->setFocus();
}

SiteSearchDialog::~SiteSearchDialog()
{
    // Covers a dialog destroyed without passing through done().
    core::disconnectAll(m_roomConnections);
}

QString SiteSearchDialog::query() const
{
    return m_field->text().trimmed();
}

QList<SitePageMatch> SiteSearchDialog::pages() const
{
    return searchSitePages(query(), m_room.signedIn());
}

void SiteSearchDialog::typed()
{
    // Makes a request still under way outdated at once, not only when the pause ends.
    ++m_generation;
    delete m_debounce;
    m_articles = core::Json::array();
    m_failure.clear();
    // Counts the pause as loading too; otherwise rebuild() would take the emptied article list for
    // a search without matches.
    m_loading = !query().isEmpty();
    rebuild();
    // Each change of the text replaces the timer. With the default pause of 300 ms, three keys
    // typed 100 ms apart lead to one request, 300 ms after the third.
    m_debounce = m_clock.callAfter(m_timing.pause, this, [this] {
        // This runs from the timer's own callback, so the timer is deleted later and not on the
        // spot.
        m_debounce->deleteLater();
        searchArticles();
    });
}

void SiteSearchDialog::searchArticles()
{
    // The retry button comes here without typed(), so the number is raised here as well; otherwise
    // two runs for the same text could both count as current.
    const int generation = ++m_generation;
    const QString text = query();
    if (text.isEmpty())
        return;
    runArticleSearch(generation, m_room.siteUrl(), text);
}

// The address and text are taken by value because they are needed across the wait, when the
// caller's variables are gone.
QCoro::Task<void> SiteSearchDialog::runArticleSearch(int generation, QString siteUrl, QString text)
{
    const core::AliveToken alive = m_alive.token();
    // alive comes first because the members can't be read once the dialog is destroyed. m_closed
    // covers a dialog that has closed but still exists.
    const auto current = [&] { return alive && !m_closed && m_generation == generation; };
    m_loading = true;
    m_failure.clear();
    rebuild();
    const QString path = QStringLiteral("/api/live/") + QString::number(m_clock.microsecondsSinceEpoch())
        + QStringLiteral("/articles?search=") + core::queryComponent(text) + QStringLiteral("&limit=4");
    try {
        const core::Json reply = co_await m_room.siteClient->request(siteUrl, QStringLiteral("GET"), path);
        // The room may have moved to another site during the wait; rows from the earlier one are
        // not stored.
        if (current() && m_room.siteUrl() == siteUrl) {
            const core::Json &data = core::jsonMember(reply, "data");
            // Accepts a bare array of articles, or an object holding them under "articles" or,
            // failing that, "items".
            if (data.is_array()) {
                m_articles = rowsOf(data);
            } else {
                const core::Json map = mapOf(data);
                m_articles = rowsOf(map.contains("articles") ? map["articles"] : core::jsonMember(map, "items"));
            }
            m_failure.clear();
        }
    } catch (...) {
        if (current())
            m_failure = QStringLiteral("文章暂时加载失败，页面入口仍可使用。");
    }
    // An outdated run leaves m_loading alone, since by then it belongs to a newer pause or
    // request.
    if (current()) {
        m_loading = false;
        rebuild();
    }
}

void SiteSearchDialog::submit()
{
    // With an empty field this opens the first page listed, because an empty query matches every
    // permitted page. The article results are opened only when no page matches.
    const QList<SitePageMatch> found = pages();
    if (!found.isEmpty())
        goTo(found.first().path);
    else if (!query().isEmpty())
        goTo(QStringLiteral("/stage?q=") + core::queryComponent(query()));
}

void SiteSearchDialog::goTo(const QString &path)
{
    // Copied before accept(), because closing sets off the deletion of the layer and this dialog
    // with it.
    const Go go = m_go;
    accept();
    if (go)
        go(path);
}

void SiteSearchDialog::done(int result)
{
    // The clean-up happens once even if done() is called again. It stops the timer, the room's
    // notices and any pending reply from rebuilding a closed dialog.
    if (!m_closed) {
        m_closed = true;
        ++m_generation;
        delete m_debounce;
        core::disconnectAll(m_roomConnections);
    }
    QDialog::done(result);
}

// Can run while the retry button is still handling its click, because the search coroutine runs at
// once up to its first wait. That button is among the widgets cleared here.
void SiteSearchDialog::rebuild()
{
    site_shell::clearLayout(m_listLayout);
    // These lists hold plain pointers to rows of the cleared layout, so they are emptied with it.
    m_pageRows.clear();
    m_articleRows.clear();
    m_retry = nullptr;
    m_allResults = nullptr;

    const QList<SitePageMatch> found = pages();
    if (!found.isEmpty()) {
        m_listLayout->addWidget(heading(core::siteTranslate(this, "页面入口")));
        for (const SitePageMatch &page : found) {
            auto *row = new SiteListRow(siteDestinationLabel(this, page.path), page.path);
            connect(row, &QAbstractButton::clicked, this, [this, path = page.path] { goTo(path); });
            m_listLayout->addWidget(row);
            m_pageRows.append(row);
        }
    }
    const QString text = query();
    if (!text.isEmpty()) {
        auto *divider = new QFrame;
        divider->setFrameShape(QFrame::HLine);
        divider->setStyleSheet(QStringLiteral("color: %1;").arg(core::SitePalette::of(this).line().name()));
        m_listLayout->addWidget(divider);
        m_listLayout->addWidget(heading(core::siteTranslate(this, "公开文章")));
        // The order decides what is shown: loading hides an earlier failure, and a failure hides
        // the articles.
        if (m_loading) {
            auto *progress = new QProgressBar;
            // An equal minimum and maximum of 0 makes the bar show activity without a percentage.
            progress->setRange(0, 0);
            progress->setTextVisible(false);
            progress->setFixedHeight(4);
            m_listLayout->addWidget(progress);
        } else if (!m_failure.isEmpty()) {
            auto *row = new QWidget;
            auto *rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(4, 4, 4, 4);
            auto *message = new QLabel(m_failure);
            message->setWordWrap(true);
            rowLayout->addWidget(message, 1);
            m_retry = new QPushButton(core::siteTranslate(this, "重试"));
            m_retry->setProperty("siteVariant", QStringLiteral("text"));
            connect(m_retry, &QPushButton::clicked, this, &SiteSearchDialog::searchArticles);
            rowLayout->addWidget(m_retry);
            m_listLayout->addWidget(row);
        } else {
            for (const core::Json &article : m_articles) {
                auto *row = new SiteListRow(textOf(article, "title", QString()));
                const QString path = QStringLiteral("/articles/") + core::uriComponent(textOf(article, "id"));
                connect(row, &QAbstractButton::clicked, this, [this, path] { goTo(path); });
                m_listLayout->addWidget(row);
                m_articleRows.append(row);
            }
            if (m_articles.empty()) {
                auto *none = new QLabel(core::siteTranslate(this, "没有找到匹配内容，换个关键词试试。"));
                none->setWordWrap(true);
                none->setContentsMargins(4, 4, 4, 4);
                m_listLayout->addWidget(none);
            } else {
                // The request asks for at most 4 articles, so this button leads to the full
                // results.
                m_allResults = new QPushButton(core::siteTranslate(this, "查看全部文章结果"));
                m_allResults->setProperty("siteVariant", QStringLiteral("text"));
                connect(m_allResults, &QPushButton::clicked, this,
                        [this] { goTo(QStringLiteral("/stage?q=") + core::queryComponent(query())); });
                m_listLayout->addWidget(m_allResults, 0, Qt::AlignLeft);
            }
        }
    }
    m_listLayout->addStretch();
    // The constructor calls rebuild() before the layer has been given this dialog, so placing
    // waits for the next turn of the event loop. With the layer as context, the call is dropped if
    // the layer goes first.
    if (auto *layer = qobject_cast<SiteModalLayer *>(parentWidget()))
        QTimer::singleShot(0, layer, &SiteModalLayer::place);
}

QSize SiteSearchDialog::sizeHint() const
{
    const int inner = kMaxWidth - 2 * kPadding;
    // The height is added up from the rows, so the card grows with its results until the placement
    // caps it. With a field 36 high it starts at 40 + 48 + 12 + 36 + 12 = 148, and each widget
    // adds its height plus the spacing of 2.
    int height = 2 * kPadding + 48 + 12 + m_field->sizeHint().height() + 12;
    for (int i = 0; i < m_listLayout->count(); ++i) {
        QLayoutItem *item = m_listLayout->itemAt(i);
        const QWidget *widget = item->widget();
        // The stretch at the end of the list has no widget and adds nothing.
        if (!widget)
            continue;
        height += (widget->hasHeightForWidth() ? widget->heightForWidth(inner) : widget->sizeHint().height())
            + m_listLayout->spacing();
    }
    return {kMaxWidth, height};
}

void SiteSearchDialog::paintEvent(QPaintEvent *)
{
    paintSiteDialogCard(this);
}

SiteSearchDialog *openSiteSearch(const QWidget *window)
{
    const QPointer<SiteModalLayer> layer = openSearches().value(window);
    return layer ? qobject_cast<SiteSearchDialog *>(layer->dialog()) : nullptr;
}

QCoro::Task<void> showSiteSearch(QWidget *context, core::SiteRoomAccess room, SiteSearchDialog::Go go, SiteSearchTiming timing)
{
    if (!context)
        co_return;
    QWidget *window = context->window();
    // If a dialog is already open here, the room, go and timing passed in are not used; it keeps
    // those of the first caller.
    QPointer<SiteModalLayer> layer = openSearches().value(window);
    if (!layer) {
        layer = new SiteModalLayer(window, QColor(0, 0, 0, 110), true);
        openSearches().insert(window, layer);
        auto *dialog = new SiteSearchDialog(std::move(room), std::move(go), timing, layer);
        layer->hold(dialog, searchPlacement);
        dialog->queryField()->setFocus();
        QObject::connect(dialog, &QDialog::finished, layer, [window, layer = layer.data()] {
            // Removes the entry only if it is still this layer's, so that a newer dialog over the
            // same window stays registered.
            if (openSearches().value(window) == layer)
                openSearches().remove(window);
            layer->deleteLater();
        });
        // Handles a layer destroyed without the dialog finishing, for instance along with its
        // window. Qt clears QPointers before it emits destroyed, so this layer's entry reads null
        // here, while a live entry belongs to a newer layer and is kept.
        QObject::connect(layer, &QObject::destroyed, [window] {
            const QPointer<SiteModalLayer> entry = openSearches().value(window);
            if (!entry)
                openSearches().remove(window);
        });
    }
    co_await layer->closed();
}

} // namespace site_shell

#include "moc_site_search_dialog.cpp"
