#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>

class QComboBox;
class QLabel;
class QSlider;
class QToolButton;

namespace room_screens {

class MusicLibraryPanel;
class MusicPlayButton;
class RoomMusic;

// The music sheet: the current track, the seek and volume sliders, the three transport buttons,
// the playback mode and the library panel below. Redraws whenever the player changes.
class RoomMusicSheet : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kWidth = 480;
    static constexpr double kHeightShare = 0.8;

    explicit RoomMusicSheet(RoomMusic &music, QWidget *parent = nullptr);

    MusicLibraryPanel *panel() const { return m_panel; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    RoomMusic &m_music;
    QLabel *m_heading;
    QToolButton *m_close;
    QLabel *m_title;
    QSlider *m_seek;
    QToolButton *m_previous;
    MusicPlayButton *m_play;
    QToolButton *m_next;
    QSlider *m_volume;
    QLabel *m_volumeText;
    QLabel *m_error;
    QComboBox *m_mode;
    MusicLibraryPanel *m_panel;
    // Set while refresh() moves the controls, so their signals are not taken as the user's.
    bool m_refreshing = false;
};

// Opens the music sheet over the window of context; completes when it closes.
QCoro::Task<void> showRoomMusic(QWidget *context, RoomMusic *music);

} // namespace room_screens
