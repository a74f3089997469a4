#pragma once

#include <QAbstractButton>

class QVariantAnimation;

namespace room_screens {

// The round play and pause button of the music sheet; while a track loads it shows a turning
// progress circle in place of its glyph.
class MusicPlayButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit MusicPlayButton(QWidget *parent = nullptr);

    void setState(bool playing, bool loading);
    bool isPlaying() const { return m_playing; }
    bool isLoading() const { return m_loading; }

    QSize sizeHint() const override { return {52, 52}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_playing = false;
    bool m_loading = false;
    QVariantAnimation *m_spin;
};

} // namespace room_screens
