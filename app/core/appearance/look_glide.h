#pragma once

#include "core/appearance/palette_change.h"
#include "core/appearance/theme_transition.h"

#include <QEvent>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

namespace core {

// What a view draws from the palette above it (a colour, a card's shape), gliding to each new
// look: a change glides over the given time, or jumps under reduced motion or while the owner is
// hidden; a change during a glide starts from the look on screen. Shown runs after each step.
template<typename Look>
class LookGlide
{
public:
    using Blend = Look (*)(const Look &from, const Look &to, double t);

    LookGlide(QWidget *owner, int ms, Blend blend, std::function<void()> shown)
        : m_owner(owner), m_ms(ms), m_blend(blend), m_shownChanged(std::move(shown))
    {
    }

    // The events after which the palette above a widget may differ.
    static bool isLookChange(const QEvent *event)
    {
        return isPaletteChange(event) || event->type() == QEvent::ParentChange
               || event->type() == QEvent::StyleChange;
    }

    // The first look, taken without a glide and without running shown.
    void reset(const Look &look) { m_shown = m_target = look; }

    void retarget(const Look &target)
    {
        if (target == m_target)
            return;
        m_target = target;
        m_from = m_shown;
        const bool gliding = startGlide(m_owner, m_animation, m_ms, [this](double t) {
            m_shown = m_blend(m_from, m_target, t);
            m_shownChanged();
        });
        if (!gliding) {
            m_shown = m_target;
            m_shownChanged();
        }
    }

    const Look &shown() const { return m_shown; }
    const Look &target() const { return m_target; }
    // The running glide, or nullptr.
    QVariantAnimation *animation() const { return m_animation; }

private:
    QWidget *m_owner;
    int m_ms;
    Blend m_blend;
    std::function<void()> m_shownChanged;
    Look m_shown{};
    Look m_target{};
    Look m_from{};
    QPointer<QVariantAnimation> m_animation;
};

} // namespace core
