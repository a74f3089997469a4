/*
 * Lets the user write a message, attach pictures and documents, dictate, set the DeepSeek options,
 * and send or stop. State lives in the controller: its changed signal leads to changed(), which
 * takes over a new draft and calls refresh() when the Snapshot differs, and refresh() sets the
 * controls from the controller. Typing goes the other way, through edited(), which saves the
 * draft. m_applying marks text set by code, so that it is not saved back as typing. On a low touch
 * window updateCompact() folds field and buttons into one row.
 */
#include "room_screens/composer/room_composer.h"

#include "core/appearance/locale_controller.h"
#include "core/appearance/palette_change.h"
#include "core/appearance/room_style.h"
#include "core/failures.h"
#include "core/text_measure.h"
#include "failure.h"
#include "providers/deepseek.h"
#include "room_engine/room_controller.h"
#include "room_screens/base/room_screens_common.h"
#include "room_screens/base/room_screens_logging.h"
#include "room_screens/composer/room_composer_field.h"
#include "room_screens/composer/room_document_import.h"
#include "room_screens/composer/room_view_services.h"
#include "services/file_dialogs.h"
#include "site_shell/clear_layout.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

namespace room_screens {

namespace {

struct DeepseekOption
{
    const char *label;
    const char *key;
    // The value that counts while the settings do not hold a boolean under the key.
    bool unset;
};

// The order is relied on: buildDeepseekRow() appends one chip per entry, and refresh() pairs chip
// i with entry i.
constexpr DeepseekOption kDeepseekOptions[] = {
    {"深度思考", "deepseekThinking", false},
    {"联网搜索", "deepseekSearch", false},
    {"阅读链接", "deepseekReadUrl", true},
};

// A missing key and a value of another type both fall back to the default: with empty options
// deepseekReadUrl is on and deepseekSearch off.
bool optionOn(const core::Json &options, const DeepseekOption &option)
{
    const auto it = options.find(option.key);
    return it != options.end() && it->is_boolean() ? it->get<bool>() : option.unset;
}

// Its size is fixed, so the layout has no use for the size of its glyph, which for a colour
// emoji means decoding the glyph's picture once more.
class FixedToolButton final : public QToolButton
{
public:
    using QToolButton::QToolButton;
    QSize sizeHint() const override { return minimumSize() == maximumSize() ? minimumSize() : QToolButton::sizeHint(); }
};

QToolButton *toolButton(const QString &glyph, const QString &tip, const QString &name, bool mobile, QWidget *parent)
{
    auto *button = new FixedToolButton(parent);
    button->setObjectName(name);
    button->setText(glyph);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    const int side = mobile ? 40 : 30;
    button->setFixedSize(side, side);
    return button;
}

// The box holding the field and its buttons, drawn from the theme at every paint, so that a
// theme switch shows in it without a rebuild.
class InputBox : public QFrame
{
public:
    InputBox(bool mobile, QWidget *parent) : QFrame(parent), m_mobile(mobile) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        const core::RoomStyle style(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(style.line(), 1));
        painter.setBrush(m_mobile ? style.glass() : style.surface());
        const qreal radius = m_mobile ? 22 : 14;
        // A pen of width 1 is centred on its path, so half a pixel of inset keeps the whole line
        // inside the widget and sharp on the straight edges.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }

private:
    bool m_mobile;
};

} // namespace

// The eleven values the controls show; lists and maps by identity where the controller replaces
// them, the attached-file list (a member the controller rewrites in place) by value.
struct RoomComposer::Snapshot
{
    QString scope;
    bool loading = false;
    bool busy = false;
    bool sending = false;
    bool canSend = false;
    bool demo = false;
    bool image = false;
    core::Json files;
    bool attaching = false;
    bool recording = false;
    // An address to compare, not to read: the snapshot does not keep the options alive and must
    // not dereference it.
    const void *options = nullptr;

    // Compares every field, so a field added here takes part in the test in changed() without
    // further code.
    bool operator==(const Snapshot &) const = default;
};

RoomComposer::RoomComposer(room_engine::RoomController &controller, RoomComposerOptions options, QWidget *parent)
    : QFrame(parent)
    , m_controller(controller)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("room-composer"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_filesRow = new QWidget(this);
    m_filesLayout = new QHBoxLayout(m_filesRow);
    m_filesLayout->setContentsMargins(0, 0, 0, 0);
    m_filesLayout->setSpacing(6);
    column->addWidget(m_filesRow);
    column->addWidget(buildStatusRow());
    column->addWidget(buildInputBox());

    m_scope = currentScope();
    m_draft = m_controller.draft();
    m_applying = true;
    m_field->replaceText(m_draft);
    m_applying = false;
    // The signals are connected only after the field and the snapshot are filled. Loading the
    // draft is thus not taken for typing, and changed() always has a state to compare with.
    m_state = std::make_unique<Snapshot>(snapshot());
    connect(&m_controller, &room_engine::RoomController::changed, this, [this] { changed(); });
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] { edited(); });
    connect(m_field, &RoomComposerField::composingChanged, this, [this] { refresh(); });
    connect(m_field, &RoomComposerField::sendRequested, this, [this] { send(); });
    // refresh() reads m_shownFiles and enables the remove buttons of the chips, so the chips are
    // made first.
    rebuildFiles();
    refresh();
}

// Defined here because Snapshot is complete only in this file, and the unique_ptr holding it needs
// the full type to delete it.
RoomComposer::~RoomComposer() = default;

// Called by refresh() the first time the row is needed. The chips sit in a scroll area so that a
// narrow composer scrolls them sideways instead of being forced wider.
QWidget *RoomComposer::buildDeepseekRow()
{
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    auto *row = new QWidget(scroll);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    for (const DeepseekOption &option : kDeepseekOptions) {
        auto *chip = new QPushButton(core::siteTranslate(this, QString::fromUtf8(option.label)), row);
        chip->setObjectName(QStringLiteral("deepseek-chip-") + QLatin1String(option.key));
        chip->setCheckable(true);
        const QString key = QString::fromLatin1(option.key);
        connect(chip, &QPushButton::clicked, this, [this, key] {
            // The button shows the option, not its own toggled state.
            refresh();
            // The click has already flipped the chip, and the refresh() above put it back. It
            // changes for good once the new options reach refresh() again through changed().
            runFromView(m_controller.toggleDeepseek(key));
        });
        layout->addWidget(chip);
        m_chips.append(chip);
    }
    m_ocr = new QPushButton(QStringLiteral("⎙ ") + core::siteTranslate(this, QStringLiteral("提取文字 OCR")), row);
    m_ocr->setObjectName(QStringLiteral("composer-ocr"));
    m_ocr->setToolTip(QStringLiteral("提取文字 OCR"));
    connect(m_ocr, &QPushButton::clicked, this, [this] { runDocument(true); });
    layout->addWidget(m_ocr);
    layout->addStretch();
    scroll->setWidget(row);
    // Fixes the area to the height of its chips, so it takes no spare height from the column.
    scroll->setFixedHeight(row->sizeHint().height() + 2);
    m_deepseekRow = scroll;
    return scroll;
}

QWidget *RoomComposer::buildStatusRow()
{
    m_statusRow = new QWidget(this);
    auto *layout = new QHBoxLayout(m_statusRow);
    layout->setContentsMargins(0, 0, 0, 0);
    m_statusText = new QLabel(m_statusRow);
    m_statusText->setObjectName(QStringLiteral("composer-status"));
    layout->addWidget(m_statusText, 1);
    auto *cancel = toolButton(QStringLiteral("✕"), QStringLiteral("取消"), QStringLiteral("composer-status-cancel"),
                              m_options.mobile, m_statusRow);
    // Refreshes at once after the reset, without relying on a signal from the controller.
    connect(cancel, &QToolButton::clicked, this, [this] {
        m_controller.resetInput();
        refresh();
    });
    layout->addWidget(cancel);
    return m_statusRow;
}

// Stacks the field over a row of buttons. updateCompact() depends on this structure: the button
// row must stay the last item of the box, and the add button the first item of the row.
QWidget *RoomComposer::buildInputBox()
{
    const bool mobile = m_options.mobile;
    auto *box = new InputBox(mobile, this);
    box->setObjectName(QStringLiteral("composer-box"));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(10, 6, 8, 6);
    layout->setSpacing(2);
    m_field = new RoomComposerField(mobile, box);
    // The box is the field's frame: the field itself has no border and no fill of its own, also
    // where the site's sheet gives text fields both (and a thicker border with the focus).
    m_field->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; padding: 2px 0; }"));
    layout->addWidget(m_field);

    auto *row = new QHBoxLayout;
    row->setSpacing(2);
    m_add = toolButton(QStringLiteral("＋"), QStringLiteral("添加附件与工具"), QStringLiteral("composer-add"), mobile, box);
    m_add->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(m_add);
    // The entries are made anew at each opening, so the check marks and the DeepSeek entries
    // follow the settings of that moment.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        // Without a value in checked the entry is a plain command; with one it becomes a check
        // mark entry in that state. The value stored as data is what the triggered slot below
        // decides by.
        const auto item = [this, menu](const QString &text, const QString &value, std::optional<bool> checked) {
            QAction *action = menu->addAction(core::siteTranslate(this, text));
            action->setData(value);
            if (checked) {
                action->setCheckable(true);
                action->setChecked(*checked);
            }
        };
        item(QStringLiteral("添加图片"), QStringLiteral("image"), std::nullopt);
        item(QStringLiteral("添加文件"), QStringLiteral("file"), std::nullopt);
        if (providers::Deepseek::supported(m_controller.settings())) {
            item(QStringLiteral("提取文字 OCR"), QStringLiteral("ocr"), std::nullopt);
            for (const DeepseekOption &option : kDeepseekOptions)
                item(QString::fromUtf8(option.label), QString::fromLatin1(option.key),
                     optionOn(m_controller.settings().options(), option));
        }
    });
    // image, file and ocr are commands; any other value is passed on as an option key. A new
    // command therefore needs its own branch here, or it would toggle an option of that name.
    connect(menu, &QMenu::triggered, this, [this](QAction *action) {
        const QString value = action->data().toString();
        if (value == u"image") {
            if (m_options.onImage)
                m_options.onImage();
        } else if (value == u"file" || value == u"ocr") {
            runDocument(value == u"ocr");
        } else {
            runFromView(m_controller.toggleDeepseek(value));
        }
    });
    m_add->setMenu(menu);
    row->addWidget(m_add);
    m_image = toolButton(QStringLiteral("🖼"), QStringLiteral("添加图片"), QStringLiteral("composer-image"), mobile, box);
    connect(m_image, &QToolButton::clicked, this, [this] {
        if (m_options.onImage)
            m_options.onImage();
    });
    row->addWidget(m_image);
    m_file = toolButton(QStringLiteral("📎"), QStringLiteral("添加文件"), QStringLiteral("composer-file"), mobile, box);
    connect(m_file, &QToolButton::clicked, this, [this] { runDocument(false); });
    row->addWidget(m_file);
    row->addStretch(1);
    m_voice = toolButton(QStringLiteral("🎤"), QStringLiteral("语音输入"), QStringLiteral("composer-voice"), mobile, box);
    connect(m_voice, &QToolButton::clicked, this, [this] { runFromView(m_controller.toggleVoiceInput()); });
    row->addWidget(m_voice);
    m_send = new QPushButton(box);
    m_send->setObjectName(QStringLiteral("composer-send"));
    if (!mobile)
        m_send->setMinimumHeight(30);
    // Writes the sheet of m_send, so it can run only once that button exists.
    applyColours();
    // One button serves both actions, and the state is read at the click, not when the button was
    // last drawn.
    connect(m_send, &QPushButton::clicked, this, [this] {
        if (m_controller.isSending())
            m_controller.stop(true);
        else
            send();
    });
    row->addWidget(m_send);
    layout->addLayout(row);
    return box;
}

// Runs again on each palette change, because the sheet holds fixed colour values. On the desktop a
// radius of 15 with the minimum height of 30 gives fully rounded ends.
void RoomComposer::applyColours()
{
    const core::RoomStyle style(this);
    // The touch layout's button is a 40-point circle holding only its icon; the size goes into
    // the sheet, as the site's sheet sets button sizes of its own.
    const QString shape = m_options.mobile ? QStringLiteral("border-radius: 20px; padding: 0; min-width: 40px; max-width: 40px;"
                                                            " min-height: 40px; max-height: 40px;")
                                           : QStringLiteral("border-radius: 15px; padding: 0 12px;");
    // Disabled, the words take the theme's muted ink, which stays readable on the soft fill in
    // both brightnesses.
    m_send->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; %2 }"
                                         "QPushButton:disabled { background: %3; color: %4; }")
                              .arg(style.primary().name(), shape, style.soft().name(), style.palette().muted().name()));
}

QString RoomComposer::currentScope() const
{
    return roomScopeOrEmpty(m_controller.session());
}

RoomComposer::Snapshot RoomComposer::snapshot() const
{
    Snapshot s;
    s.scope = currentScope();
    s.loading = m_controller.isLoading();
    s.busy = m_controller.isBusy();
    s.sending = m_controller.isSending();
    s.canSend = m_controller.canSend();
    s.demo = m_controller.settings().demo;
    s.image = m_controller.imageDraft().has_value();
    s.files = m_controller.files();
    s.attaching = m_controller.isInputBusy();
    s.recording = m_controller.isListening();
    s.options = m_controller.settings().sharedOptions().get();
    return s;
}

// Takes over the controller's draft when it did not come from this field, then refreshes if a
// shown value changed. While a reply is being sent the field is left alone, but m_draft still
// follows the controller.
void RoomComposer::changed()
{
    Snapshot next = snapshot();
    const QString &draft = m_controller.draft();
    if (!m_controller.isSending()) {
        // The third case covers a draft put back during sending. Say the field was cleared, and
        // the draft becomes "hi" while isSending() still holds: m_draft already says "hi", so
        // afterwards neither scope nor draft differs, and only the empty field shows that the text
        // is missing.
        const bool due = next.scope != m_scope || draft != m_draft || (m_field->toPlainText().isEmpty() && !draft.isEmpty());
        // After typing, the draft has changed but equals the field, so the text is not replaced
        // under the user's cursor.
        if (due && m_field->toPlainText() != draft) {
            m_applying = true;
            m_field->replaceText(draft);
            m_applying = false;
        }
    }
    // Recorded before the early return below, as a change of the draft alone leaves the snapshot
    // equal.
    m_scope = next.scope;
    m_draft = draft;
    if (next == *m_state)
        return;
    // Has to be worked out before the move overwrites the old state. The chips are then rebuilt
    // before refresh(), which sets the enabled state of their new buttons.
    const bool filesChanged = next.files != m_state->files;
    *m_state = std::move(next);
    if (filesChanged)
        rebuildFiles();
    refresh();
}

// Runs for typed text and for text set by code. Only typed text is reported and saved, but both
// need refresh(), as the send button depends on whether there is content.
void RoomComposer::edited()
{
    if (!m_applying) {
        if (m_options.onTyping)
            m_options.onTyping();
        runFromView(m_controller.saveComposerDraft(m_field->toPlainText()));
    }
    refresh();
}

// Replaces the whole text, including what the user had typed; a caller that wants to keep that
// must pass it in. m_applying keeps edited() from saving, so the draft is saved here explicitly.
void RoomComposer::fillDraft(const QString &text)
{
    m_applying = true;
    m_field->replaceText(text);
    m_applying = false;
    m_field->setFocus();
    runFromView(m_controller.saveComposerDraft(text));
    refresh();
}

void RoomComposer::send()
{
    const QString text = m_field->toPlainText();
    // White space alone is not sent, but a picture or a file is enough without text.
    if (core::trimmedWhiteSpace(text).isEmpty() && !m_controller.imageDraft() && m_controller.files().empty())
        return;
    if (!m_controller.canSend())
        return;
    // The controller refuses a message over its limit; the field keeps it then.
    if (room_engine::RoomController::messageFits(text)) {
        // Cleared under m_applying, so the emptied field is neither reported as typing nor saved
        // as an empty draft. The text to send was copied above.
        m_applying = true;
        m_field->clear();
        m_applying = false;
    }
    runFromView(m_controller.send(text));
}

// Builds one chip per attached file and keeps its own copy of the list, from which refresh()
// decides whether the row shows. Entries that are not objects get no chip.
void RoomComposer::rebuildFiles()
{
    site_shell::clearLayout(m_filesLayout);
    m_shownFiles = m_controller.files();
    for (const core::Json &file : m_shownFiles) {
        if (!file.is_object())
            continue;
        const QString label = core::jsonScalarText(core::jsonMember(file, "name"));
        const QString fileId = core::jsonScalarText(core::jsonMember(file, "id"));
        auto *chip = new QWidget(m_filesRow);
        chip->setObjectName(QStringLiteral("composer-file-chip"));
        auto *chipLayout = new QHBoxLayout(chip);
        chipLayout->setContentsMargins(8, 0, 0, 0);
        auto *text = new QLabel(chip);
        text->setMaximumWidth(180);
        // Shortened to the same 180 pixels as the label's maximum width, so a long name ends in an
        // ellipsis instead of being cut; the tooltip keeps it in full.
        text->setText(text->fontMetrics().elidedText(label, Qt::ElideRight, 180));
        text->setToolTip(label);
        chipLayout->addWidget(text);
        auto *remove = toolButton(QStringLiteral("✕"), QStringLiteral("移除"), QStringLiteral("composer-file-remove"), false, chip);
        // Captures the id and not a position, so the button still names the right file after the
        // list has changed.
        connect(remove, &QToolButton::clicked, this, [this, fileId] { m_controller.removeFile(fileId); });
        chipLayout->addWidget(remove);
        m_filesLayout->addWidget(chip);
    }
    // Added after the chips at every rebuild, so that they stay together at the start of the row.
    m_filesLayout->addStretch();
}

// Sets every control from the controller's present state and not from m_state, since typing, input
// composition and the compact switch also call it without a new snapshot. It may run at any time
// after construction and any number of times.
void RoomComposer::refresh()
{
    const bool canSend = m_controller.canSend();
    const bool sending = m_controller.isSending();
    const bool supported = providers::Deepseek::supported(m_controller.settings());
    const bool recording = m_controller.isListening();
    const bool attaching = m_controller.isInputBusy();
    const bool demo = m_controller.settings().demo;

    // During sending the field is read-only but enabled; it is disabled only while the controller
    // is loading or busy.
    m_field->setReadOnly(sending);
    m_field->setEnabled(!m_controller.isLoading() && !m_controller.isBusy());
    m_field->setPlaceholderText(core::siteTranslate(
        this, m_options.mobile && demo ? QStringLiteral("离线演示 · 和绮沙罗聊聊…") : QStringLiteral("和绮沙罗说点什么…")));

    // The DeepSeek row is made the first time it shows.
    const bool chips = supported && !m_compact;
    // Index 0 puts the row above files, status and input box. The cast holds because the
    // constructor installs a QVBoxLayout.
    if (chips && !m_deepseekRow)
        static_cast<QVBoxLayout *>(layout())->insertWidget(0, buildDeepseekRow());
    if (m_deepseekRow)
        m_deepseekRow->setVisible(chips);
    const core::Json &options = m_controller.settings().options();
    // Before the row is built m_chips is empty and the loop does nothing. setChecked() does not
    // emit clicked, so showing a value here does not toggle the option again.
    for (int i = 0; i < m_chips.size(); ++i) {
        m_chips[i]->setChecked(optionOn(options, kDeepseekOptions[i]));
        m_chips[i]->setEnabled(canSend);
    }
    if (m_ocr)
        m_ocr->setEnabled(canSend);
    m_filesRow->setVisible(!m_shownFiles.empty() && !m_compact);
    for (QToolButton *remove : m_filesRow->findChildren<QToolButton *>())
        remove->setEnabled(canSend);
    // The compact form hides this row even while recording; the voice button then still shows the
    // state through its stop sign.
    m_statusRow->setVisible((attaching || recording) && !m_compact);
    m_statusText->setText(core::siteTranslate(this, recording ? QStringLiteral("正在录音 · 最长 120 秒")
                                                              : QStringLiteral("正在处理附件…")));

    m_add->setVisible(m_compact);
    m_image->setVisible(!m_compact);
    m_file->setVisible(!m_compact);
    m_image->setEnabled(canSend);
    m_file->setEnabled(canSend);
    m_voice->setVisible(m_compact ? supported : m_controller.deepseekSupported());
    // A running recording keeps the button enabled even when nothing can be sent, since the same
    // button stops it.
    m_voice->setEnabled(recording || canSend);
    m_voice->setText(recording ? QStringLiteral("■") : QStringLiteral("🎤"));
    m_voice->setToolTip(recording ? QStringLiteral("停止录音并转写") : QStringLiteral("语音输入"));

    if (sending) {
        // Enabled without a look at canSend or the content, because during sending this button is
        // the one that stops the reply.
        m_send->setEnabled(true);
        m_send->setToolTip(QStringLiteral("停止生成"));
        m_send->setText(m_options.mobile ? QStringLiteral("■") : QStringLiteral("停止 ■"));
    } else {
        // Text, a picture or a file counts as content: spaces with one attached file enable the
        // button, spaces alone do not.
        const bool content = !m_field->toPlainText().trimmed().isEmpty() || m_controller.imageDraft().has_value()
                             || !m_controller.files().empty();
        m_send->setEnabled(canSend && content);
        m_send->setToolTip(QStringLiteral("发送"));
        m_send->setText(m_options.mobile ? QStringLiteral("➤") : QStringLiteral("发送 ➤"));
    }
}

// Compact applies only to the touch layout in a window lower than kCompactBelowHeight. It is
// called on every resize, so it returns early unless the mode flips; the moves below suppose that
// the field is still in the other layout.
void RoomComposer::updateCompact()
{
    const bool compact = m_options.mobile && window() && window()->height() < kCompactBelowHeight;
    if (compact == m_compact)
        return;
    m_compact = compact;
    // One row: the field moves between the add menu and the voice button.
    auto *box = static_cast<QVBoxLayout *>(m_field->parentWidget()->layout());
    // The button row is the last item of the box in both modes, since the field is put back at
    // index 0.
    auto *row = static_cast<QHBoxLayout *>(box->itemAt(box->count() - 1)->layout());
    if (compact) {
        box->removeWidget(m_field);
        // Index 1 is right after the add button. refresh() hides the picture and file buttons in
        // this mode, so the voice button is the next one that can show.
        row->insertWidget(1, m_field, 1);
    } else {
        row->removeWidget(m_field);
        box->insertWidget(0, m_field);
    }
    // The row's stretch would share the free width with the field. In compact mode it is fixed at
    // zero, so the field gets all of it; otherwise it expands again and holds the buttons apart.
    for (int i = 0; i < row->count(); ++i) {
        if (QSpacerItem *spacer = row->itemAt(i)->spacerItem())
            spacer->changeSize(0, 0, compact ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Minimum);
    }
    // A layout does not notice changeSize() on its spacer by itself and would keep the old sizes.
    row->invalidate();
    // The visibility of most rows and buttons depends on m_compact, which has just changed.
    refresh();
}

void RoomComposer::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    updateCompact();
}

bool RoomComposer::event(QEvent *event)
{
    if (core::isPaletteChange(event))
        applyColours();
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) {
        // The height left for the page is the window's, which may change without this box.
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        // Showing or reparenting can put the composer into another window. The filter is taken off
        // the old one first, so only the present window is watched, and the mode is checked at
        // once against its height.
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
        updateCompact();
    }
    return QFrame::event(event);
}

// Looks at the resize and passes the event on, so the window still handles it.
bool RoomComposer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::Resize)
        updateCompact();
    return QFrame::eventFilter(watched, event);
}

void RoomComposer::notice(const QString &text)
{
    roomNotice(this, text);
}

void RoomComposer::runDocument(bool ocr)
{
    runFromView(importDocument(ocr));
}

// Lets the user pick a file and either hands its bytes to the controller, when DeepSeek is
// supported, or adds its text to the draft. As a coroutine it can resume long after the click, so
// what it started with is kept in locals and compared afterwards.
QCoro::Task<void> RoomComposer::importDocument(bool ocr)
{
    // The composer may be deleted while the dialog is open; this pointer then turns null and is
    // tested before members are used.
    QPointer<RoomComposer> self(this);
    const QString scope = currentScope();
    // A copy, not a reference: it is compared with the controller's settings after the dialog
    // closes, and it also fixes the size limit for this import.
    const core::RoomSettings settings = m_controller.settings();
    const bool supported = providers::Deepseek::supported(settings);
    platform::FileDialogs *dialogs = roomFileDialogs(this);
    if (!dialogs)
        co_return;
    platform::FileDialogOptions request;
    request.filters.append(room_document::filter(ocr, supported));
    const std::optional<QString> path = co_await dialogs->openFile(request);
    // The composer gone, another account or site, or other settings: the pick no longer applies.
    const auto current = [&] { return self && currentScope() == scope && m_controller.settings() == settings; };
    if (!path || !current())
        co_return;
    try {
        const qint64 limit = room_document::sizeLimit(settings);
        QFile file(*path);
        // Refuses an oversized file by its reported size, before anything is read into memory.
        if (QFileInfo(file).size() > limit)
            throw core::ApiFailure(room_document::tooLargeMessage(limit));
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        // One byte beyond the limit shows a file that is larger than its reported size. With a
        // limit of 100, a file of 100 bytes passes, and a longer one yields 101 and is refused.
        const QByteArray bytes = file.read(limit + 1);
        if (bytes.size() > limit)
            throw core::ApiFailure(room_document::tooLargeMessage(limit));
        const QString name = QFileInfo(*path).fileName();
        if (supported) {
            co_await m_controller.attachDocument(bytes, name, room_document::mediaType(*path), ocr);
            co_return;
        }
        const QString text = room_document::strictUtf8(bytes);
        if (!current())
            co_return;
        const QString &draft = m_controller.draft();
        // The document and the draft already in place count together, in the UTF-16 units of
        // QString::size().
        if (text.size() + draft.size() > room_document::kMaxDraftLength)
            throw core::ApiFailure(QStringLiteral("文档文字超过 12000 字，请分段添加"));
        // The present draft is passed in along with the document, as fillDraft() replaces the
        // whole text of the field.
        fillDraft(room_document::draftWithDocument(draft, name, text));
    } catch (const core::ApiFailure &failure) {
        // Compares only the scope, unlike current(): a failure is still shown after the settings
        // changed, but not to another scope or through a composer that is gone.
        if (self && currentScope() == scope)
            notice(failure.message());
    } catch (...) {
        // Logged before the composer is checked, so the failure leaves a trace even when nobody
        // can be shown the notice. The user gets a general text here, while an ApiFailure above
        // carries its own message.
        core::logFailure(lcRoomScreens(), QtWarningMsg, "document not read", std::current_exception());
        if (self && currentScope() == scope)
            notice(QStringLiteral("无法读取此文件"));
    }
}

} // namespace room_screens

#include "moc_room_composer.cpp"
