/*
 * Builds the music dialog and shows it in a modal layer over a window. User actions go to
 * RoomMusic, and its changed() signal brings the new state back through refresh(), which rewrites
 * the controls from the music. m_refreshing marks these writes, so that the sliders do not send
 * them back as commands. showRoomMusic() looks after the layer: it waits until the layer closes
 * and then deletes it.
 */
#include "room_screens/music/room_music_sheet.h"

#include "core/appearance/locale_controller.h"
#include "core/appearance/site_palette.h"
#include "core/appearance/site_theme.h"
#include "room_screens/music/music_glyphs.h"
#include "room_screens/music/music_library_panel.h"
#include "room_screens/music/music_play_button.h"
#include "room_screens/music/room_music.h"
#include "site_shell/site_modal_layer.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace room_screens {

namespace {

constexpr int kPadding = 20;

struct ModeLabel
{
    MusicPlaybackMode mode;
    const char *label;
};

// The order here is the order of the menu; refresh() finds an entry by its mode, not its position.
constexpr ModeLabel kModeLabels[] = {
    {MusicPlaybackMode::Sequence, "顺序播放"},
    {MusicPlaybackMode::Loop, "列表循环"},
    {MusicPlaybackMode::Shuffle, "随机播放"},
    {MusicPlaybackMode::Single, "单曲循环"},
};

QToolButton *glyphButton(MusicGlyph glyph, const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setProperty("siteVariant", QStringLiteral("icon"));
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(22, 22));
    button->setIcon(musicGlyphIcon(glyph, 22, core::SitePalette::of(parent).ink()));
    return button;
}

} // namespace

RoomMusicSheet::RoomMusicSheet(RoomMusic &music, QWidget *parent) : QDialog(parent), m_music(music)
{
    // Leaves the background open, since paintEvent() draws the card.
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(10);

    auto *head = new QHBoxLayout;
    m_heading = new QLabel(this);
    QFont headingFont = font();
    headingFont.setPixelSize(22);
    headingFont.setWeight(QFont::DemiBold);
    m_heading->setFont(headingFont);
    m_close = glyphButton(MusicGlyph::Close, QStringLiteral("closeMusic"), this);
    m_close->setToolTip(QStringLiteral("关闭音乐面板"));
    head->addWidget(m_heading, 1);
    head->addWidget(m_close);
    layout->addLayout(head);
    connect(m_close, &QToolButton::clicked, this, &QDialog::accept);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("trackTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    // Room for two wrapped lines and two spare pixels: a line spacing of 18 gives 38, so a longer
    // title does not push the controls down.
    m_title->setMaximumHeight(2 * m_title->fontMetrics().lineSpacing() + 2);
    layout->addWidget(m_title);

    m_seek = new QSlider(Qt::Horizontal, this);
    m_seek->setObjectName(QStringLiteral("seekSlider"));
    layout->addWidget(m_seek);
    // The slider counts milliseconds. setRange() and setValue() can emit valueChanged too, so
    // without the flag a position update would seek the player.
    connect(m_seek, &QSlider::valueChanged, this, [this](int value) {
        if (!m_refreshing)
            m_music.seek(value);
    });

    auto *transport = new QHBoxLayout;
    transport->setSpacing(16);
    m_previous = glyphButton(MusicGlyph::Previous, QStringLiteral("previousTrack"), this);
    m_previous->setToolTip(QStringLiteral("上一曲"));
    m_play = new MusicPlayButton(this);
    m_play->setObjectName(QStringLiteral("playButton"));
    m_next = glyphButton(MusicGlyph::Next, QStringLiteral("nextTrack"), this);
    m_next->setToolTip(QStringLiteral("下一曲"));
    transport->addStretch();
    transport->addWidget(m_previous);
    transport->addWidget(m_play);
    transport->addWidget(m_next);
    transport->addStretch();
    layout->addLayout(transport);
    connect(m_previous, &QToolButton::clicked, this, [this] { m_music.previous(); });
    connect(m_play, &QAbstractButton::clicked, this, [this] { m_music.toggle(); });
    connect(m_next, &QToolButton::clicked, this, [this] { m_music.next(); });

    auto *volume = new QHBoxLayout;
    auto *speaker = new QLabel(this);
    speaker->setPixmap(musicGlyphIcon(MusicGlyph::Speaker, 20, core::SitePalette::of(this).muted()).pixmap(20, 20));
    m_volume = new QSlider(Qt::Horizontal, this);
    m_volume->setObjectName(QStringLiteral("volumeSlider"));
    m_volume->setRange(0, 100);
    m_volumeText = new QLabel(this);
    m_volumeText->setObjectName(QStringLiteral("volumeText"));
    // Reserves the widest text, so that the slider keeps its length as the number changes.
    m_volumeText->setMinimumWidth(m_volumeText->fontMetrics().horizontalAdvance(QStringLiteral("100%")));
    m_volumeText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    volume->addWidget(speaker);
    volume->addWidget(m_volume, 1);
    volume->addWidget(m_volumeText);
    layout->addLayout(volume);
    // A slider value of 72 becomes the volume 0.72.
    connect(m_volume, &QSlider::valueChanged, this, [this](int value) {
        if (!m_refreshing)
            m_music.setVolume(value / 100.0);
    });

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("musicError"));
    m_error->setWordWrap(true);
    layout->addWidget(m_error);

    auto *divider = new QFrame(this);
    divider->setFixedHeight(1);
    // The frame fills itself with its Window colour, which is why the line colour is set under
    // that role.
    divider->setAutoFillBackground(true);
    QPalette line = divider->palette();
    line.setColor(QPalette::Window, core::SitePalette::of(this).line());
    divider->setPalette(line);
    layout->addWidget(divider);

    m_mode = new QComboBox(this);
    m_mode->setObjectName(QStringLiteral("modeMenu"));
    // The mode travels as the entry's data, which both the handler below and refresh() read.
    for (const ModeLabel &label : kModeLabels)
        m_mode->addItem(core::siteTranslate(this, label.label), int(label.mode));
    layout->addWidget(m_mode, 0, Qt::AlignLeft);
    // activated comes only from the user, not from setCurrentIndex() in refresh(), so no
    // m_refreshing test is needed.
    connect(m_mode, &QComboBox::activated, this, [this](int index) {
        m_music.setMode(MusicPlaybackMode(m_mode->itemData(index).toInt()));
    });

    m_panel = new MusicLibraryPanel(music, this);
    layout->addWidget(m_panel, 1);

    connect(&m_music, &RoomMusic::changed, this, &RoomMusicSheet::refresh);
    // The first call fills the controls; later ones follow changed().
    refresh();
}

void RoomMusicSheet::refresh()
{
    m_refreshing = true;
    m_heading->setText(core::siteTranslate(this, "房间音乐"));
    m_title->setText(m_music.currentTitle());
    const qint64 duration = m_music.duration();
    // At least 1, so the slider has a range before the duration is known, and at most INT_MAX,
    // because sliders count in int. The range comes first, since setValue() is limited to it.
    m_seek->setRange(0, int(std::clamp<qint64>(duration, 1, INT_MAX)));
    // std::clamp() needs an upper bound not below the lower one, hence the max() for a negative
    // duration.
    m_seek->setValue(int(std::clamp<qint64>(m_music.position(), 0, std::max<qint64>(duration, 0))));
    m_seek->setEnabled(duration > 0);
    // An empty list has nothing to play or move through.
    const bool hasTracks = !m_music.tracks().empty();
    for (QWidget *control : {static_cast<QWidget *>(m_previous), static_cast<QWidget *>(m_play), static_cast<QWidget *>(m_next)})
        control->setEnabled(hasTracks);
    m_play->setState(m_music.isPlaying(), m_music.isLoading());
    m_play->setToolTip(m_music.isPlaying() ? QStringLiteral("暂停") : QStringLiteral("播放"));
    // Rounded, not cut: 0.29 * 100 is slightly below 29 as a double and would show 28.
    const int percent = int(std::lround(m_music.volume() * 100));
    m_volume->setValue(percent);
    m_volumeText->setText(QString::number(percent) + u'%');
    m_error->setVisible(!m_music.error().isEmpty());
    m_error->setText(m_music.error());
    QPalette errorPalette = m_error->palette();
    // Set on each refresh, so that the colour follows the palette in use then.
    errorPalette.setColor(QPalette::WindowText, core::siteTheme(core::SitePalette::of(this)).colorScheme.error);
    m_error->setPalette(errorPalette);
    m_mode->setCurrentIndex(m_mode->findData(int(m_music.mode())));
    m_refreshing = false;
}

void RoomMusicSheet::paintEvent(QPaintEvent *)
{
    site_shell::paintSiteDialogCard(this);
}

QCoro::Task<void> showRoomMusic(QWidget *context, RoomMusic *music)
{
    // A disposed music no longer emits changed(), so a sheet would show a frozen state.
    if (!context || !music || music->isDisposed())
        co_return;
    // The layer may be destroyed with its window while this waits; the QPointer is then null and
    // nothing is left to delete.
    QPointer<site_shell::SiteModalLayer> layer =
        new site_shell::SiteModalLayer(context->window(), QColor(0, 0, 0, 110), true);
    auto *sheet = new RoomMusicSheet(*music, layer);
    // Centres the sheet and keeps 16 pixels free on both sides: an area 360 wide allows at most
    // 328, and one narrower than 32 gives width 0 instead of a negative one.
    layer->hold(sheet, [](const QSize &area, const QSize &) {
        const int width = std::min(RoomMusicSheet::kWidth, area.width() - 2 * 16);
        const int height = int(area.height() * RoomMusicSheet::kHeightShare);
        return QRect((area.width() - width) / 2, (area.height() - height) / 2, std::max(0, width), height);
    });
    // A player going away takes its sheet with it.
    QObject::connect(music, &QObject::destroyed, sheet, &QDialog::reject);
    co_await layer->closed();
    if (layer)
        layer->deleteLater();
}

} // namespace room_screens

#include "moc_room_music_sheet.cpp"
