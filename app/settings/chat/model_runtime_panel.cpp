/*
 * Shows and edits the form's "runtimeConfig" on two layers, the provider's defaults and the
 * overrides of the current model. The panel keeps no copy of the configuration: it asks m_settings
 * for the form's values whenever it needs them. Choices in the selectors and values from the
 * number dialog all end in update, which changes one entry, normalises and checks the whole and
 * hands it to m_onChanged. The rows are redrawn by rebuild, which compares a text of what they
 * depend on with the last one; clearing m_shown forces a redraw.
 */
#include "settings/chat/model_runtime_panel.h"

#include "core/appearance/locale_controller.h"
#include "core/async.h"
#include "core/failures.h"
#include "providers/model_runtime.h"
#include "core/appearance/room_style.h"
#include "settings/chat/chat_controls.h"
#include "settings/chat/runtime_number_dialog.h"
#include "settings/controls/settings_text.h"
#include "settings/form/settings_logging.h"
#include "site_shell/clear_layout.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>

namespace settings {

using core::Json;

namespace {

// Describes a parameter that is edited as a number in a dialog. The name is the key in the
// configuration; label and hint are UTF-8 text, and the label is translated where it is shown.
struct NumberParameter
{
    const char *name;
    const char *label;
    const char *hint;
};

// The hints are display text for the dialog. Nothing in this panel compares a value with them.
constexpr std::array<NumberParameter, 3> kNumbers = {{
    {"temperature", "温度", "0–2"},
    {"topP", "Top P", "0.001–1"},
    {"maxOutputTokens", "最大输出 Token", "16–131072"},
}};

// This order is the order of the rows. A name missing from kNumbers gets a selector in
// parameterRows, where whatever is not "reasoningEffort" is treated as the on/off thinking mode,
// so a new kind of parameter needs its own branch there.
constexpr std::array<const char *, 5> kParameters = {"temperature", "topP", "maxOutputTokens", "reasoningEffort",
                                                     "reasoningEnabled"};

// Null means the parameter is not a number: parameterRows then builds a selector and edit returns
// at once. The pointer refers into the constant table and stays valid.
const NumberParameter *numberParameter(const QString &name)
{
    for (const NumberParameter &parameter : kNumbers) {
        if (name == QLatin1String(parameter.name))
            return &parameter;
    }
    return nullptr;
}

// The result refers into layer, so it must be copied or used up while layer is still alive.
const Json &layerMember(const Json &layer, const char *section, const std::string &name)
{
    return core::jsonMember(core::jsonMember(layer, section), name);
}

// How a stored selector value reads as an entry: booleans as "true"/"false", absent as "inherit".
QString entryOf(const Json &stored)
{
    return stored.is_null() ? QStringLiteral("inherit") : core::jsonScalarText(stored);
}

// The way back from entryOf for yes/no values: "inherit" becomes null, which update takes as an
// order to erase, "true" becomes true and any other entry false.
Json booleanChoice(const QString &entry)
{
    if (entry == u"inherit")
        return nullptr;
    return entry == u"true";
}

} // namespace

ModelRuntimePanel::ModelRuntimePanel(Settings settings, Changed onChanged, QWidget *parent)
    : QWidget(parent)
    , m_settings(std::move(settings))
    , m_onChanged(std::move(onChanged))
{
    setObjectName(QStringLiteral("model-runtime-panel"));
    auto t = [this](const QString &content) { return core::siteTranslate(this, content); };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_header = new RowButton(this);
    m_header->setObjectName(QStringLiteral("model-runtime-header"));
    m_header->setCheckable(true);
    auto *headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(8, 6, 8, 6);
    auto *titles = new QVBoxLayout;
    titles->addWidget(settingsText(t(QStringLiteral("模型参数与能力")), 13, m_header, true));
    titles->addWidget(settingsText(t(QStringLiteral("服务商默认 · 单模型覆盖 · 协议字段映射")), 11, m_header));
    headerRow->addLayout(titles, 1);
    auto *arrow = settingsText(QStringLiteral("⌄"), 13, m_header);
    headerRow->addWidget(arrow);
    // The labels cover the button, so without this they could take the mouse events meant for it.
    // The loop must come after the last label has been made, the arrow included.
    for (QLabel *child : m_header->findChildren<QLabel *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_header->setMinimumHeight(52);
    layout->addWidget(m_header);

    m_body = new QWidget(this);
    auto *body = new QVBoxLayout(m_body);
    body->setContentsMargins(8, 4, 8, 8);
    auto *layers = new QHBoxLayout;
    m_providerLayer = new QPushButton(t(QStringLiteral("服务商默认")), m_body);
    m_providerLayer->setObjectName(QStringLiteral("runtime-layer-provider"));
    m_modelLayer = new QPushButton(t(QStringLiteral("当前模型")), m_body);
    m_modelLayer->setObjectName(QStringLiteral("runtime-layer-model"));
    for (QPushButton *choice : {m_providerLayer, m_modelLayer}) {
        setButtonVariant(choice, "chip");
        layers->addWidget(choice);
    }
    layers->addStretch(1);
    body->addLayout(layers);
    connect(m_providerLayer, &QPushButton::clicked, this, [this] { setCurrentModel(false); });
    connect(m_modelLayer, &QPushButton::clicked, this, [this] { setCurrentModel(true); });
    m_rows = new QWidget(m_body);
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    body->addWidget(m_rows);
    layout->addWidget(m_body);
    // Hidden to match the unchecked header. From here on toggled keeps body and arrow in step, for
    // a click as well as for setExpanded.
    m_body->hide();
    connect(m_header, &QAbstractButton::toggled, this, [this, arrow](bool open) {
        m_body->setVisible(open);
        arrow->setText(open ? QStringLiteral("⌃") : QStringLiteral("⌄"));
    });
    // Must come last, since it fills m_rowsLayout and sets both layer buttons. It also calls
    // m_settings, which therefore has to work while the panel is being constructed.
    rebuild();
}

bool ModelRuntimePanel::expanded() const
{
    return m_header->isChecked();
}

void ModelRuntimePanel::setExpanded(bool expanded)
{
    m_header->setChecked(expanded);
}

void ModelRuntimePanel::setCurrentModel(bool currentModel)
{
    m_currentModel = currentModel;
    // Choosing the layer that is already current would give the same text and end rebuild early;
    // with it cleared, the buttons are set again in that case too.
    m_shown.clear();
    rebuild();
}

void ModelRuntimePanel::rebuild()
{
    const core::RoomSettings settings = m_settings();
    // Rebuilt only when what the rows show can differ, so an open selector survives other edits.
    const QString shown = settings.llmUrl + u'\n' + settings.model + u'\n' + (m_currentModel ? u'm' : u'p') + u'\n'
                          + core::jsonDumpText(core::jsonMember(settings.options(), "runtimeConfig"));
    if (shown == m_shown)
        return;
    // Stored before the rows are built, so a build that throws is not repeated until the text
    // changes or is cleared.
    m_shown = shown;
    m_providerLayer->setChecked(!m_currentModel);
    m_modelLayer->setChecked(m_currentModel);
    site_shell::clearLayout(m_rowsLayout);
    // The rows go into a fresh container that is added after the try block, so whatever was
    // finished before an exception is still shown.
    auto *rows = new QWidget(m_rows);
    auto *layout = new QVBoxLayout(rows);
    layout->setContentsMargins(0, 0, 0, 0);
    try {
        const providers::ModelRuntime runtime(settings);
        for (const char *name : kParameters)
            layout->addWidget(parameterRows(QString::fromLatin1(name)));
        // Capabilities are stored for a model, not for a provider, so the provider layer ends with
        // the parameter rows.
        if (m_currentModel) {
            auto t = [this](const QString &content) { return core::siteTranslate(this, content); };
            layout->addWidget(settingsText(t(QStringLiteral("能力覆盖：未知能力仍可尝试，明确关闭的能力不会发送。")), 12, rows));
            const Json modelEntry = runtime.model();
            // The stored overrides decide what the selectors show, "inherit" where there is none;
            // the resolved capabilities supply the provider's declaration for the line underneath.
            const Json stored = core::jsonMember(modelEntry, "capabilities");
            const Json resolved = runtime.resolveCapabilities();
            auto *grid = new QGridLayout;
            grid->setHorizontalSpacing(16);
            grid->setVerticalSpacing(4);
            layout->addLayout(grid);
            int index = 0;
            for (const providers::ModelCapability &capability : providers::kModelCapabilities) {
                const QString name = QString::fromLatin1(capability.name);
                auto *cell = new QVBoxLayout;
                // Fills two columns row by row: index 3 lands in row 1, column 1.
                grid->addLayout(cell, index / 2, index % 2);
                ++index;
                cell->addWidget(settingsText(t(QString::fromUtf8(capability.label)), 12, rows));
                cell->addWidget(selector(QStringLiteral("runtime-capability-") + name,
                                           {{QStringLiteral("inherit"), QStringLiteral("自动")},
                                            {QStringLiteral("true"), t(QStringLiteral("支持"))},
                                            {QStringLiteral("false"), t(QStringLiteral("不支持"))}},
                                           entryOf(core::jsonMember(stored, capability.name)),
                                           [this, name](const QString &entry) {
                                               update(QStringLiteral("capabilities"), name, booleanChoice(entry));
                                           },
                                           rows));
                // Anything but a boolean counts as not declared and is shown as unknown, which
                // keeps a missing declaration apart from an explicit false.
                const Json &declared = core::jsonMember(core::jsonMember(resolved, capability.name), "declared");
                QLabel *line = settingsText(t(QStringLiteral("服务商声明")) + QStringLiteral("：")
                                        + (declared.is_boolean() ? core::jsonScalarText(declared) : t(QStringLiteral("未知"))), 11, rows);
                line->setObjectName(QStringLiteral("runtime-declared-") + name);
                cell->addWidget(line);
            }
        }
    } catch (...) {
        // The owner shows its own notice in place of a panel it cannot build.
    }
    m_rowsLayout->addWidget(rows);
    // A widget added to a shown parent stays hidden until told otherwise.
    rows->show();
}

// Returns a widget without a parent, which rebuild's layout takes over. It reads the settings and
// makes a ModelRuntime of its own, so it can throw and belongs inside rebuild's try block.
QWidget *ModelRuntimePanel::parameterRows(const QString &name)
{
    auto t = [this](const QString &content) { return core::siteTranslate(this, content); };
    const core::RoomSettings settings = m_settings();
    const providers::ModelRuntime runtime(settings);
    const Json layer = m_currentModel ? runtime.model() : runtime.provider();
    const std::string key = core::toUtf8(name);
    // The value on the left, the field it is sent in on the right.
    auto *rows = new QWidget;
    auto *pair = new QHBoxLayout(rows);
    pair->setContentsMargins(0, 6, 0, 6);
    pair->setSpacing(16);
    auto *layout = new QVBoxLayout;
    auto *mappingColumn = new QVBoxLayout;
    pair->addLayout(layout, 1);
    pair->addLayout(mappingColumn, 1);
    if (const NumberParameter *number = numberParameter(name)) {
        const Json own = layerMember(runtime.model(), "parameters", key);
        const Json shared = layerMember(runtime.provider(), "parameters", key);
        // A number row shows the value in effect on either layer: the model's own, else the
        // provider's. With 0.2 for the model and 0.7 for the provider it shows 0.2, and with no
        // model value 0.7. The test is for null, so a temperature of 0 counts as set.
        const Json &effective = !own.is_null() ? own : shared;
        auto *row = new RowButton(rows);
        row->setObjectName(QStringLiteral("runtime-edit-") + name);
        const core::RoomStyle style(this);
        row->setFrame(style.surface(), style.line());
        row->setMinimumHeight(44);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(4, 2, 4, 2);
        auto *texts = new QVBoxLayout;
        texts->addWidget(settingsText(t(QString::fromUtf8(number->label)), 13, row));
        QLabel *value = settingsText(effective.is_null() ? QStringLiteral("自动") : core::jsonScalarText(effective), 11, row);
        value->setObjectName(QStringLiteral("runtime-value-") + name);
        texts->addWidget(value);
        line->addLayout(texts, 1);
        line->addWidget(settingsText(QStringLiteral("✎"), 13, row));
        for (QLabel *child : row->findChildren<QLabel *>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(row, &QAbstractButton::clicked, this, [this, name] { core::runDetached(edit(name), core::logDroppedFailure(lcSettings(), "edit failed")); });
        layout->addWidget(row);
    } else if (name == u"reasoningEffort") {
        layout->addWidget(settingsText(t(QStringLiteral("推理强度")), 12, rows));
        layout->addWidget(selector(QStringLiteral("runtime-choice-reasoningEffort"),
                                   {{QStringLiteral("inherit"), QStringLiteral("自动")},
                                    {QStringLiteral("low"), QStringLiteral("低")},
                                    {QStringLiteral("medium"), QStringLiteral("中")},
                                    {QStringLiteral("high"), QStringLiteral("高")}},
                                   entryOf(layerMember(layer, "parameters", key)),
                                   [this, name](const QString &entry) {
                                       update(QStringLiteral("parameters"), name,
                                              entry == u"inherit" ? Json(nullptr) : Json(core::toUtf8(entry)));
                                   },
                                   rows));
    } else {
        layout->addWidget(settingsText(t(QStringLiteral("思考模式")), 12, rows));
        layout->addWidget(selector(QStringLiteral("runtime-choice-reasoningEnabled"),
                                   {{QStringLiteral("inherit"), QStringLiteral("自动")},
                                    {QStringLiteral("true"), t(QStringLiteral("开启"))},
                                    {QStringLiteral("false"), core::siteTr(this, QStringLiteral("settings.runtime.thinkingOff"))}},
                                   entryOf(layerMember(layer, "parameters", key)),
                                   [this, name](const QString &entry) {
                                       update(QStringLiteral("parameters"), name, booleanChoice(entry));
                                   },
                                   rows));
    }
    QList<QPair<QString, QString>> mappings;
    // Offers the fields the runtime allows for this parameter. The field name itself is stored
    // and, apart from "inherit" and "omit", also shown untranslated.
    for (const QString &field : runtime.allowedMappings(name)) {
        const QString shown = field == u"inherit" ? QStringLiteral("自动") : field == u"omit" ? t(QStringLiteral("不发送")) : field;
        // The Messages protocol must always send its output limit.
        if (field == u"omit" && name == u"maxOutputTokens" && runtime.protocol() == u"anthropic")
            continue;
        mappings.append({field, shown});
    }
    mappingColumn->addWidget(settingsText(t(QStringLiteral("映射字段")), 12, rows));
    // The target field is stored under "mappings", apart from the value under "parameters", so
    // either can be inherited while the other is set.
    mappingColumn->addWidget(selector(QStringLiteral("runtime-mapping-") + name, mappings,
                               entryOf(layerMember(layer, "mappings", key)),
                               [this, name](const QString &entry) {
                                   update(QStringLiteral("mappings"), name,
                                          entry == u"inherit" ? Json(nullptr) : Json(core::toUtf8(entry)));
                               },
                               rows));
    mappingColumn->addStretch(1);
    layout->addStretch(1);
    return rows;
}

// Each item shows its text and carries the entry as data, so lookups and stored values do not
// depend on the interface language.
QComboBox *ModelRuntimePanel::selector(const QString &objectName, const QList<QPair<QString, QString>> &entries,
                                       const QString &current, std::function<void(const QString &)> chosen,
                                       QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(objectName);
    letNarrow(box);
    for (const auto &[entry, shown] : entries)
        box->addItem(shown, entry);
    // A stored value that is not on offer gives -1 and the first entry is shown instead. That
    // affects the display only; the configuration stays as it is until the user chooses.
    const int index = box->findData(current);
    box->setCurrentIndex(index < 0 ? 0 : index);
    // The signal activated comes from the user's choice and not from setCurrentIndex, so filling
    // the box does not write back to the configuration.
    connect(box, &QComboBox::activated, this, [this, box, chosen = std::move(chosen)](int index) {
        try {
            chosen(box->itemData(index).toString());
        } catch (...) {
            // A refused choice is dropped; the selector shows the stored value again.
            m_shown.clear();
            rebuild();
        }
    });
    return box;
}

// Changes one member in a copy of the configuration and passes the result on only if it can be
// resolved. Setting temperature to 0.5 on the model layer writes "models", the model's key,
// "parameters", "temperature". It throws when the change is refused; selector catches that and
// redraws.
void ModelRuntimePanel::update(const QString &section, const QString &name, const Json &value)
{
    // Read at the moment of the change, so edits made to the form while a number dialog was open
    // are not overwritten with older values.
    const core::RoomSettings settings = m_settings();
    Json configuration = providers::normalizeModelRuntime(core::jsonMember(settings.options(), "runtimeConfig"));
    const providers::ModelRuntime runtime(settings);
    const char *layers = m_currentModel ? "models" : "providers";
    const std::string key = core::toUtf8(m_currentModel ? runtime.modelKey() : runtime.providerKey());
    Json map = core::jsonMap(core::jsonMember(configuration, layers));
    Json entry = core::jsonMap(core::jsonMember(map, key));
    const std::string sectionKey = core::toUtf8(section);
    Json members = core::jsonMap(core::jsonMember(entry, sectionKey));
    // Inheriting means having no member at all: the entry is erased, not stored as null, so the
    // next layer or the automatic choice applies again.
    if (value.is_null() || value == "inherit")
        members.erase(core::toUtf8(name));
    else
        members[core::toUtf8(name)] = value;
    // The maps are copies, so the change has to be put back from the inside out, each level
    // completed before it is moved into the one above.
    entry[sectionKey] = std::move(members);
    map[key] = std::move(entry);
    configuration[layers] = std::move(map);
    const Json normalised = providers::normalizeModelRuntime(configuration);
    Json options = settings.options();
    options["runtimeConfig"] = normalised;
    core::RoomSettings changed = settings;
    changed.setOptions(std::move(options));
    // Called for its exception alone, as the result is dropped. It has to precede m_onChanged, so
    // that a configuration that does not resolve never reaches the owner.
    providers::ModelRuntime(changed).resolveParameters();
    // Only the configuration is handed over, not the changed settings, which served the check.
    // Storing it in the form is the owner's part.
    m_onChanged(normalised);
}

// The name is taken by value because the coroutine goes on after the click handler that passed it
// has returned.
QCoro::Task<void> ModelRuntimePanel::edit(QString name)
{
    const NumberParameter *number = numberParameter(name);
    if (!number)
        co_return;
    const core::RoomSettings settings = m_settings();
    const providers::ModelRuntime runtime(settings);
    const Json layer = m_currentModel ? runtime.model() : runtime.provider();
    const QString stored = core::jsonScalarText(layerMember(layer, "parameters", core::toUtf8(name)));
    // The panel can be destroyed while the dialog is open; a value confirmed after that is
    // dropped.
    QPointer<ModelRuntimePanel> panel(this);
    // The label is shown as the dialog's title in the interface language.
    std::function<void(const Json &)> apply = [panel, name](const Json &value) {
        if (panel)
            panel->update(QStringLiteral("parameters"), name, value);
    };
    co_await editRuntimeNumber(this, core::siteTranslate(this, QString::fromUtf8(number->label)),
                               QString::fromUtf8(number->hint), stored, name == u"maxOutputTokens", std::move(apply));
}

} // namespace settings

#include "moc_model_runtime_panel.cpp"
