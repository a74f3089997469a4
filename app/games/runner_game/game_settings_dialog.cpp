/*
 * Shows a small form whose controls write straight into a GameSession and are updated from it. A
 * user's change calls configure with just its own value set and std::nullopt for the other two;
 * when the session emits changed, refresh copies its state into the controls. That copying must
 * not trigger configure again. showGameSettings puts the dialog on a modal layer and suspends
 * until the layer has closed.
 */
#include "games/runner_game/game_settings_dialog.h"

#include "core/appearance/locale_controller.h"
#include "games/runner_game/game_session.h"
#include "site_shell/site_label.h"
#include "site_shell/site_modal_layer.h"
#include "site_shell/site_switch.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace games {

namespace {

// Slider positions are whole hundredths of the volume: 37 stands for 0.37.
constexpr int kSliderSteps = 100;

// The label's stretch of 1 takes the spare width and pushes the control to the right edge. The row
// has no parent until the caller passes it to addLayout.
QHBoxLayout *settingRow(const QString &label, QWidget *control)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new site_shell::SiteLabel(label, site_shell::SiteLabel::Tone::Ink, 15), 1);
    row->addWidget(control);
    return row;
}

} // namespace

GameSettingsDialog::GameSettingsDialog(GameSession &session, QWidget *parent) : QDialog(parent), m_session(&session)
{
    setObjectName(QStringLiteral("game-settings"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(14);
    auto *title = new site_shell::SiteLabel(QStringLiteral("游戏设置"), site_shell::SiteLabel::Tone::Ink, 22, QFont::DemiBold);
    title->setObjectName(QStringLiteral("game-settings-title"));
    column->addWidget(title);

    m_mute = new site_shell::SiteSwitch;
    m_mute->setObjectName(QStringLiteral("game-settings-mute"));
    m_mute->setText(QStringLiteral("静音"));
    column->addLayout(settingRow(QStringLiteral("静音"), m_mute));
    m_volume = new QSlider(Qt::Horizontal);
    m_volume->setObjectName(QStringLiteral("game-settings-volume"));
    m_volume->setRange(0, kSliderSteps);
    m_volume->setFixedWidth(180);
    m_volume->setAccessibleName(QStringLiteral("音量"));
    column->addLayout(settingRow(QStringLiteral("音量"), m_volume));
    m_touch = new site_shell::SiteSwitch;
    m_touch->setObjectName(QStringLiteral("game-settings-touch"));
    m_touch->setText(QStringLiteral("触屏按键"));
    column->addLayout(settingRow(QStringLiteral("触屏按键"), m_touch));
    auto *note = new site_shell::SiteLabel(QStringLiteral("P 暂停 / 继续；Esc 退出全屏。切到后台会暂停，返回后点击继续。"),
                                           site_shell::SiteLabel::Tone::Muted, 12);
    note->setObjectName(QStringLiteral("game-settings-note"));
    note->setWordWrap(true);
    column->addWidget(note);
    auto *done = new QPushButton(core::siteTranslate(this, QStringLiteral("完成")));
    done->setObjectName(QStringLiteral("game-settings-done"));
    done->setProperty("siteVariant", QStringLiteral("text"));
    done->setCursor(Qt::PointingHandCursor);
    column->addWidget(done, 0, Qt::AlignRight);
    // 48 is the left and right margin of 24 each: the dialog is 368 wide and leaves 320 for the
    // rows.
    setFixedWidth(kContentWidth + 48);

    // clicked comes from the user and not from setChecked, so refresh can set the switches without
    // reaching configure.
    connect(m_mute, &QAbstractButton::clicked, this, [this](bool on) {
        if (m_session)
            m_session->configure(std::nullopt, on, std::nullopt);
    });
    // Comparing in whole steps skips a value the session already has: a volume of 0.374 rounds to
    // 37, so position 37 does not overwrite it with 0.37.
    connect(m_volume, &QSlider::valueChanged, this, [this](int value) {
        if (m_session && std::lround(m_session->volume() * kSliderSteps) != value)
            m_session->configure(double(value) / kSliderSteps, std::nullopt, std::nullopt);
    });
    connect(m_touch, &QAbstractButton::clicked, this, [this](bool on) {
        if (m_session)
            m_session->configure(std::nullopt, std::nullopt, on);
    });
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    connect(&session, &GameSession::changed, this, &GameSettingsDialog::refresh);
    // When destroyed is emitted the QPointer m_session already reads null, so the remaining
    // handlers do nothing while reject closes the dialog.
    connect(&session, &QObject::destroyed, this, &QDialog::reject);
    refresh();
}

void GameSettingsDialog::refresh()
{
    if (!m_session)
        return;
    m_mute->setChecked(m_session->muted());
    m_touch->setChecked(m_session->touchControls());
    // Unlike setChecked with clicked, setValue does emit valueChanged, so the slider is muted
    // until the function ends.
    const QSignalBlocker blocker(m_volume);
    m_volume->setValue(int(std::lround(m_session->volume() * kSliderSteps)));
}

void GameSettingsDialog::paintEvent(QPaintEvent *)
{
    site_shell::paintSiteDialogCard(this);
}

QCoro::Task<void> showGameSettings(QWidget *context, GameSession &session)
{
    if (!context)
        co_return;
    QPointer<site_shell::SiteModalLayer> layer = new site_shell::SiteModalLayer(context->window(), QColor(0, 0, 0, 110), true);
    auto *dialog = new GameSettingsDialog(session, layer);
    layer->hold(dialog);
    // finished follows both accept and reject, so either way the layer is deleted, and the dialog,
    // its child, with it.
    QObject::connect(dialog, &QDialog::finished, layer, [layer = layer.data()] { layer->deleteLater(); });
    co_await layer->closed();
}

} // namespace games

#include "moc_game_settings_dialog.cpp"
