/*
 * Builds the editor's side panels and its small dialogs. The panels keep no copy of the drawing or
 * the work: they read the page's document, session and notes, send each click or edit back there,
 * and bring their widgets up to date in a refresh or rebuild. For the colour, details and file
 * panels a changed signal starts that; the notes panel does it itself after adding a note. The
 * longer actions are coroutines of the page, started through runPixelTask. The dialogs that ask
 * for a value leave it in a shared pointer that the caller also holds, so it outlives the dialog.
 */
#include "pixel/pixel_panels.h"

#include "core/appearance/flow_layout.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_palette.h"
#include "core/async.h"
#include "pixel/pixel_colors.h"
#include "pixel/pixel_document.h"
#include "pixel/pixel_page.h"
#include "pixel/pixel_session.h"
#include "pixel/pixel_viewport.h"
#include "pixel/pixel_widgets.h"
#include "site_shell/clear_layout.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace pixel {

namespace {

const QStringList kBackgrounds = {"#ffffff", "#f4f1ea", "#edf8ff", "#ffd1e8", "#172033", "#0b1020"};
constexpr int kTitleLimit = 40;
constexpr int kDescriptionLimit = 120;

// The button has no parent until the caller puts it in a layout. The border colour is written with
// its alpha, in the #AARRGGBB form that Qt style sheets read.
QToolButton *swatch(const QString &colour, int side, int radius, int border, const QColor &borderColour)
{
    auto *button = new QToolButton;
    button->setFixedSize(side, side);
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(QStringLiteral("颜色 ") + colour);
    button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: %2px solid %3; border-radius: %4px; }")
                              .arg(colour)
                              .arg(border)
                              .arg(borderColour.name(QColor::HexArgb))
                              .arg(radius));
    return button;
}

// The pointer is held by value in the coroutine, so it outlasts the click that started it. It
// turns null if the page is destroyed while the draft is being saved, and then no toast is shown.
QCoro::Task<void> saveDraftAndTell(QPointer<PixelPage> page)
{
    co_await page->session().saveDraft();
    if (page)
        page->toast(QStringLiteral("画稿已保存在本机"));
}

// Being checkable, the button flips its state on a click, and clicked(bool) carries the new state
// to the handler.
QPushButton *chip(const QString &name, const QString &text)
{
    auto *button = new QPushButton(text);
    button->setObjectName(name);
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// The handlers listen to clicked and activated, which report only what the user does. That lets
// refresh set the same widgets from the document without the change coming back as an edit. They
// capture the document by reference, so it has to outlive the panel.
PixelControlsPanel::PixelControlsPanel(PixelPage &page, QWidget *parent) : QWidget(parent), m_page(page)
{
    setObjectName(QStringLiteral("pixel-controls"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    column->addWidget(pixelHeading(core::siteTranslate(this, "颜色与设置")));
    m_swatches = new QWidget;
    new core::FlowLayout(m_swatches, 6);
    column->addWidget(m_swatches);

    auto *settings = new QWidget;
    auto *flow = new core::FlowLayout(settings, 8);
    PixelDocument &doc = page.document();

    auto *custom = pixelTextButton(QStringLiteral("pixel-custom-colour"), core::siteTranslate(this, "自定义颜色"));
    custom->setIcon(pixelIcon(this, QStringLiteral("plus"), PixelColours::of(&page).ink, 16));
    connect(custom, &QPushButton::clicked, this, [this] { runPixelTask(m_page.addCustomColor()); });
    flow->addWidget(custom);

    auto *brushRow = new QWidget;
    auto *brushLayout = new QHBoxLayout(brushRow);
    brushLayout->setContentsMargins(0, 0, 0, 0);
    brushLayout->addWidget(new QLabel(core::siteTranslate(this, "画笔大小")));
    m_brush = new QComboBox;
    m_brush->setObjectName(QStringLiteral("pixel-brush-size"));
    for (int size = 1; size <= 8; ++size)
        m_brush->addItem(QString::number(size), size);
    // Sizes start at 1 and indexes at 0, so picking index 4 sets a brush of 5. The arguments of
    // configureBrush are pressure, size and smoothing in that order; each control passes only its
    // own value.
    connect(m_brush, &QComboBox::activated, this, [&doc](int index) { doc.configureBrush(std::nullopt, index + 1); });
    brushLayout->addWidget(m_brush);
    flow->addWidget(brushRow);

    m_pressure = chip(QStringLiteral("pixel-pressure"), core::siteTranslate(this, "笔压"));
    connect(m_pressure, &QPushButton::clicked, this, [&doc](bool on) { doc.configureBrush(on); });
    flow->addWidget(m_pressure);
    m_smoothing = chip(QStringLiteral("pixel-smoothing"), core::siteTranslate(this, "笔迹稳定"));
    connect(m_smoothing, &QPushButton::clicked, this, [&doc](bool on) { doc.configureBrush(std::nullopt, std::nullopt, on); });
    flow->addWidget(m_smoothing);

    auto *sizeRow = new QWidget;
    auto *sizeLayout = new QHBoxLayout(sizeRow);
    sizeLayout->setContentsMargins(0, 0, 0, 0);
    sizeLayout->addWidget(new QLabel(core::siteTranslate(this, "网格")));
    m_size = new QComboBox;
    m_size->setObjectName(QStringLiteral("pixel-canvas-size"));
    for (const CanvasSize size : kCanvasSizes)
        m_size->addItem(QStringLiteral("%1×%2").arg(size.width).arg(size.height));
    // The entries were added in the order of kCanvasSizes, so the index picks the size directly.
    // The view is fitted after the resize so that it works from the new dimensions.
    connect(m_size, &QComboBox::activated, this, [this, &doc](int index) {
        const CanvasSize size = kCanvasSizes[size_t(index)];
        doc.resize(size.width, size.height);
        m_page.viewport().fit();
    });
    sizeLayout->addWidget(m_size);
    flow->addWidget(sizeRow);

    auto *backgroundRow = new QWidget;
    auto *backgroundLayout = new QHBoxLayout(backgroundRow);
    backgroundLayout->setContentsMargins(0, 0, 0, 0);
    backgroundLayout->setSpacing(4);
    backgroundLayout->addWidget(new QLabel(core::siteTranslate(this, "背景")));
    for (const QString &colour : kBackgrounds) {
        auto *button = swatch(colour, 24, 6, 1, QColor(128, 128, 128));
        // The leading # is dropped from the object name: #f4f1ea becomes pixel-background-f4f1ea.
        button->setObjectName(QStringLiteral("pixel-background-") + colour.mid(1));
        // colour is captured by value because the loop variable is gone by the time of the click.
        connect(button, &QToolButton::clicked, this, [&doc, colour] { doc.setBackground(colour); });
        backgroundLayout->addWidget(button);
    }
    flow->addWidget(backgroundRow);

    auto *exportDrawing = pixelTextButton(QStringLiteral("pixel-export-drawing"), core::siteTranslate(this, "导出画稿"));
    connect(exportDrawing, &QPushButton::clicked, this, [this] { runPixelTask(m_page.exportDrawing()); });
    flow->addWidget(exportDrawing);
    auto *importDrawing = pixelTextButton(QStringLiteral("pixel-import-drawing"), core::siteTranslate(this, "导入画稿"));
    connect(importDrawing, &QPushButton::clicked, this, [this] { runPixelTask(m_page.importDrawing()); });
    flow->addWidget(importDrawing);
    column->addWidget(settings);

    m_hint = new QLabel(core::siteTr(this, QStringLiteral("pixel.gestureHint")));
    m_hint->setWordWrap(true);
    column->addWidget(m_hint);
    column->addStretch(1);

    // The signal covers later changes only, so the direct call after it fills the widgets for the
    // first time.
    connect(&doc, &PixelDocument::changed, this, &PixelControlsPanel::refresh);
    refresh();
}

void PixelControlsPanel::refresh()
{
    const PixelDocument &doc = m_page.document();
    // The key joins the palette and the chosen index, as in "#112233,#ffffff|1". Swatches are
    // rebuilt only when it differs, so a change that touches neither, such as a new brush size,
    // keeps the buttons. The key is never empty, because it always holds the bar.
    const QString shown = doc.palette().join(u',') + u'|' + QString::number(doc.colorIndex());
    if (shown != m_shownPalette) {
        m_shownPalette = shown;
        rebuildSwatches();
    }
    m_brush->setCurrentIndex(doc.brushSize() - 1);
    m_pressure->setChecked(doc.pressure());
    m_smoothing->setChecked(doc.smoothing());
    // A document size that is not in kCanvasSizes matches no entry and leaves the box as it was.
    for (size_t i = 0; i < kCanvasSizes.size(); ++i)
        if (kCanvasSizes[i] == CanvasSize{doc.width(), doc.height()})
            m_size->setCurrentIndex(int(i));
    m_hint->setText(core::siteTr(this, QStringLiteral("pixel.gestureHint")));
}

// Makes all the buttons anew, because each one's name, border and handler are tied to a palette
// index. The chosen colour gets a border of 3 in the accent colour, the others a grey one of 1.
void PixelControlsPanel::rebuildSwatches()
{
    QLayout *flow = m_swatches->layout();
    site_shell::clearLayout(flow);
    PixelDocument &doc = m_page.document();
    const QColor accent = core::SitePalette::of(&m_page).accent();
    for (int i = 0; i < doc.palette().size(); ++i) {
        const bool selected = i == doc.colorIndex();
        auto *button = swatch(doc.palette()[i], 30, 6, selected ? 3 : 1, selected ? accent : QColor(128, 128, 128));
        button->setObjectName(QStringLiteral("pixel-swatch-%1").arg(i));
        button->setCheckable(true);
        button->setChecked(selected);
        connect(button, &QToolButton::clicked, this, [&doc, i] { doc.chooseColor(i); });
        flow->addWidget(button);
    }
    // The number of swatches may have changed, and with it the height the flow layout needs, so
    // the parent layout is told to measure again.
    m_swatches->updateGeometry();
}

// Text goes both ways here: typing updates the session, and the session's changed signal updates
// the fields. Comparisons before each write, and the choice of signals, keep the two directions
// from chasing each other.
PixelDetailsPanel::PixelDetailsPanel(PixelPage &page, QWidget *parent) : QWidget(parent), m_page(page)
{
    setObjectName(QStringLiteral("pixel-details"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    m_heading = pixelHeading(QString());
    column->addWidget(m_heading);

    PixelSession &session = page.session();
    auto *title = new QLineEdit(session.title());
    title->setObjectName(QStringLiteral("pixel-title-field"));
    title->setPlaceholderText(core::siteTranslate(this, "作品名称"));
    title->setMaxLength(kTitleLimit);
    auto *titleCount = new QLabel;
    column->addWidget(new QLabel(core::siteTranslate(this, "作品名称")));
    column->addWidget(title);
    column->addWidget(titleCount, 0, Qt::AlignRight);
    auto *description = new QPlainTextEdit(session.description());
    description->setObjectName(QStringLiteral("pixel-description-field"));
    // Room for two lines of text plus 16 for the frame and margins: a line spacing of 18 gives a
    // height of 52.
    description->setFixedHeight(description->fontMetrics().lineSpacing() * 2 + 16);
    auto *descriptionCount = new QLabel;
    column->addWidget(new QLabel(core::siteTranslate(this, "作品描述")));
    column->addWidget(description);
    column->addWidget(descriptionCount, 0, Qt::AlignRight);

    // Captures the widget pointers by value, since the handlers that hold a copy of it run long
    // after the constructor ends. The sizes are in UTF-16 units, so an emoji outside the basic
    // plane counts as two.
    const auto counts = [title, description, titleCount, descriptionCount] {
        titleCount->setText(QStringLiteral("%1/%2").arg(title->text().size()).arg(kTitleLimit));
        descriptionCount->setText(QStringLiteral("%1/%2").arg(description->toPlainText().size()).arg(kDescriptionLimit));
    };
    // textEdited is not sent for setText, so a title coming from the session does not return here.
    // updateDetails takes both texts, so the current description goes along with the new title.
    connect(title, &QLineEdit::textEdited, this, [&session, description, counts](const QString &text) {
        session.updateDetails(text, description->toPlainText());
        counts();
    });
    connect(description, &QPlainTextEdit::textChanged, this, [&session, title, description, counts] {
        QString text = description->toPlainText();
        // QPlainTextEdit has no length limit of its own, so longer text is cut here. Writing the
        // cut text back sends textChanged again, and that inner call updates the session and the
        // counters; this one then only has to return. Pasting up to 125 characters leaves 120,
        // with the cursor moved to the end because setPlainText puts it at the start.
        if (text.size() > kDescriptionLimit) {
            text.truncate(kDescriptionLimit);
            description->setPlainText(text);
            description->moveCursor(QTextCursor::End);
            return;
        }
        // textChanged is also sent when the session's own text is put into the field. Comparing
        // first stops that from going back as an edit.
        if (text != session.description())
            session.updateDetails(title->text(), text);
        counts();
    });
    counts();

    auto *buttons = new QWidget;
    auto *flow = new core::FlowLayout(buttons, 8);
    m_publish = new QPushButton;
    m_publish->setObjectName(QStringLiteral("pixel-publish"));
    m_publish->setIcon(pixelIcon(this, QStringLiteral("publish"), QColor(Qt::white), 16));
    m_publish->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 16px;"
                                            " padding: 7px 16px; font-weight: 600; } QPushButton:disabled { background: #8a8d96; }")
                                 .arg(core::SitePalette::of(&page).primary().name()));
    connect(m_publish, &QPushButton::clicked, this, [this] { runPixelTask(m_page.publish()); });
    flow->addWidget(m_publish);
    auto *save = pixelTextButton(QStringLiteral("pixel-save-draft"), core::siteTranslate(this, "保存画稿"));
    connect(save, &QPushButton::clicked, this, [this] { runPixelTask(saveDraftAndTell(&m_page)); });
    flow->addWidget(save);
    m_saveAsNew = pixelTextButton(QStringLiteral("pixel-save-as-new"), core::siteTranslate(this, "另存新作品"));
    connect(m_saveAsNew, &QPushButton::clicked, this, [&session] { session.forgetEditing(); });
    flow->addWidget(m_saveAsNew);
    column->addWidget(buttons);
    column->addStretch(1);

    // While the user types, the field and the session already agree, so nothing is written.
    // Setting the text anyway would move the cursor at each key press.
    connect(&session, &PixelSession::changed, this, [this, title, description, counts] {
        if (title->text() != m_page.session().title())
            title->setText(m_page.session().title());
        if (description->toPlainText() != m_page.session().description())
            description->setPlainText(m_page.session().description());
        counts();
        refresh();
    });
    refresh();
}

// The presence of an editing id decides between the wording for a published work and that for a
// new one, and whether saving as new is offered. Being busy takes priority in the button's text
// and disables it, so it cannot start a second publish meanwhile.
void PixelDetailsPanel::refresh()
{
    const PixelSession &session = m_page.session();
    const bool editing = session.editingId().has_value();
    m_heading->setText(editing ? QStringLiteral("编辑已发布作品") : QStringLiteral("完成作品"));
    m_publish->setEnabled(!session.isBusy());
    m_publish->setText(session.isBusy() ? QStringLiteral("正在保存…")
                                        : editing ? QStringLiteral("保存更新") : QStringLiteral("发布作品"));
    m_saveAsNew->setVisible(editing);
}

// Actions that return a task go through runPixelTask; the others are called directly. The panel
// only keeps the redo button, the one whose state changes later.
PixelFilesPanel::PixelFilesPanel(PixelPage &page, QWidget *parent) : QWidget(parent), m_page(page)
{
    setObjectName(QStringLiteral("pixel-files-panel"));
    auto *flow = new core::FlowLayout(this, 8);
    flow->setContentsMargins(14, 14, 14, 14);
    // The action is a template parameter, so each lambda can be passed as it is. Capturing by
    // reference is fine because add is used only inside the constructor; the connections keep
    // their own copy of the action.
    const auto add = [&](const QString &name, const QString &text, auto action) {
        auto *button = pixelTextButton(name, text);
        connect(button, &QPushButton::clicked, this, action);
        flow->addWidget(button);
        return button;
    };
    add(QStringLiteral("pixel-files-gallery"), core::siteTr(this, QStringLiteral("pixel.gallery")), [this] { m_page.showGallery(); });
    add(QStringLiteral("pixel-files-new"), core::siteTr(this, QStringLiteral("pixel.newCanvas")),
        [this] { runPixelTask(m_page.newCanvas()); });
    add(QStringLiteral("pixel-files-import"), core::siteTr(this, QStringLiteral("pixel.imageImport")),
        [this] { runPixelTask(m_page.importImage()); });
    add(QStringLiteral("pixel-files-export"), core::siteTr(this, QStringLiteral("pixel.download")),
        [this] { runPixelTask(m_page.exportPng()); });
    add(QStringLiteral("pixel-files-export-drawing"), core::siteTranslate(this, "导出画稿"),
        [this] { runPixelTask(m_page.exportDrawing()); });
    add(QStringLiteral("pixel-files-import-drawing"), core::siteTranslate(this, "导入画稿"),
        [this] { runPixelTask(m_page.importDrawing()); });
    m_redo = add(QStringLiteral("pixel-files-redo"), core::siteTr(this, QStringLiteral("pixel.redo")),
                 [this] { m_page.document().redo(); });
    add(QStringLiteral("pixel-files-moon"), core::siteTranslate(this, "月亮示例"), [this] { m_page.document().moonExample(); });
    add(QStringLiteral("pixel-files-clear"), core::siteTranslate(this, "清空"), [this] { runPixelTask(m_page.clearCanvas()); });
    add(QStringLiteral("pixel-files-notes"), core::siteTr(this, QStringLiteral("pixel.notesPanel")), [this] { m_page.showNotes(); });
    connect(&page.session(), &PixelSession::changed, this, &PixelFilesPanel::refresh);
    refresh();
}

// Runs once from the constructor and then at each change of the session, so the button follows the
// document's redo history.
void PixelFilesPanel::refresh()
{
    m_redo->setEnabled(m_page.document().canRedo());
}

PixelNotesPanel::PixelNotesPanel(PixelPage &page, QWidget *parent) : QWidget(parent), m_page(page)
{
    setObjectName(QStringLiteral("pixel-notes-panel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    m_list = new QVBoxLayout;
    column->addLayout(m_list);
    auto *row = new QHBoxLayout;
    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("pixel-note-field"));
    m_field->setPlaceholderText(core::siteTr(this, QStringLiteral("pixel.notesPanel")));
    row->addWidget(m_field, 1);
    auto *add = pixelIconButton(QStringLiteral("pixel-note-add"), core::siteTr(this, QStringLiteral("pixel.notesPanel")));
    add->setIcon(pixelIcon(this, QStringLiteral("plus"), PixelColours::of(&page).ink));
    connect(add, &QToolButton::clicked, this, &PixelNotesPanel::add);
    connect(m_field, &QLineEdit::returnPressed, this, &PixelNotesPanel::add);
    row->addWidget(add);
    column->addLayout(row);
    rebuild();
}

// Both the button and the Enter key lead here. The trimmed text is only used to turn away blank
// input; the note itself is passed on with its spaces. The page owns the notes, so they do not
// depend on this panel staying open.
void PixelNotesPanel::add()
{
    if (m_field->text().trimmed().isEmpty())
        return;
    m_page.addNote(m_field->text());
    m_field->clear();
    rebuild();
}

// Only the inner list is cleared. The input row sits in a layout of its own, so the field survives
// each rebuild.
void PixelNotesPanel::rebuild()
{
    site_shell::clearLayout(m_list);
    for (const QString &note : m_page.notes()) {
        auto *label = new QLabel(note);
        // Without this QLabel would guess the format, and a note containing tags could show as
        // rich text instead of as typed.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setObjectName(QStringLiteral("pixel-note"));
        m_list->addWidget(label);
    }
}

namespace {

// The caller has to add the returned row to the dialog's layout, which then takes over the row and
// gives its buttons their parent. The buttons end the dialog through reject and accept, so its
// result tells which one was used.
QHBoxLayout *actionRow(QDialog *dialog, const QString &cancel, const QString &confirm)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *no = pixelTextButton(QStringLiteral("pixel-dialog-cancel"), cancel);
    QObject::connect(no, &QPushButton::clicked, dialog, &QDialog::reject);
    row->addWidget(no);
    auto *yes = new QPushButton(confirm);
    yes->setObjectName(QStringLiteral("pixel-dialog-confirm"));
    // Enter in the dialog presses the confirming button.
    yes->setDefault(true);
    QObject::connect(yes, &QPushButton::clicked, dialog, &QDialog::accept);
    row->addWidget(yes);
    return row;
}

} // namespace

// choice must not be null. It supplies the size selected at first and is overwritten at each new
// selection, not only on confirming, so after a cancel it may hold a size the user merely looked
// at.
PixelNewCanvasDialog::PixelNewCanvasDialog(PixelPage &page, std::shared_ptr<CanvasSize> choice)
{
    setObjectName(QStringLiteral("pixel-new-canvas"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 18);
    column->addWidget(pixelHeading(core::siteTr(&page, QStringLiteral("pixel.newTitle"))));
    auto *hint = new QLabel(core::siteTr(&page, QStringLiteral("pixel.newHint")));
    hint->setWordWrap(true);
    column->addWidget(hint);
    auto *sizes = new QComboBox;
    sizes->setObjectName(QStringLiteral("pixel-new-size"));
    for (size_t i = 0; i < kCanvasSizes.size(); ++i) {
        sizes->addItem(QStringLiteral("%1 × %2").arg(kCanvasSizes[i].width).arg(kCanvasSizes[i].height));
        if (kCanvasSizes[i] == *choice)
            sizes->setCurrentIndex(int(i));
    }
    // Connected only after the list is filled. Adding the first entry to an empty box makes it
    // current and sends this signal, which would overwrite choice before the loop had found its
    // entry.
    connect(sizes, &QComboBox::currentIndexChanged, this, [choice](int index) {
        // The index is -1 when nothing is selected; cast to size_t it would point far beyond the
        // array.
        if (index >= 0)
            *choice = kCanvasSizes[size_t(index)];
    });
    column->addWidget(sizes);
    column->addLayout(
        actionRow(this, core::siteTr(&page, QStringLiteral("pixel.cancel")), core::siteTr(&page, QStringLiteral("pixel.create"))));
}

// The field starts with the chosen palette colour, or empty when the index lies outside the
// palette, as value() then returns an empty string.
PixelColourDialog::PixelColourDialog(PixelPage &page, std::shared_ptr<QString> input)
{
    setObjectName(QStringLiteral("pixel-colour-dialog"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 18);
    column->addWidget(pixelHeading(core::siteTranslate(&page, "添加颜色")));
    const PixelDocument &doc = page.document();
    auto *field = new QLineEdit(doc.palette().value(doc.colorIndex()));
    field->setObjectName(QStringLiteral("pixel-colour-field"));
    field->setPlaceholderText(core::siteTranslate(&page, "#RRGGBB"));
    column->addWidget(field);
    column->addLayout(actionRow(this, core::siteTranslate(&page, "取消"), core::siteTranslate(&page, "添加")));
    // Written only on accepting, so a cancel leaves input untouched. The text is copied as typed,
    // which need not be a colour.
    connect(this, &QDialog::accepted, this, [field, input] { *input = field->text(); });
}

// The title and both button texts are translated here, while the body is shown exactly as given,
// so the caller passes it ready to read. An empty body adds no label and leaves no gap.
PixelConfirmDialog::PixelConfirmDialog(PixelPage &page, const QString &title, const QString &text, const QString &cancel,
                                       const QString &confirm)
{
    setObjectName(QStringLiteral("pixel-confirm"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 18);
    column->addWidget(pixelHeading(core::siteTranslate(&page, title)));
    if (!text.isEmpty()) {
        auto *body = new QLabel(text);
        body->setTextFormat(Qt::PlainText);
        body->setWordWrap(true);
        column->addWidget(body);
    }
    column->addLayout(actionRow(this, core::siteTranslate(&page, cancel), core::siteTranslate(&page, confirm)));
}

} // namespace pixel

#include "moc_pixel_panels.cpp"
