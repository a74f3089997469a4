/*
 * Keeps the shown palette in step with the season and appearance controllers, moving to a new one
 * in small steps. A controller's change reaches retarget(), which asks wanted() for the goal and
 * starts m_animation; its values and its end go through show(), which records the palette before
 * applying it. An interrupted blend continues from that record. startGlide() gives widgets glides
 * of their own, with the running animation kept in the caller's slot.
 */
#include "core/appearance/theme_transition.h"

#include "core/appearance/app_theme_controller.h"
#include "core/appearance/season_theme_controller.h"

namespace core {

bool prefersReducedMotion()
{
    return qEnvironmentVariable("ORVESSA_REDUCED_MOTION") == QLatin1String("1");
}

bool prefersHighContrast()
{
    return qEnvironmentVariable("ORVESSA_HIGH_CONTRAST") == QLatin1String("1");
}

std::chrono::milliseconds themeTransitionDuration()
{
    return std::chrono::milliseconds(prefersReducedMotion() ? 0 : 650);
}

bool startGlide(QWidget *owner, QPointer<QVariantAnimation> &slot, int ms, std::function<void(double t)> step)
{
    // A stopped glide deletes itself and the QPointer slot then becomes null, so a later call
    // cannot touch a dead animation.
    if (slot)
        slot->stop();
    if (prefersReducedMotion() || !owner->isVisible())
        return false;
    auto *animation = new QVariantAnimation(owner);
    animation->setDuration(ms);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // No easing curve is set, so t rises linearly; owner as context ends the calls when it is
    // destroyed.
    QObject::connect(animation, &QVariantAnimation::valueChanged, owner,
                     [step = std::move(step)](const QVariant &value) { step(value.toDouble()); });
    slot = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return true;
}

ThemeTransition::ThemeTransition(AppThemeController *appearance, SeasonThemeController *season, Apply apply,
                                 std::chrono::milliseconds duration, QObject *parent)
    : QObject(parent), m_appearance(appearance), m_season(season), m_apply(std::move(apply)), m_animation(this)
{
    m_animation.setObjectName(QStringLiteral("themeAnimation"));
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(int(duration.count()));
    m_animation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        const SiteSeasonColors target{m_target};
        show(SiteSeasonColors{m_from}.lerp(&target, value.toDouble()).palette, SiteThemeScope::Colours);
    });
    connect(&m_animation, &QAbstractAnimation::finished, this, [this] { show(m_target, SiteThemeScope::Whole); });
    if (appearance)
        connect(appearance, &AppThemeController::changed, this, &ThemeTransition::retarget);
    if (season)
        connect(season, &SeasonThemeController::changed, this, &ThemeTransition::retarget);
    m_target = wanted();
    show(m_target, SiteThemeScope::Whole);
}

SitePalette ThemeTransition::wanted() const
{
    // A missing or destroyed controller counts as Spring, or as light.
    return SitePalette(m_season ? m_season->season() : SiteSeason::Spring, m_appearance && m_appearance->dark());
}

void ThemeTransition::retarget()
{
    const SitePalette next = wanted();
    // Compared with the goal, not the shown colours, so a repeated signal mid-blend does not
    // restart it.
    if (next == m_target)
        return;
    // Stopping midway emits no finished(), so the old target is not applied whole; halfway from A
    // to B, a change to C blends from that A-B mix.
    m_animation.stop();
    m_from = m_shown;
    m_target = next;
    if (m_animation.duration() <= 0) {
        show(m_target, SiteThemeScope::Whole);
        return;
    }
    m_animation.start();
}

void ThemeTransition::show(const SitePalette &palette, SiteThemeScope scope)
{
    m_shown = palette;
    if (m_apply)
        m_apply(siteTheme(palette), scope);
    emit themeApplied();
}

} // namespace core

#include "moc_theme_transition.cpp"
