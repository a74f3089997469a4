/*
 * Draws the header's menu button and runs one opening of its menu, from the click to the chosen
 * key. show() is a coroutine: it picks the floating or the mobile panel by the window's width,
 * waits until it closes, then takes the focus back and reports the key through onSelected. m_open
 * turns away a second opening, and m_panel points at the panel on screen so that setConfig() and
 * the destructor can close it.
 */
#include "site_shell/navigation/site_explore_menu.h"

#include "core/appearance/locale_controller.h"
#include "core/appearance/site_palette.h"
#include "site_shell/navigation/site_explore_panel.h"
#include "site_shell/navigation/site_mobile_navigation.h"
#include "site_shell/navigation/site_mobile_panel.h"
#include "site_shell/site_icon.h"
#include "site_shell/site_language_follower.h"
#include "site_shell/site_modal_layer.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace site_shell {

namespace {
// A window exactly 860 wide still gets the mobile panel, since show() asks for more than this.
constexpr int kNarrowWindowWidth = 860;
}

SiteExploreMenu::SiteExploreMenu(SiteExploreMenuConfig config, QWidget *parent)
    : QAbstractButton(parent), m_config(std::move(config))
{
    setObjectName(QStringLiteral("site-explore-menu"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // A QCoro task starts running at once, so dropping the returned task doesn't stop the menu.
    connect(this, &QAbstractButton::clicked, this, [this] { show(); });
    new SiteLanguageFollower(this, [this] { retext(); });
    retext();
}

// The QPointer in show() is cleared only by the base class destructors, which run later. The
// shared flag is therefore set first, in case closing the panel resumes show() while this object
// is being destroyed.
SiteExploreMenu::~SiteExploreMenu()
{
    *m_alive = false;
    if (m_panel)
        m_panel->closeWith(std::nullopt);
}

void SiteExploreMenu::setConfig(SiteExploreMenuConfig config)
{
    // Both comparisons need the old fields, so they must come before the move.
    const bool accountChanged =
        config.accountName != m_config.accountName || config.administrator != m_config.administrator;
    const bool wideChanged = config.wide != m_config.wide;
    m_config = std::move(config);
    if (wideChanged) {
        retext();
        updateGeometry();
    }
    // An open panel keeps the entries it was built with, so one made for the former account has to
    // go. New extra entries or a new path leave it open.
    if (m_open && accountChanged)
        dismissMenu();
}

void SiteExploreMenu::retext()
{
    const QString label = core::siteTranslate(this, m_config.wide ? QStringLiteral("更多") : QStringLiteral("探索"));
    setText(label);
    setToolTip(label);
    setAccessibleName(label);
    update();
}

QList<SiteNavGroup> SiteExploreMenu::menuGroups(const SiteExploreMenuConfig &config)
{
    QList<SiteNavGroup> groups = exploreGroups();
    // The last group is taken as the account group, so exploreGroups() must keep it at the end and
    // never be empty. The reference changes the local list only, and each call starts again from
    // the plain groups.
    SiteNavGroup &account = groups.last();
    // Only key and icon are stored; SiteExplorePanel::entrySource() finds the label again by its
    // key.
    for (const auto &[key, label] : config.extraEntries)
        account.entries.append({key, QString(), exploreExtraIcon(key)});
    if (config.administrator)
        account.entries.append(exploreAdministratorEntries());
    return groups;
}

void SiteExploreMenu::dismissMenu()
{
    // After the current frame, so a change in the middle of a build finishes first.
    QTimer::singleShot(0, this, [this] {
        // The panel may have closed before the timer fires, so it is tested again here.
        if (m_panel && m_panel->isVisible())
            m_panel->closeWith(std::nullopt);
    });
}

QCoro::Task<void> SiteExploreMenu::show()
{
    if (m_open)
        co_return;
    m_open = true;
    // Both guards live in the coroutine, not in the button, and so outlast it. After the wait they
    // must be checked before any member is touched.
    const std::shared_ptr<bool> alive = m_alive;
    QPointer<SiteExploreMenu> self(this);
    QWidget *window = this->window();
    // Measured in window coordinates before the panel opens. The placement function copies it, so
    // the panel keeps to this spot even if the button moves.
    const QRect button(mapTo(window, QPoint(0, 0)), size());
    std::optional<QString> key;
    if (window->width() > kNarrowWindowWidth) {
        QPointer<SiteModalLayer> layer = new SiteModalLayer(window, QColor(0, 0, 0, 40), true);
        auto *panel = new SiteExplorePanel(menuGroups(m_config), m_config.extraEntries, m_config.currentPath, layer);
        m_panel = panel;
        const auto place = [button](const QSize &area, const QSize &wanted) {
            return SiteExplorePanel::placement(area, button, wanted.height());
        };
        layer->hold(panel, place);
        panel->comeIn(SiteExplorePanel::kFadeMillis, false);
        co_await layer->closed();
        key = panel ? panel->result() : std::nullopt;
        if (layer)
            layer->deleteLater();
    } else {
        SiteMobileNavigationConfig mobile;
        mobile.onAction = m_config.onAction;
        mobile.currentPath = m_config.currentPath;
        mobile.accountName = m_config.accountName;
        mobile.administrator = m_config.administrator;
        mobile.extraEntries = m_config.extraEntries;
        const SitePanelBuilder builder = [this, mobile](SiteMobilePanel &panel) -> QWidget * {
            m_panel = &panel;
            SiteMobileNavigationConfig config = mobile;
            // The content's onSelected only closes the panel with the key. m_config.onSelected
            // runs at the end of show(), as it does for the wide panel.
            config.onSelected = [panel = QPointer<SiteMobilePanel>(&panel)](const QString &chosen) {
                if (panel)
                    panel->closeWith(chosen);
            };
            auto *content = new SiteMobileNavigation(config);
            connect(content, &SiteMobileNavigation::dismissed, &panel, [&panel] { panel.closeWith(std::nullopt); });
            return content;
        };
        key = co_await showSiteMobilePanel(this, builder);
    }
    if (!*alive || !self)
        co_return;
    // The state is reset before onSelected is called, so a callback that opens the menu again
    // isn't turned away by m_open.
    m_open = false;
    m_panel = nullptr;
    setFocus(Qt::OtherFocusReason);
    if (key && m_config.onSelected)
        m_config.onSelected(*key);
}

QSize SiteExploreMenu::sizeHint() const
{
    const QFontMetrics metrics(font());
    // A label 28 wide gives 18 + 6 + 28 + 6 + 12 + 24 = 94. paintEvent() uses the same measures:
    // text from 36, chevron centred at 36 + 28 + 10 = 74. Change both together.
    if (m_config.wide)
        return {18 + 6 + metrics.horizontalAdvance(text()) + 6 + 12 + 24, 40};
    return {qMax(44, metrics.horizontalAdvance(text()) + 12), 44};
}

void SiteExploreMenu::paintEvent(QPaintEvent *)
{
    const core::SitePalette palette = core::SitePalette::of(this);
    const QColor ink = m_ink.isValid() ? m_ink : palette.ink();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || hasFocus() || isDown()) {
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 14, 14);
        painter.fillPath(box, QColor(ink.red(), ink.green(), ink.blue(), isDown() ? 40 : 22));
    }
    const qreal ratio = devicePixelRatioF();
    painter.setPen(ink);
    if (m_config.wide) {
        const QRectF glyph(12, (height() - 18) / 2.0, 18, 18);
        painter.drawImage(glyph, siteIconImage(QStringLiteral("menu"), 18, ratio, ink));
        const int textLeft = 12 + 18 + 6;
        const int advance = QFontMetrics(font()).horizontalAdvance(text());
        painter.drawText(QRect(textLeft, 0, advance + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        // The downward chevron.
        const qreal x = textLeft + advance + 10;
        const qreal y = height() / 2.0;
        QPainterPath chevron;
        chevron.moveTo(x - 4, y - 2);
        chevron.lineTo(x, y + 2);
        chevron.lineTo(x + 4, y - 2);
        painter.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(chevron);
        return;
    }
    // Stacked, scaled down to fit.
    const QFontMetrics metrics(font());
    const qreal content = 20 + 2 + metrics.height();
    // With text 20 high the content is 42; a button 44 high leaves 40, so the scale is about 0.95.
    // The cap of 1 keeps a taller button from enlarging it.
    const qreal scale = qMin(1.0, (height() - 4) / content);
    painter.translate(width() / 2.0, height() / 2.0);
    painter.scale(scale, scale);
    painter.drawImage(QRectF(-10, -content / 2, 20, 20), siteIconImage(QStringLiteral("menu"), 20, ratio * scale, ink));
    QFont small = font();
    painter.setFont(small);
    // The width is divided by the scale so that the text area spans the whole button after
    // shrinking. The 22 is the glyph's 20 and the gap of 2.
    painter.drawText(QRectF(-width() / scale / 2, -content / 2 + 22, width() / scale, metrics.height()),
                     Qt::AlignHCenter | Qt::AlignTop, text());
}

} // namespace site_shell

#include "moc_site_explore_menu.cpp"
