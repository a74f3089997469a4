/*
 * Builds the pixel editor's page and connects its widgets to the session, the document and the
 * viewport. State flows one way: buttons, keys and dialogs change the document, the session or the
 * page's flags, and refresh() then reads everything back into the widgets and ends in relayout(),
 * which decides what is visible. Longer actions are coroutines on the GUI thread; they take a
 * token from m_alive before their first wait and test it afterwards, since the page may be gone by
 * then. File actions run through safe(), which turns exceptions into a toast.
 */
#include "pixel/pixel_page.h"

#include "core/app_context.h"
#include "core/appearance/app_theme_controller.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_palette.h"
#include "core/failures.h"
#include "core/session.h"
#include "pixel/pixel_colors.h"
#include "pixel/pixel_image_io.h"
#include "pixel/pixel_keys.h"
#include "pixel/pixel_gallery.h"
#include "pixel/pixel_panels.h"
#include "pixel/pixel_session.h"
#include "pixel/pixel_sheets.h"
#include "pixel/pixel_viewport.h"
#include "pixel/pixel_widgets.h"
#include "room_engine/room_files.h"
#include "services/file_dialogs.h"
#include "site_shell/native_site_shell.h"
#include "site_shell/site_language_follower.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace pixel {

namespace {

constexpr int kToolColumnWidth = 52;
// The dock's smallest width; relayout() widens it for larger fonts.
constexpr int kDockWidth = 268;

// One tool button. The label serves twice: it becomes part of the object name and, after "pixel.",
// the translation key. The Picker row, for example, gives "pixel-tool-picker-side", "pixel.picker"
// and the icon "dropper".
struct ToolEntry
{
    PixelTool tool;
    const char *label;
    const char *icon;
};

constexpr ToolEntry kTools[] = {
    {PixelTool::Brush, "brush", "brush"},    {PixelTool::Eraser, "eraser", "eraser"},
    {PixelTool::Fill, "fill", "bucket"},     {PixelTool::Picker, "picker", "dropper"},
    {PixelTool::Move, "move", "hand"},
};

// Wraps content in a frameless scroll area that takes ownership of it and resizes it with the
// viewport. Only the bar across the scrolling direction is switched off, so a column that is too
// tall or a row that is too wide can still be reached.
QScrollArea *bareScroll(QWidget *content, Qt::Orientation orientation)
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    if (orientation == Qt::Vertical) {
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else {
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    return scroll;
}

} // namespace

// The order matters. The viewport draws the session's document, so the session comes first;
// buildEditor() places the viewport, so that must exist next; and refresh() finds buttons by name
// below the page, so the shell has to take in the editor before the first refresh. Loading starts
// last, when the widgets it may update are there.
PixelPage::PixelPage(core::AppContext &context, core::Session &controller, PixelPageConfig config,
                     QWidget *parent)
    : QWidget(parent), m_context(context), m_controller(controller), m_config(std::move(config)),
      m_started(std::make_shared<core::Gate>())
{
    setObjectName(QStringLiteral("pixel-page"));
    m_session = new PixelSession(controller, this);
    m_viewport = new PixelViewport(m_session->document(), controller.clock());
    m_viewport->setObjectName(QStringLiteral("pixel-viewport"));
    m_viewport->installEventFilter(this);
    m_editor = buildEditor();

    site_shell::NativeSiteShellConfig shell;
    shell.title = core::siteTr(this, QStringLiteral("pixel.appName"));
    shell.onNavigate = m_config.onNavigate;
    shell.maxWidth = 1280;
    shell.fixedBody = true;
    shell.routeName = QStringLiteral("/pixel");
    m_shell = site_shell::NativeSiteShell::fill(this, context, shell, m_editor);

    connect(m_session, &PixelSession::changed, this, &PixelPage::sessionChanged);
    connect(m_viewport, &PixelViewport::transformChanged, this, [this] { m_zoomButton->setText(m_viewport->percentText()); });
    connect(m_viewport, &PixelViewport::viewportResized, this, [this] {
        // Fits the canvas only when the size really differs from the last one seen, so a repeated
        // signal does not throw away the user's zoom.
        if (m_viewport->size() == m_viewportSize)
            return;
        m_viewportSize = m_viewport->size();
        // Put off to the next turn of the event loop, after the running resize has been handled.
        // With the page as context object, the call is dropped if the page is destroyed first.
        QTimer::singleShot(0, this, [this] { m_viewport->fit(); });
    });
    if (context.theme)
        connect(context.theme, &core::AppThemeController::changed, this, &PixelPage::refreshColours);
    new site_shell::SiteLanguageFollower(this, [this] { refresh(); });
    refreshColours();
    refresh();
    runPixelTask(start());
}

// Cuts the signal first, so that a change reported while the session is being disposed cannot call
// refresh() on a page that is being torn down.
PixelPage::~PixelPage()
{
    disconnect(m_session, nullptr, this, nullptr);
    m_session->dispose();
}

PixelDocument &PixelPage::document() const
{
    return m_session->document();
}

// Initializes the session, then opens the work named in the address, if there is one. A location
// ending in "?art=42" leads to preview() with {"id": "42"}; without art that step is skipped. The
// gate opens only after both steps, so whoever awaits started() also waits for the preview to
// finish.
QCoro::Task<void> PixelPage::start()
{
    auto alive = m_alive.token();
    co_await m_session->initialize(m_config.location);
    if (!alive)
        co_return;
    const QString art = QUrlQuery(QUrl(m_config.location).query()).queryItemValue(QStringLiteral("art"), QUrl::FullyDecoded);
    if (!art.isEmpty()) {
        core::Json work = core::Json::object();
        work["id"] = core::toUtf8(art);
        co_await preview(std::move(work));
    }
    if (alive)
        m_started->open();
}

QCoro::Task<void> PixelPage::started()
{
    // The local copy shares ownership of the gate, so it outlives the wait even if the page is
    // destroyed meanwhile.
    const std::shared_ptr<core::Gate> gate = m_started;
    co_await *gate;
}

// Stacks the top bar, the message line, the middle row and the bottom bar. The middle row holds
// the tool column, the canvas above its status bar, and the dock. Both tool bars and the dock are
// built whatever the width; relayout() later shows the ones that fit. Needs m_viewport to be set.
QWidget *PixelPage::buildEditor()
{
    auto *editor = new QWidget;
    editor->setObjectName(QStringLiteral("pixel-editor"));
    editor->setAutoFillBackground(true);
    editor->installEventFilter(this);
    auto *column = new QVBoxLayout(editor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_topBar = buildTopBar();
    column->addWidget(m_topBar);

    m_message = new QLabel;
    m_message->setObjectName(QStringLiteral("pixel-message"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setContentsMargins(16, 6, 16, 6);
    column->addWidget(m_message);

    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    auto *tools = buildToolBar(Qt::Vertical);
    auto *toolScroll = bareScroll(tools, Qt::Vertical);
    toolScroll->setFixedWidth(kToolColumnWidth);
    m_toolColumn = toolScroll;
    m_toolColumn->setObjectName(QStringLiteral("pixel-tool-column"));
    row->addWidget(m_toolColumn);

    auto *canvasColumn = new QVBoxLayout;
    canvasColumn->setSpacing(0);
    canvasColumn->addWidget(m_viewport, 1);
    m_statusBar = buildStatusBar();
    canvasColumn->addWidget(m_statusBar);
    row->addLayout(canvasColumn, 1);

    // This panel stays for the life of the editor and is updated by refresh(). It receives the
    // page while the page's constructor is still running, so it can rely only on what was set
    // before, such as the session and the viewport.
    m_controls = new PixelControlsPanel(*this);
    m_dock = bareScroll(m_controls, Qt::Vertical);
    m_dock->setObjectName(QStringLiteral("pixel-dock"));
    row->addWidget(m_dock);
    column->addLayout(row, 1);

    m_bottomBar = bareScroll(buildToolBar(Qt::Horizontal), Qt::Horizontal);
    m_bottomBar->setObjectName(QStringLiteral("pixel-bottom-bar"));
    m_bottomBar->setFixedHeight(58);
    column->addWidget(m_bottomBar);
    return editor;
}

QWidget *PixelPage::buildTopBar()
{
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("pixel-top-bar"));
    bar->setAutoFillBackground(true);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(4);

    auto *title = new QToolButton;
    title->setObjectName(QStringLiteral("pixel-title"));
    title->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    title->setAutoRaise(true);
    title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    title->setMinimumWidth(60);
    connect(title, &QToolButton::clicked, this, &PixelPage::showDetails);
    row->addWidget(title, 1);

    auto *undo = pixelIconButton(QStringLiteral("pixel-undo"), QString());
    connect(undo, &QToolButton::clicked, this, [this] { document().undo(); });
    row->addWidget(undo);
    auto *redo = pixelIconButton(QStringLiteral("pixel-redo"), QString());
    connect(redo, &QToolButton::clicked, this, [this] { document().redo(); });
    row->addWidget(redo);

    // Makes a button with an object name but no text: refresh() finds it by that name and fills in
    // the text, so a change of language needs no rebuilding.
    const auto text = [&](const char *name, auto action) {
        auto *button = pixelTextButton(QString::fromLatin1(name), QString());
        connect(button, &QPushButton::clicked, this, action);
        row->addWidget(button);
    };
    text("pixel-gallery", [this] { showGallery(); });
    text("pixel-new", [this] { runPixelTask(newCanvas()); });
    text("pixel-import", [this] { runPixelTask(importImage()); });
    text("pixel-export", [this] { runPixelTask(exportPng()); });
    text("pixel-files", [this] { showFiles(); });

    auto *publish = new QPushButton;
    publish->setObjectName(QStringLiteral("pixel-share"));
    publish->setCursor(Qt::PointingHandCursor);
    // Opens the details sheet, as the title button does, and does not publish by itself.
    connect(publish, &QPushButton::clicked, this, &PixelPage::showDetails);
    row->addWidget(publish);
    return bar;
}

// Called once for the side column and once for the bottom bar. The suffix keeps the object names
// of the two sets apart, and both sets go into the same member lists, so refresh() and
// refreshColours() treat them alike.
QWidget *PixelPage::buildToolBar(Qt::Orientation orientation)
{
    auto *bar = new QWidget;
    // The casts give both branches the same type, which the conditional operator needs.
    QBoxLayout *line = orientation == Qt::Vertical ? static_cast<QBoxLayout *>(new QVBoxLayout(bar))
                                                   : static_cast<QBoxLayout *>(new QHBoxLayout(bar));
    line->setContentsMargins(6, 6, 6, 6);
    line->setSpacing(4);
    const QString suffix = orientation == Qt::Vertical ? QStringLiteral("-side") : QStringLiteral("-bottom");
    for (const ToolEntry &entry : kTools) {
        auto *button = pixelIconButton(QStringLiteral("pixel-tool-") + QLatin1String(entry.label) + suffix, QString());
        button->setCheckable(true);
        // These properties let refresh() find out from the button alone which tool, icon and text
        // it stands for, without going back to the table.
        button->setProperty("pixelTool", int(entry.tool));
        button->setProperty("pixelIcon", QString::fromLatin1(entry.icon));
        button->setProperty("pixelLabelKey", QStringLiteral("pixel.") + QLatin1String(entry.label));
        const PixelTool tool = entry.tool;
        connect(button, &QToolButton::clicked, this, [this, tool] { document().chooseTool(tool); });
        m_toolButtons.append(button);
        line->addWidget(button);
    }
    auto *colour = pixelIconButton(QStringLiteral("pixel-colour") + suffix, QString());
    connect(colour, &QToolButton::clicked, this, &PixelPage::showControls);
    m_colourButtons.append(colour);
    line->addWidget(colour);
    auto *grid = pixelIconButton(QStringLiteral("pixel-grid") + suffix, QString());
    grid->setCheckable(true);
    // The click toggles the button's own check mark as well, but toggleGrid() ends in refresh(),
    // which sets it on both bars from the viewport's actual state.
    connect(grid, &QToolButton::clicked, this, &PixelPage::toggleGrid);
    m_gridButtons.append(grid);
    line->addWidget(grid);
    auto *focus = pixelIconButton(QStringLiteral("pixel-focus") + suffix, QString());
    connect(focus, &QToolButton::clicked, this, [this] { setFocusMode(!m_focusMode); });
    m_focusButtons.append(focus);
    line->addWidget(focus);
    auto *help = pixelIconButton(QStringLiteral("pixel-help") + suffix, QString());
    // The help buttons are kept in no list; refresh() recognises them by this property.
    help->setProperty("pixelIcon", QStringLiteral("help"));
    connect(help, &QToolButton::clicked, this, &PixelPage::showHelp);
    line->addWidget(help);
    line->addStretch(1);
    return bar;
}

// Returns the scroll area around the row, not the row itself, so that m_statusBar is the outer
// widget and a narrow window can scroll to the zoom buttons.
QWidget *PixelPage::buildStatusBar()
{
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(10, 2, 10, 2);
    row->setSpacing(4);
    m_sizeText = new QLabel;
    m_sizeText->setObjectName(QStringLiteral("pixel-size"));
    row->addWidget(m_sizeText);
    m_colourText = new QLabel;
    m_colourText->setObjectName(QStringLiteral("pixel-colour-text"));
    row->addWidget(m_colourText);
    row->addStretch(1);
    auto *out = pixelIconButton(QStringLiteral("pixel-zoom-out"), QString());
    connect(out, &QToolButton::clicked, this, [this] { m_viewport->stepZoom(false); });
    row->addWidget(out);
    m_zoomButton = pixelTextButton(QStringLiteral("pixel-zoom"), QStringLiteral("100%"));
    connect(m_zoomButton, &QPushButton::clicked, this, [this] { m_viewport->fit(); });
    row->addWidget(m_zoomButton);
    auto *in = pixelIconButton(QStringLiteral("pixel-zoom-in"), QString());
    connect(in, &QToolButton::clicked, this, [this] { m_viewport->stepZoom(true); });
    row->addWidget(in);
    auto *actual = pixelTextButton(QStringLiteral("pixel-actual-size"), QStringLiteral("1:1"));
    connect(actual, &QPushButton::clicked, this, [this] { m_viewport->zoomTo(1); });
    row->addWidget(actual);
    auto *fit = pixelIconButton(QStringLiteral("pixel-fit"), QString());
    connect(fit, &QToolButton::clicked, this, [this] { m_viewport->fit(); });
    row->addWidget(fit);
    auto *scroll = bareScroll(content, Qt::Horizontal);
    scroll->setObjectName(QStringLiteral("pixel-status"));
    scroll->setFixedHeight(48);
    return scroll;
}

// Searches the whole tree below the page and gives null when no widget has the name. refresh() and
// relayout() use the result unchecked, so a button renamed where it is built must be renamed there
// too.
QWidget *PixelPage::button(const QString &name) const
{
    return findChild<QWidget *>(name);
}

void PixelPage::sessionChanged()
{
    refresh();
}

// Brings every widget in line with the document, session, viewport, language and theme. It works
// out everything from current state, so it can be called after any change and as often as needed.
// Calling code does not have to say what changed.
void PixelPage::refresh()
{
    const PixelColours colours = PixelColours::of(this);
    const PixelDocument &doc = document();
    auto *title = findChild<QToolButton *>(QStringLiteral("pixel-title"));
    const QString shown = m_session->title().isEmpty() ? core::siteTr(this, QStringLiteral("pixel.draftTitle")) : m_session->title();
    // "&" in a typed title is a character, not a mnemonic.
    title->setText(title->fontMetrics().elidedText(shown, Qt::ElideRight, std::max(40, title->width() - 40)).replace(u'&', QStringLiteral("&&")));
    // The button shows a shortened title, so the tooltip carries the full one.
    title->setToolTip(shown);
    title->setIcon(pixelIcon(this, QStringLiteral("image"), colours.ink));

    const auto setIcon = [&](const QString &name, const char *icon, const QString &tip) {
        if (auto *button = findChild<QToolButton *>(name)) {
            button->setIcon(pixelIcon(this, QString::fromLatin1(icon), colours.ink));
            button->setToolTip(tip);
            button->setAccessibleName(tip);
        }
    };
    setIcon(QStringLiteral("pixel-undo"), "undo", core::siteTr(this, QStringLiteral("pixel.undo")));
    setIcon(QStringLiteral("pixel-redo"), "redo", core::siteTr(this, QStringLiteral("pixel.redo")));
    button(QStringLiteral("pixel-undo"))->setEnabled(doc.canUndo());
    button(QStringLiteral("pixel-redo"))->setEnabled(doc.canRedo());
    const auto setText = [&](const char *name, const char *label) {
        if (auto *b = findChild<QPushButton *>(QString::fromLatin1(name)))
            b->setText(core::siteTr(this, QStringLiteral("pixel.") + QLatin1String(label)));
    };
    setText("pixel-gallery", "gallery");
    setText("pixel-new", "newCanvas");
    setText("pixel-import", "imageImport");
    setText("pixel-export", "download");
    setText("pixel-files", "filePanel");
    setText("pixel-share", "share");

    showMessage();
    // Room for two lines of text; the 12 is the label's upper and lower margin of 6 each.
    m_message->setMaximumHeight(m_message->fontMetrics().lineSpacing() * 2 + 12);

    for (QToolButton *b : std::as_const(m_toolButtons)) {
        const bool selected = b->property("pixelTool").toInt() == int(doc.tool());
        b->setChecked(selected);
        b->setIcon(pixelIcon(this, b->property("pixelIcon").toString(), colours.ink));
        const QString tip = core::siteTr(this, b->property("pixelLabelKey").toString());
        b->setToolTip(tip);
        b->setAccessibleName(tip);
    }
    const QColor current = pixelColor(doc.palette().value(doc.colorIndex()));
    // refresh() runs on each session change, so the dot is painted again only when the colour
    // differs from the one last shown.
    if (current != m_shownColour) {
        m_shownColour = current;
        // The pixmap is sized in device pixels but painted in logical ones: at a ratio of 2 it has
        // 44 × 44 pixels, while the circle still uses coordinates within 22 × 22.
        QPixmap dot(QSize(22, 22) * devicePixelRatioF());
        dot.setDevicePixelRatio(devicePixelRatioF());
        dot.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixmap is turned into icons; a pixmap
            // should not be copied while it is being painted on.
            QPainter p(&dot);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(QColor(128, 128, 128, 90), 1.5));
            p.setBrush(current);
            p.drawEllipse(QRectF(2, 2, 18, 18));
        }
        for (QToolButton *b : std::as_const(m_colourButtons))
            b->setIcon(QIcon(dot));
    }
    // Kept outside the colour test above, because the language can change while the colour stays
    // the same.
    for (QToolButton *b : std::as_const(m_colourButtons)) {
        b->setToolTip(core::siteTr(this, QStringLiteral("pixel.colorPanel")));
        b->setAccessibleName(core::siteTr(this, QStringLiteral("pixel.colorPanel")));
    }
    for (QToolButton *b : std::as_const(m_gridButtons)) {
        b->setChecked(m_viewport->showGrid());
        b->setIcon(pixelIcon(this, QStringLiteral("grid"), colours.ink));
        b->setToolTip(core::siteTr(this, QStringLiteral("pixel.grid")));
    }
    for (QToolButton *b : std::as_const(m_focusButtons)) {
        b->setIcon(pixelIcon(this, m_focusMode ? QStringLiteral("exitFullscreen") : QStringLiteral("fullscreen"), colours.ink));
        b->setToolTip(core::siteTr(this, m_focusMode ? QStringLiteral("pixel.exitFocus") : QStringLiteral("pixel.focus")));
    }
    for (auto *b : findChildren<QToolButton *>())
        if (b->property("pixelIcon").toString() == QLatin1String("help")) {
            b->setIcon(pixelIcon(this, QStringLiteral("help"), colours.ink));
            b->setToolTip(core::siteTr(this, QStringLiteral("pixel.shortcuts")));
        }
    setIcon(QStringLiteral("pixel-zoom-out"), "minus", core::siteTr(this, QStringLiteral("pixel.zoom")) + QStringLiteral(" \u2212"));
    setIcon(QStringLiteral("pixel-zoom-in"), "plus", core::siteTr(this, QStringLiteral("pixel.zoom")) + QStringLiteral(" +"));
    setIcon(QStringLiteral("pixel-fit"), "fit", core::siteTr(this, QStringLiteral("pixel.fitCanvas")));
    m_sizeText->setText(QStringLiteral("%1 \u00d7 %2").arg(doc.width()).arg(doc.height()));
    m_colourText->setText(doc.palette().value(doc.colorIndex()).toUpper());
    m_zoomButton->setText(m_viewport->percentText());
    m_controls->refresh();
    // Last, since setting focus mode relies on this call to show and hide the bars.
    relayout();
}

// An error takes precedence over a notice, and with neither the line disappears. Elision measures
// a single run of text, so the allowed length is that of two lines less an eighth of one, which
// leaves room for a first line that wraps early at a word. A label 400 wide has 368 left between
// its margins and allows 736 - 46 = 690.
void PixelPage::showMessage()
{
    const QString error = m_session->error();
    const QString message = error.isEmpty() ? m_session->notice() : error;
    // At most two lines: what does not fit ends in an ellipsis.
    const int lineWidth = std::max(80, m_message->width() - 32);
    m_message->setText(m_message->fontMetrics().elidedText(message, Qt::ElideRight, lineWidth * 2 - lineWidth / 8));
    m_message->setToolTip(message);
    m_message->setVisible(!message.isEmpty());
}

// Sets the palettes and style sheets from the theme. The bars get a copy of the editor's palette
// that differs only in the window colour. It ends in refresh() because the icons are drawn in the
// theme's ink colour and have to be made again.
void PixelPage::refreshColours()
{
    const PixelColours colours = PixelColours::of(this);
    const core::SitePalette site = core::SitePalette::of(this);
    QPalette palette = m_editor->palette();
    palette.setColor(QPalette::Window, colours.page);
    palette.setColor(QPalette::WindowText, colours.ink);
    palette.setColor(QPalette::ButtonText, colours.ink);
    palette.setColor(QPalette::Text, colours.ink);
    m_editor->setPalette(palette);
    QPalette bars = palette;
    bars.setColor(QPalette::Window, colours.bars);
    m_topBar->setPalette(bars);
    m_statusBar->setPalette(bars);
    m_viewport->setSurround(colours.surround);
    // The chosen tool's backdrop.
    const QString selected = site.selected().name(QColor::HexArgb);
    const QString style = QStringLiteral("QToolButton:checked { background: %1; border-radius: 10px; }"
                                         "QToolButton { border-radius: 10px; }")
                              .arg(selected);
    for (QToolButton *b : std::as_const(m_toolButtons))
        b->setStyleSheet(style);
    for (QToolButton *b : std::as_const(m_gridButtons))
        b->setStyleSheet(style);
    auto *share = findChild<QPushButton *>(QStringLiteral("pixel-share"));
    share->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 16px;"
                                        " padding: 7px 16px; font-weight: 600; }"
                                        "QPushButton:disabled { background: %3; }")
                             .arg(site.primary().name(), site.dark() ? QStringLiteral("#101014") : QStringLiteral("#ffffff"),
                                  colours.muted.name()));
    refresh();
}

// Decides visibility from three things: the editor's width, focus mode and whether the controls
// are open. The side column and the bottom bar exclude each other, so one set of tools is on
// screen in either width. Focus mode takes away the top bar and the dock but leaves the tools, and
// with them the button that ends it.
void PixelPage::relayout()
{
    const bool wide = m_editor->width() >= kWideWidth;
    m_wide = wide;
    for (const char *name : {"pixel-redo", "pixel-gallery", "pixel-new", "pixel-import", "pixel-export"})
        button(QString::fromLatin1(name))->setVisible(wide);
    m_topBar->setVisible(!m_focusMode);
    m_toolColumn->setVisible(wide);
    m_bottomBar->setVisible(!wide);
    m_colourText->setVisible(wide);
    const bool docked = wide && !m_focusMode && m_controlsOpen;
    m_dock->setVisible(docked);
    if (docked) {
        const QFontMetricsF metrics(font());
        // Scales the dock by the height of the page's font against the same family at 14 points. A
        // font twice as tall asks for 536, which an editor 1200 wide allows, since its limit is
        // 47% or 564. The inner max keeps the upper bound from falling below 268 in an editor
        // narrower than about 571, as std::clamp needs its bounds in order.
        const int scaled = int(kDockWidth * metrics.height() / QFontMetricsF(QFont(font().family(), 14)).height());
        m_dock->setFixedWidth(std::clamp(std::max(kDockWidth, scaled), kDockWidth,
                                         std::max(kDockWidth, int(m_editor->width() * 0.47))));
    }
}

// The message is cut to the label's width, so it has to be cut anew after a resize.
void PixelPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
    showMessage();
}

// Key events of the viewport go to the shortcuts, and a true result stops them from reaching the
// viewport itself. The editor's resize is only observed and carries on as usual.
bool PixelPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_viewport && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease))
        return handleKey(static_cast<QKeyEvent *>(event));
    // The editor sits inside the shell and can get its size later than the page does, so the
    // page's own resizeEvent() is not enough. Waiting one turn of the event loop avoids showing
    // and hiding children while their parent is still being resized.
    if (watched == m_editor && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, [this] { relayout(); });
    return QWidget::eventFilter(watched, event);
}

bool PixelPage::handleKey(QKeyEvent *event)
{
    return handlePixelKey(*this, event);
}

// The flag is set first because refresh() reads it for the icon and tooltip, and relayout() for
// the bars.
void PixelPage::setFocusMode(bool on)
{
    m_focusMode = on;
    m_shell->setHeaderHidden(on);
    refresh();
}

void PixelPage::toggleGrid()
{
    m_viewport->setShowGrid(!m_viewport->showGrid());
    refresh();
}

// Stores the text without surrounding white space and ignores a blank one, so the list never gains
// an empty note from here.
void PixelPage::addNote(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty())
        m_notes.append(trimmed);
}

// In a wide window outside focus mode this opens or closes the dock. Otherwise the dock is not
// available, and a second panel, made for this one showing, appears in a sheet.
void PixelPage::showControls()
{
    if (window()->width() >= kWideWidth && !m_focusMode) {
        m_controlsOpen = !m_controlsOpen;
        relayout();
        return;
    }
    auto *panel = new PixelControlsPanel(*this);
    showPixelSheet(this, panel, 0.72, 16);
}

void PixelPage::showHelp()
{
    auto *text = new QLabel(QStringList{core::siteTr(this, QStringLiteral("pixel.brushHint")),
                                        core::siteTr(this, QStringLiteral("pixel.pickerHint")),
                                        core::siteTr(this, QStringLiteral("pixel.gestureHint")),
                                        QStringLiteral("B / E / G / I / H · F · Ctrl/Cmd+Z")}
                                .join(u'\n'));
    text->setObjectName(QStringLiteral("pixel-help-text"));
    text->setWordWrap(true);
    showPixelSheet(this, text);
}

void PixelPage::showDetails()
{
    showPixelSheet(this, new PixelDetailsPanel(*this));
}

void PixelPage::showFiles()
{
    showPixelSheet(this, new PixelFilesPanel(*this));
}

void PixelPage::showNotes()
{
    showPixelSheet(this, new PixelNotesPanel(*this));
}

void PixelPage::showGallery()
{
    showPixelSheet(this, new PixelGalleryPanel(*this));
}

// Goes on only after a successful login; a cancelled one ends without a message. The session
// reports its outcome as an error or notice text, which is shown as a toast.
QCoro::Task<void> PixelPage::publish()
{
    auto alive = m_alive.token();
    if (!co_await login() || !alive)
        co_return;
    co_await m_session->publish();
    if (alive)
        toast(m_session->error().isEmpty() ? m_session->notice() : m_session->error());
}

// Returns true at once for a signed-in user. Otherwise the draft is saved before the login is
// shown, so the drawing is stored whatever happens there. The answer comes from the session's
// state afterwards, not from the login call.
QCoro::Task<bool> PixelPage::login()
{
    if (m_session->isSignedIn())
        co_return true;
    auto alive = m_alive.token();
    co_await m_session->saveDraft();
    if (!alive)
        co_return false;
    if (m_context.showSiteLogin)
        co_await m_context.showSiteLogin(this);
    // The token is tested first: if the page is gone, the session must not be touched.
    co_return alive && m_session->isSignedIn();
}

QCoro::Task<void> PixelPage::newCanvas()
{
    auto alive = m_alive.token();
    // Starts with the current size and is owned jointly with the dialog, so it can still be read
    // here after the dialog has closed, whatever becomes of the dialog object.
    auto choice = std::make_shared<CanvasSize>(CanvasSize{document().width(), document().height()});
    auto *dialog = new PixelNewCanvasDialog(*this, choice);
    const int result = co_await runPixelDialog(this, dialog);
    if (!alive || result != QDialog::Accepted)
        co_return;
    const CanvasSize size = *choice;
    const PixelDocument &doc = document();
    // Keeps the palette and background and sets each cell to -1; a canvas of 64 × 32 gets 2048
    // entries. The cast comes before the multiplication, so the product is formed in the wider
    // type.
    document().load(PixelSnapshot(size.width, size.height, QList<int>(qsizetype(size.width) * size.height, -1),
                                  doc.palette(), doc.background()),
                    true);
    // The new canvas may have another size, so the old zoom and position no longer suit it.
    m_viewport->fit();
}

// Picks a file, has it decoded on a worker and puts the pixels into the document. The user can go
// on drawing during the decoding, which is why the revision is noted before it and compared after
// it.
QCoro::Task<void> PixelPage::importImage()
{
    auto alive = m_alive.token();
    // Named, not a temporary inside the co_await: GCC 12 destroys such temporaries twice.
    auto action = [this, alive]() -> QCoro::Task<void> {
        platform::FileDialogOptions options;
        options.filters = {{QStringLiteral("图片"), {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                                     QStringLiteral("webp"), QStringLiteral("gif")}}};
        const std::optional<QString> path = co_await m_context.services.fileDialogs->openFile(options);
        if (!path || !alive)
            co_return;
        const int revision = document().revision();
        // The bytes are made for the canvas size read here, before the wait: 64 × 64 cells give
        // 16384 bytes.
        const QByteArray rgba = co_await pixelImageFileRgba(*path, document().width(), document().height());
        // A stroke drawn meanwhile wins over the picture.
        if (!alive || document().revision() != revision)
            co_return;
        document().importRgba(rgba);
        toast(QStringLiteral("图片已转换为像素画"));
    };
    co_await safe(action);
}

// Without arguments set, the current drawing and the session's title are used; a caller can pass
// another work's snapshot and name instead. The snapshot is taken before the first wait, so
// strokes made during encoding are not in the image.
QCoro::Task<void> PixelPage::exportPng(std::optional<PixelSnapshot> snapshot, std::optional<QString> name)
{
    auto alive = m_alive.token();
    // Named, not a temporary inside the co_await: GCC 12 destroys such temporaries twice.
    auto action = [this, alive, snapshot, name]() -> QCoro::Task<void> {
        const QByteArray png = co_await pixelPng(snapshot.value_or(document().snapshot()));
        if (!alive)
            co_return;
        const QString title = name.value_or(m_session->title());
        const bool saved = co_await room_engine::exportRoomFile(*m_context.services.fileDialogs, png, pngName(title),
                                                                QStringLiteral("image/png"));
        // False means nothing was saved, and then no message appears.
        if (saved && alive)
            toast(QStringLiteral("PNG 已导出"));
    };
    co_await safe(action);
}

// Writes the snapshot as JSON text, the form that importDrawing() reads back. The lambda takes no
// token because it touches nothing of the page after its wait.
QCoro::Task<void> PixelPage::exportDrawing()
{
    // Named, not a temporary inside the co_await: GCC 12 destroys such temporaries twice.
    auto action = [this]() -> QCoro::Task<void> {
        const QByteArray bytes = QByteArray::fromStdString(core::jsonDump(document().snapshot().toJson()));
        co_await room_engine::exportRoomFile(*m_context.services.fileDialogs, bytes, QStringLiteral("月光画稿.json"),
                                             QStringLiteral("application/json"));
    };
    co_await safe(action);
}

QCoro::Task<void> PixelPage::importDrawing()
{
    auto alive = m_alive.token();
    // Named, not a temporary inside the co_await: GCC 12 destroys such temporaries twice.
    auto action = [this, alive]() -> QCoro::Task<void> {
        const std::optional<QString> text = co_await room_engine::importRoomFile(*m_context.services.fileDialogs);
        if (!text || !alive)
            co_return;
        const core::Json value = core::parseJson(text->toUtf8(), QStringLiteral("操作失败，请重试"));
        // Valid JSON that is not an object, such as a list or a number, is replaced by an empty
        // object, so fromJson() is always given an object.
        document().load(PixelSnapshot::fromJson(value.is_object() ? value : core::Json::object()), true);
    };
    co_await safe(action);
}

// The dialog leaves its text in the shared string. It is checked only after the dialog has closed,
// so a wrong entry gives a toast and the user has to open the dialog again.
QCoro::Task<void> PixelPage::addCustomColor()
{
    auto alive = m_alive.token();
    auto input = std::make_shared<QString>();
    auto *dialog = new PixelColourDialog(*this, input);
    const int result = co_await runPixelDialog(this, dialog);
    if (!alive || result != QDialog::Accepted)
        co_return;
    const QString text = input->trimmed();
    if (!isColorInput(text)) {
        toast(QStringLiteral("请输入 #RRGGBB 颜色"));
        co_return;
    }
    // This coroutine does not run through safe(), so a refusal by addColor() is caught and shown
    // here.
    try {
        document().addColor(text);
    } catch (const core::ApiFailure &full) {
        toast(full.message());
    }
}

QCoro::Task<void> PixelPage::clearCanvas()
{
    auto alive = m_alive.token();
    auto *dialog = new PixelConfirmDialog(*this, QStringLiteral("清空画布？"), QString(),
                                          core::siteTr(this, QStringLiteral("pixel.cancel")), QStringLiteral("清空"));
    const int result = co_await runPixelDialog(this, dialog);
    if (alive && result == QDialog::Accepted)
        document().clear();
}

// This and the next two hand the work to free functions that get the page by reference; start()
// awaits this one for a work named in the address.
QCoro::Task<void> PixelPage::preview(core::Json work)
{
    co_await previewWork(*this, std::move(work));
}

QCoro::Task<void> PixelPage::share(core::Json work)
{
    co_await shareWork(*this, std::move(work));
}

QCoro::Task<void> PixelPage::deleteWork(core::Json work)
{
    co_await deleteOwnWork(*this, std::move(work));
}

// Awaits the action and turns whatever it throws into a toast, so callers see no exception. The
// action is taken by value: it then lives in this coroutine's frame, and the captures of a lambda
// coroutine stay valid until it has finished. An empty failure text means nothing is shown.
QCoro::Task<void> PixelPage::safe(std::function<QCoro::Task<void>()> action)
{
    auto alive = m_alive.token();
    QString failure;
    try {
        co_await action();
    } catch (...) {
        failure = core::failureMessage(std::current_exception(), QStringLiteral("操作失败，请重试"), core::ShownFailures::Api);
    }
    if (alive && !failure.isEmpty())
        toast(failure);
}

// Besides showing the text it emits a signal, so that other objects can follow the messages.
void PixelPage::toast(const QString &text)
{
    m_context.showSnackBar(text);
    emit toasted(text);
}

QString PixelPage::pngName(const QString &title)
{
    const QString name = title.isEmpty() ? QStringLiteral("月光像素画") : title;
    return fileNameOf(name) + QStringLiteral(".png");
}

// Builds on the scheme, host and port of siteUrl only; its path and query are dropped. The id is
// percent-encoded in the query, so "a b" becomes "a%20b", which start() decodes again, while the
// fragment carries it as it is.
QString PixelPage::shareLink(const QString &siteUrl, const QString &id)
{
    const QUrl base(siteUrl);
    const QString origin = base.scheme() + QStringLiteral("://") + base.authority();
    return origin + QStringLiteral("/pixel?art=") + QString::fromLatin1(QUrl::toPercentEncoding(id))
        + QStringLiteral("#pixel-art-") + id;
}

} // namespace pixel

#include "moc_pixel_page.cpp"
