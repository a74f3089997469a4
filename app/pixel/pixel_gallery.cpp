/*
 * Shows the community gallery as a pageable grid of cards, and carries out the preview, share and
 * delete actions for a single work. The panel keeps no list of its own: chips, pager and card
 * buttons start coroutines on the page or its session, and the session's changed() signal brings
 * the result back through refresh(), which rebuilds the cards when their content differs. The free
 * coroutines at the end take the page and one work. Since a page can be destroyed while a request
 * or dialog is pending, they hold it in a QPointer and test that after waiting, before going on to
 * use the page.
 */
#include "pixel/pixel_gallery.h"

#include "core/account.h"
#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "core/async.h"
#include "core/session.h"
#include "core/site/site_repository.h"
#include "pixel/pixel_document.h"
#include "pixel/pixel_page.h"
#include "pixel/pixel_painter.h"
#include "pixel/pixel_panels.h"
#include "pixel/pixel_session.h"
#include "pixel/pixel_sheets.h"
#include "pixel/pixel_widgets.h"
#include "site_shell/frame/pixel_art_preview.h"
#include "site_shell/frame/site_responsive_grid.h"
#include "site_shell/site_json.h"
#include "site_shell/site_labels.h"
#include "site_shell/site_share_actions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace pixel {

namespace {

// Shared by the grid made in the constructor and the ones refresh() puts in its place, so the
// spacing does not jump on the first rebuild.
constexpr int kGridSpacing = 12;

// A drawing as wide as it is given, in its own aspect ratio.
class PixelDrawingView : public QWidget
{
public:
    explicit PixelDrawingView(PixelSnapshot snapshot) : m_snapshot(std::move(snapshot))
    {
        setObjectName(QStringLiteral("pixel-preview-drawing"));
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    // Multiplies before dividing to keep integer precision: a 48 × 32 drawing given 640 pixels
    // gets 640 * 32 / 48 = 426. The snapshot's width is the divisor, so it must not be zero.
    int heightForWidth(int width) const override { return width * m_snapshot.height() / m_snapshot.width(); }
    QSize sizeHint() const override { return QSize(640, heightForWidth(640)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Painting into the widget's whole size keeps the aspect ratio only as far as the layout
        // has granted the height from heightForWidth().
        PixelPainter(m_snapshot, false).paint(painter, QSizeF(size()));
    }

private:
    PixelSnapshot m_snapshot;
};

// Holds its child in a 16:9 box as wide as it is given.
class WideBox : public QWidget
{
public:
    explicit WideBox(QWidget *child)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(child);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // Once a widget has a layout, QWidget's own version asks that layout instead of the size
    // policy, so the override is what makes the 16:9 rule hold whatever the child prefers.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width * 9 / 16; }
    // The same ratio as heightForWidth(): 292 * 9 / 16 is 164 after integer division.
    QSize sizeHint() const override { return QSize(292, 164); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // Not every layout above asks for the height of a width.
        const int height = heightForWidth(width());
        // Setting a fixed height causes another resize event. The width is unchanged then, the
        // computed height equals the minimum just set, and the test ends the loop. At a width of
        // 320, for example, the first event fixes 180 and the second finds 180 and stops.
        if (minimumHeight() != height)
            setFixedHeight(height);
    }
};

} // namespace

// Gives false when nobody is signed in or the sign-in has expired, so the edit and delete buttons
// are left out in both cases. The author id is turned into text before comparing because the
// account's id is a string.
bool isOwnWork(const PixelPage &page, const core::Json &work)
{
    const std::optional<core::Account> &account = page.controller().account();
    return account && !page.controller().isExpired()
        && core::jsonScalarText(core::jsonMember(work, "author_id")) == account->id;
}

// A width exactly on a limit belongs to the wider layout: 519 gives one column, 520 gives two and
// 900 gives three. The grid calls this through setColumnRule().
int PixelGalleryPanel::columnsFor(qreal width)
{
    return width < 520 ? 1 : width < 900 ? 2 : 3;
}

// Builds the fixed frame of header, progress bar, notice, grid and pager once; refresh() then
// fills in whatever depends on the session. The click handlers capture the session by reference,
// so the page and its session must outlive the panel.
PixelGalleryPanel::PixelGalleryPanel(PixelPage &page, QWidget *parent) : QWidget(parent), m_page(page)
{
    setObjectName(QStringLiteral("pixel-gallery-panel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    PixelSession &session = page.session();
    auto *header = new QHBoxLayout;
    header->addWidget(pixelHeading(core::siteTr(this, QStringLiteral("pixel.gallery"))));
    // Adds a checkable chip to the header and returns it. Qt toggles a checkable button by itself
    // on a click, so the checked state is set again from the session in refresh().
    const auto chipOf = [&](const char *name, const char *text) {
        auto *chip = new QPushButton(core::siteTranslate(this, text));
        chip->setObjectName(QString::fromLatin1(name));
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        header->addWidget(chip);
        return chip;
    };
    m_latest = chipOf("pixel-gallery-latest", "最新");
    m_hot = chipOf("pixel-gallery-hot", "热门");
    m_mine = chipOf("pixel-gallery-mine", "我的作品");
    connect(m_latest, &QPushButton::clicked, this, [&session] {
        session.setSort(QStringLiteral("latest"));
        // Starts over at page 1, because a page number reached under one order points at different
        // works under another.
        runPixelTask(session.loadGallery(1));
    });
    connect(m_hot, &QPushButton::clicked, this, [&session] {
        session.setSort(QStringLiteral("hot"));
        runPixelTask(session.loadGallery(1));
    });
    connect(m_mine, &QPushButton::clicked, this, [this](bool on) {
        // Qt has already flipped the chip when clicked arrives. This puts it back to what the
        // session says, so that a declined login leaves it unchanged; refresh() checks it once the
        // session has really switched. The state the user asked for travels on in the argument.
        m_mine->setChecked(m_page.session().manage());
        // The lambda captures nothing and gets its values as parameters, since parameters are
        // copied into the coroutine's frame while a temporary closure, captures included, is gone
        // at the end of this statement.
        runPixelTask([](QPointer<PixelGalleryPanel> panel, PixelPage *page, bool on) -> QCoro::Task<void> {
            QPointer<PixelPage> alive = page;
            // Signing in is required just for switching one's own works on; when switching off,
            // the short-circuit skips the login.
            if (on && !co_await page->login())
                co_return;
            // The login may have waited a long time, so the raw page pointer is valid only if the
            // guard taken before the wait is still set.
            if (!alive)
                co_return;
            page->session().setManage(on);
            co_await page->session().loadGallery(1);
            Q_UNUSED(panel);
        }(this, &m_page, on));
    });
    auto *reload = pixelIconButton(QStringLiteral("pixel-gallery-refresh"), core::siteTranslate(this, "刷新"));
    reload->setIcon(pixelIcon(this, QStringLiteral("refresh"), PixelColours::of(&page).ink));
    connect(reload, &QToolButton::clicked, this, [&session] { runPixelTask(session.loadGallery()); });
    header->addWidget(reload);
    header->addStretch(1);
    column->addLayout(header);

    m_progress = new QProgressBar;
    // An empty range makes Qt show a moving busy indicator instead of a percentage.
    m_progress->setRange(0, 0);
    m_progress->setFixedHeight(3);
    m_progress->setTextVisible(false);
    column->addWidget(m_progress);
    m_empty = new QLabel(core::siteTranslate(this, "还没有公开作品，第一缕月光可以从这里开始。"));
    m_empty->setObjectName(QStringLiteral("pixel-gallery-empty"));
    column->addWidget(m_empty);
    // An empty grid that holds the place in the column. refresh() reads m_grid and swaps it for a
    // filled one, so it must exist before the first call.
    m_grid = new site_shell::SiteResponsiveGrid(1, kGridSpacing, 3);
    m_grid->setObjectName(QStringLiteral("pixel-gallery-grid"));
    m_grid->setColumnRule(&PixelGalleryPanel::columnsFor);
    column->addWidget(m_grid);

    auto *pager = new QHBoxLayout;
    pager->addStretch(1);
    m_previous = pixelIconButton(QStringLiteral("pixel-gallery-previous"), QString());
    m_previous->setIcon(pixelIcon(this, QStringLiteral("chevronLeft"), PixelColours::of(&page).ink));
    connect(m_previous, &QToolButton::clicked, this, [&session] { runPixelTask(session.loadGallery(session.page() - 1)); });
    pager->addWidget(m_previous);
    m_pageText = new QLabel;
    m_pageText->setObjectName(QStringLiteral("pixel-gallery-page"));
    pager->addWidget(m_pageText);
    m_next = pixelIconButton(QStringLiteral("pixel-gallery-next"), QString());
    m_next->setIcon(pixelIcon(this, QStringLiteral("chevronRight"), PixelColours::of(&page).ink));
    connect(m_next, &QToolButton::clicked, this, [&session] { runPixelTask(session.loadGallery(session.page() + 1)); });
    pager->addWidget(m_next);
    pager->addStretch(1);
    column->addLayout(pager);
    column->addStretch(1);

    // Naming the panel as receiver makes Qt drop the connection when the panel is destroyed, even
    // if the session lives on.
    connect(&session, &PixelSession::changed, this, &PixelGalleryPanel::refresh);
    // Has to come last, because refresh() uses all the widgets created above without testing them
    // for null.
    refresh();
}

// Brings the panel in line with the session. The chips, progress bar, notice and pager are cheap
// and updated on every call; the cards are rebuilt only if the list or the busy state has changed.
void PixelGalleryPanel::refresh()
{
    const PixelSession &session = m_page.session();
    m_latest->setChecked(session.sort() == QLatin1String("latest"));
    m_hot->setChecked(session.sort() == QLatin1String("hot"));
    m_mine->setChecked(session.manage());
    m_progress->setVisible(session.isLoading());
    // The notice waits until loading has ended, so that a list which is merely not there yet is
    // not reported as empty.
    m_empty->setVisible(session.items().empty() && !session.isLoading());
    // On page 2 of 3 both arrows work; on page 1 of 1 neither does. This keeps the handlers from
    // asking for page 0 or one past the end.
    m_previous->setEnabled(session.page() >= 2);
    m_next->setEnabled(session.page() < session.totalPages());
    m_pageText->setText(QStringLiteral("%1 / %2").arg(session.page()).arg(session.totalPages()));

    // The whole list is compared as text, so a change inside one work, such as its likes going
    // from 4 to 5, is enough to rebuild. The busy state counts too, because card() reads it when
    // setting up the like button.
    const std::string shown = core::jsonDump(session.items());
    if (shown == m_shownItems && session.isBusy() == m_shownBusy)
        return;
    m_shownItems = shown;
    m_shownBusy = session.isBusy();
    // This may run while a button on one of these cards is still handling its click, so the old
    // cards are removed once control is back in the event loop rather than at once.
    for (QWidget *item : m_grid->items())
        item->deleteLater();
    auto *fresh = new site_shell::SiteResponsiveGrid(1, kGridSpacing, 3);
    fresh->setObjectName(QStringLiteral("pixel-gallery-grid"));
    fresh->setColumnRule(&PixelGalleryPanel::columnsFor);
    for (const core::Json &work : session.items())
        fresh->addItem(card(work));
    // The new grid takes the old one's position between the notice and the pager. replaceWidget()
    // does not destroy the widget it takes out, hence the deleteLater() that follows.
    layout()->replaceWidget(m_grid, fresh);
    m_grid->deleteLater();
    m_grid = fresh;
}

// Builds the card for one work: thumbnail, title, byline and action buttons. It is a snapshot of
// the work and of the session's state at this moment; later changes show up because refresh()
// replaces the card, not because the card updates itself.
QWidget *PixelGalleryPanel::card(const core::Json &work)
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("pixel-gallery-card"));
    card->setProperty("workId", core::jsonScalarText(core::jsonMember(work, "id")));
    card->setFrameShape(QFrame::StyledPanel);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(4);

    auto *thumbnail = new site_shell::PixelArtPreview(work);
    thumbnail->setObjectName(QStringLiteral("pixel-gallery-thumbnail"));
    thumbnail->setCursor(Qt::PointingHandCursor);
    column->addWidget(new WideBox(thumbnail));
    // work refers to an element of the session's list, which can be replaced while the card is
    // still on screen, so the click handlers keep a copy of their own.
    const core::Json copy = work;
    // A tap on the thumbnail opens the preview.
    auto *open = new QPushButton(thumbnail);
    open->setObjectName(QStringLiteral("pixel-gallery-open"));
    open->setFlat(true);
    open->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
    connect(open, &QPushButton::clicked, this, [this, copy] { runPixelTask(m_page.preview(copy)); });
    thumbnail->setLayout(new QVBoxLayout);
    thumbnail->layout()->setContentsMargins(0, 0, 0, 0);
    thumbnail->layout()->addWidget(open);

    auto *title = site_shell::plainTextLabel(core::jsonScalarText(core::jsonMember(work, "title")));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setContentsMargins(10, 0, 10, 0);
    column->addWidget(title);
    auto *byline = site_shell::plainTextLabel(QStringLiteral("by ") + core::userDisplayName(work, QStringLiteral("author"), QStringLiteral("汐珀访客"))
                         + QStringLiteral(" · ") + site_shell::dateText(core::jsonMember(work, "created_at")));
    byline->setContentsMargins(10, 0, 10, 0);
    column->addWidget(byline);

    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(6, 0, 6, 0);
    const QColor ink = PixelColours::of(&m_page).ink;
    // A count that is not a number is shown as 0; converting such a value straight to an integer
    // would throw.
    auto *like = new QPushButton(QString::number(core::jsonMember(work, "likes").is_number()
                                                     ? core::jsonMember(work, "likes").get<qint64>()
                                                     : 0));
    like->setObjectName(QStringLiteral("pixel-gallery-like"));
    like->setFlat(true);
    like->setProperty("filled", likedByViewer(work));
    like->setIcon(pixelIcon(this, likedByViewer(work) ? QStringLiteral("heartFilled") : QStringLiteral("heart"),
                            likedByViewer(work) ? QColor(0xe8, 0x5f, 0x9b) : ink, 16));
    // Blocks further likes while the session is busy. The button comes back when the busy state
    // ends, as that makes refresh() build new cards.
    like->setEnabled(!m_page.session().isBusy());
    connect(like, &QPushButton::clicked, this, [this, copy] {
        runPixelTask([](PixelPage *page, core::Json work) -> QCoro::Task<void> {
            QPointer<PixelPage> alive = page;
            // The login is awaited first and the guard read afterwards, so a page closed during
            // the login is noticed before its session is used.
            if (!co_await page->login() || !alive)
                co_return;
            co_await page->session().like(work);
        }(&m_page, copy));
    });
    actions->addWidget(like);
    auto *share = pixelIconButton(QStringLiteral("pixel-gallery-share"), core::siteTranslate(this, "分享作品"));
    share->setIcon(pixelIcon(this, QStringLiteral("share"), ink));
    connect(share, &QToolButton::clicked, this, [this, copy] { runPixelTask(m_page.share(copy)); });
    actions->addWidget(share);
    // Edit and delete appear just on the viewer's own works; the preview dialog applies the same
    // test to the fetched work.
    if (isOwnWork(m_page, work)) {
        const QString id = core::jsonScalarText(core::jsonMember(work, "id"));
        auto *edit = pixelIconButton(QStringLiteral("pixel-gallery-edit"), core::siteTranslate(this, "编辑作品"));
        edit->setIcon(pixelIcon(this, QStringLiteral("edit"), ink));
        connect(edit, &QToolButton::clicked, this, [this, id] { runPixelTask(m_page.session().editArtwork(id)); });
        actions->addWidget(edit);
        auto *remove = pixelIconButton(QStringLiteral("pixel-gallery-delete"), core::siteTranslate(this, "删除作品"));
        remove->setIcon(pixelIcon(this, QStringLiteral("trash"), ink));
        connect(remove, &QToolButton::clicked, this, [this, copy] { runPixelTask(m_page.deleteWork(copy)); });
        actions->addWidget(remove);
    }
    actions->addStretch(1);
    column->addLayout(actions);
    return card;
}

// Takes work by value, so that it stays in the coroutine's frame even if the gallery list is
// replaced during a wait. Just its id is used from there: title, description and picture come from
// the work fetched in full.
QCoro::Task<void> previewWork(PixelPage &page, core::Json work)
{
    QPointer<PixelPage> alive = &page;
    const QString id = core::jsonScalarText(core::jsonMember(work, "id"));
    // A coroutine lambda reads its captures from the closure object, not from its own frame.
    // Keeping it in a local variable that lasts until the co_await below finishes keeps alive and
    // id valid throughout.
    auto action = [alive, id]() -> QCoro::Task<void> {
        // If the fetch or the conversion to a snapshot throws, the action ends before any part of
        // the dialog has been created.
        const core::Json full = co_await alive->session().fullArtwork(id);
        const PixelSnapshot snapshot = PixelSnapshot::fromJson(full);
        if (!alive)
            co_return;
        PixelPage *page = alive.data();
        auto *dialog = new PixelCardDialog;
        dialog->setObjectName(QStringLiteral("pixel-preview"));
        auto *column = new QVBoxLayout(dialog);
        column->setContentsMargins(22, 18, 22, 18);
        auto *top = new QHBoxLayout;
        const core::Json &titleValue = core::jsonMember(full, "title");
        // Only a null title gets the fallback; a title that is an empty string is shown as it is.
        const QString title = titleValue.is_null() ? QStringLiteral("像素画") : core::jsonScalarText(titleValue);
        auto *heading = pixelHeading(title);
        QFont large = heading->font();
        large.setPointSizeF(large.pointSizeF() * 1.3);
        heading->setFont(large);
        top->addWidget(heading, 1);
        auto *close = pixelIconButton(QStringLiteral("pixel-preview-close"), core::siteTranslate(page, "关闭"));
        close->setIcon(pixelIcon(page, QStringLiteral("x"), PixelColours::of(page).ink));
        QObject::connect(close, &QToolButton::clicked, dialog, &QDialog::reject);
        top->addWidget(close);
        column->addLayout(top);
        const QString description = core::jsonScalarText(core::jsonMember(full, "description"));
        if (!description.isEmpty())
            column->addWidget(site_shell::plainTextLabel(description));
        column->addWidget(new PixelDrawingView(snapshot));
        auto *buttons = new QHBoxLayout;
        auto *download = pixelTextButton(QStringLiteral("pixel-preview-download"), core::siteTranslate(page, "下载 PNG"));
        download->setIcon(pixelIcon(page, QStringLiteral("download"), PixelColours::of(page).ink, 16));
        // The page is the receiver, so Qt drops the connection with it and the handler can use
        // alive without a test. Snapshot and title are copied, as the handler runs after this
        // coroutine has ended.
        QObject::connect(download, &QPushButton::clicked, page,
                         [alive, snapshot, title] { runPixelTask(alive->exportPng(snapshot, title)); });
        buttons->addWidget(download);
        auto *share = pixelTextButton(QStringLiteral("pixel-preview-share"), core::siteTranslate(page, "分享"));
        share->setIcon(pixelIcon(page, QStringLiteral("share"), PixelColours::of(page).ink, 16));
        QObject::connect(share, &QPushButton::clicked, page, [alive, full] { runPixelTask(alive->share(full)); });
        buttons->addWidget(share);
        if (isOwnWork(*page, full)) {
            auto *edit = pixelTextButton(QStringLiteral("pixel-preview-edit"), core::siteTranslate(page, "编辑作品"));
            edit->setIcon(pixelIcon(page, QStringLiteral("edit"), PixelColours::of(page).ink, 16));
            const QString workId = core::jsonScalarText(core::jsonMember(full, "id"));
            QObject::connect(edit, &QPushButton::clicked, dialog, [alive, dialog, workId, id] {
                // Closes the preview before the work is loaded into the editor, and tests the page
                // afterwards because the receiver here is the dialog, not the page. If the fetched
                // work carries no id, the one from the list is used.
                dialog->accept();
                if (alive)
                    runPixelTask(alive->session().editArtwork(workId.isEmpty() ? id : workId));
            });
            buttons->addWidget(edit);
        }
        buttons->addStretch(1);
        column->addLayout(buttons);
        // Leaves 32 pixels of the window free on narrow screens: a window 600 wide gives 568, one
        // 1200 wide gives the full 850.
        dialog->setMinimumWidth(std::min(850, page->window()->width() - 32));
        // The dialog is shown without waiting for it to close, so the coroutine finishes while the
        // preview is still open.
        showPixelDialog(page, dialog, 850);
    };
    co_await page.safe(action);
}

// Builds the link from the site address in the current settings and the work's id, copies it and
// then confirms with a toast.
QCoro::Task<void> shareWork(PixelPage &page, core::Json work)
{
    QPointer<PixelPage> alive = &page;
    const QString id = core::jsonScalarText(core::jsonMember(work, "id"));
    auto action = [alive, id]() -> QCoro::Task<void> {
        core::Session &room = alive->controller();
        // Made for this one action and dropped after it.
        auto repository = std::make_shared<core::SiteRepository>(
            [&room]() -> std::optional<QString> {
                // Account, site address and sign-in state are passed as functions that read the
                // session when called, so a change during the action is seen.
                return room.account() ? std::optional<QString>(room.account()->id) : std::nullopt;
            },
            room.siteClient(), [&room] { return room.settings().siteUrl; }, room.storage(), room.clock());
        auto actions = std::make_shared<site_shell::SiteShareActions>(
            *repository, [&room] { return room.account().has_value() && !room.isExpired(); });
        const QString link = PixelPage::shareLink(room.settings().siteUrl, id);
        co_await actions->copyLink(link);
        if (alive)
            alive->toast(QStringLiteral("作品链接已复制"));
    };
    co_await page.safe(action);
}

// Asks first, with the title in the dialog so the user can tell which work is meant, and deletes
// after that.
QCoro::Task<void> deleteOwnWork(PixelPage &page, core::Json work)
{
    QPointer<PixelPage> alive = &page;
    auto *dialog = new PixelConfirmDialog(page, QStringLiteral("删除作品？"), core::jsonScalarText(core::jsonMember(work, "title")),
                                          QStringLiteral("取消"), QStringLiteral("删除"));
    const int result = co_await runPixelDialog(&page, dialog);
    // Closing the dialog in any way other than accepting it leaves the work alone, and so does the
    // page disappearing while the question was open.
    if (!alive || result != QDialog::Accepted)
        co_return;
    co_await alive->session().deleteArtwork(core::jsonScalarText(core::jsonMember(work, "id")));
}

} // namespace pixel

#include "moc_pixel_gallery.cpp"
