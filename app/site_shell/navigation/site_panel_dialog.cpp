/*
 * Gives embedded panels their closing, entrance and keyboard focus behaviour. closeWith stores the
 * key and ends the dialog, while comeIn drives m_entrance from 0 to 1 and applyEntrance turns it
 * into opacity and an offset from m_home. moveEvent keeps m_home up to date, with m_placing
 * telling the slide's own moves from placement by others.
 */
#include "site_shell/navigation/site_panel_dialog.h"

#include "core/appearance/theme_transition.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>

namespace site_shell {

SitePanelDialog::SitePanelDialog(QWidget *parent) : QDialog(parent)
{
    // QDialog is a separate window by default; this flag makes it an ordinary child widget inside
    // its parent.
    setWindowFlags(Qt::Widget);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("SitePanelDialog { background: transparent; border: none; }"));
}

void SitePanelDialog::closeWith(std::optional<QString> key)
{
    // The key is stored before accept() or reject(), because both emit signals whose listeners may
    // already read it.
    m_key = std::move(key);
    if (m_key)
        accept();
    else
        reject();
}

void SitePanelDialog::comeIn(int duration, bool slide)
{
    m_slide = slide;
    // Without motion the panel goes straight to its final state, and no opacity effect is created.
    if (core::prefersReducedMotion() || duration <= 0) {
        m_entrance = 1;
        applyEntrance();
        return;
    }
    if (!m_opacity) {
        m_opacity = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(m_opacity);
    }
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(duration);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(slide ? QEasingCurve::OutCubic : QEasingCurve::Linear);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_entrance = value.toDouble();
        applyEntrance();
    });
    connect(animation, &QVariantAnimation::finished, this, [this] {
        // A finished fade leaves no effect behind: effects render the panel off-screen.
        setGraphicsEffect(nullptr);
        // setGraphicsEffect(nullptr) has deleted the effect, so the pointer must be cleared before
        // applyEntrance tests it again.
        m_opacity = nullptr;
    });
    // The starting state is applied before the animation runs, so the panel is not first seen at
    // full opacity in its final place.
    m_entrance = 0;
    applyEntrance();
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void SitePanelDialog::applyEntrance()
{
    if (m_opacity)
        m_opacity->setOpacity(m_entrance);
    if (m_slide && !m_home.isNull()) {
        m_placing = true;
        // A panel 400 high starts 14 pixels below home, is 7 below at 0.5 and reaches home at 1.
        move(m_home + QPoint(0, qRound(height() * 0.035 * (1 - m_entrance))));
        m_placing = false;
    }
}

void SitePanelDialog::moveEvent(QMoveEvent *event)
{
    // Placement by the layer sets home; the slide only offsets from it.
    if (!m_placing)
        m_home = pos();
    QDialog::moveEvent(event);
}

bool SitePanelDialog::focusNextPrevChild(bool next)
{
    QList<QWidget *> chain;
    for (QWidget *widget : findChildren<QWidget *>()) {
        if (widget->isVisibleTo(this) && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus))
            chain.append(widget);
    }
    if (chain.isEmpty())
        return true;
    // Reading order: top to bottom, then left to right.
    std::stable_sort(chain.begin(), chain.end(), [this](QWidget *a, QWidget *b) {
        const QPoint pa = a->mapTo(this, QPoint(0, 0));
        const QPoint pb = b->mapTo(this, QPoint(0, 0));
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    const qsizetype at = chain.indexOf(focusWidget());
    const qsizetype count = chain.size();
    // Adding count - 1 steps back without going negative: from index 0 of 3, (0 + 2) % 3 = 2, the
    // last widget. If focus is on nothing in the chain, Tab starts at the first widget and Backtab
    // at the last.
    const qsizetype target = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    chain.at(target)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace site_shell

#include "moc_site_panel_dialog.cpp"
