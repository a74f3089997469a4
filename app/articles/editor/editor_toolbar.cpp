/*
 * Builds the editor's toolbar in the constructor and turns clicks into signals, leaving the
 * editing to whoever listens. View chips and format buttons are made from lists and kept in hashes
 * under their untranslated names, so the signals, the lookups and setView() share one set of keys
 * whatever language is shown. State comes back in through setView(), setSaving() and
 * setAssetsAvailable(), none of which reports a pick.
 */
#include "articles/editor/editor_toolbar.h"

#include "articles/editor/editor_insertions.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_card.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace articles {

namespace {

// The button has no parent yet, so the caller must add it to a layout, which gives it one. The
// untranslated label stays in "editorLabel", since the shown text may differ from it.
QPushButton *button(QWidget *context, const QString &label, const char *variant)
{
    auto *button = new QPushButton(core::siteTranslate(context, label));
    button->setProperty("siteVariant", QString::fromLatin1(variant));
    button->setProperty("editorLabel", label);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

const QStringList &EditorToolbar::formatLabels()
{
    // The constructor makes one button per entry in this order; the string becomes both its key in
    // m_formats and the argument of formatPicked().
    static const QStringList labels = {
        QStringLiteral("H2"), QStringLiteral("H3"), QStringLiteral("加粗"), QStringLiteral("斜体"),
        QStringLiteral("删除线"), QStringLiteral("高亮"), QStringLiteral("防剧透"), QStringLiteral("引用"),
        QStringLiteral("列表"), QStringLiteral("有序列表"), QStringLiteral("代码"), QStringLiteral("链接"),
        QStringLiteral("分隔线"),
    };
    return labels;
}

EditorToolbar::EditorToolbar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("editor-toolbar"));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto *chips = new QWidget;
    auto *chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(8);
    // A button group is exclusive by default: checking one chip unchecks the others, and a click
    // on the checked chip leaves it checked.
    auto *group = new QButtonGroup(this);
    const std::pair<const char *, QString> views[] = {
        {"write", QStringLiteral("撰写")}, {"split", QStringLiteral("分栏")}, {"preview", QStringLiteral("预览")}};
    for (const auto &[view, label] : views) {
        QPushButton *chip = button(this, label, "chip");
        chip->setObjectName(QStringLiteral("editor-view-") + QLatin1String(view));
        chip->setCheckable(true);
        group->addButton(chip);
        const QString name = QString::fromLatin1(view);
        // name is captured by value because the click comes long after the loop's references have
        // gone.
        connect(chip, &QPushButton::clicked, this, [this, name] { emit viewPicked(name); });
        m_chips.insert(name, chip);
        chipRow->addWidget(chip);
    }
    chipRow->addStretch(1);
    column->addWidget(chips);

    auto *actions = new QWidget;
    auto *actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 6);
    actionRow->setSpacing(6);
    for (const QString &label : formatLabels()) {
        QPushButton *format = button(this, label, "outlined");
        format->setObjectName(QStringLiteral("editor-format"));
        connect(format, &QPushButton::clicked, this, [this, label] { emit formatPicked(label); });
        m_formats.insert(label, format);
        actionRow->addWidget(format);
    }
    m_blocks = button(this, QStringLiteral("内容块"), "outlined");
    m_blocks->setObjectName(QStringLiteral("editor-blocks"));
    m_blocks->setToolTip(core::siteTranslate(this, QStringLiteral("插入内容块")));
    m_blocksMenu = new QMenu(m_blocks);
    m_blocksMenu->setObjectName(QStringLiteral("editor-blocks-menu"));
    for (const EditorContentBlock &block : editorContentBlocks()) {
        QAction *entry = m_blocksMenu->addAction(core::siteTranslate(this, block.name));
        // The entry shows translated text, so the block's own name travels in its data and in
        // snippetPicked().
        entry->setData(block.name);
        const QString name = block.name;
        connect(entry, &QAction::triggered, this, [this, name] { emit snippetPicked(name); });
    }
    m_blocks->setMenu(m_blocksMenu);
    actionRow->addWidget(m_blocks);
    m_mediaCard = button(this, QStringLiteral("媒体卡片"), "outlined");
    m_mediaCard->setObjectName(QStringLiteral("editor-media-card"));
    connect(m_mediaCard, &QPushButton::clicked, this, [this] { emit embedPicked(false); });
    actionRow->addWidget(m_mediaCard);
    m_iframe = button(this, QStringLiteral("iframe"), "outlined");
    m_iframe->setObjectName(QStringLiteral("editor-iframe"));
    connect(m_iframe, &QPushButton::clicked, this, [this] { emit embedPicked(true); });
    actionRow->addWidget(m_iframe);
    m_asset = new QPushButton(core::siteTranslate(this, QStringLiteral("上传 / 选择附件")));
    m_asset->setObjectName(QStringLiteral("editor-asset"));
    m_asset->setCursor(Qt::PointingHandCursor);
    connect(m_asset, &QPushButton::clicked, this, [this] { emit assetPicked(); });
    // Hidden before the row is measured below, so the first width leaves no room for it;
    // setAssetsAvailable() measures again.
    m_asset->hide();
    actionRow->addWidget(m_asset);

    m_row = new QScrollArea;
    m_row->setObjectName(QStringLiteral("editor-toolbar-row"));
    m_row->setWidget(actions);
    // Sized by its buttons, not by the row: the row scrolls sideways instead of squeezing them.
    m_row->setWidgetResizable(false);
    // With resizing off, the scroll area does not fit the content to its buttons, so the size must
    // be set by hand here and after each change of what is shown.
    actions->adjustSize();
    m_row->setFrameShape(QFrame::NoFrame);
    m_row->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_row->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The vertical bar is off, so the height must hold the buttons and the horizontal bar
    // together: a content hint of 40 and a bar of 12 give 54.
    m_row->setFixedHeight(actions->sizeHint().height() + m_row->horizontalScrollBar()->sizeHint().height() + 2);
    m_row->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_row->viewport()->setAutoFillBackground(false);
    // setWidget() turns background filling on for the content, so it is turned off only
    // afterwards; otherwise the row would paint over the card.
    actions->setAutoFillBackground(false);
    column->addWidget(m_row);

    auto *card = new core::SiteCard(content, 12, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);
}

void EditorToolbar::setView(const QString &view)
{
    // setChecked() does not emit clicked, so viewPicked() is not sent back to the owner. An
    // unknown view changes nothing, because an exclusive group refuses to uncheck its checked
    // chip.
    for (auto chip = m_chips.cbegin(); chip != m_chips.cend(); ++chip)
        chip.value()->setChecked(chip.key() == view);
}

void EditorToolbar::setSaving(bool saving)
{
    // as_const keeps the loop from detaching the hash.
    for (QPushButton *format : std::as_const(m_formats))
        format->setEnabled(!saving);
}

void EditorToolbar::setAssetsAvailable(bool available)
{
    // isVisibleTo() ignores whether the toolbar itself is on screen; isVisible() would be false
    // for a shown button until then and spoil the comparison.
    if (m_asset->isVisibleTo(this) == available)
        return;
    m_asset->setVisible(available);
    m_row->widget()->adjustSize();
}

} // namespace articles

#include "moc_editor_toolbar.cpp"
