/*
 * Builds the voice page and keeps it in step with the settings form, the account and the state of
 * the site's speech service. Controls write to the form; the page's refresh signal then leads back
 * to one sync method that derives the whole display from the form. That method runs often, so the
 * preset list and the provider's fields are rebuilt only when a text key of their inputs has
 * changed. Service answers come from the status panel, are shared with the form and cause another
 * refresh. The sample is spoken by a voice that is created at its first use and kept.
 */
#include "settings/voice/voice_section.h"

#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "core/async.h"
#include "core/site/site_client.h"
#include "providers/speech/audio_voice.h"
#include "providers/speech/fish_audio.h"
#include "room_engine/room_controller.h"
#include "settings/controls/settings_controls.h"
#include "settings/form/room_settings_form.h"
#include "settings/voice/official_tts_panel.h"
#include "site_shell/native_site_shell.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <stdexcept>

namespace settings {

using core::Json;
using Choices = QList<QPair<QString, QString>>;

namespace {

// The position in this list is also the segment's button id and the index of its title, so the
// three must keep the same order.
const QStringList kGroups = {QStringLiteral("official"), QStringLiteral("personal"), QStringLiteral("local")};

const Choices &fishModels()
{
    static const Choices models = [] {
        Choices list;
        // The model name serves as both the stored value and the visible text.
        for (const char *name : {"s2.1-pro", "drama-3", "s2-pro", "s2.1-pro-free", "s1"})
            list.append({QString::fromLatin1(name), QString::fromLatin1(name)});
        return list;
    }();
    return models;
}

Choices fishStyles()
{
    // These two come before the provider's own emotion list; auto is also the value an afresh
    // applied preset writes.
    Choices styles = {{QStringLiteral("auto"), QStringLiteral("跟随绮沙罗表情")},
                      {QStringLiteral("none"), QStringLiteral("不加情感提示")}};
    styles += providers::FishAudio::emotions();
    return styles;
}

Choices textLanguages(bool fish)
{
    Choices languages = {{QStringLiteral("auto"), QStringLiteral("自动")}, {QStringLiteral("ja"), QStringLiteral("日语")}};
    // Fish Audio gets automatic and Japanese alone; other providers get six entries.
    if (!fish) {
        languages += Choices{{QStringLiteral("zh"), QStringLiteral("中文")},
                             {QStringLiteral("en"), QStringLiteral("英语")},
                             {QStringLiteral("yue"), QStringLiteral("粤语")},
                             {QStringLiteral("ko"), QStringLiteral("韩语")}};
    }
    return languages;
}

// Joins account id, session cookie and expiry into one text, so a change in any of them shows as a
// different key. Signed out, without a cookie and not expired, it reads "||false".
QString sessionKeyOf(const room_engine::RoomController &controller)
{
    const std::optional<core::Account> &account = controller.account();
    return (account ? account->id : QString()) + u'|' + controller.siteClient().cookie().value_or(QString()) + u'|'
           + (controller.isExpired() ? QStringLiteral("true") : QStringLiteral("false"));
}

// A form that matches no known preset is shown under the personal group.
QString groupOfForm(const RoomSettingsForm &form)
{
    const VoicePreset *preset = findVoicePreset(voicePresetId(form.options()));
    return preset ? preset->group : QStringLiteral("personal");
}

// An absent engine and an empty one both come out as empty text, as the status panel expects.
QString engineOf(const RoomSettingsForm &form)
{
    return core::jsonScalarText(form.option("officialEngine"));
}

// The label above a drop-down, in the size of the shared option lists' labels.
QLabel *listLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(12);
    label->setFont(font);
    return label;
}

// A drop-down over the text of a field rather than an option: nothing is selected while the text
// is none of the choices, and a choice writes the text. It stays usable while the page is busy.
QWidget *fieldChoice(SettingsControls &controls, const QString &key, const QString &label, const Choices &choices,
                     const QString &name)
{
    // The handlers below keep a reference to the form, so it has to outlive the row. The row has
    // no parent yet; the layout it is added to gives it one.
    RoomSettingsForm &form = controls.form();
    auto *row = new QWidget;
    auto *layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(listLabel(controls.translate(label), row));
    auto *box = new QComboBox(row);
    box->setObjectName(name);
    for (const auto &[value, text] : choices)
        box->addItem(controls.translate(text), value);
    layout->addWidget(box);
    auto sync = [&form, box, key] {
        const QSignalBlocker block(box);
        // findData() gives -1 for a text outside the choices, and index -1 clears the selection.
        // The text itself stays in the form until the user picks something.
        box->setCurrentIndex(box->findData(form.text(key)));
    };
    sync();
    // The box is the context object of the connection, so removing the provider block also ends
    // its syncing with the form.
    QObject::connect(&form, &RoomSettingsForm::changed, box, sync);
    // activated is sent for a user's choice and not for setCurrentIndex(), so sync cannot write
    // back into the form.
    QObject::connect(box, &QComboBox::activated, box,
                     [&form, box, key](int index) { form.setText(key, box->itemData(index).toString()); });
    return row;
}

} // namespace

VoiceSection::VoiceSection(VoiceSectionHost host, QWidget *parent)
    : QWidget(parent)
    , m_host(std::move(host))
{
    setObjectName(QStringLiteral("settings-voice"));
    SettingsControls &controls = m_host.controls;
    RoomSettingsForm &edited = form();
    // Opens on the group of the preset in use. From then on it is a choice of its own, which may
    // differ from the form until the form is restored.
    m_voiceSource = groupOfForm(edited);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    m_speak = new QCheckBox(tr_(QStringLiteral("开启语音回复")), this);
    m_speak->setObjectName(QStringLiteral("setting-speak"));
    // Fires for changes made in code too, which is why sync() blocks the box's signals while
    // setting it.
    connect(m_speak, &QCheckBox::toggled, this, [&edited](bool on) { edited.setSpeak(on); });
    layout->addWidget(m_speak);
    layout->addWidget(controls.hint(tr_(QStringLiteral("让绮沙罗把回复读给你听。"))));

    // Active only while the voice section is the open one; sync() passes the current value on
    // later.
    m_panel = new OfficialTtsPanel(m_host.controller.session(), engineOf(edited), m_host.currentSection() == u"tts", {}, this);
    connect(m_panel, &OfficialTtsPanel::statusDelivered, this, &VoiceSection::setOfficialStatus);
    connect(m_panel, &OfficialTtsPanel::billingRequested, this, &VoiceSection::openBilling);
    layout->addWidget(m_panel);

    auto *segmentRow = new QHBoxLayout;
    segmentRow->setSpacing(6);
    m_groups = new QButtonGroup(this);
    const QStringList groupTitles = {QStringLiteral("站内直供"), QStringLiteral("个人 API"), QStringLiteral("本机语音")};
    for (int i = 0; i < kGroups.size(); ++i) {
        auto *segment = new QPushButton(tr_(groupTitles.at(i)), this);
        segment->setObjectName(QStringLiteral("settings-voice-group-") + kGroups.at(i));
        segment->setCheckable(true);
        segment->setProperty("siteVariant", QStringLiteral("chip"));
        // The button group is exclusive by default, so checking one segment releases the others.
        m_groups->addButton(segment, i);
        segmentRow->addWidget(segment);
        controls.followBusy(segment);
    }
    segmentRow->addStretch(1);
    // Sent for clicks only, so checking a segment in sync() does not come back here.
    connect(m_groups, &QButtonGroup::idClicked, this, [this](int id) { setVoiceSource(kGroups.value(id)); });
    layout->addLayout(segmentRow);

    layout->addWidget(listLabel(tr_(QStringLiteral("语音服务")), this));
    m_presets = new QComboBox(this);
    m_presets->setObjectName(QStringLiteral("settings-voice-preset"));
    // Visible while no entry is selected, which happens when the group on display does not contain
    // the preset in use.
    m_presets->setPlaceholderText(tr_(QStringLiteral("选择音源")));
    m_presets->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_presets->setMinimumContentsLength(12);
    connect(m_presets, &QComboBox::activated, this, [this](int index) { chooseTts(m_presets->itemData(index).toString()); });
    controls.followBusy(m_presets);
    layout->addWidget(m_presets);

    // A fixed place in the page for the provider's block, which is replaced as a whole when the
    // provider changes.
    m_providerLayout = new QVBoxLayout;
    m_providerLayout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_providerLayout);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // Holds the form weakly, since the action is run later, at the click.
    m_saveOnly = controls.button(QStringLiteral("仅保存设置"), [form = QPointer<RoomSettingsForm>(&edited)]() -> QCoro::Task<void> {
        if (form)
            co_await form->save();
    });
    m_saveOnly->setObjectName(QStringLiteral("settings-voice-save"));
    // The action holds the section weakly, because a test may still be running when the page
    // closes. Whether it is allowed is given as a function, as the answer changes with the form,
    // the account and the service.
    m_test = controls.button(
        QStringLiteral("语音试听"), [self = QPointer<VoiceSection>(this)] { return speakTest(self); },
        {.enabled = [this] { return testAllowed(); }, .primary = true});
    m_test->setObjectName(QStringLiteral("settings-voice-test"));
    m_stop = new QPushButton(tr_(QStringLiteral("停止试听")), this);
    m_stop->setObjectName(QStringLiteral("settings-voice-stop"));
    m_stop->setProperty("siteVariant", QStringLiteral("outlined"));
    connect(m_stop, &QPushButton::clicked, this, [this] {
        // No voice exists before the first test, and a click then does nothing.
        if (m_testVoice)
            m_testVoice->stop();
    });
    buttons->addWidget(m_saveOnly);
    buttons->addWidget(m_test);
    buttons->addWidget(m_stop);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    // Taken before the session signals are connected, so the first signal is compared with the
    // state the page was built on.
    m_sessionKey = sessionKeyOf(m_host.controller);
    // Drafts describe edits to the form as it was, so they must not be brought back into a
    // restored one; the visible group returns to that of the restored preset.
    connect(&edited, &RoomSettingsForm::restored, this, [this] {
        m_drafts.clear();
        m_voiceSource = groupOfForm(form());
    });
    // The page refreshes its controls after every change of the form and of the room.
    connect(&controls, &SettingsControls::refreshed, this, &VoiceSection::sync);
    // Signing in or out may raise several of these signals; followSession() compares keys, so
    // repeats without a change have no effect.
    for (auto signal : {&core::Session::accountChanged, &core::Session::expiryChanged, &core::Session::siteSessionChanged})
        connect(&m_host.controller.session(), signal, this, &VoiceSection::followSession);
    // Fills the lists and the provider block for the first time; until here they are empty.
    sync();
}

VoiceSection::~VoiceSection()
{
    // Disposed of explicitly before the owning pointer deletes it, so that a sample still playing
    // is ended with the section.
    if (m_testVoice)
        m_testVoice->dispose();
}

RoomSettingsForm &VoiceSection::form() const
{
    return m_host.controls.form();
}

QString VoiceSection::tr_(const QString &text) const
{
    return m_host.controls.translate(text);
}

// Changes which presets are listed and leaves the form alone. With a personal preset in use, a
// click on the official group lists the official presets with none selected, while the fields
// below remain those of the personal one.
void VoiceSection::setVoiceSource(const QString &group)
{
    if (!kGroups.contains(group) || group == m_voiceSource)
        return;
    m_voiceSource = group;
    sync();
}

void VoiceSection::chooseTts(const QString &id)
{
    // An unknown id is turned away before the draft store is reached, so no draft is saved for a
    // switch that does not happen.
    if (!findVoicePreset(id))
        return;
    // Price, models and online state belong to the engine being left. An empty object replaces
    // them, which reads as not online and keeps the official test disabled until the panel
    // delivers an answer for the new engine.
    if (m_drafts.choose(form(), id))
        setOfficialStatus(Json::object());
}

void VoiceSection::setOfficialStatus(Json status)
{
    // Stored first, because the refresh at the end leads to sync(), which reads the price, the
    // models and the online state from this member.
    m_officialStatus = std::move(status);
    form().setOfficialTtsStatus(m_officialStatus);
    m_host.controls.refresh();
}

void VoiceSection::followSession()
{
    const QString key = sessionKeyOf(m_host.controller);
    if (key == m_sessionKey)
        return;
    // Only compared, never shown or stored: it holds the session cookie.
    m_sessionKey = key;
    // A sample started under one account must not play on after the session has changed.
    if (m_testVoice)
        m_testVoice->stop();
}

bool VoiceSection::isOfficial() const
{
    return voiceProvider(form().options()) == u"official";
}

// The user's own provider can be tested at any time. The official one needs an eligible account,
// voice replies switched on and a service that reports online as a literal true; an unknown state
// counts as no.
bool VoiceSection::testAllowed() const
{
    return !isOfficial()
           || (officialVoiceEligible(m_host.controller.session()) && form().speak()
               && core::jsonMember(m_officialStatus, "online") == Json(true));
}

// Runs after each refresh of the page's controls, so each step has to be harmless when nothing has
// changed: the panel and both rebuild methods compare first and return early.
void VoiceSection::sync()
{
    const RoomSettingsForm &edited = form();
    const bool official = isOfficial();
    {
        // Without the blocker, setting the box would send toggled and write to the form from
        // within its own refresh.
        const QSignalBlocker block(m_speak);
        m_speak->setChecked(edited.speak());
    }
    m_panel->configure(engineOf(edited), m_host.currentSection() == u"tts");
    // Relies on the group being one of kGroups; for another value the index would be -1 and there
    // would be no button to check. The group comes from voiceGroup(), its personal fallback or the
    // test in setVoiceSource().
    m_groups->button(int(kGroups.indexOf(m_voiceSource)))->setChecked(true);
    rebuildPresetList();
    rebuildProviderBlock();
    // The official test saves by itself, so saving without being charged gets a button of its own.
    m_saveOnly->setVisible(official);
    // The official caption carries the price, as the click spends balance. It follows the last
    // status, with the default price until one is known.
    m_test->setText(official ? QStringLiteral("保存并试听 · ¥") + officialVoicePrice(m_officialStatus)
                             : QStringLiteral("语音试听"));
}

void VoiceSection::rebuildPresetList()
{
    const QString current = voicePresetId(form().options());
    const bool eligible = officialVoiceEligible(m_host.controller.session());
    // Group, preset, eligibility and online state in one text, such as
    // "official|officialFish|1|true". An equal key leaves the list and its selection alone.
    const QString key = m_voiceSource + u'|' + current + u'|' + (eligible ? u'1' : u'0') + u'|'
                        + core::jsonScalarText(core::jsonMember(m_officialStatus, "online"));
    if (key == m_presetListKey)
        return;
    m_presetListKey = key;
    // Clearing and filling would otherwise report index changes that no user made; the block lasts
    // until the method returns.
    const QSignalBlocker block(m_presets);
    m_presets->clear();
    int selected = -1;
    for (const VoicePreset &preset : voicePresets()) {
        if (preset.group != m_voiceSource)
            continue;
        m_presets->addItem(tr_(preset.label), preset.id);
        // An account that may not use the official voice still sees its presets, but cannot pick
        // them.
        if (preset.group == u"official" && !eligible) {
            // A QComboBox without a model of its own uses a QStandardItemModel, whose items can be
            // disabled one by one. The entry just added is the last, at count minus one.
            auto *model = qobject_cast<QStandardItemModel *>(m_presets->model());
            model->item(m_presets->count() - 1)->setEnabled(false);
        }
        if (preset.id == current)
            selected = m_presets->count() - 1;
    }
    // Stays at -1 if the preset in use belongs to another group, and the placeholder appears.
    m_presets->setCurrentIndex(selected);
}

// Replaces the provider's fields as one block. For a provider of the user's own the key is just
// its name, so typing into a field changes the form without rebuilding the block and losing the
// cursor.
void VoiceSection::rebuildProviderBlock()
{
    const RoomSettingsForm &edited = form();
    const QString provider = voiceProvider(edited.options());
    const bool official = provider == u"official";
    // The speaking style applies to Fish Audio under the user's own key, to the official Fish
    // engine, and to another official engine once its status says that it supports emotion.
    const bool styled = provider == u"fish-audio"
                        || (official
                            && (engineOf(edited) == u"fish-audio"
                                || core::jsonMember(m_officialStatus, "supportsEmotion") == Json(true)));
    const bool eligible = officialVoiceEligible(m_host.controller.session());
    // What the official block shows depends on the account and the service's status.
    const QString key = official ? QStringList{provider, styled ? QStringLiteral("styled") : QString(),
                                               eligible ? QStringLiteral("eligible") : QString(),
                                               core::jsonScalarText(core::jsonMember(m_officialStatus, "language")),
                                               core::jsonDumpText(core::jsonMember(m_officialStatus, "models")),
                                               core::jsonScalarText(edited.option("officialFishModel"))}
                                       .join(u'|')
                                 : provider;
    // Both the offered models and the chosen one are part of the official key, so picking a model
    // rebuilds the list around it.
    if (key == m_providerBlockKey)
        return;
    // Stored before building, so a nested sync() during the build finds the key already current.
    m_providerBlockKey = key;
    if (m_providerBlock) {
        // Hidden at once but deleted later: the change may come from a control inside this very
        // block, whose signal handler is still running.
        m_providerBlock->hide();
        m_providerBlock->deleteLater();
    }
    SettingsControls &controls = m_host.controls;
    m_providerBlock = new QWidget(this);
    m_providerBlock->setObjectName(QStringLiteral("settings-voice-provider"));
    auto *layout = new QVBoxLayout(m_providerBlock);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    if (styled) {
        QWidget *style = controls.selectOption(QStringLiteral("fishStyle"), QStringLiteral("朗读语气"), fishStyles(),
                                               {.fallback = QStringLiteral("auto")});
        // Registered again with each new block, since the widget registered before goes away with
        // the old one.
        controls.registerAnchor(QStringLiteral("fishStyle"), style);
        layout->addWidget(style);
        if (official) {
            // The empty value leaves the model to the service, and it is what a freshly applied
            // preset writes.
            Choices models = {{QString(), QStringLiteral("使用服务默认模型")}};
            const QString chosen = core::jsonScalarText(edited.option("officialFishModel"));
            // The chosen model is listed even if the service does not offer it at the moment;
            // otherwise the list could not show what the form holds. With s1 chosen and s2-pro and
            // s1 offered, the entries are the default, s1 and s2-pro.
            if (!chosen.isEmpty())
                models.append({chosen, chosen});
            const Json offered = core::jsonMember(m_officialStatus, "models");
            // A status without a model array, such as the offline one, adds no entries.
            for (const Json &name : offered.is_array() ? offered : Json::array()) {
                const QString text = core::jsonScalarText(name);
                // One entry per name: the chosen model may be among the offered ones.
                if (name.is_string() && text != chosen)
                    models.append({text, text});
            }
            layout->addWidget(controls.selectOption(QStringLiteral("officialFishModel"), QStringLiteral("Fish Audio 模型"),
                                                    models));
        }
    }
    layout->addWidget(official ? officialBlock(eligible) : providerFields(provider));
    m_providerLayout->addWidget(m_providerBlock);
    // Shown now, not at the layout's next pass, so that the section never lags behind the form.
    m_providerBlock->show();
}

// Has no input fields, as the site supplies address, model and key. The translation hint depends
// on the language in the status, so it appears once an answer has named Japanese.
QWidget *VoiceSection::officialBlock(bool eligible)
{
    SettingsControls &controls = m_host.controls;
    auto *block = new QWidget;
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    if (core::isText(core::jsonMember(m_officialStatus, "language"), "ja")) {
        layout->addWidget(controls.hint(QStringLiteral("官方音色采用日语朗读。中文回复会先通过当前聊天模型翻译，翻译按该模型的规则计费；"
                                                       "固定日文试听不发起翻译。")));
    }
    // Shown to whoever fails the eligibility test; after the session changes, the different key
    // builds the block without it.
    if (!eligible) {
        auto *signIn = new QPushButton(QStringLiteral("登录汐珀空间"), block);
        signIn->setObjectName(QStringLiteral("settings-voice-sign-in"));
        signIn->setProperty("siteVariant", QStringLiteral("text"));
        connect(signIn, &QPushButton::clicked, this, &VoiceSection::openSignIn);
        layout->addWidget(signIn, 0, Qt::AlignLeft);
    }
    layout->addWidget(controls.hint(QStringLiteral("无需填写供应商地址、模型、API Key 或权重。仅保存设置不会合成或扣费。")));
    return block;
}

// Builds the fields for a provider of the user's own. GPT-SoVITS gets server paths, a reference
// text and weights instead of a key and the proxy switch; Fish Audio gets a model list instead of
// free text, and no audio format. Any provider without a special case gets key, voice, address,
// model, language, proxy and format.
QWidget *VoiceSection::providerFields(const QString &provider)
{
    SettingsControls &controls = m_host.controls;
    const bool fish = provider == u"fish-audio";
    const bool sovits = provider == u"gpt-sovits";
    auto *block = new QWidget;
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    if (!sovits)
        layout->addWidget(controls.field(QStringLiteral("ttsKey"), QStringLiteral("语音 API Key"), {.secret = true}));
    // One form field under two captions: for GPT-SoVITS it is an optional reference audio,
    // elsewhere the id of a voice.
    layout->addWidget(controls.field(QStringLiteral("voice"),
                                     sovits ? QStringLiteral("默认参考音频（可选）") : QStringLiteral("音色 ID")));
    layout->addWidget(controls.field(QStringLiteral("ttsUrl"), QStringLiteral("TTS API 地址")));
    if (fish) {
        // Fish models are picked from a list but stored as the same ttsModel text, so a name
        // outside the list stays in the form and shows as no selection.
        layout->addWidget(fieldChoice(controls, QStringLiteral("ttsModel"), QStringLiteral("Fish Audio 模型"), fishModels(),
                                      QStringLiteral("settings-voice-fish-model")));
    } else {
        layout->addWidget(controls.field(QStringLiteral("ttsModel"), QStringLiteral("语音模型")));
    }
    layout->addWidget(controls.selectOption(QStringLiteral("textLang"), QStringLiteral("文本语言"), textLanguages(fish),
                                            {.fallback = QStringLiteral("auto")}));
    if (sovits) {
        layout->addWidget(controls.hint(tr_(QStringLiteral("本机 GPT-SoVITS 直接连接；公网地址通过网站代理，需要登录。"))));
        layout->addWidget(controls.field(QStringLiteral("refAudioPath"), QStringLiteral("参考音频在服务端的路径")));
        // Three lines, because the reference text is a spoken passage rather than a single value.
        layout->addWidget(controls.field(QStringLiteral("promptText"), QStringLiteral("参考音频文本"), {.lines = 3}));
        layout->addWidget(controls.selectOption(QStringLiteral("promptLang"), QStringLiteral("参考语言"),
                                                {{QStringLiteral("ja"), QStringLiteral("日语")},
                                                 {QStringLiteral("zh"), QStringLiteral("中文")},
                                                 {QStringLiteral("en"), QStringLiteral("英语")},
                                                 {QStringLiteral("yue"), QStringLiteral("粤语")},
                                                 {QStringLiteral("ko"), QStringLiteral("韩语")},
                                                 {QStringLiteral("auto"), QStringLiteral("自动")}},
                                                {.fallback = QStringLiteral("ja")}));
        layout->addWidget(controls.field(QStringLiteral("gptWeightPath"), QStringLiteral("GPT 权重路径")));
        layout->addWidget(controls.field(QStringLiteral("sovitsWeightPath"), QStringLiteral("SoVITS 权重路径")));
    } else {
        layout->addWidget(controls.toggle(QStringLiteral("ttsProxy"), QStringLiteral("通过网站代理生成语音")));
    }
    if (!fish) {
        // Written as a text field of the form rather than an option, hence fieldChoice() and not
        // the shared option list.
        layout->addWidget(fieldChoice(controls, QStringLiteral("ttsFormat"), QStringLiteral("OpenAI 兼容音频格式"),
                                      {{QStringLiteral("wav"), QStringLiteral("WAV · 支持音量口型")},
                                       {QStringLiteral("mp3"), QStringLiteral("MP3")}},
                                      QStringLiteral("settings-voice-format")));
    }
    return block;
}

void VoiceSection::openSignIn()
{
    site_shell::showSiteLoginFrom(this);
}

void VoiceSection::openBilling()
{
    // Outside the application there is no context, and the click has no effect.
    if (const core::AppContext *context = core::AppContext::of(this))
        context->navigate(QStringLiteral("/payments"));
}

// Static, with a weak pointer to the section, because the coroutine may resume after the page has
// closed. The pointer is tested again after each wait before the section is used.
QCoro::Task<void> VoiceSection::speakTest(QPointer<VoiceSection> self)
{
    if (!self)
        co_return;
    RoomSettingsForm &edited = self->form();
    room_engine::RoomController &controller = self->m_host.controller;
    if (self->isOfficial()) {
        // The official voice is tested with saved settings. A failed save ends the test before any
        // synthesis is requested, and so before a charge.
        const bool saved = co_await edited.save();
        if (!saved || !self)
            co_return;
    }
    // Created at the first test and used again for later ones, so the stop button and
    // followSession() have one voice to stop.
    if (!self->m_testVoice) {
        const core::AppContext *context = core::AppContext::of(self);
        // Ends the task with an exception for the caller to handle; no half-built voice is left
        // behind, so the next click tries again.
        if (!context || !context->services.audioPlayers)
            throw std::runtime_error("no audio player");
        self->m_testVoice = std::make_unique<providers::AudioVoice>(*context->services.audioPlayers);
    }
    providers::AudioVoice &voice = *self->m_testVoice;
    const std::optional<core::Account> &account = controller.account();
    // Set before each test, since the voice outlives a change of account and would otherwise speak
    // with the session of an earlier test.
    voice.setSiteCookie(controller.siteClient().cookie());
    voice.setSiteAccountId(account ? std::optional<QString>(account->id) : std::nullopt);
    voice.setSiteService(&controller.siteClient());
    // The official sample is already Japanese, so it needs no translation. The provider is read
    // again here because the form may have changed while it was being saved.
    const QString text = self->isOfficial() ? QStringLiteral("こんにちは。今夜も、月がきれいですね。")
                                            : QStringLiteral("你好，我是绮沙罗。今天也一起慢慢聊吧。");
    // Speaks with the form's present values, so the user's own provider can be tried before
    // anything is saved.
    co_await voice.speak(edited.value(), text);
    // The form is touched only if the section still exists after the wait.
    if (self)
        edited.setMessage(QStringLiteral("试听已开始"));
}

} // namespace settings

#include "moc_voice_section.cpp"
