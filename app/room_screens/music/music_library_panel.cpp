/*
 * Builds the library's row widget and the panel around it, whose widgets are created once and
 * afterwards only filled anew. Presses go to the player or its library; the library answers
 * through changed(), upon which refresh() reads its state again and shows one of three stacked
 * pages: site tracks, signed out or signed in. m_shownRows and m_qrText remember what is on
 * screen, so that unchanged rows and an unchanged QR code are not rebuilt. The player's changed()
 * takes a shorter way and only moves the marked site track. The library is open from the end of
 * the constructor until the destructor.
 */
#include "room_screens/music/music_library_panel.h"

#include "core/appearance/locale_controller.h"
#include "core/appearance/site_palette.h"
#include "core/appearance/site_theme.h"
#include "room_screens/music/music_cover.h"
#include "room_screens/music/music_library.h"
#include "room_screens/music/music_qr_code.h"
#include "room_screens/music/room_music.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace room_screens {

namespace {

// The side in pixels that the QR picture fills as far as whole factors allow; a code wider than
// this is shown unscaled.
constexpr int kQrSide = 168;

QToolButton *iconButton(const QString &icon, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setProperty("siteVariant", QStringLiteral("icon"));
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(20, 20));
    auto *glyph = new site_shell::SiteIcon(icon, 20, button);
    // The icon is a child widget lying over the button, so it has to let the mouse through, or a
    // press on it would miss the button.
    glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *layout = new QHBoxLayout(button);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(glyph, 0, Qt::AlignCenter);
    return button;
}

// content comes with its layout already set and without an owner: setWidget() hands it to the
// area, which deletes it.
QScrollArea *scrolling(QWidget *content, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(content);
    // setWidget() switches the content's background filling on, so this has to come after it. With
    // the viewport's filling off as well, what lies behind the area shows through.
    content->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    return area;
}

} // namespace

// The row keeps its own copy of the JSON entry, so it does not depend on the page the library
// holds at the time.
MusicLibraryRow::MusicLibraryRow(const core::Json &row, QWidget *parent) : QAbstractButton(parent), m_row(row)
{
    setCursor(Qt::PointingHandCursor);
    // 50 is the cover's 34 plus 8 above and 8 below.
    setMinimumHeight(50);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_cover = new MusicCover(34, false, this);
    m_cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_cover->setAddress(core::jsonScalarText(core::jsonMember(row, "cover")));
    m_cover->move(8, 8);
    // paintEvent() draws title() itself and not this text, which Qt offers to accessibility tools
    // as the button's name.
    setText(title());
}

// An empty "title" gives way to "name": a row with title "" and name "Mix" reads "Mix".
QString MusicLibraryRow::title() const
{
    const QString title = core::jsonScalarText(core::jsonMember(m_row, "title"));
    return title.isEmpty() ? core::jsonScalarText(core::jsonMember(m_row, "name")) : title;
}

// Works like title(), with "count" standing in for an empty "artist"; when both are empty the
// second line stays blank.
QString MusicLibraryRow::subtitle() const
{
    const QString artist = core::jsonScalarText(core::jsonMember(m_row, "artist"));
    return artist.isEmpty() ? core::jsonScalarText(core::jsonMember(m_row, "count")) : artist;
}

void MusicLibraryRow::paintEvent(QPaintEvent *)
{
    const core::SitePalette palette = core::SitePalette::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse() && isEnabled()) {
        QPainterPath back;
        back.addRoundedRect(QRectF(rect()).adjusted(0, 1, 0, -1), 10, 10);
        painter.fillPath(back, core::withOpacity(palette.soft(), 0.8));
    }
    // The cover's offset, its side and a gap, 54 in all; the first two must match the constructor.
    // A row 300 wide leaves 300 - 54 - 8 = 238 for each line of text.
    const int left = 8 + 34 + 12;
    const int width = this->width() - left - 8;
    QFont titleFont = font();
    titleFont.setWeight(QFont::DemiBold);
    painter.setFont(titleFont);
    painter.setPen(isEnabled() ? palette.ink() : palette.muted());
    // Measured with the bolder font that is drawn: the metrics of the plain one could let a long
    // title run past the edge before it is elided.
    const QFontMetrics titleMetrics(titleFont);
    painter.drawText(QRect(left, 6, width, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(title(), Qt::ElideRight, width));
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.86);
    painter.setFont(small);
    painter.setPen(palette.muted());
    painter.drawText(QRect(left, 26, width, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(small).elidedText(subtitle(), Qt::ElideRight, width));
}

// Buttons and labels get no text here, since refresh() sets it on each run. m_libraryAlive watches
// the object that m_library refers to, because a reference cannot tell when its object is gone.
MusicLibraryPanel::MusicLibraryPanel(RoomMusic &music, QWidget *parent)
    : QWidget(parent), m_music(music), m_library(music.library()), m_libraryAlive(&music.library())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    m_siteChip = new QPushButton(this);
    m_siteChip->setObjectName(QStringLiteral("siteTab"));
    m_libraryChip = new QPushButton(this);
    m_libraryChip->setObjectName(QStringLiteral("libraryTab"));
    // A checkable button flips itself on a click, so pressing the chosen chip would uncheck it.
    // Both handlers end in refresh(), which sets the two chips again even when the tab stays the
    // same.
    for (QPushButton *chip : {m_siteChip, m_libraryChip}) {
        chip->setProperty("siteVariant", QStringLiteral("chip"));
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        chips->addWidget(chip);
    }
    chips->addStretch();
    layout->addLayout(chips);
    connect(m_siteChip, &QPushButton::clicked, this, [this] {
        m_music.useLocal();
        showLibraryTab(false);
    });
    connect(m_libraryChip, &QPushButton::clicked, this, [this] { showLibraryTab(true); });

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("libraryError"));
    m_error->setWordWrap(true);
    m_error->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(m_error);

    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages, 1);

    // The site tracks.
    m_siteTracks = new QListWidget(m_pages);
    m_siteTracks->setObjectName(QStringLiteral("siteTracks"));
    m_siteTracks->setFrameShape(QFrame::NoFrame);
    // The list is filled once and in order, so a row's number is also its index in siteTracks().
    // Index 0 shows as "01" followed by the title.
    for (std::size_t i = 0; i < m_music.siteTracks().size(); ++i) {
        const QString title = core::jsonScalarText(core::jsonMember(m_music.siteTracks().at(i), "title"));
        m_siteTracks->addItem(QStringLiteral("%1   %2").arg(int(i) + 1, 2, 10, QLatin1Char('0')).arg(title));
    }
    // itemClicked comes from the user's clicks only, so the setCurrentRow() in refreshSiteTracks()
    // never starts a track.
    connect(m_siteTracks, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        const int row = m_siteTracks->row(item);
        m_music.useLocal();
        m_music.select(row);
    });
    m_pages->addWidget(m_siteTracks);

    // Signed out of the library.
    auto *signedOutContent = new QWidget;
    auto *signedOut = new QVBoxLayout(signedOutContent);
    signedOut->setContentsMargins(0, 16, 0, 0);
    signedOut->setSpacing(8);
    m_notice = new QLabel(signedOutContent);
    m_notice->setObjectName(QStringLiteral("notice"));
    m_notice->setWordWrap(true);
    m_notice->setAlignment(Qt::AlignCenter);
    m_qrCode = new QLabel(signedOutContent);
    m_qrCode->setObjectName(QStringLiteral("qrCode"));
    m_qrCode->setAlignment(Qt::AlignCenter);
    m_qrStatus = new QLabel(signedOutContent);
    m_qrStatus->setObjectName(QStringLiteral("qrStatus"));
    m_qrStatus->setAlignment(Qt::AlignCenter);
    m_login = new QPushButton(signedOutContent);
    m_login->setObjectName(QStringLiteral("loginButton"));
    m_login->setCursor(Qt::PointingHandCursor);
    m_cancelQr = site_shell::siteButton({}, nullptr, "text", signedOutContent);
    m_cancelQr->setObjectName(QStringLiteral("cancelQrButton"));
    signedOut->addWidget(m_notice);
    signedOut->addWidget(m_qrCode);
    signedOut->addWidget(m_qrStatus);
    // Adds 4 to the layout's own spacing of 8, for a gap of 12 above the button.
    signedOut->addSpacing(12 - signedOut->spacing());
    signedOut->addWidget(m_login, 0, Qt::AlignCenter);
    signedOut->addWidget(m_cancelQr, 0, Qt::AlignCenter);
    signedOut->addStretch();
    // The returned task is dropped here and below: QCoro starts it at once and lets it run on, and
    // its outcome shows through changed().
    connect(m_login, &QPushButton::clicked, this, [this] { m_library.login(); });
    connect(m_cancelQr, &QPushButton::clicked, this, [this] { m_library.cancelQr(); });
    // The page is the scroll area, not its content, as setCurrentWidget() accepts only a widget
    // that was added to the stack.
    m_signedOut = scrolling(signedOutContent, m_pages);
    m_pages->addWidget(m_signedOut);

    // Signed in.
    m_signedIn = new QWidget(m_pages);
    auto *signedIn = new QVBoxLayout(m_signedIn);
    signedIn->setContentsMargins(0, 0, 0, 0);
    signedIn->setSpacing(6);
    auto *profile = new QHBoxLayout;
    m_avatar = new MusicCover(28, true, m_signedIn);
    m_nickname = new QLabel(m_signedIn);
    m_nickname->setObjectName(QStringLiteral("nickname"));
    // Ignored keeps a long name from widening the panel, and keeps the shortened text from
    // deciding the very width it is shortened to.
    m_nickname->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_logout = site_shell::siteButton({}, nullptr, "text", m_signedIn);
    m_logout->setObjectName(QStringLiteral("logoutButton"));
    profile->addWidget(m_avatar);
    profile->addWidget(m_nickname, 1);
    profile->addWidget(m_logout);
    signedIn->addLayout(profile);
    connect(m_logout, &QPushButton::clicked, this, [this] { m_library.logout(); });

    auto *searchRow = new QHBoxLayout;
    m_searchField = new QLineEdit(m_signedIn);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setMaxLength(MusicLibrary::kMaxQueryLength);
    m_searchButton = iconButton(QStringLiteral("search"), m_signedIn);
    m_searchButton->setObjectName(QStringLiteral("searchButton"));
    searchRow->addWidget(m_searchField, 1);
    searchRow->addWidget(m_searchButton);
    signedIn->addLayout(searchRow);
    connect(m_searchField, &QLineEdit::returnPressed, this, &MusicLibraryPanel::search);
    connect(m_searchButton, &QToolButton::clicked, this, &MusicLibraryPanel::search);

    m_playlists = site_shell::siteButton({}, nullptr, "text", m_signedIn);
    m_playlists->setObjectName(QStringLiteral("playlistsButton"));
    signedIn->addWidget(m_playlists, 0, Qt::AlignLeft);
    connect(m_playlists, &QPushButton::clicked, this, [this] { m_library.browse(QStringLiteral("playlists")); });

    m_busyBar = new QProgressBar(m_signedIn);
    m_busyBar->setObjectName(QStringLiteral("busyBar"));
    // An empty range makes Qt show a moving bar without a percentage.
    m_busyBar->setRange(0, 0);
    m_busyBar->setTextVisible(false);
    m_busyBar->setFixedHeight(3);
    signedIn->addWidget(m_busyBar);

    m_rowsHost = new QWidget;
    m_rows = new QVBoxLayout(m_rowsHost);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    // The stretch stays the last item and pushes the rows to the top; refreshRows() counts on it
    // being there.
    m_rows->addStretch();
    signedIn->addWidget(scrolling(m_rowsHost, m_signedIn), 1);

    auto *pager = new QHBoxLayout;
    m_previousPage = iconButton(QStringLiteral("arrowLeft"), m_signedIn);
    m_previousPage->setObjectName(QStringLiteral("previousPage"));
    m_pageNumber = new QLabel(m_signedIn);
    m_pageNumber->setObjectName(QStringLiteral("pageNumber"));
    m_pageNumber->setAlignment(Qt::AlignCenter);
    m_nextPage = iconButton(QStringLiteral("arrowRight"), m_signedIn);
    m_nextPage->setObjectName(QStringLiteral("nextPage"));
    pager->addStretch();
    pager->addWidget(m_previousPage);
    pager->addWidget(m_pageNumber);
    pager->addWidget(m_nextPage);
    pager->addStretch();
    signedIn->addLayout(pager);
    // The view alone is enough, since for "playlist" the library falls back to the one opened
    // before. The button is disabled at offset 0, so stepping from 20 ends at 0 and goes no lower.
    connect(m_previousPage, &QToolButton::clicked, this, [this] {
        m_library.browse(m_library.view(), m_library.offset() - MusicLibrary::kPageSize);
    });
    connect(m_nextPage, &QToolButton::clicked, this, [this] {
        m_library.browse(m_library.view(), m_library.offset() + MusicLibrary::kPageSize);
    });
    m_pages->addWidget(m_signedIn);

    // Connected before setOpen(true), so that whatever opening the library changes already reaches
    // refresh(). The refresh() in between gives the panel its first texts and page.
    connect(&m_library, &MusicLibrary::changed, this, &MusicLibraryPanel::refresh);
    connect(&m_music, &RoomMusic::changed, this, &MusicLibraryPanel::refreshSiteTracks);
    refresh();
    m_library.setOpen(true);
}

// Goes through the guarded pointer, as m_library may refer to an object already deleted. A
// changed() sent from here still finds the child widgets, which the base destructor deletes
// afterwards.
MusicLibraryPanel::~MusicLibraryPanel()
{
    if (m_libraryAlive && !m_libraryAlive->isDisposed())
        m_libraryAlive->setOpen(false);
}

// Switches only what is shown; the library stays open on both tabs.
void MusicLibraryPanel::showLibraryTab(bool library)
{
    m_libraryTab = library;
    refresh();
}

void MusicLibraryPanel::search()
{
    // The search button is disabled while busy but the field is not, so Enter can still arrive
    // here. Returning first also leaves the library's query as it was.
    if (m_library.isBusy())
        return;
    m_library.setQuery(m_searchField->text());
    m_library.browse(QStringLiteral("search"));
}

void MusicLibraryPanel::refresh()
{
    m_siteChip->setText(core::siteTranslate(this, "网站曲目"));
    m_libraryChip->setText(core::siteTranslate(this, "网易云"));
    m_siteChip->setChecked(!m_libraryTab);
    m_libraryChip->setChecked(m_libraryTab);

    const QString error = m_library.error();
    m_error->setVisible(!error.isEmpty());
    m_error->setText(error);
    // Taken from the theme on each refresh, so the color follows a changed palette.
    QPalette errorPalette = m_error->palette();
    errorPalette.setColor(QPalette::WindowText, core::siteTheme(core::SitePalette::of(this)).colorScheme.error);
    m_error->setPalette(errorPalette);

    // Runs for both tabs, so the marked track is right when the user comes back to the list.
    refreshSiteTracks();
    if (!m_libraryTab)
        m_pages->setCurrentWidget(m_siteTracks);
    else if (m_library.profile())
        refreshSignedIn();
    else
        refreshSignedOut();
}

void MusicLibraryPanel::refreshSiteTracks()
{
    // A track from the library matches no row here, so -1 removes the mark.
    const int current = m_music.isRemote() ? -1 : m_music.index();
    m_siteTracks->setCurrentRow(current);
    if (current < 0)
        m_siteTracks->clearSelection();
}

void MusicLibraryPanel::refreshSignedOut()
{
    m_pages->setCurrentWidget(m_signedOut);
    const bool enabled = m_library.isEnabled();
    m_notice->setText(enabled ? core::siteTranslate(this, "使用网易云 App 扫码，歌曲只在你的音乐库中显示。")
                              : core::siteTranslate(this, "网易云暂未启用，可以继续听网站曲目"));
    const std::optional<core::Json> &qr = m_library.qr();
    // With the service disabled, the code, the status and both buttons are hidden and only the
    // notice remains.
    const bool pending = enabled && qr.has_value();
    const QString qrText = pending ? core::jsonScalarText(core::jsonMember(*qr, "url")) : QString();
    // The code is encoded again only when its text changed, not on every changed(). A code 33
    // pixels wide is scaled by 168 / 33 = 5 to 165; one 200 wide would give 0, which max() lifts
    // to 1.
    if (qrText != m_qrText) {
        m_qrText = qrText;
        const QImage code = musicQrCode(qrText);
        // Whole pixels per module keep every module the same size for the phone's camera.
        const int scale = code.isNull() ? 1 : std::max(1, kQrSide / code.width());
        m_qrCode->setPixmap(code.isNull() ? QPixmap()
                                          : QPixmap::fromImage(code.scaled(code.size() * scale, Qt::IgnoreAspectRatio,
                                                                           Qt::FastTransformation)));
    }
    m_qrCode->setVisible(pending);
    const QString status = m_library.qrStatus();
    m_qrStatus->setVisible(enabled && !status.isEmpty());
    // Any status other than these two reads as waiting.
    if (status == u"scanned")
        m_qrStatus->setText(core::siteTranslate(this, "已扫码，请在手机确认"));
    else if (status == u"expired")
        m_qrStatus->setText(core::siteTranslate(this, "二维码已过期"));
    else
        m_qrStatus->setText(core::siteTranslate(this, "等待扫码"));
    m_login->setVisible(enabled);
    m_login->setText(qr ? core::siteTranslate(this, "刷新二维码") : core::siteTranslate(this, "扫码登录"));
    m_login->setEnabled(!m_library.isBusy());
    m_cancelQr->setVisible(pending);
    m_cancelQr->setText(core::siteTranslate(this, "取消"));
}

// Call only while profile() holds a value, as refresh() does; it is dereferenced unchecked.
void MusicLibraryPanel::refreshSignedIn()
{
    m_pages->setCurrentWidget(m_signedIn);
    const core::Json &profile = *m_library.profile();
    const bool busy = m_library.isBusy();
    m_avatar->setAddress(core::jsonScalarText(core::jsonMember(profile, "avatar")));
    // Shortened to the width the label has now, but to no less than 40, so that a label still very
    // narrow keeps some of the name.
    m_nickname->setText(QFontMetrics(m_nickname->font())
                            .elidedText(core::jsonScalarText(core::jsonMember(profile, "nickname")), Qt::ElideRight,
                                        std::max(40, m_nickname->width())));
    m_logout->setText(core::siteTranslate(this, "退出网易云"));
    m_logout->setEnabled(!busy);
    m_searchField->setPlaceholderText(core::siteTranslate(this, "输入歌名或歌手"));
    m_searchButton->setToolTip(core::siteTranslate(this, "搜索"));
    m_searchButton->setEnabled(!busy);
    m_playlists->setText(core::siteTranslate(this, "我的歌单"));
    m_playlists->setEnabled(!busy);
    m_busyBar->setVisible(busy);
    // Comes before the loop, because newly made rows start out enabled. The loop's check skips the
    // stretch, which has no widget.
    refreshRows();
    for (int i = 0; i < m_rows->count(); ++i) {
        if (QWidget *row = m_rows->itemAt(i)->widget())
            row->setEnabled(!busy);
    }
    m_previousPage->setToolTip(core::siteTranslate(this, "上一页"));
    m_previousPage->setEnabled(!busy && m_library.offset() != 0);
    // Offsets count items, not pages: offset 40 is page 40 / 20 + 1 = 3.
    m_pageNumber->setText(QString::number(m_library.offset() / MusicLibrary::kPageSize + 1));
    m_nextPage->setToolTip(core::siteTranslate(this, "下一页"));
    // From offset 9980 the next page is 10000, the last one allowed; there the button is disabled
    // even if more rows follow.
    m_nextPage->setEnabled(!busy && m_library.hasNextPage());
}

// Rebuilds the rows only when they differ from those shown, so that a mere change of busy or error
// keeps the widgets and their covers.
void MusicLibraryPanel::refreshRows()
{
    const bool playlists = m_library.view() == u"playlists";
    core::Json rows = playlists ? m_library.playlists() : m_library.tracks();
    // The view is appended to the local copy as a last element, so equal rows of different views
    // do not count as the same: two empty lists compare as [true] and [false]. A row's click
    // depends on the view. The mark is erased again before the rows are built.
    rows.push_back(playlists);
    if (rows == m_shownRows)
        return;
    m_shownRows = rows;
    rows.erase(rows.end() - 1);
    // Stops at one item, the stretch. takeAt() releases the layout item but not its widget, so
    // both are deleted.
    while (m_rows->count() > 1) {
        QLayoutItem *item = m_rows->takeAt(0);
        delete item->widget();
        delete item;
    }
    int at = 0;
    for (const core::Json &row : rows) {
        auto *button = new MusicLibraryRow(row, m_rowsHost);
        // Captures row by value, as the list it comes from ends with this method.
        connect(button, &QAbstractButton::clicked, this, [this, row, playlists] {
            if (m_library.isBusy())
                return;
            if (playlists)
                m_library.browse(QStringLiteral("playlist"), 0, row);
            else
                m_library.play(row);
        });
        m_rows->insertWidget(at++, button);
    }
}

} // namespace room_screens

#include "moc_music_library_panel.cpp"
