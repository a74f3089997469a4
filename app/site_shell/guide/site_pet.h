#pragma once

#include "core/clock.h"
#include "core/json.h"

#include <QAbstractButton>
#include <QImage>
#include <QPointer>

#include <functional>

class QTimer;

namespace core {
class WindowLifecycle;
}

namespace site_shell {

// What the pet runs on; tests give a fake clock, a fixed random source and a motion setting.
struct SitePetEnvironment
{
    // Drives the frame and action timers; the system clock when none.
    const core::Clock *clock = nullptr;
    // A whole number from 0 to bound - 1; the global generator when none.
    std::function<quint32(quint32 bound)> random;
    // The platform's wish for reduced motion; core::prefersReducedMotion when none.
    std::function<bool()> platformReducedMotion;
    // Whether the window is in the foreground; unknown counts as the foreground.
    core::WindowLifecycle *lifecycle = nullptr;
};

// The guide's small animated character: it idles, now and then plays a random action, waves
// when tapped and then reports the tap. It plays sequences of the guide data from one sprite
// sheet of 8 x 9 cells of 192 x 208; under reduced motion, and until the sheet is decoded, it
// shows its still picture. Timers stop while the window is in the background; the sheet is let go
// while the pet is hidden.
class SitePet : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int kColumns = 8;
    static constexpr int kRows = 9;

    explicit SitePet(SitePetEnvironment environment = {}, QWidget *parent = nullptr);
    ~SitePet() override;

    void setReduceMotion(bool reduceMotion);
    // Random actions play only while active.
    void setActive(bool active);
    // The width; the height follows the cell's aspect.
    void setPetSize(qreal size);
    void setLabel(const QString &label);
    // Asset paths ("assets/images/...").
    void setSpriteSheet(const QString &path);
    void setStillImage(const QString &path);

    const QString &current() const { return m_current; }
    int frame() const { return m_frame; }
    int loop() const { return m_loop; }
    bool isReduced() const { return m_reduced; }
    bool isResumed() const { return m_resumed; }
    bool hasSheet() const { return !m_sheet.isNull(); }
    bool showsStill() const { return m_reduced || m_sheet.isNull(); }
    // The sheet cell on show, or -1 while the still picture is.
    int shownCell() const;
    bool actionPending() const { return m_actionTimer != nullptr; }
    QSize sizeHint() const override;

    // The source rectangle of a cell in a sheet of sheetSize.
    static QRectF cellRect(int cell, const QSizeF &sheetSize);

signals:
    // The user tapped the pet (after it started waving).
    void tapped();
    // The sprite sheet was decoded, or could not be.
    void sheetSettled();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    const core::Json &sequence() const;
    const core::Json &frames() const;
    void load();
    void updateReduced();
    void lifecycleChanged(bool foreground);
    void cancelTimers();
    void nextFrame();
    void advance();
    void scheduleAction();
    void play(const QString &name);
    void tap();

    SitePetEnvironment m_environment;
    const core::Clock &m_clock;
    bool m_reduceMotion = false;
    bool m_active = true;
    qreal m_size = 110;
    QString m_spriteSheet;
    QString m_stillImage;

    QImage m_sheet;
    QImage m_still;
    bool m_stillLoaded = false;
    QPointer<QTimer> m_frameTimer;
    QPointer<QTimer> m_actionTimer;
    QString m_current = QStringLiteral("idle");
    int m_frame = 0;
    int m_loop = 0;
    int m_loadGeneration = 0;
    bool m_reduced = true;
    bool m_resumed = true;
    bool m_started = false;
    int m_paintedCell = -2;
};

} // namespace site_shell
