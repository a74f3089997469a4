/*
 * Lays out groups of entries as columns of buttons inside a scroll area and closes with the key of
 * the button clicked. The constructor builds everything once from the groups it is given, and
 * m_entries keeps the buttons in creation order for the arrow keys and entry(). The static
 * functions work out position, columns, label and selection without needing a panel, so the menu
 * can compute the place itself. The card behind the content is painted by the panel.
 */
#include "site_shell/navigation/site_explore_panel.h"

#include "core/appearance/locale_controller.h"
#include "core/appearance/site_palette.h"
#include "site_shell/frame/site_responsive_grid.h"
#include "site_shell/navigation/site_nav_button.h"
#include "site_shell/site_destinations.h"
#include "site_shell/site_label.h"
#include "site_shell/site_modal_layer.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace site_shell {

namespace {

// An entry of the panel: a dense row of glyph and label, highlighted when selected.
SiteNavButton *panelEntry(const QString &icon, const QString &label)
{
    auto *button = new SiteNavButton(icon, label);
    button->setMinimumHeight(36);
    return button;
}

} // namespace

SiteExplorePanel::SiteExplorePanel(const QList<SiteNavGroup> &groups, const SiteExtraEntries &extraEntries,
                                   const QString &currentPath, QWidget *parent)
    : SitePanelDialog(parent)
{
    setObjectName(QStringLiteral("site-explore-panel"));
    m_content = new QWidget;
    auto *grid = new SiteResponsiveGrid(200, 12, 4, m_content);
    grid->setColumnRule([](qreal width) { return columnsFor(width); });
    grid->setRowSpacing(14);
    for (const SiteNavGroup &group : groups) {
        auto *block = new QWidget;
        auto *column = new QVBoxLayout(block);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        auto *title = new SiteLabel(group.title, SiteLabel::Tone::Primary, 13, QFont::DemiBold);
        column->addWidget(title);
        for (const SiteNavEntry &entry : group.entries) {
            // The source text is looked up first and translated afterwards, so labels from
            // extraEntries are translated as well.
            auto *button = panelEntry(entry.icon, core::siteTranslate(this, entrySource(this, entry.key, extraEntries)));
            button->setObjectName(QStringLiteral("site-explore-entry-") + entry.key);
            button->setProperty("entryKey", entry.key);
            button->setActive(entrySelected(currentPath, entry.key));
            connect(button, &QAbstractButton::clicked, this, [this, key = entry.key] { closeWith(key); });
            column->addWidget(button);
            m_entries.append(button);
        }
        // The stretch takes the spare height, so a short group keeps its entries at the top beside
        // a taller one.
        column->addStretch(1);
        grid->addItem(block);
    }
    auto *contentLayout = new QVBoxLayout(m_content);
    contentLayout->setContentsMargins(kInset, kInset, kInset, kInset);
    contentLayout->addWidget(grid);
    QScrollArea *scroll = siteDialogScrollArea(m_content, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
}

// In a window of 1280 by 800, a button 100 wide and 40 high at (1000, 10) gives fromRight = 1280 -
// 1000 - 100 = 180. The panel then starts at x = 1280 - 180 - 800 = 300 and y = 10 + 40 + 10 = 60.
// There the top can be 240 at most and the height 576. The upper limit on fromRight keeps 16 free
// on the left, as long as the window is at least 832 wide.
QRect SiteExplorePanel::placement(const QSize &window, const QRect &button, int wantedHeight)
{
    const int width = window.width();
    // Lines up with the button's right edge, keeping 16 to the window's right edge and never
    // leaving the window on the left.
    const int fromRight = qMin(qMax(width - button.left() - button.width(), 16), width - (kWidth + 16));
    const int top = qMin(qMax(button.top() + button.height() + 10, 12), int(0.3 * window.height()));
    const int height = qMin(wantedHeight, int(0.72 * window.height()));
    return {width - fromRight - kWidth, top, kWidth, height};
}

// Inside the panel's insets 800 - 2 * 18 = 764 is left, which gives three columns; four need a
// content width of 800.
int SiteExplorePanel::columnsFor(qreal width)
{
    if (width >= 800)
        return 4;
    if (width >= 680)
        return 3;
    if (width >= 480)
        return 2;
    return 1;
}

QString SiteExplorePanel::entrySource(const QObject *context, const QString &key, const SiteExtraEntries &extraEntries)
{
    // Extra entries are searched first, so one that shares a key with a fixed entry brings its own
    // label. Keys found in neither list get the general destination label.
    for (const auto &[extra, label] : extraEntries) {
        if (extra == key)
            return label;
    }
    static const QHash<QString, QString> fixed = {
        {QStringLiteral("/room/settings"), QStringLiteral("房间设置")},
        {QStringLiteral("/gallery/manage"), QStringLiteral("画廊管理")},
        {QStringLiteral("/live2d"), QStringLiteral("Live2D 舞台")},
        {QStringLiteral("/admin"), QStringLiteral("内容管理")},
        {QStringLiteral("/terminal"), QStringLiteral("管理终端")},
    };
    const auto found = fixed.constFind(key);
    return found != fixed.constEnd() ? *found : siteDestinationLabel(context, key);
}

bool SiteExplorePanel::entrySelected(const QString &currentPath, const QString &key)
{
    const std::optional<QString> path = navigationPath(currentPath);
    // Without a navigation path nothing is selected. Otherwise the match is exact, so a page below
    // an entry's path selects it only if navigationPath() reduces it to that path.
    return path && *path == key;
}

SiteNavButton *SiteExplorePanel::entry(const QString &key) const
{
    for (SiteNavButton *button : m_entries) {
        if (button->property("entryKey").toString() == key)
            return button;
    }
    return nullptr;
}

QSize SiteExplorePanel::sizeHint() const
{
    const int inner = kWidth - 2 * kInset;
    const QWidget *grid = m_content->findChild<SiteResponsiveGrid *>();
    // The insets and 2 more pixels are added to the grid's height at 764 wide: a grid 400 high
    // gives 400 + 36 + 2 = 438. The 300 serves only when no grid is found.
    return {kWidth, (grid ? grid->heightForWidth(inner) : 300) + 2 * kInset + 2};
}

void SiteExplorePanel::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Down || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Left) {
        const bool next = key == Qt::Key_Down || key == Qt::Key_Right;
        const qsizetype count = m_entries.size();
        if (count == 0)
            return;
        const qsizetype at = m_entries.indexOf(qobject_cast<SiteNavButton *>(focusWidget()));
        // Adding count - 1 steps back without a negative remainder. With 5 entries, Up from 0
        // gives (0 + 4) % 5 = 4, and Down from 4 gives 5 % 5 = 0. When the focus is on none of the
        // entries, indexOf() gives -1 and the first entry gets it.
        const qsizetype target = at < 0 ? 0 : (at + (next ? 1 : count - 1)) % count;
        m_entries.at(target)->setFocus(Qt::OtherFocusReason);
        return;
    }
    SitePanelDialog::keyPressEvent(event);
}

void SiteExplorePanel::showEvent(QShowEvent *event)
{
    SitePanelDialog::showEvent(event);
    // The focus starts on the first entry, not the selected one, so that the arrow keys have a
    // place to start from.
    if (!m_entries.isEmpty())
        m_entries.constFirst()->setFocus(Qt::OtherFocusReason);
}

void SiteExplorePanel::paintEvent(QPaintEvent *)
{
    const core::SitePalette palette = core::SitePalette::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // Half a pixel of inset puts the one-pixel line on pixel centres, which keeps it sharp and
    // inside the widget.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    painter.fillPath(card, palette.surface());
    painter.setPen(QPen(palette.line(), 1));
    painter.drawPath(card);
}

} // namespace site_shell

#include "moc_site_explore_panel.cpp"
