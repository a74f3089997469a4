/*
 * Shows a dialog for choosing the season mode and the hemisphere, and stores the choice through
 * the theme controller. showSiteSeasonPicker() finds the controller, puts the picker on a modal
 * layer and waits for it to close. Clicks on rows and chips go through choose(), which starts
 * save() and then calls refresh(). The controller holds the only true state: refresh() copies it
 * to the buttons after such a click and on the controller's changed signal.
 */
#include "site_shell/site_season_picker.h"

#include "core/appearance/locale_controller.h"
#include "core/appearance/season_theme_controller.h"
#include "core/appearance/site_palette.h"
#include "core/appearance/site_theme.h"
#include "core/window/snack_bar_host.h"
#include "site_shell/site_modal_layer.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace site_shell {

namespace {

// The rows' size hint, the column and the width of the scroll area are all based on this one
// value.
constexpr int kColumnWidth = 320;

} // namespace

const QList<SeasonModeLabel> &seasonModeLabels()
{
    // The first string is the value compared with the controller's mode() and passed to select();
    // the second is translated when its row is built. The rows appear in this order.
    static const QList<SeasonModeLabel> labels = {
        {QStringLiteral("auto"), QStringLiteral("跟随季节")},
        {QStringLiteral("spring"), QStringLiteral("樱花")},
        {QStringLiteral("summer"), QStringLiteral("夏日")},
        {QStringLiteral("autumn"), QStringLiteral("红叶")},
        {QStringLiteral("winter"), QStringLiteral("冬雪")},
    };
    return labels;
}

SeasonModeRow::SeasonModeRow(QString mode, QString label, QWidget *parent)
    : QAbstractButton(parent), m_mode(std::move(mode))
{
    setText(label);
    setCheckable(true);
    // Rows share a parent, and Qt refuses to uncheck the checked button of an exclusive set.
    // refresh() sets each row by itself and needs that to work.
    setAutoExclusive(false);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SeasonModeRow::sizeHint() const
{
    return {kColumnWidth, 48};
}

void SeasonModeRow::paintEvent(QPaintEvent *)
{
    const core::SitePalette palette = core::SitePalette::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Taking 2 pixels off the top and bottom of a 48-pixel row leaves 4 pixels between the fills
    // of neighbours, as the column has no spacing.
    const QRectF area = QRectF(rect()).adjusted(0, 2, 0, -2);
    if (isChecked() || underMouse() || hasFocus()) {
        QPainterPath back;
        back.addRoundedRect(area, 12, 12);
        painter.fillPath(back, isChecked() ? palette.selected() : core::withOpacity(palette.soft(), 0.7));
    }
    painter.setPen(palette.ink());
    QFont font = this->font();
    font.setWeight(isChecked() ? QFont::DemiBold : QFont::Normal);
    painter.setFont(font);
    // In a row 320 wide the text ends at 272, and the check mark drawn below spans 286 to 298, so
    // a long label cannot run into it.
    painter.drawText(area.adjusted(16, 0, -48, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (!isChecked())
        return;
    const QPointF at(area.right() - 28, area.center().y());
    QPainterPath check;
    check.moveTo(at + QPointF(-6, 0));
    check.lineTo(at + QPointF(-2, 4));
    check.lineTo(at + QPointF(6, -5));
    painter.setPen(QPen(palette.accent(), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(check);
}

SiteSeasonPicker::SiteSeasonPicker(core::SeasonThemeController *controller, QWidget *parent)
    : QDialog(parent), m_controller(controller)
{
    // A child of the window rather than a window of its own, so scopes and snack bars above it
    // are found through its parents.
    setWindowFlags(Qt::Widget);
    // The card is painted here, with round corners; nothing may fill the square behind it.
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QDialog { background: transparent; border: none; }"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(16);

    auto *title = new QLabel(core::siteTranslate(this, "季节主题"), this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(20);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    layout->addWidget(title);

    // It has no parent yet; scroll->setWidget() takes ownership of it further down.
    auto *column = new QWidget;
    column->setFixedWidth(kColumnWidth);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    for (const SeasonModeLabel &entry : seasonModeLabels()) {
        auto *row = new SeasonModeRow(entry.mode, core::siteTranslate(this, entry.label), column);
        connect(row, &QAbstractButton::clicked, this, [this, mode = entry.mode] { choose(mode, std::nullopt); });
        columnLayout->addWidget(row);
        m_rows.append(row);
    }
    auto *divider = new QWidget(column);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette line = divider->palette();
    line.setColor(QPalette::Window, core::SitePalette::of(parent).line());
    divider->setPalette(line);
    columnLayout->addSpacing(8);
    columnLayout->addWidget(divider);
    columnLayout->addSpacing(12);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    // Builds one hemisphere chip. Its click sends the controller's current mode along with the
    // hemisphere, so switching hemisphere keeps the mode.
    const auto chip = [this, column](const char *label, bool southern) {
        auto *button = new QPushButton(core::siteTranslate(this, label), column);
        button->setProperty("siteVariant", QStringLiteral("chip"));
        button->setCheckable(true);
        connect(button, &QPushButton::clicked, this, [this, southern] {
            choose(m_controller ? m_controller->mode() : QString(), southern);
        });
        return button;
    };
    m_north = chip("北半球", false);
    m_south = chip("南半球", true);
    chips->addWidget(m_north);
    chips->addWidget(m_south);
    chips->addStretch();
    columnLayout->addLayout(chips);
    columnLayout->addSpacing(12);

    auto *note = new QLabel(core::siteTranslate(this, "仅保存到本机，深浅主题独立切换。"), column);
    note->setWordWrap(true);
    QPalette muted = note->palette();
    muted.setColor(QPalette::WindowText, core::SitePalette::of(parent).muted());
    note->setPalette(muted);
    columnLayout->addWidget(note);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(column);
    // The column keeps its fixed width and the height adjustSize() gives it, rather than being
    // stretched to the viewport.
    scroll->setWidgetResizable(false);
    scroll->viewport()->setAutoFillBackground(false);
    column->setAutoFillBackground(false);
    // The size is taken only now that all rows, chips and the note are in the layout; the height
    // limits of the scroll area depend on it.
    column->adjustSize();
    // Together with the maximum set below, a column 420 high lets the area shrink to 200 and grow
    // to 420, while one 150 high fixes it at 150.
    scroll->setMinimumHeight(qMin(column->sizeHint().height(), 200));
    scroll->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // Room for the scroll bar beside the column, so it never covers a row's check mark.
    scroll->setFixedWidth(kColumnWidth + scroll->verticalScrollBar()->sizeHint().width() + 4);
    layout->addWidget(scroll, 1);
    scroll->setMaximumHeight(column->sizeHint().height());

    auto *actions = new QHBoxLayout;
    actions->addStretch();
    m_close = new QPushButton(core::siteTranslate(this, "关闭"), this);
    m_close->setProperty("siteVariant", QStringLiteral("text"));
    // Ends the dialog the same way as a click beside it, so the layer's closed() completes in both
    // cases.
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(m_close);
    layout->addLayout(actions);

    if (controller)
        connect(controller, &core::SeasonThemeController::changed, this, &SiteSeasonPicker::refresh);
    // Sets the first marks; it has to follow the creation of the rows and both chips, which it
    // touches.
    refresh();
}

void SiteSeasonPicker::paintEvent(QPaintEvent *)
{
    paintSiteDialogCard(this);
}

void SiteSeasonPicker::refresh()
{
    if (!m_controller)
        return;
    // setChecked() emits toggled but not clicked, so updating the marks does not lead back into
    // choose().
    for (SeasonModeRow *row : std::as_const(m_rows))
        row->setChecked(row->mode() == m_controller->mode());
    m_north->setChecked(!m_controller->southern());
    m_south->setChecked(m_controller->southern());
}

void SiteSeasonPicker::choose(const QString &mode, std::optional<bool> southern)
{
    // The task is not awaited: control returns here at its first suspension, and later changes
    // reach the marks through the changed signal. Clicking the row already chosen unchecks it,
    // which the refresh() below undoes.
    save(mode, southern);
    // A click toggles the button it hit; the marks always show the controller's state.
    refresh();
}

QCoro::Task<void> SiteSeasonPicker::save(QString mode, std::optional<bool> southern)
{
    // The token is taken before the await because the picker may be destroyed while the choice is
    // being stored.
    const core::AliveToken alive = m_alive.token();
    QPointer<core::SeasonThemeController> controller = m_controller;
    if (!controller)
        co_return;
    const bool stored = co_await controller->select(mode, southern);
    // alive must be tested before isVisible(), which would otherwise run on a destroyed picker.
    // The message appears only when storing failed and the picker is still on show.
    if (stored || !alive || !isVisible())
        co_return;
    if (core::SnackBarHost *host = core::SnackBarHost::find(this))
        host->showSnackBar(core::siteTranslate(this, "主题已切换，暂时无法保存到本机"));
}

QCoro::Task<void> showSiteSeasonPicker(QWidget *context)
{
    core::SeasonThemeController *controller = core::SiteSeasonScope::maybeOf(context);
    if (!controller || !context)
        co_return;
    // The layer is a child of the window and may be deleted with it during the wait, so a QPointer
    // is tested afterwards. The last argument lets a click beside the picker dismiss it.
    QPointer<SiteModalLayer> layer = new SiteModalLayer(context->window(), QColor(0, 0, 0, 110), true);
    auto *picker = new SiteSeasonPicker(controller, layer);
    layer->hold(picker);
    // With the focus inside the picker, Escape reaches QDialog, which rejects the dialog.
    picker->setFocus();
    co_await layer->closed();
    // Deletion waits for the event loop, so the picker, a child of the layer, is not destroyed
    // while still emitting finished.
    if (layer)
        layer->deleteLater();
}

} // namespace site_shell

#include "moc_site_season_picker.cpp"
