#pragma once

#include "core/appearance/site_theme.h"

#include <QObject>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <chrono>
#include <functional>

namespace core {

class AppThemeController;
class SeasonThemeController;

// Whether animations are off: ORVESSA_REDUCED_MOTION=1 (Linux has no standard setting).
bool prefersReducedMotion();
// Whether plain, opaque surfaces are wanted: ORVESSA_HIGH_CONTRAST=1 (no Linux setting either).
bool prefersHighContrast();
// 650 ms, or 0 ms with reduced motion.
std::chrono::milliseconds themeTransitionDuration();

// A view's glide from the look on screen to a new one: stops a glide still running in slot, then,
// unless motion is reduced or owner is hidden, runs step with t from 0 to 1 over ms and returns
// true. Returns false when the caller should take the new look at once.
bool startGlide(QWidget *owner, QPointer<QVariantAnimation> &slot, int ms, std::function<void(double t)> step);

// Keeps the application's theme on the season and appearance in effect. A change blends the
// shown palette into the new one over the duration with an ease-out cubic curve; a change
// during a blend starts from the colours on screen. Frames of a blend apply colours only; the
// whole theme (style sheet and font too) is applied at the start and at the end.
class ThemeTransition : public QObject
{
    Q_OBJECT

public:
    using Apply = std::function<void(const SiteTheme &, SiteThemeScope)>;

    // The theme of the current choices is applied at once. Both controllers must outlive
    // the transition or be disposed before it.
    ThemeTransition(AppThemeController *appearance, SeasonThemeController *season, Apply apply = applySiteTheme,
                    std::chrono::milliseconds duration = themeTransitionDuration(), QObject *parent = nullptr);

    // The palette on screen (blended during a transition) and the one it moves to.
    const SitePalette &shown() const { return m_shown; }
    const SitePalette &target() const { return m_target; }
    bool isRunning() const { return m_animation.state() == QAbstractAnimation::Running; }

signals:
    void themeApplied();

private:
    void retarget();
    void show(const SitePalette &palette, SiteThemeScope scope);
    SitePalette wanted() const;

    QPointer<AppThemeController> m_appearance;
    QPointer<SeasonThemeController> m_season;
    Apply m_apply;
    QVariantAnimation m_animation;
    SitePalette m_from;
    SitePalette m_target;
    SitePalette m_shown;
};

} // namespace core
