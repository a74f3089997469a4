/*
 * Edits one record in a modal dialog and hands the result back to a waiting coroutine. The same
 * form serves knowledge entries (title, enabled flag) and memories (summary, type, two scores),
 * chosen by the options. The dialog works on its own copy of the record: save() checks the fields,
 * writes them over that copy and accepts, while a refused input leaves the dialog open with a
 * message. The scores are held in one map that a number field and a slider both update.
 * showRoomRecordEditor() opens the dialog and waits for its end, giving no value when it was
 * cancelled.
 */
#include "settings/memory/room_record_editor.h"

#include "core/appearance/room_style.h"
#include "core/async.h"
#include "core/failures.h"
#include "room_engine/room_memory_import.h"
#include "settings/controls/settings_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace settings {

namespace {

using core::Json;

QString twoDecimals(double value)
{
    return QString::number(value, 'f', 2);
}

// A finite number from 0 to 1, or none.
std::optional<double> scoreOf(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0 || value > 1)
        return std::nullopt;
    return value;
}

// Gives a usable starting score whatever is stored: 1.4 becomes 1.0, while a missing value or a
// string such as "0.7" gives the fallback.
double startScore(const Json &record, std::string_view key, double fallback)
{
    const Json &value = core::jsonMember(record, key);
    if (!value.is_number())
        return fallback;
    const double number = value.get<double>();
    return std::isfinite(number) ? std::clamp(number, 0.0, 1.0) : fallback;
}

} // namespace

// The key is what a record stores and the label what the user sees; the order here is the order in
// both type lists. The list lives until the program ends, so the returned reference stays valid.
const QList<std::pair<QString, QString>> &roomMemoryTypes()
{
    static const QList<std::pair<QString, QString>> types = {
        {QStringLiteral("profile"), QStringLiteral("用户画像")},   {QStringLiteral("preference"), QStringLiteral("偏好规则")},
        {QStringLiteral("project"), QStringLiteral("项目记忆")},   {QStringLiteral("episodic"), QStringLiteral("事件记忆")},
        {QStringLiteral("semantic"), QStringLiteral("语义记忆")},  {QStringLiteral("conversation"), QStringLiteral("对话片段")},
    };
    return types;
}

QString roomMemoryTypeLabel(const QString &type)
{
    for (const auto &[key, label] : roomMemoryTypes()) {
        if (key == type)
            return label;
    }
    // An unknown type is shown by its stored key, so the card does not lose the information.
    return type;
}

// Joins the parts of an array, so ["a","b"] with " · " gives "a · b"; any other value is shown as
// plain text.
QString recordValueText(const Json &value, const QString &separator)
{
    if (!value.is_array())
        return core::jsonScalarText(value);
    QStringList parts;
    for (const Json &part : value)
        parts.append(core::jsonScalarText(part));
    return parts.join(separator);
}

RoomRecordEditor::RoomRecordEditor(QString title, Json record, RecordEditorOptions options, QWidget *parent)
    : QDialog(parent), m_record(core::jsonMap(record)), m_options(options)
{
    setObjectName(QStringLiteral("room-record-editor"));
    setWindowTitle(title);
    setModal(true);
    setFixedWidth(560);
    const bool knowledge = m_options.knowledge;
    const std::string firstKey = knowledge ? "title" : "summary";
    m_type = core::jsonMember(m_record, "type").is_null() ? QStringLiteral("semantic")
                                                          : core::jsonScalarText(m_record["type"]);
    // Filled before addScore() runs, which reads its starting values from this map. A new memory
    // starts with importance 0.5 and confidence 0.8.
    m_scores.insert(QStringLiteral("importance"), startScore(m_record, "importance", 0.5));
    m_scores.insert(QStringLiteral("confidence"), startScore(m_record, "confidence", 0.8));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 18, 20, 14);
    auto *heading = settingsText(title, 16, this, true);
    outer->addWidget(heading);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(scroll);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 8, 0);
    layout->setSpacing(16);

    if (!knowledge) {
        auto *row = new QVBoxLayout;
        row->addWidget(settingsText(QStringLiteral("类型"), 12, body));
        m_typeChoice = new QComboBox(body);
        m_typeChoice->setObjectName(QStringLiteral("record-type"));
        for (const auto &[key, label] : roomMemoryTypes())
            m_typeChoice->addItem(label, key);
        const int shown = m_typeChoice->findData(m_type);
        // A type missing from the list is displayed as "semantic", but m_type keeps the stored
        // value. Saving without touching the choice therefore leaves the record's type as it was.
        m_typeChoice->setCurrentIndex(shown >= 0 ? shown : m_typeChoice->findData(QStringLiteral("semantic")));
        // Only a choice of the user replaces an unknown type.
        connect(m_typeChoice, &QComboBox::activated, this,
                [this](int index) { m_type = m_typeChoice->itemData(index).toString(); });
        row->addWidget(m_typeChoice);
        layout->addLayout(row);
    }

    auto addField = [&](const QString &label, QWidget *field) {
        auto *row = new QVBoxLayout;
        row->setSpacing(4);
        row->addWidget(settingsText(label, 12, body));
        row->addWidget(field);
        layout->addLayout(row);
    };
    m_first = new QLineEdit(recordValueText(core::jsonMember(m_record, firstKey)), body);
    m_first->setObjectName(QStringLiteral("record-") + QString::fromStdString(firstKey));
    addField(knowledge ? QStringLiteral("标题") : QStringLiteral("摘要"), m_first);
    m_content = new QPlainTextEdit(recordValueText(core::jsonMember(m_record, "content")), body);
    m_content->setObjectName(QStringLiteral("record-content"));
    const int line = m_content->fontMetrics().lineSpacing();
    // Keeps the field between about 5 and 12 lines: with a line spacing of 16 that is 92 to 204
    // pixels. Longer text scrolls inside the field.
    m_content->setMinimumHeight(line * 5 + 12);
    m_content->setMaximumHeight(line * 12 + 12);
    addField(QStringLiteral("内容"), m_content);
    m_tags = new QLineEdit(recordValueText(core::jsonMember(m_record, "tags")), body);
    m_tags->setObjectName(QStringLiteral("record-tags"));
    addField(QStringLiteral("标签（逗号分隔）"), m_tags);

    if (knowledge) {
        m_enabled = new QCheckBox(QStringLiteral("启用这条知识"), body);
        m_enabled->setObjectName(QStringLiteral("record-enabled"));
        // Unchecked only for a stored boolean false; a missing or otherwise typed value counts as
        // enabled, so a new entry starts enabled.
        m_enabled->setChecked(!(core::jsonMember(m_record, "enabled").is_boolean() && !m_record["enabled"].get<bool>()));
        layout->addWidget(m_enabled);
    } else {
        addScore(layout, QStringLiteral("importance"), QStringLiteral("重要度"), QStringLiteral("影响检索优先级"));
        addScore(layout, QStringLiteral("confidence"), QStringLiteral("置信度"), QStringLiteral("记忆内容的可靠程度"));
    }

    m_error = settingsText({}, 12, body);
    m_error->setObjectName(QStringLiteral("record-error"));
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(core::RoomStyle(this).danger().name()));
    m_error->hide();
    layout->addWidget(m_error);
    layout->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    auto *buttons = new QDialogButtonBox(this);
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("record-cancel"));
    cancel->setFlat(true);
    auto *saveButton = new QPushButton(QStringLiteral("保存"), this);
    saveButton->setObjectName(QStringLiteral("record-save"));
    saveButton->setDefault(true);
    buttons->addButton(cancel, QDialogButtonBox::RejectRole);
    buttons->addButton(saveButton, QDialogButtonBox::ActionRole);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Goes to save() and not straight to accept(), so the dialog closes only after the checks have
    // passed.
    connect(saveButton, &QPushButton::clicked, this, &RoomRecordEditor::save);
    outer->addWidget(buttons);
    resize(560, knowledge ? 520 : 680);
}

// Adds a number field and a slider for one score and keeps both in step with m_scores. The key
// must already be in m_scores, and the layout must belong to a widget, which becomes the parent of
// the new controls.
void RoomRecordEditor::addScore(QVBoxLayout *layout, const QString &key, const QString &name, const QString &help)
{
    QWidget *body = layout->parentWidget();
    auto *row = new QVBoxLayout;
    row->setSpacing(4);
    row->addWidget(settingsText(name + QStringLiteral("数值"), 12, body));
    auto *number = new QLineEdit(twoDecimals(m_scores.value(key)), body);
    number->setObjectName(QStringLiteral("memory-") + key + QStringLiteral("-number"));
    number->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    row->addWidget(number);
    QLabel *helpText = settingsText(help, 11, body);
    row->addWidget(helpText);
    auto *sliderRow = new QHBoxLayout;
    auto *slider = new QSlider(Qt::Horizontal, body);
    slider->setObjectName(QStringLiteral("memory-") + key + QStringLiteral("-slider"));
    slider->setRange(0, 100);
    slider->setAccessibleName(name + QStringLiteral("滑块"));
    // The slider counts hundredths, so 0.8 is step 80. Rounding matters: 0.29 * 100 is slightly
    // below 29 in floating point and would be cut to 28.
    slider->setValue(int(std::lround(m_scores.value(key) * 100)));
    auto *shown = new QLabel(twoDecimals(m_scores.value(key)), body);
    shown->setObjectName(QStringLiteral("memory-") + key + QStringLiteral("-value"));
    sliderRow->addWidget(slider, 1);
    sliderRow->addWidget(shown);
    row->addLayout(sliderRow);
    layout->addLayout(row);
    // save() reads the typed text through this map, because m_scores does not reflect text that is
    // no usable number.
    m_numbers.insert(key, number);

    // The typed text stays as typed; only a usable number moves the slider.
    connect(number, &QLineEdit::textEdited, this, [this, key, slider, shown](const QString &text) {
        const std::optional<double> value = scoreOf(text);
        if (!value)
            return;
        m_scores.insert(key, *value);
        // Without the block, the slider's handler would rewrite the field during typing and round
        // the score. Typing 0.456 keeps 0.456 in m_scores, while the slider goes to 46 and the
        // label shows "0.46".
        const QSignalBlocker block(slider);
        slider->setValue(int(std::lround(*value * 100)));
        shown->setText(twoDecimals(*value));
    });
    connect(slider, &QSlider::valueChanged, this, [this, key, number, shown](int step) {
        const double value = step / 100.0;
        m_scores.insert(key, value);
        number->setText(twoDecimals(value));
        shown->setText(twoDecimals(value));
    });
}

QString RoomRecordEditor::error() const
{
    // isHidden() tells whether the line itself was hidden, so the message can also be read while
    // the dialog is not on screen.
    return m_error->isHidden() ? QString() : m_error->text();
}

// An empty message hides the line, which is how save() clears an earlier refusal.
void RoomRecordEditor::fail(const QString &message)
{
    m_error->setText(message);
    m_error->setVisible(!message.isEmpty());
}

// Checks everything before it changes the result. Each refusal returns early with a message,
// leaving the dialog open, the typed text in place and m_result unset.
void RoomRecordEditor::save()
{
    const QString content = m_content->toPlainText().trimmed();
    const QString title = m_first->text().trimmed();
    if (content.isEmpty() || title.isEmpty())
        return fail(QStringLiteral("请填写标题/摘要和内容"));
    // The length is that of the trimmed text in UTF-16 units, so a character outside the basic
    // plane, such as most emoji, counts as two.
    if (content.size() > m_options.maxContentLength) {
        return fail(QStringLiteral("内容不能超过 ") + QString::number(m_options.maxContentLength)
                    + QStringLiteral(" 字，原记录不会被截断"));
    }
    // Starting from the whole record keeps the members that the form does not show, such as an id;
    // only the edited ones are overwritten below.
    Json result = m_record;
    if (!m_options.knowledge) {
        double scores[2] = {};
        int index = 0;
        for (const QString &key : {QStringLiteral("importance"), QStringLiteral("confidence")}) {
            bool ok = false;
            // The fields are read again because m_scores keeps the last usable value: after typing
            // "1.5" over "0.80" it still holds 0.8, and saving that silently would ignore what the
            // user sees.
            const double typed = m_numbers.value(key)->text().trimmed().toDouble(&ok);
            std::optional<double> checked;
            try {
                if (ok && std::isfinite(typed))
                    checked = room_engine::roomMemoryScoreValue(Json(typed), key, 0);
            } catch (const core::ApiFailure &) {
                // Outside 0 to 1: refused below like any text that is no number.
            }
            if (!checked)
                return fail(QStringLiteral("重要度和置信度请填写 0 到 1 的数值"));
            scores[index++] = *checked;
        }
        // Written only once both scores have passed; the array follows the order of the loop,
        // importance first.
        m_scores.insert(QStringLiteral("importance"), scores[0]);
        m_scores.insert(QStringLiteral("confidence"), scores[1]);
    }
    result[m_options.knowledge ? "title" : "summary"] = core::toUtf8(title);
    result["content"] = core::toUtf8(content);
    if (m_options.knowledge) {
        // A knowledge entry stores its tags as the single text typed, while a memory stores them
        // as an array of trimmed parts.
        result["tags"] = core::toUtf8(m_tags->text());
        result["enabled"] = m_enabled->isChecked();
    } else {
        Json tags = Json::array();
        // Accepts the ASCII and the full-width comma and drops empty parts: "a, b，,c" gives
        // ["a","b","c"].
        for (const QString &part : m_tags->text().split(QRegularExpression(QStringLiteral("[,，]")))) {
            if (!part.trimmed().isEmpty())
                tags.push_back(core::toUtf8(part.trimmed()));
        }
        result["tags"] = std::move(tags);
        result["type"] = core::toUtf8(m_type);
        result["importance"] = m_scores.value(QStringLiteral("importance"));
        result["confidence"] = m_scores.value(QStringLiteral("confidence"));
    }
    fail({});
    // Must be set before accept(), which emits finished; the handler in showRoomRecordEditor()
    // reads the result at that moment.
    m_result = std::move(result);
    accept();
}

// Suspends the caller until the dialog ends, without blocking the event loop. The dialog belongs
// to the window of context, or stands alone when context is null.
QCoro::Task<std::optional<Json>> showRoomRecordEditor(QWidget *context, QString title, Json record,
                                                      RecordEditorOptions options)
{
    auto *editor = new RoomRecordEditor(std::move(title), std::move(record), options, context ? context->window() : nullptr);
    // The dialog deletes itself after closing, so the coroutine does not touch editor after the
    // wait and takes the result from the shared copy.
    editor->setAttribute(Qt::WA_DeleteOnClose);
    // The gate and the result are shared by the handler and the coroutine, so they outlive
    // whichever of the two ends first.
    auto gate = std::make_shared<core::Gate>();
    auto result = std::make_shared<std::optional<Json>>();
    // finished comes after both accept() and reject(), so the gate opens either way; after a
    // cancel the copied result is empty.
    QObject::connect(editor, &QDialog::finished, editor, [editor, gate, result] {
        *result = editor->result();
        gate->open();
    });
    editor->open();
    co_await *gate;
    co_return *result;
}

} // namespace settings

#include "moc_room_record_editor.cpp"
