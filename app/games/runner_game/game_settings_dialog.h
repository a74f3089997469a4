#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>

class QSlider;

namespace site_shell {
class SiteSwitch;
}

namespace games {

class GameSession;

// "游戏设置": mute, volume and touch keys, each applied to the session at once; closes with the
// session.
class GameSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kContentWidth = 320;

    explicit GameSettingsDialog(GameSession &session, QWidget *parent = nullptr);

    site_shell::SiteSwitch *muteSwitch() const { return m_mute; }
    QSlider *volumeSlider() const { return m_volume; }
    site_shell::SiteSwitch *touchSwitch() const { return m_touch; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    QPointer<GameSession> m_session;
    site_shell::SiteSwitch *m_mute = nullptr;
    QSlider *m_volume = nullptr;
    site_shell::SiteSwitch *m_touch = nullptr;
};

// Opens the dialog over the window of context; completes when it closes.
QCoro::Task<void> showGameSettings(QWidget *context, GameSession &session);

} // namespace games
