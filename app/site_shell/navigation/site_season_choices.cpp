/*
 * Shows one checkable chip per season mode and keeps the row tied to whichever season controller
 * is in scope. The lookup runs at construction and again when the widget is reparented or shown; a
 * different controller causes a full rebuild, while a change inside the same one only moves the
 * check marks. A click travels the other way: it asks the controller to select the mode, and the
 * marks follow the controller's state, not the click.
 */
#include "site_shell/navigation/site_season_choices.h"

#include "core/appearance/flow_layout.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/season_theme_controller.h"
#include "core/window/snack_bar_host.h"
#include "site_shell/clear_layout.h"
#include "site_shell/site_label.h"

#include <QEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace site_shell {

namespace {

QString chipLabel(const QString &mode)
{
    static const QHash<QString, QString> labels = {
        {QStringLiteral("auto"), QStringLiteral("自动")},   {QStringLiteral("spring"), QStringLiteral("春")},
        {QStringLiteral("summer"), QStringLiteral("夏")},   {QStringLiteral("autumn"), QStringLiteral("秋")},
        {QStringLiteral("winter"), QStringLiteral("冬")},
    };
    return labels.value(mode);
}

} // namespace

// The order matters beyond display: chip() and refresh() pair this list with m_chips by index, so
// "summer" is the chip at 2.
const QStringList &SiteSeasonChoices::modes()
{
    static const QStringList modes = {QStringLiteral("auto"), QStringLiteral("spring"), QStringLiteral("summer"),
                                      QStringLiteral("autumn"), QStringLiteral("winter")};
    return modes;
}

SiteSeasonChoices::SiteSeasonChoices(QWidget *parent) : QWidget(parent)
{
    new QVBoxLayout(this);
    layout()->setContentsMargins(0, 0, 0, 0);
    bind();
}

QPushButton *SiteSeasonChoices::chip(const QString &mode) const
{
    // An unknown mode gives -1, and without a controller m_chips is empty, so both ends are
    // checked.
    const qsizetype at = modes().indexOf(mode);
    return at >= 0 && at < m_chips.size() ? m_chips.at(at) : nullptr;
}

bool SiteSeasonChoices::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        bind();
    return QWidget::event(event);
}

void SiteSeasonChoices::bind()
{
    core::SeasonThemeController *controller = core::SiteSeasonScope::maybeOf(this);
    // When a controller is destroyed, m_controller turns null by itself and equals the null found
    // here; only the leftover chips then show that a rebuild is due. Without a controller the
    // layout stays empty, so later calls pass through to a rebuild that adds nothing.
    if (controller == m_controller && (controller || m_chips.isEmpty()) && layout()->count() > 0)
        return;
    // Otherwise the previous controller would keep calling refresh() after the switch.
    disconnect(m_connection);
    m_controller = controller;
    if (controller)
        m_connection = connect(controller, &core::SeasonThemeController::changed, this, &SiteSeasonChoices::refresh);
    rebuild();
}

void SiteSeasonChoices::refresh()
{
    // Marks only: a chip may be in the middle of its own click.
    for (int index = 0; index < m_chips.size(); ++index)
        m_chips.at(index)->setChecked(m_controller && m_controller->mode() == modes().at(index));
}

void SiteSeasonChoices::rebuild()
{
    QLayout *column = layout();
    site_shell::clearLayout(column);
    m_chips.clear();
    if (!m_controller)
        return;
    column->addWidget(new SiteLabel(QStringLiteral("季节主题"), SiteLabel::Tone::Muted, 13));
    auto *row = new QWidget;
    auto *flow = new core::FlowLayout(row, 8);
    for (const QString &mode : modes()) {
        auto *chip = new QPushButton(core::siteTranslate(this, chipLabel(mode)));
        chip->setObjectName(QStringLiteral("mobile-nav-season-") + mode);
        chip->setProperty("siteVariant", QStringLiteral("chip"));
        chip->setCheckable(true);
        connect(chip, &QPushButton::clicked, this, [this, mode] {
            // A checkable button flips its own mark on a click, so the marks are first put back to
            // the controller's mode.
            refresh();
            choose(mode);
        });
        flow->addWidget(chip);
        m_chips.append(chip);
    }
    column->addWidget(row);
    refresh();
}

// mode is taken by value because the coroutine can outlive the chip's lambda that holds the
// original.
QCoro::Task<void> SiteSeasonChoices::choose(QString mode)
{
    const core::AliveToken alive = m_alive.token();
    QPointer<core::SeasonThemeController> controller = m_controller;
    if (!controller)
        co_return;
    const bool southern = controller->southern();
    const bool stored = co_await controller->select(mode, southern);
    // alive is tested before isVisible(), since the widget may have been destroyed during the
    // wait.
    if (stored || !alive || !isVisible())
        co_return;
    if (core::SnackBarHost *host = core::SnackBarHost::find(this))
        host->showSnackBar(core::siteTranslate(this, QStringLiteral("主题已切换，暂时无法保存到本机")));
}

} // namespace site_shell

#include "moc_site_season_choices.cpp"
