/*
 * Animates a sprite character with two independent timers: one steps through the frames of the
 * current sequence, the other starts a random action after a pause. The first show starts
 * everything by decoding the sheet and settling the reduced-motion state; setters called earlier
 * only store their values. An action ends by falling back to "idle", which arms the next pause.
 * Painting picks the current cell, or falls back to the still picture and then to an icon. Reduced
 * motion and a background window both stop the timers.
 */
#include "site_shell/guide/site_pet.h"

#include "core/appearance/theme_transition.h"
#include "core/appearance/window_lifecycle.h"
#include "core/bundle_assets.h"
#include "site_shell/guide/site_guide_reference.h"
#include "site_shell/site_icon.h"

#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QTimer>

namespace site_shell {

namespace {

constexpr qreal kCellWidth = 192;
constexpr qreal kCellHeight = 208;
constexpr int kSparkleSize = 56;

} // namespace

// m_clock is chosen from the stored environment, not from the moved-from argument, so
// m_environment has to stay declared before m_clock. A clock passed in is held by reference and
// must outlive the pet.
SitePet::SitePet(SitePetEnvironment environment, QWidget *parent)
    : QAbstractButton(parent), m_environment(std::move(environment)),
      m_clock(m_environment.clock ? *m_environment.clock : core::Clock::system())
{
    // Filling in the missing functions once lets the later calls go without a null check.
    if (!m_environment.random)
        m_environment.random = [](quint32 bound) { return QRandomGenerator::global()->bounded(bound); };
    if (!m_environment.platformReducedMotion)
        m_environment.platformReducedMotion = core::prefersReducedMotion;
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Only the pet's own box is redrawn when its frame changes.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    if (m_environment.lifecycle) {
        m_resumed = m_environment.lifecycle->foreground().value_or(true);
        connect(m_environment.lifecycle, &core::WindowLifecycle::foregroundChanged, this, &SitePet::lifecycleChanged);
    }
    connect(this, &QAbstractButton::clicked, this, &SitePet::tap);
}

SitePet::~SitePet()
{
    ++m_loadGeneration;
    cancelTimers();
}

void SitePet::setReduceMotion(bool reduceMotion)
{
    m_reduceMotion = reduceMotion;
    updateReduced();
}

void SitePet::setActive(bool active)
{
    m_active = active;
    // updateReduced also asks the platform's motion setting again, so each setter that calls it
    // picks up a change there. The new active value itself is read when the action timer fires.
    updateReduced();
}

void SitePet::setPetSize(qreal size)
{
    m_size = size;
    setFixedSize(sizeHint());
    updateReduced();
}

void SitePet::setLabel(const QString &label)
{
    setToolTip(label);
    setAccessibleName(label);
    updateReduced();
}

void SitePet::setSpriteSheet(const QString &path)
{
    if (path == m_spriteSheet)
        return;
    m_spriteSheet = path;
    // Before the first show only the path is kept; showEvent does the first decode.
    if (m_started)
        load();
}

void SitePet::setStillImage(const QString &path)
{
    m_stillImage = path;
    // Clearing the flag makes the next paint that needs the still picture read the new path.
    m_stillLoaded = false;
    update();
}

QSize SitePet::sizeHint() const
{
    // At the default width of 110 the height is 110 * 208 / 192 = 119.17, which rounds to 110 x
    // 119.
    return QSizeF(m_size, m_size * kCellHeight / kCellWidth).toSize();
}

QRectF SitePet::cellRect(int cell, const QSizeF &sheetSize)
{
    const qreal width = sheetSize.width() / kColumns;
    const qreal height = sheetSize.height() / kRows;
    // Cells are numbered row by row from 0. In a sheet of 1536 x 1872, cell 10 is column 2 of row
    // 1, so its rectangle starts at (384, 208) and measures 192 x 208.
    return {(cell % kColumns) * width, (cell / kColumns) * height, width, height};
}

const core::Json &SitePet::sequence() const
{
    return core::jsonMember(SiteGuideReference::sequences(), core::toUtf8(m_current));
}

const core::Json &SitePet::frames() const
{
    return core::jsonMember(sequence(), "frames");
}

int SitePet::shownCell() const
{
    if (showsStill())
        return -1;
    const core::Json &list = frames();
    // A sequence without a frame list, or a frame past its end, also gives -1, and paintEvent then
    // draws the still picture.
    return list.is_array() && m_frame < int(list.size()) ? list[m_frame].get<int>() : -1;
}

void SitePet::showEvent(QShowEvent *event)
{
    QAbstractButton::showEvent(event);
    if (m_started) {
        // On later shows only the sheet dropped by hideEvent has to be fetched again.
        if (m_sheet.isNull())
            load();
        return;
    }
    m_started = true;
    setFixedSize(sizeHint());
    load();
    updateReduced();
}

void SitePet::hideEvent(QHideEvent *event)
{
    QAbstractButton::hideEvent(event);
    // The decoded sheet is 11 MB and pages such as the room hide the pet for good stretches: it
    // is decoded again when the pet shows.
    ++m_loadGeneration;
    m_sheet = QImage();
}

void SitePet::load()
{
    const int generation = ++m_loadGeneration;
    QImageReader reader(core::bundleAssetPath(m_spriteSheet));
    QImage image = reader.read();
    if (generation != m_loadGeneration)
        return;
    // A failed decode leaves m_sheet as it was, and the signal below goes out in either case.
    if (!image.isNull()) {
        m_sheet = std::move(image);
        update();
    }
    emit sheetSettled();
}

void SitePet::updateReduced()
{
    if (!m_started)
        return;
    const bool reduced = m_reduceMotion || m_environment.platformReducedMotion();
    // Only a change restarts the animation. m_reduced begins as true, so the first call after the
    // show starts the timers when motion is allowed, and does nothing when it is not.
    if (reduced == m_reduced)
        return;
    m_reduced = reduced;
    cancelTimers();
    m_current = QStringLiteral("idle");
    m_frame = 0;
    m_loop = 0;
    update();
    if (!m_reduced && m_resumed) {
        nextFrame();
        scheduleAction();
    }
}

void SitePet::lifecycleChanged(bool foreground)
{
    m_resumed = foreground;
    cancelTimers();
    // The sequence resumes at the frame where it stopped, since m_current, m_frame and m_loop are
    // kept. Before the first show m_reduced is still true, so nothing starts.
    if (m_resumed && !m_reduced) {
        nextFrame();
        scheduleAction();
    }
}

void SitePet::cancelTimers()
{
    // Both are QPointers: they become null when their timer is deleted, so a repeated call is
    // harmless and actionPending turns false.
    delete m_frameTimer;
    delete m_actionTimer;
}

void SitePet::nextFrame()
{
    if (m_reduced || !m_resumed)
        return;
    const core::Json &durations = core::jsonMember(sequence(), "durations");
    // A frame without a listed duration stays for 200 ms.
    const int duration = durations.is_array() && m_frame < int(durations.size()) ? durations[m_frame].get<int>() : 200;
    delete m_frameTimer;
    m_frameTimer = m_clock.callAfter(std::chrono::milliseconds(duration), this, [this] {
        // A fired timer is spent: it goes, so none pile up over a long run.
        m_frameTimer->deleteLater();
        m_frameTimer = nullptr;
        if (!m_resumed)
            return;
        advance();
        // Neighbouring frames may use the same cell, and the still picture stays at -1, so such
        // steps cost no repaint.
        if (shownCell() != m_paintedCell)
            update();
        nextFrame();
    });
}

void SitePet::advance()
{
    // With 4 frames and "loops" of 2, frames 0 to 3 run twice; the second wrap brings m_loop to 2
    // and returns the pet to "idle". A missing "loops" counts as 1, and "idle" itself wraps
    // without counting.
    if (++m_frame < int(frames().size()))
        return;
    m_frame = 0;
    if (m_current == u"idle")
        return;
    const core::Json &loops = core::jsonMember(sequence(), "loops");
    if (++m_loop >= (loops.is_number() ? loops.get<int>() : 1)) {
        m_current = QStringLiteral("idle");
        m_loop = 0;
        scheduleAction();
    }
}

void SitePet::scheduleAction()
{
    delete m_actionTimer;
    if (m_reduced || !m_resumed)
        return;
    // random gives 0 to 9999, so the pause lasts 12000 to 21999 ms.
    const auto delay = std::chrono::milliseconds(12000 + m_environment.random(10000));
    m_actionTimer = m_clock.callAfter(delay, this, [this] {
        m_actionTimer->deleteLater();
        m_actionTimer = nullptr;
        // While inactive the timer only arms itself again, so actions come back after
        // setActive(true) without a restart.
        if (!m_active) {
            scheduleAction();
            return;
        }
        QStringList names;
        for (const auto &[name, value] : SiteGuideReference::sequences().items()) {
            if (name != "idle")
                names.append(core::fromUtf8(name));
        }
        if (!names.isEmpty())
            play(names.at(int(m_environment.random(quint32(names.size())))));
    });
}

void SitePet::play(const QString &name)
{
    if (m_reduced || !m_resumed)
        return;
    // This also drops the pending random action, so none can interrupt the new sequence; advance
    // arms the next one on the return to "idle".
    cancelTimers();
    m_current = name;
    m_frame = 0;
    m_loop = 0;
    update();
    nextFrame();
}

void SitePet::tap()
{
    if (!m_reduced)
        play(QStringLiteral("waving"));
    // Reduced motion skips the wave but still reports the tap.
    emit tapped();
}

void SitePet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QSizeF box = QSizeF(sizeHint());
    const QRectF area(QPointF((width() - box.width()) / 2, (height() - box.height()) / 2), box);
    const int cell = shownCell();
    // Remembered so that nextFrame can tell whether a new frame looks different.
    m_paintedCell = cell;
    if (cell >= 0) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(area, m_sheet, cellRect(cell, QSizeF(m_sheet.size())));
        return;
    }
    if (!m_stillLoaded) {
        // Set before reading, so a picture that cannot be read is not tried again on every paint.
        m_stillLoaded = true;
        m_still = QImageReader(core::bundleAssetPath(m_stillImage)).read();
    }
    if (!m_still.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF fitted = QSizeF(m_still.size()).scaled(box, Qt::KeepAspectRatio);
        painter.drawImage(QRectF(area.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), m_still);
        return;
    }
    const QImage sparkle = siteIconImage(QStringLiteral("sparkles"), kSparkleSize, devicePixelRatioF(), palette().color(QPalette::ButtonText));
    painter.drawImage(QRectF(area.center() - QPointF(kSparkleSize / 2.0, kSparkleSize / 2.0), QSizeF(kSparkleSize, kSparkleSize)), sparkle);
}

} // namespace site_shell

#include "moc_site_pet.cpp"
