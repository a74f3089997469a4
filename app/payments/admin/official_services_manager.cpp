/*
 * Builds the management panel for the hosted AI services and carries its edits to and from the
 * site. Requests go through the action runner as a step with a generation number; the step stores
 * its reply in members, and the runner's changed signal then makes render() rebuild the widgets
 * from those members. Speech edits live in two local drafts, one per voice source, and reach the
 * site only through save(). Three line edits and the model editor outlive a rebuild, so render()
 * must take them out of the old views before clearing the layout.
 */
#include "payments/admin/official_services_manager.h"

#include "core/appearance/locale_controller.h"
#include "core/appearance/site_card.h"
#include "core/failures.h"
#include "core/uri_components.h"
#include "payments/admin/terminal_llm.h"
#include "payments/admin_action_runner.h"
#include "payments/admin_panel_parts.h"
#include "payments/official_service_admin.h"
#include "site_shell/clear_layout.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_json.h"
#include "site_shell/site_labels.h"
#include "site_shell/site_switch.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace payments {
namespace {

using core::Json;
using site_shell::SiteLabel;

// Serves as both the field's input limit and the denominator of the counter under it, so the two
// stay in step.
constexpr int kVoiceLength = 32;

// The button has no parent until a caller adds it to a row. The checked state is set here, before
// callers connect their handlers, so building a chip never runs toggleOffered() or another choice.
QPushButton *chip(const QString &text, bool checked, bool enabled)
{
    auto *button = new QPushButton(text);
    button->setCheckable(true);
    button->setChecked(checked);
    button->setEnabled(enabled);
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty("siteVariant", QStringLiteral("chip"));
    return button;
}

// Anything that is not an array gives an empty list, and entries that are not strings are dropped,
// so callers can pass a member straight from a reply.
QStringList textsOf(const Json &list)
{
    QStringList texts;
    if (list.is_array())
        for (const Json &item : list)
            if (item.is_string())
                texts << core::fromUtf8(item.get_ref<const std::string &>());
    return texts;
}

// Starts from an explicit array so that an empty list is written as [] rather than null, which
// keeps the models member an array for later additions.
Json textList(const QStringList &texts)
{
    Json list = Json::array();
    for (const QString &text : texts)
        list.push_back(core::toUtf8(text));
    return list;
}


// Only a true "online" flag counts as online; any other value reads as offline.
QString onlineText(const Json &status, std::string_view source)
{
    return core::isTrue(core::jsonMember(core::jsonMember(status, source), "online")) ? QStringLiteral("在线")
                                                                                      : QStringLiteral("离线");
}

// The count falls back to the text "0", so a service without figures still gets a complete line.
QString countOf(const Json &object, std::string_view service, std::string_view count = "total")
{
    return site_shell::textOf(core::jsonMember(object, service), count, QStringLiteral("0"));
}

} // namespace

// The three line edits are created once here and lent to whichever view needs them, which is how
// typed text survives a rebuild. The layout must exist before render() runs, and load() comes last
// because its progress is drawn through render().
OfficialServicesManager::OfficialServicesManager(admin::ManagementService api, OnNavigate onNavigate, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_onNavigate(std::move(onNavigate)),
      m_runner(new AdminActionRunner(QStringLiteral("操作失败，请重新读取"), this)),
      m_fishKey(adminSecretField(QStringLiteral("留空保留现有密钥"))), m_voice(new QLineEdit), m_end(new QLineEdit)
{
    for (QLineEdit *edit : {m_fishKey, m_voice, m_end}) {
        edit->setParent(this);
        edit->hide();
    }
    m_fishKey->setObjectName(QStringLiteral("official-services-fish-key"));
    m_voice->setObjectName(QStringLiteral("official-services-voice"));
    m_voice->setMaxLength(kVoiceLength);
    m_end->setObjectName(QStringLiteral("official-services-end"));
    m_end->setPlaceholderText(QStringLiteral("截至日期 YYYY-MM-DD"));
    // The date field is visible only on the usage tab, so Enter there reads the usage report again
    // with the new end date.
    connect(m_end, &QLineEdit::returnPressed, this, [this] { load(); });
    // The load, save and check steps only store their results; this connection is what brings them
    // to the screen, along with the enabled state of the controls.
    connect(m_runner, &AdminActionRunner::changed, this, &OfficialServicesManager::render);
    // A typed key is meant for one action and is dropped when the runner reports the end of it.
    connect(m_runner, &AdminActionRunner::finished, m_fishKey, &QLineEdit::clear);

    auto *content = new QWidget;
    m_layout = adminColumn(content, 12);
    adminColumn(this, 0)->addWidget(new core::SiteCard(content, 20));
    render();
    load();
}

// The fields are still alive here, because Qt deletes child widgets after this body has run.
OfficialServicesManager::~OfficialServicesManager()
{
    m_fishKey->clear();
    m_voice->clear();
    m_end->clear();
}

// A choice made during a running action is ignored, so the section cannot change under a request
// through this path. The section is taken by value because the coroutine outlives the caller's
// string. A half-typed key is discarded on every accepted change of tab.
QCoro::Task<void> OfficialServicesManager::chooseSection(QString section)
{
    if (m_runner->isBusy())
        co_return;
    m_section = std::move(section);
    m_fishKey->clear();
    co_await load();
}

// Switches drafts without a request: both sources came with the same reply. Edits held in the
// draft of the source being left remain there until apply() replaces them.
void OfficialServicesManager::chooseEngine(const QString &engine)
{
    if (m_runner->isBusy())
        return;
    m_engine = engine;
    m_fishKey->clear();
    render();
}

// The end date is kept, so choosing 7 after 30 shortens the period from its start and leaves its
// last day in place.
QCoro::Task<void> OfficialServicesManager::chooseDays(int days)
{
    if (m_runner->isBusy())
        co_return;
    m_days = days;
    co_await load();
}

QCoro::Task<void> OfficialServicesManager::load()
{
    return m_runner->run([this](qint64 g) { return loadStep(g); });
}

// Reads the data of the current tab. The section is copied before the wait, so the reply is
// interpreted by the request that asked for it and not by whatever m_section holds afterwards.
QCoro::Task<void> OfficialServicesManager::loadStep(qint64 g)
{
    QPointer<OfficialServicesManager> alive(this);
    const QString section = m_section;
    QString path;
    if (section == u"llm") {
        path = QStringLiteral("/official-services/llm/me");
    } else if (section == u"tts") {
        path = QStringLiteral("/official-services/tts");
    } else {
        // With 30 days and an empty date field the path is "/official-usage?days=30"; the end
        // parameter is added only when there is text, encoded because it is typed freely.
        path = QStringLiteral("/official-usage?days=%1").arg(m_days);
        if (!m_end->text().isEmpty())
            path += QStringLiteral("&end=") + core::uriComponent(m_end->text());
    }
    QCoro::Task<Json> read = m_api.data(QStringLiteral("GET"), path);
    Json reply = co_await std::move(read);
    // The order matters: the runner is a child of the panel, so it may be asked about the
    // generation only once the panel is known to exist. A reply of an outdated generation is
    // dropped without touching any member.
    if (!alive || !m_runner->current(g))
        co_return;
    requireReplyObject(reply);
    if (section == u"llm") {
        m_account = site_shell::textOf(reply, "account");
    } else if (section == u"tts") {
        apply(reply);
    } else {
        // Must come before the move below, which empties the reply. Filling in the reported last
        // day also means that a later choice of days is sent with that same end.
        m_end->setText(site_shell::textOf(reply, "to"));
        m_usage = std::move(reply);
    }
}

// Takes over a full set of speech settings after a load or a save. Both sources are checked before
// the first assignment, so a malformed reply throws while the previous settings and drafts are
// still whole. On success both drafts are replaced, whichever source is being shown.
void OfficialServicesManager::apply(const Json &speech)
{
    requireReplyObject(speech);
    const Json &primary = core::jsonMember(speech, "primary");
    const Json &fish = core::jsonMember(speech, "fish");
    if (!primary.is_object() || !fish.is_object())
        throw core::FormatError(QStringLiteral("speech settings without both sources"));
    m_speech = speech;
    m_primary = primary;
    m_fish = fish;
    // Normalises the list: a missing or mistyped one becomes an empty array, which
    // chooseDefaultModel() relies on when it appends.
    m_fish["models"] = textList(textsOf(core::jsonMember(fish, "models")));
    m_voice->setText(site_shell::textOf(fish, "voice"));
    m_fishKey->clear();
    // An earlier check described the former settings, so its line disappears until the sources are
    // checked again.
    m_status = Json::object();
}

// Sends only the selected source; the other draft is not part of the body.
QCoro::Task<void> OfficialServicesManager::save()
{
    return m_runner->run(
        [this](qint64 g) {
            const Json &current = draft();
            // The revision comes from the last applied reply, not from a draft. If a load brought
            // revision 7, the save sends 7, and the reply to that save supplies the value for the
            // next one.
            Json body{{"revision", core::jsonMember(m_speech, "revision")},
                      {"engine", core::toUtf8(m_engine)},
                      {"enabled", core::jsonMember(current, "enabled")},
                      {"language", core::jsonMember(current, "language")}};
            if (m_engine == u"fish-audio") {
                // The voice is read from the field because typing does not update the draft, while
                // the model choices are written to m_fish as they are made.
                body["voice"] = core::toUtf8(m_voice->text().trimmed());
                body["model"] = core::jsonMember(m_fish, "model");
                body["models"] = core::jsonMember(m_fish, "models");
                // A blank key, or one of spaces only, is left out of the body instead of being
                // sent as an empty string, in line with the field's placeholder that blank keeps
                // the present key.
                const QString key = m_fishKey->text().trimmed();
                if (!key.isEmpty())
                    body["apiKey"] = core::toUtf8(key);
            }
            return saveStep(g, std::move(body));
        },
        m_fishKey->text().trimmed());
}

// The reply is applied like a loaded one, so the drafts show what the site returned rather than
// what was typed. The notice is set after apply(), hence a malformed reply throws before success
// is announced.
QCoro::Task<void> OfficialServicesManager::saveStep(qint64 g, Json body)
{
    QPointer<OfficialServicesManager> alive(this);
    QCoro::Task<Json> write = m_api.data(QStringLiteral("PUT"), QStringLiteral("/official-services/tts"), std::move(body));
    const Json reply = co_await std::move(write);
    if (!alive || !m_runner->current(g))
        co_return;
    apply(reply);
    m_runner->setNotice(QStringLiteral("语音配置已保存，新朗读请求使用新设置。"));
}

QCoro::Task<void> OfficialServicesManager::checkSources()
{
    return m_runner->run([this](qint64 g) { return checkStep(g); });
}

// Replaces only the status, so unsaved edits in the drafts survive a check.
QCoro::Task<void> OfficialServicesManager::checkStep(qint64 g)
{
    QPointer<OfficialServicesManager> alive(this);
    QCoro::Task<Json> read = m_api.data(QStringLiteral("GET"), QStringLiteral("/official-services/tts/status"));
    Json reply = co_await std::move(read);
    if (!alive || !m_runner->current(g))
        co_return;
    requireReplyObject(reply);
    m_status = std::move(reply);
}

// Keeps the rule that the default model is also offered. With default "a" and offered ["a"],
// choosing "b" gives default "b" and offered ["a", "b"]; the former default stays offered, and its
// chip can now be switched off.
void OfficialServicesManager::chooseDefaultModel(const QString &model)
{
    m_fish["model"] = core::toUtf8(model);
    QStringList offered = textsOf(core::jsonMember(m_fish, "models"));
    if (!offered.contains(model))
        m_fish["models"].push_back(core::toUtf8(model));
    render();
}

void OfficialServicesManager::toggleOffered(const QString &model, bool offered)
{
    // The default model stays offered.
    if (!offered && core::jsonString(core::jsonMember(m_fish, "model")) == model)
        return;
    // Removing before adding prevents duplicates and moves a model switched on again to the end:
    // from ["a", "b", "c"], turning "b" off and on gives ["a", "c", "b"].
    QStringList models = textsOf(core::jsonMember(m_fish, "models"));
    models.removeAll(model);
    if (offered)
        models << model;
    m_fish["models"] = textList(models);
    render();
}

// Throws the visible content away and rebuilds it from the members. State that exists only in a
// widget is lost here, unless the widget is one of those moved out first.
void OfficialServicesManager::render()
{
    // The kept fields leave the old widgets before those go.
    for (QLineEdit *edit : {m_fishKey, m_voice, m_end}) {
        edit->hide();
        edit->setParent(this);
    }
    // The editor holds its own state, so it is carried over while the model tab still shows the
    // same account. The pointer is a QPointer and reads null once the editor has been deleted.
    const bool keepEditor = m_editor && m_section == u"llm" && m_editor->account() == m_account;
    if (keepEditor) {
        m_editor->hide();
        m_editor->setParent(this);
    }
    // An editor of another account, or off the model tab, goes with the rest.
    site_shell::clearLayout(m_layout);
    const bool idle = !m_runner->isBusy();

    QWidget *tabs = adminButtonRow();
    auto *group = new QButtonGroup(tabs);
    for (const auto &[key, text] : {std::pair{"llm", "语言模型"}, std::pair{"tts", "语音合成"}, std::pair{"usage", "调用统计"}}) {
        QPushButton *button = chip(core::siteTranslate(this, text), m_section == QLatin1String(key), idle);
        button->setObjectName(QStringLiteral("official-services-tab-") + QString::fromLatin1(key));
        group->addButton(button);
        // Each button needs its own copy of the key, since the click handler runs long after this
        // loop has ended.
        const QString section = QString::fromLatin1(key);
        // Clicking the current tab again reads it again.
        connect(button, &QPushButton::clicked, this, [this, section] { chooseSection(section); });
        tabs->layout()->addWidget(button);
    }
    group->setExclusive(true);
    m_layout->addWidget(tabs);
    addActionState(m_layout, *m_runner);
    QPushButton *reload = site_shell::siteButton(QStringLiteral("重新读取配置"), QStringLiteral("official-services-reload"), "outlined");
    reload->setEnabled(idle);
    connect(reload, &QPushButton::clicked, this, [this] { load(); });
    m_layout->addWidget(reload, 0, Qt::AlignLeft);

    if (m_section == u"tts")
        m_layout->addWidget(speechView());
    else if (m_section == u"usage")
        m_layout->addWidget(statisticsView());
    else
        placeEditor(m_layout);
}

// Shows nothing until a load has supplied the account. An editor is reused only for the account it
// was made for; otherwise a new one is created, so one account's editor never appears under
// another.
void OfficialServicesManager::placeEditor(QVBoxLayout *layout)
{
    if (m_account.isEmpty())
        return;
    if (!m_editor || m_editor->account() != m_account) {
        // The editor takes a task callback here; this panel passes one that finishes at once and
        // does nothing. The navigation callback below is copied, not moved, because a later editor
        // needs it too.
        auto noUsage = []() -> QCoro::Task<void> { co_return; };
        m_editor = new OfficialServiceAdmin(std::make_shared<TerminalLlm>(m_api), m_api.siteUrl(), m_account,
                                            std::move(noUsage), m_onNavigate);
        m_editor->setObjectName(QStringLiteral("official-services-editor"));
    }
    layout->addWidget(m_editor);
    // render() hid a reused editor explicitly, and Qt keeps such a widget hidden in its new layout
    // until it is shown again. The lent line edits need the same call.
    m_editor->show();
}

// Builds the speech tab from the drafts and returns it without a parent; render() adds it to the
// layout. The voice and key fields join it only for Fish Audio and otherwise stay hidden under the
// panel.
QWidget *OfficialServicesManager::speechView()
{
    const bool idle = !m_runner->isBusy();
    auto *view = new QWidget;
    QVBoxLayout *layout = adminColumn(view, 12);

    QWidget *engines = adminButtonRow();
    auto *group = new QButtonGroup(engines);
    // The primary source is labelled with the protocol it reports, or with a general name while
    // none is known.
    const QString protocol = site_shell::textOf(core::jsonMember(m_speech, "primary"), "protocol");
    for (const auto &[key, text] : {std::pair{QStringLiteral("default"), protocol.isEmpty() ? QStringLiteral("主音源") : protocol},
                                    std::pair{QStringLiteral("fish-audio"), QStringLiteral("Fish Audio")}}) {
        QPushButton *button = chip(text, m_engine == key, idle);
        button->setObjectName(QStringLiteral("official-services-engine-") + key);
        group->addButton(button);
        connect(button, &QPushButton::clicked, this, [this, engine = key] { chooseEngine(engine); });
        engines->layout()->addWidget(button);
    }
    layout->addWidget(engines);
    // Before the first reply there are no settings to edit, so only the source chips appear.
    if (m_speech.empty())
        return view;

    Json &current = draft();
    auto *enabled = new site_shell::SiteSwitch;
    enabled->setObjectName(QStringLiteral("official-services-enabled"));
    enabled->setText(QStringLiteral("启用此音源"));
    enabled->setChecked(core::isTrue(core::jsonMember(current, "enabled")));
    enabled->setEnabled(idle);
    // Connected after setChecked(), so showing the stored value does not write it back. The
    // handler asks draft() again rather than keeping the reference above, and needs no render()
    // because the switch already shows the change.
    connect(enabled, &QAbstractButton::toggled, this, [this](bool on) { draft()["enabled"] = on; });
    layout->addWidget(adminSwitchRow(enabled, QStringLiteral("启用此音源")));

    layout->addWidget(site_shell::wrappedLabel(QStringLiteral("朗读语言"), SiteLabel::Tone::Muted, 13));
    auto *language = adminSelector(QStringLiteral("official-services-language"));
    const QString chosenLanguage = site_shell::textOf(current, "language");
    // A languages member that is not an array leaves the selector empty.
    for (const Json &item : core::jsonMember(m_speech, "languages").is_array() ? core::jsonMember(m_speech, "languages")
                                                                               : Json::array()) {
        const QString text = core::jsonScalarText(item);
        language->addItem(text);
        if (text == chosenLanguage)
            language->setCurrentIndex(language->count() - 1);
    }
    // Qt selects the first item added to an empty combo box. Clearing that shows that the stored
    // language is not on offer; the draft keeps it, and a save sends it unchanged unless another
    // is picked.
    if (language->findText(chosenLanguage) < 0)
        language->setCurrentIndex(-1);
    language->setEnabled(idle);
    // activated is emitted for a user's choice only, so the index changes made above leave the
    // draft alone.
    connect(language, &QComboBox::activated, this,
            [this, language](int index) { draft()["language"] = core::toUtf8(language->itemText(index)); });
    layout->addWidget(language, 0, Qt::AlignLeft);

    if (m_engine == u"fish-audio") {
        layout->addWidget(site_shell::wrappedLabel(QStringLiteral("音色 ID"), SiteLabel::Tone::Muted, 13));
        m_voice->setEnabled(idle);
        layout->addWidget(m_voice);
        m_voice->show();
        SiteLabel *counter = site_shell::wrappedLabel(QStringLiteral("%1/%2").arg(m_voice->text().size()).arg(kVoiceLength), SiteLabel::Tone::Muted, 12, QFont::Normal, false);
        // The counter is the connection's context because m_voice outlives it: when a rebuild
        // deletes the label, Qt drops the connection, and typing cannot reach a deleted counter.
        // Five characters show as "5/32".
        connect(m_voice, &QLineEdit::textChanged, counter,
                [counter](const QString &text) { counter->setSourceText(QStringLiteral("%1/%2").arg(text.size()).arg(kVoiceLength)); });
        layout->addWidget(counter, 0, Qt::AlignRight);

        const QStringList available = textsOf(core::jsonMember(m_speech, "availableModels"));
        const QString defaultModel = core::jsonString(core::jsonMember(m_fish, "model"));
        layout->addWidget(site_shell::wrappedLabel(QStringLiteral("默认模型"), SiteLabel::Tone::Muted, 13));
        auto *model = adminSelector(QStringLiteral("official-services-model"));
        model->addItems(available);
        // A default model that is not available gives index -1, which leaves the selector blank
        // instead of naming a wrong model.
        model->setCurrentIndex(int(available.indexOf(defaultModel)));
        model->setEnabled(idle);
        connect(model, &QComboBox::activated, this, [this, model](int index) { chooseDefaultModel(model->itemText(index)); });
        layout->addWidget(model, 0, Qt::AlignLeft);

        layout->addWidget(site_shell::wrappedLabel(QStringLiteral("向普通用户开放的模型"), SiteLabel::Tone::Muted, 13));
        QWidget *offered = adminButtonRow();
        const QStringList models = textsOf(core::jsonMember(m_fish, "models"));
        // Chips exist for available models only, but the stored list may hold others. With
        // available ["a", "b"] and offered ["a", "x"], the chips show "a" on and "b" off, while
        // "x" stays in the draft and is saved with it.
        for (const QString &name : available) {
            // The default model's chip is disabled, matching the refusal in toggleOffered().
            QPushButton *button = chip(name, models.contains(name), idle && name != defaultModel);
            button->setObjectName(QStringLiteral("official-services-offered"));
            connect(button, &QPushButton::toggled, this, [this, name](bool on) { toggleOffered(name, on); });
            offered->layout()->addWidget(button);
        }
        layout->addWidget(offered);

        layout->addWidget(site_shell::wrappedLabel(QStringLiteral("更换 Fish 密钥"), SiteLabel::Tone::Muted, 13));
        m_fishKey->setEnabled(idle);
        layout->addWidget(m_fishKey);
        m_fishKey->show();
        // The field never shows a stored key; this label tells from the reply's flag whether there
        // is one.
        layout->addWidget(site_shell::wrappedLabel(core::isTrue(core::jsonMember(m_fish, "hasKey")) ? QStringLiteral("已配置密钥")
                                                                                     : QStringLiteral("尚未配置密钥"), SiteLabel::Tone::Muted, 13));
    }

    QWidget *buttons = adminButtonRow();
    QPushButton *saveButton = site_shell::siteButton(QStringLiteral("保存音源设置"), QStringLiteral("official-services-save"), "outlined");
    QPushButton *check = site_shell::siteButton(QStringLiteral("检测音源"), QStringLiteral("official-services-check"), "outlined");
    saveButton->setEnabled(idle);
    check->setEnabled(idle);
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    connect(check, &QPushButton::clicked, this, [this] { checkSources(); });
    buttons->layout()->addWidget(saveButton);
    buttons->layout()->addWidget(check);
    layout->addWidget(buttons);
    // Appears only after a check, and goes when new settings are applied.
    if (!m_status.empty())
        layout->addWidget(site_shell::wrappedLabel(QStringLiteral("主音源：") + onlineText(m_status, "primary")
                                         + QStringLiteral(" · Fish Audio：") + onlineText(m_status, "fish"), SiteLabel::Tone::Ink, 14, QFont::Normal, false));
    return view;
}

// Builds the usage tab from the last report. The period chips and the date field are added before
// the test for data, so a period can be chosen even when no report has arrived.
QWidget *OfficialServicesManager::statisticsView()
{
    const bool idle = !m_runner->isBusy();
    auto *view = new QWidget;
    QVBoxLayout *layout = adminColumn(view, 10);
    layout->addWidget(site_shell::wrappedLabel(QStringLiteral("官方服务每日调用 · 北京时间（UTC+8）"), SiteLabel::Tone::Ink, 17, QFont::DemiBold));

    QWidget *periods = adminButtonRow();
    auto *group = new QButtonGroup(periods);
    for (const int days : {7, 30, 90}) {
        QPushButton *button = chip(QStringLiteral("%1 天").arg(days), m_days == days, idle);
        button->setObjectName(QStringLiteral("official-services-days-%1").arg(days));
        group->addButton(button);
        connect(button, &QPushButton::clicked, this, [this, days] { chooseDays(days); });
        periods->layout()->addWidget(button);
    }
    layout->addWidget(periods);
    m_end->setEnabled(idle);
    layout->addWidget(m_end);
    m_end->show();

    if (m_usage.empty())
        return view;
    layout->addWidget(site_shell::wrappedLabel(site_shell::textOf(m_usage, "from") + QStringLiteral(" — ") + site_shell::textOf(m_usage, "to"), SiteLabel::Tone::Muted, 14, QFont::Normal, false));
    const Json &today = core::jsonMember(m_usage, "today");
    const Json &total = core::jsonMember(m_usage, "total");
    // Each service gets one line that sets today's count beside the count of the chosen period.
    for (const char *service : {"llm", "tts"})
        layout->addWidget(site_shell::wrappedLabel(QString::fromLatin1(service).toUpper() + QStringLiteral(" · 今日 ") + countOf(today, service)
                                         + QStringLiteral(" · 所选时段 ") + countOf(total, service) + QStringLiteral(" 次"), SiteLabel::Tone::Ink, 14, QFont::Normal, false));
    for (const Json &row : core::jsonRows(core::jsonMember(m_usage, "rows"))) {
        auto *item = new QWidget;
        item->setObjectName(QStringLiteral("official-services-day"));
        QVBoxLayout *lines = adminColumn(item, 2);
        lines->addWidget(site_shell::wrappedLabel(site_shell::textOf(row, "date"), SiteLabel::Tone::Ink, 14, QFont::DemiBold, false));
        QStringList subtitle;
        // Gives one line per service for the day. A row with total 5, completed 4 and incomplete 1
        // but no pending count reads 5, 4, 1 and 0.
        for (const char *service : {"llm", "tts"})
            subtitle << QString::fromLatin1(service).toUpper() + u' ' + countOf(row, service) + QStringLiteral(" · 完成 ")
                    + countOf(row, service, "completed") + QStringLiteral(" · 未完成 ") + countOf(row, service, "incomplete")
                    + QStringLiteral(" · 待确认 ") + countOf(row, service, "pending");
        lines->addWidget(site_shell::wrappedLabel(subtitle.join(u'\n'), SiteLabel::Tone::Muted, 13, QFont::Normal, false));
        layout->addWidget(item);
    }
    layout->addWidget(site_shell::wrappedLabel(QStringLiteral("按服务已接纳的唯一请求计数，包含免扣费调用。重试与语音缓存回放不重复计数；自带 API 和接纳前被拒绝的请求不计入。"), SiteLabel::Tone::Muted, 13));
    return view;
}

} // namespace payments

#include "moc_official_services_manager.cpp"
